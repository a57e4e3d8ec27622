#include "FolderAccess.h"

#include "MountTable.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <cerrno>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace
{

// Not in every <linux/magic.h>: the kernel's NTFS drivers, the new one and the old one.
constexpr unsigned long ntfs3Magic = 0x7366746e;
constexpr unsigned long ntfsMagic = 0x5346544e;

// A FUSE drive's kind is the mount's type: "fuseblk" for a driver of a block device (ntfs-3g,
// exfat-fuse, which name no subtype), else "fuse.<subtype>" or "fuseblk.<subtype>".
bool isFuseWithoutOwners(const QString &type)
{
    static const QSet<QString> subtypes = {
        QStringLiteral("exfat"), QStringLiteral("ntfs"),  QStringLiteral("ntfs-3g"),
        QStringLiteral("lowntfs-3g"), QStringLiteral("vfat"), QStringLiteral("msdos"),
    };
    if (type == QLatin1String("fuseblk"))
        return true;
    for (const QLatin1String prefix : {QLatin1String("fuse."), QLatin1String("fuseblk.")}) {
        if (type.startsWith(prefix))
            return subtypes.contains(type.mid(prefix.size()));
    }
    return false;
}

// Whether the open item carries an access ACL beyond its mode: then its group bits are the mask
// of what named users and groups may do, not the rights of its group alone.
bool hasExtendedAcl(int descriptor)
{
    return ::fgetxattr(descriptor, "system.posix_acl_access", nullptr, 0) > 0;
}

// A buffer as large as the system says its database entries may need.
std::vector<char> entryBuffer(int name)
{
    const long size = ::sysconf(name);
    return std::vector<char>(size > 0 ? size_t(size) : size_t(16384));
}

// The user of the name `name`; nullopt when there is none or it cannot be read.
std::optional<uid_t> userNamed(const char *name)
{
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    for (;;) {
        struct passwd entry;
        struct passwd *found = nullptr;
        const int error = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        return entry.pw_uid;
    }
}

// What the group `group` lists as its members: each a user other than `user` and the superuser,
// or not. Absent when the group cannot be read; an unknown group lists nobody.
std::optional<bool> listsOtherMembers(gid_t group, uid_t user)
{
    std::vector<char> buffer = entryBuffer(_SC_GETGR_R_SIZE_MAX);
    for (;;) {
        struct group entry;
        struct group *found = nullptr;
        const int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0)
            return std::nullopt;
        if (!found)
            return false;
        for (char **member = entry.gr_mem; member && *member; ++member) {
            // A name no user has cannot be vouched for.
            const std::optional<uid_t> uid = userNamed(*member);
            if (!uid || (*uid != user && *uid != 0))
                return true;
        }
        return false;
    }
}

// Whether a user other than `user` and the superuser has `group` as their own group, as the
// user database lists them all. Absent when it cannot be read whole.
std::optional<bool> isTheGroupOfAnother(gid_t group, uid_t user)
{
    // The database is gone through by one reader at a time: its position is the process's.
    static QMutex mutex;
    QMutexLocker locker(&mutex);
    constexpr int mostUsers = 1000000;
    std::vector<char> buffer = entryBuffer(_SC_GETPW_R_SIZE_MAX);
    std::optional<bool> answer;
    ::setpwent();
    for (int read = 0; read < mostUsers;) {
        struct passwd entry;
        struct passwd *found = nullptr;
        const int error = ::getpwent_r(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error == ENOENT) {
            answer = false;
            break;
        }
        if (error != 0 || !found)
            break;
        if (entry.pw_gid == group && entry.pw_uid != user && entry.pw_uid != 0) {
            answer = true;
            break;
        }
        ++read;
    }
    ::endpwent();
    return answer;
}

// Whether the group `group` has a member other than the user `user` and the superuser: a user it
// lists, or one whose own group it is. True when that cannot be read whole.
bool hasOtherMembers(gid_t group, uid_t user)
{
    const std::optional<bool> listed = listsOtherMembers(group, user);
    if (!listed || *listed)
        return true;
    return isTheGroupOfAnother(group, user).value_or(true);
}

} // namespace

namespace FolderAccess
{

Ownership ownershipOf(int descriptor)
{
    struct statfs drive;
    if (::fstatfs(descriptor, &drive) != 0)
        return Ownership::kept;
    switch (static_cast<unsigned long>(drive.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case ntfs3Magic:
    case ntfsMagic:
        return Ownership::shownAlike;
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
        return Ownership::atServer;
    case FUSE_SUPER_MAGIC: {
        const std::optional<MountTable::Mount> mount = MountTable::mountOf(descriptor);
        return mount && isFuseWithoutOwners(mount->type) ? Ownership::shownAlike
                                                         : Ownership::kept;
    }
    default:
        return Ownership::kept;
    }
}

bool othersMayChange(int folder, std::optional<uid_t> self)
{
    return Memo().othersMayChange(folder, self);
}

bool Memo::othersMayChange(int folder, std::optional<uid_t> self)
{
    struct stat st;
    if (::fstat(folder, &st) != 0)
        return true;
    auto drive = m_drives.find(st.st_dev);
    if (drive == m_drives.end())
        drive = m_drives.emplace(st.st_dev, ownershipOf(folder)).first;
    if (drive->second == Ownership::atServer)
        return true;
    const uid_t user = self.value_or(::geteuid());
    if (st.st_uid != user && st.st_uid != 0)
        return true; // its owner may open it up at any time
    // Making, renaming or removing an item in a folder takes both writing and searching it: a
    // folder shown open to writes alone (bindfs with perms=dgo+w shows one made 0700 as 0722)
    // lets nobody else in.
    const auto allows = [&st](mode_t write, mode_t search) {
        return (st.st_mode & write) && (st.st_mode & search);
    };
    if (allows(S_IWOTH, S_IXOTH))
        return true;
    if (!allows(S_IWGRP, S_IXGRP))
        return false;
    if (hasExtendedAcl(folder))
        return true;
    const std::pair<gid_t, uid_t> key(st.st_gid, user);
    auto group = m_groups.find(key);
    if (group == m_groups.end())
        group = m_groups.emplace(key, hasOtherMembers(st.st_gid, user)).first;
    return group->second;
}

} // namespace FolderAccess
