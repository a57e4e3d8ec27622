/*
 * Reads the metadata of the item at a path into one value: kind, size, dates, permissions, owner,
 * group and link target. A single statx call supplies the raw fields, and helpers turn its
 * timestamps, ids and link into Qt values. Only a failure of that call makes the whole read fail.
 * A name or link target that cannot be had leaves just its own field without a value.
 */
#include "ItemAttributes.h"

#include "FileSystem.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QDateTime fromTimestamp(qint64 seconds, quint32 nanoseconds)
{
    // Whole milliseconds are kept and the rest is cut off: 1 s and 999999999 ns give 1999. The
    // nanoseconds count forward before 1970 too, so -1 s and 500000000 ns give -500.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::UTC);
}

// getpwuid_r and getgrgid_r want a buffer large enough for the whole record; grow it on ERANGE.
std::optional<QString> userName(uid_t uid)
{
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd record;
        struct passwd *found = nullptr;
        const int error = ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found);
        // Grows from 1024 bytes by fours up to 1 MiB; ERANGE at that size counts as no name.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found || !found->pw_name)
            return std::nullopt;
        return QFile::decodeName(found->pw_name);
    }
}

std::optional<QString> groupNameOf(gid_t gid)
{
    std::vector<char> buffer(1024);
    for (;;) {
        struct group record;
        struct group *found = nullptr;
        const int error = ::getgrgid_r(gid, &record, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error != 0 || !found || !found->gr_name)
            return std::nullopt;
        return QFile::decodeName(found->gr_name);
    }
}

std::optional<QString> readLink(const QByteArray &path, qint64 sizeHint)
{
    // The link's own size is its length on most file systems, but not all (some report 0).
    std::vector<char> buffer(std::max<qint64>(sizeHint, 255) + 1);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        // readlink cuts a long target silently, so a full buffer may hold only part of it. The
        // spare byte lets a correct hint succeed at once: a 300-byte target leaves one of 301
        // bytes free.
        if (static_cast<size_t>(length) < buffer.size())
            return FileSystem::decodePath(buffer.data(), length);
        if (buffer.size() >= (1u << 20))
            return std::nullopt;
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

std::optional<ItemAttributes> ItemAttributes::read(const QString &path)
{
    const QByteArray native = FileSystem::encodePath(path);
    struct statx st;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    if (::statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return std::nullopt;

    ItemAttributes attributes;
    attributes.isSymbolicLink = S_ISLNK(st.stx_mode);
    attributes.isDirectory = S_ISDIR(st.stx_mode);
    attributes.targetIsDirectory = attributes.isDirectory;
    // stat follows the link, where statx above did not; a dangling link leaves this false.
    if (attributes.isSymbolicLink) {
        struct stat target;
        attributes.targetIsDirectory =
            ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    // The returned mask tells which fields the file system really supplied; creation time is often
    // missing.
    if (st.stx_mask & STATX_SIZE)
        attributes.size = static_cast<qint64>(st.stx_size);
    if (st.stx_mask & STATX_BTIME)
        attributes.creationDate = fromTimestamp(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
    if (st.stx_mask & STATX_MTIME)
        attributes.modificationDate = fromTimestamp(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
    // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
    if (st.stx_mask & STATX_MODE)
        attributes.permissions = st.stx_mode & 07777;
    if (st.stx_mask & STATX_UID)
        attributes.ownerName = userName(st.stx_uid);
    if (st.stx_mask & STATX_GID)
        attributes.groupName = groupNameOf(st.stx_gid);
    if (attributes.isSymbolicLink)
        attributes.linkDestination = readLink(native, attributes.size);
    return attributes;
}
