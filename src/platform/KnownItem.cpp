#include "KnownItem.h"

#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::atomic<bool> &stepsByName()
{
    static std::atomic<bool> flag{false};
    return flag;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('\0');
}

// The folder holding `path`, as given (links on its way followed), and the item's name in it.
UniqueDescriptor openParent(const QByteArray &path, QByteArray *name)
{
    *name = nameOf(path);
    if (!isPlainName(*name) || path.contains('\0')) {
        errno = EINVAL;
        return UniqueDescriptor();
    }
    return UniqueDescriptor(::open(parentOf(path).constData(), folderFlags));
}

} // namespace

namespace KnownItem
{

QString resolvedPathOf(int descriptor)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target || target[0] != '/')
        return QString();
    return FileSystem::decodePath(target, qsizetype(length));
}

} // namespace KnownItem

namespace
{

int openStepByStep(const QByteArray &path)
{
    UniqueDescriptor folder(::open("/", folderFlags));
    for (const QByteArray &name : path.split('/')) {
        if (!folder.isValid())
            return -1;
        if (name.isEmpty())
            continue;
        if (name == "." || name == "..") {
            errno = EINVAL;
            return -1;
        }
        folder.reset(::openat(folder.get(), name.constData(), folderFlags | O_NOFOLLOW));
    }
    return folder.release();
}

} // namespace

namespace KnownItem
{

std::optional<Presence> presence(const QString &path, const FileIdentity &expected)
{
    QByteArray name;
    const UniqueDescriptor folder = openParent(FileSystem::encodePath(path), &name);
    if (!folder.isValid())
        return errno == ENOENT ? std::optional(Presence::gone) : std::nullopt;
    const std::optional<FileIdentity> now = FileIdentity::of(folder.get(), name.constData());
    if (!now)
        return errno == ENOENT ? std::optional(Presence::gone) : std::nullopt;
    return expected.matches(*now) ? Presence::same : Presence::other;
}

QString resolvedFolderOf(const QString &path)
{
    QByteArray name;
    const UniqueDescriptor folder = openParent(FileSystem::encodePath(path), &name);
    return folder.isValid() ? resolvedPathOf(folder.get()) : QString();
}

int openFolderWithoutLinks(const QString &resolvedFolder)
{
    const QByteArray path = FileSystem::encodePath(resolvedFolder);
    if (!path.startsWith('/') || path.contains('\0')) {
        errno = EINVAL;
        return -1;
    }
    if (stepsByName())
        return openStepByStep(path);
    open_how how{};
    how.flags = quint64(folderFlags);
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how);
    // Without openat2 (before Linux 5.6, or refused by a system-call filter): one name at a time.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN))
        return int(fd);
    return openStepByStep(path);
}

void setStepByStepForTesting(bool stepByStep)
{
    stepsByName() = stepByStep;
}

Move rename(const QString &from, const QString &to, const std::optional<FileIdentity> &expected,
            const QString &toResolvedFolder)
{
    QByteArray fromName;
    const UniqueDescriptor fromFolder = openParent(FileSystem::encodePath(from), &fromName);
    if (!fromFolder.isValid())
        return {errno};
    QByteArray toName;
    UniqueDescriptor toFolder;
    if (toResolvedFolder.isEmpty()) {
        toFolder = openParent(FileSystem::encodePath(to), &toName);
    } else {
        toName = nameOf(FileSystem::encodePath(to));
        toFolder.reset(isPlainName(toName) ? openFolderWithoutLinks(toResolvedFolder) : -1);
        if (!isPlainName(toName))
            errno = EINVAL;
    }
    if (!toFolder.isValid()) {
        Move refused{errno};
        refused.folderChanged = !toResolvedFolder.isEmpty()
                                && (refused.error == ELOOP || refused.error == ENOTDIR);
        return refused;
    }
    const std::optional<FileIdentity> before = FileIdentity::of(fromFolder.get(),
                                                                fromName.constData());
    if (!before)
        return {errno};
    if (expected && !expected->matches(*before))
        return {0, false, true};
    if (::renameat2(fromFolder.get(), fromName.constData(), toFolder.get(), toName.constData(),
                    RENAME_NOREPLACE)
        != 0)
        return {errno};
    // A name can be exchanged between the look and the rename; what stands at the new place then
    // is not the item examined, and no further rename by name could tell which is which.
    struct stat landed;
    if (::fstatat(toFolder.get(), toName.constData(), &landed, AT_SYMLINK_NOFOLLOW) != 0
        || quint64(landed.st_dev) != before->device || quint64(landed.st_ino) != before->inode)
        return {0, true, true, *before};
    return {0, true, false, *before};
}

} // namespace KnownItem
