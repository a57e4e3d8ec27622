/*
 * Builds an item's identity from one statx call, then adds the inode generation through a
 * descriptor. Looking up by name needs a short open of its own for that, while ofOpen() uses the
 * caller's descriptor. A failed statx gives no identity at all; a missing birth time or generation
 * only leaves its field empty, and matches() skips such fields.
 */
#include "FileIdentity.h"

#include "FileSystem.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

constexpr unsigned int wanted = STATX_TYPE | STATX_INO | STATX_BTIME;

FileIdentity fromStatx(const struct statx &status)
{
    FileIdentity identity;
    identity.device = quint64(makedev(status.stx_dev_major, status.stx_dev_minor));
    identity.inode = quint64(status.stx_ino);
    // A file system may leave the birth time out although it was asked for. Storing the zeros as
    // known would make a later match against the real time fail.
    if (status.stx_mask & STATX_BTIME)
        identity.birth = FileIdentity::BirthTime{qint64(status.stx_btime.tv_sec),
                                                 quint32(status.stx_btime.tv_nsec)};
    return identity;
}

std::optional<quint32> generationOf(int descriptor)
{
    // The ioctl is declared with a long but every file system answers an int.
    int generation = 0;
    // Failure must stay distinct from generation 0, which matches() would compare as a known
    // value.
    if (::ioctl(descriptor, FS_IOC_GETVERSION, &generation) != 0)
        return std::nullopt;
    return quint32(generation);
}

} // namespace

bool FileIdentity::matches(const FileIdentity &now) const
{
    if (device != now.device || inode != now.inode)
        return false;
    // Generations 7 and 9 differ, so the answer is no; 7 against an unknown one leaves the
    // decision to the birth time.
    if (generation && now.generation && *generation != *now.generation)
        return false;
    if (birth && now.birth && *birth != *now.birth)
        return false;
    return true;
}

std::optional<FileIdentity> FileIdentity::of(int folder, const char *name)
{
    struct statx status;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, wanted, &status) != 0)
        return std::nullopt;
    FileIdentity identity = fromStatx(status);
    const bool openable = S_ISREG(status.stx_mode) || S_ISDIR(status.stx_mode);
    // Opening an automount point would trigger the mount.
    if (!openable || (status.stx_attributes & STATX_ATTR_AUTOMOUNT))
        return identity;
    // A failed open still yields an identity, so its errno is not left for the caller to see.
    const int saved = errno;
    // The item may have been replaced since statx: O_NONBLOCK keeps a FIFO from waiting,
    // O_NOFOLLOW refuses a link.
    const int descriptor = ::openat(folder, name,
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                        | (S_ISDIR(status.stx_mode) ? O_DIRECTORY : 0));
    if (descriptor >= 0) {
        // Only when it is still the item examined: something put in its place meanwhile has a
        // generation that is not this item's.
        struct stat opened;
        if (::fstat(descriptor, &opened) == 0 && quint64(opened.st_dev) == identity.device
            && quint64(opened.st_ino) == identity.inode)
            identity.generation = generationOf(descriptor);
        ::close(descriptor);
    }
    errno = saved;
    return identity;
}

std::optional<FileIdentity> FileIdentity::of(const QString &path)
{
    return of(AT_FDCWD, FileSystem::encodePath(path).constData());
}

std::optional<FileIdentity> FileIdentity::ofOpen(int descriptor, struct stat *basic)
{
    struct statx status;
    if (::statx(descriptor, "", AT_EMPTY_PATH, basic ? wanted | STATX_BASIC_STATS : wanted,
                &status)
        != 0)
        return std::nullopt;
    FileIdentity identity = fromStatx(status);
    // Filled only after success; fields not set below, such as the times, stay zero.
    if (basic) {
        *basic = {};
        basic->st_dev = dev_t(identity.device);
        basic->st_ino = ino_t(identity.inode);
        basic->st_mode = mode_t(status.stx_mode);
        basic->st_uid = uid_t(status.stx_uid);
        basic->st_gid = gid_t(status.stx_gid);
        basic->st_nlink = nlink_t(status.stx_nlink);
        basic->st_size = off_t(status.stx_size);
    }
    if (S_ISREG(status.stx_mode) || S_ISDIR(status.stx_mode))
        identity.generation = generationOf(descriptor);
    return identity;
}
