#pragma once

// Users and groups of a test's own, known to the system for as long as the object lives: copies
// of /etc/passwd and /etc/group with their lines added are bound over the system's in the test's
// mount namespace (MountNamespace.h), which the rest of the machine does not see. Needs root.

#include "ByteNames.h"
#include "MountNamespace.h"

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class UserDatabase
{
public:
    struct Entry
    {
        QByteArray name;
        quint32 id = 0;
    };

    // A user of each name with a group of the same name as their own (ids nobody has here), and
    // besides, groups of the other names listing `members`.
    UserDatabase(const QString &folder, const QList<QByteArray> &users,
                 const QList<QByteArray> &groups, const QByteArray &members)
    {
        quint32 next = 47000;
        const auto freeId = [&next] {
            while (::getpwuid(next) || ::getgrgid(next))
                ++next;
            return next++;
        };
        QByteArray passwd = ByteNames::read("/etc/passwd");
        QByteArray group = ByteNames::read("/etc/group");
        for (const QByteArray &name : users) {
            const quint32 id = freeId();
            m_entries.append({name, id});
            passwd += name + ":x:" + QByteArray::number(id) + ':' + QByteArray::number(id)
                + "::/nonexistent:/usr/sbin/nologin\n";
            group += name + ":x:" + QByteArray::number(id) + ":\n";
        }
        for (const QByteArray &name : groups) {
            const quint32 id = freeId();
            m_entries.append({name, id});
            group += name + ":x:" + QByteArray::number(id) + ':' + members + '\n';
        }
        m_passwd = folder + "/passwd";
        m_group = folder + "/group";
        m_bound = ByteNames::write(FileSystem::encodePath(m_passwd), passwd)
            && ByteNames::write(FileSystem::encodePath(m_group), group)
            && ::chmod(FileSystem::encodePath(m_passwd).constData(), 0644) == 0
            && ::chmod(FileSystem::encodePath(m_group).constData(), 0644) == 0
            && MountNamespace::bind(m_passwd, "/etc/passwd");
        m_bound = m_bound && (MountNamespace::bind(m_group, "/etc/group") || !unbindPasswd());
    }
    ~UserDatabase()
    {
        if (m_bound) {
            MountNamespace::unmount("/etc/group");
            MountNamespace::unmount("/etc/passwd");
        }
    }
    UserDatabase(const UserDatabase &) = delete;
    UserDatabase &operator=(const UserDatabase &) = delete;

    bool isValid() const { return m_bound; }
    // The id of the user or group `name`.
    quint32 id(const QByteArray &name) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.name == name)
                return entry.id;
        }
        return 0;
    }

private:
    bool unbindPasswd() { return MountNamespace::unmount("/etc/passwd"); }

    QList<Entry> m_entries;
    QString m_passwd;
    QString m_group;
    bool m_bound = false;
};

// In a child: becomes the user `uid` of the group `gid` and no other, with umask 002, and keeps
// the application's data in `data`.
inline bool becomeUser(quint32 uid, quint32 gid, const QByteArray &data)
{
    ::umask(002);
    qputenv("XDG_DATA_HOME", data);
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0
        && ::setresuid(uid, uid, uid) == 0;
}
