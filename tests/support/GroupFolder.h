#pragma once

// A folder a group may write, as a team's shared folder is: every user may make and rename items
// in it (mode 0777, no sticky bit), and every user can reach it. The test's user keeps private
// folders in it; another user (nobody, where the tests run as root; else another process of the
// test's own user) renames such a folder away and puts one of theirs in its place, which needs no
// permission on the private folder itself.

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

class GroupFolder
{
public:
    // What the other user does to a private folder.
    enum class Change
    {
        none,
        renamedBack,      // renames it away and back: it is the same folder again
        replacedByFolder, // renames it away and makes a folder of theirs (mode 0777) under its name
        replacedByLink,   // renames it away and puts a link to a folder of theirs under its name
    };

    GroupFolder()
        : m_top(QDir::tempPath() + QStringLiteral("/tovrel-group-XXXXXX"))
    {
        const QByteArray top = QFile::encodeName(m_top.path());
        const QByteArray shared = QFile::encodeName(path());
        m_valid = m_top.isValid() && ::chmod(top.constData(), 0755) == 0
                  && ::mkdir(shared.constData(), 0700) == 0
                  && ::chmod(shared.constData(), 0777) == 0;
    }

    bool isValid() const { return m_valid; }
    QString path() const { return m_top.path() + QStringLiteral("/g"); }

    // Makes the test user's private folder `name` in path() (mode 0700); its path, or empty.
    QString privateFolder(const QString &name) const
    {
        const QString folder = path() + u'/' + name;
        return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 ? folder : QString();
    }

    // Makes `folder` (a path inside path()) the other user's way; false when that failed.
    static bool change(const QString &folder, Change change)
    {
        QString script;
        switch (change) {
        case Change::none:
            return true;
        case Change::renamedBack:
            script = QStringLiteral("mv -T \"$1\" \"$1.away\" && mv -T \"$1.away\" \"$1\"");
            break;
        case Change::replacedByFolder:
            script = QStringLiteral("mv -T \"$1\" \"$1.old\" && mkdir -m 777 \"$1\"");
            break;
        case Change::replacedByLink:
            script = QStringLiteral("mv -T \"$1\" \"$1.old\" && mkdir -m 777 \"$1.theirs\" && "
                                    "ln -s \"$1.theirs\" \"$1\"");
            break;
        }
        return TestEnvironment::runAsNobody(QStringLiteral("/bin/sh"),
                                            {QStringLiteral("-c"), script, QStringLiteral("sh"),
                                             folder})
               == 0;
    }

private:
    QTemporaryDir m_top;
    bool m_valid = false;
};
