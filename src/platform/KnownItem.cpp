#include "KnownItem.h"

#include "Beneath.h"
#include "CopyEngine.h"
#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace
{

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0    ? QByteArrayLiteral(".")
           : slash == 0 ? QByteArrayLiteral("/")
                        : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The folder holding `path`, as given (links on its way followed), and the item's name in it.
UniqueDescriptor openParent(const QByteArray &path, QByteArray *name)
{
    *name = nameOf(path);
    if (!FileSystem::isPlainName(*name) || path.contains('\0')) {
        errno = EINVAL;
        return UniqueDescriptor();
    }
    return UniqueDescriptor(::open(parentOf(path).constData(), folderFlags));
}

} // namespace

namespace KnownItem
{

namespace
{

// The path of the folder open as `descriptor`, every link resolved; empty when /proc cannot tell.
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

// Not in every <linux/magic.h>: the kernel's NTFS drivers, the new one and the old one.
constexpr unsigned long ntfs3Magic = 0x7366746e;
constexpr unsigned long ntfsMagic = 0x5346544e;

// Whether the numbers of the drive holding the open folder `descriptor` tell its folders apart
// only while it stays mounted (see Folder): FUSE drives, whose numbers are the driver's (those of
// exfat-fuse and ntfs-3g come back the same on the next drive), FAT, exFAT and NTFS. Such a drive
// gives no generations, and no birth times through FUSE.
bool numbersHoldForOneMount(int descriptor)
{
    struct statfs drive;
    if (::fstatfs(descriptor, &drive) != 0)
        return true;
    switch (static_cast<unsigned long>(drive.f_type)) {
    case FUSE_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case ntfs3Magic:
    case ntfsMagic:
        return true;
    default:
        return false;
    }
}

// The mount a record of the folder open as `descriptor` is tied to, where it needs one; absent
// in `mount` where none is needed. False where one is needed and cannot be told.
bool tieToMount(int descriptor, std::optional<MountTable::Identity> *mount)
{
    *mount = std::nullopt;
    if (!numbersHoldForOneMount(descriptor))
        return true;
    *mount = MountTable::identityOf(descriptor);
    return mount->has_value();
}

// What the folder open as `descriptor` is. An O_PATH descriptor answers no ioctl: its "." is
// opened again to read the generation too, where the folder may be read.
std::optional<FileIdentity> identityOfFolder(int descriptor)
{
    const UniqueDescriptor readable(
        ::openat(descriptor, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    return FileIdentity::ofOpen(readable.isValid() ? readable.get() : descriptor);
}

} // namespace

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

std::optional<Folder> folderOf(const QString &path)
{
    QByteArray name;
    const QByteArray encoded = FileSystem::encodePath(path);
    const UniqueDescriptor folder = openParent(encoded, &name);
    if (!folder.isValid())
        return std::nullopt;
    return folderOfOpen(folder.get(), FileSystem::decodePath(parentOf(encoded)));
}

Folder folderOfOpen(int descriptor, const QString &givenPath)
{
    const QString resolved = resolvedPathOf(descriptor);
    Folder folder{resolved.isEmpty() ? givenPath : resolved, identityOfFolder(descriptor), {}};
    // Numbers that hold for one mount tell nothing once the mount it was on is unknown.
    if (!tieToMount(descriptor, &folder.mount))
        folder.identity = std::nullopt;
    return folder;
}

int openAsGiven(const QString &path, Folder *folder)
{
    const QByteArray encoded = FileSystem::encodePath(path);
    if (encoded.isEmpty() || encoded.contains('\0')) {
        errno = EINVAL;
        return -1;
    }
    UniqueDescriptor opened(::open(encoded.constData(), folderFlags));
    if (!opened.isValid())
        return -1;
    *folder = folderOfOpen(opened.get(), path);
    return opened.release();
}

QString pathNow(int descriptor, const QString &givenPath)
{
    struct stat held;
    if (::fstat(descriptor, &held) != 0 || held.st_nlink == 0)
        return givenPath;
    struct stat given;
    if (::stat(FileSystem::encodePath(givenPath).constData(), &given) == 0
        && given.st_dev == held.st_dev && given.st_ino == held.st_ino)
        return givenPath;
    const QString resolved = resolvedPathOf(descriptor);
    return resolved.isEmpty() ? givenPath : resolved;
}

int openFolder(const Folder &folder)
{
    const QByteArray path = FileSystem::encodePath(folder.path);
    if (!folder.identity) {
        errno = ESTALE;
        return -1;
    }
    if (!path.startsWith('/')) {
        errno = EINVAL;
        return -1;
    }
    // Beneath the root, no link followed on the way.
    const UniqueDescriptor root(::open("/", folderFlags));
    if (!root.isValid())
        return -1;
    UniqueDescriptor opened(
        Beneath::open(root.get(), path.mid(1), folderFlags, Beneath::Links::refused));
    if (!opened.isValid())
        return -1;
    // Judged by what was opened: the path now leads to another folder where someone who may
    // write beside the folder renamed it away and put one of theirs in its place.
    const std::optional<FileIdentity> now = identityOfFolder(opened.get());
    if (!now)
        return -1;
    if (!folder.identity->matches(*now)) {
        errno = ESTALE;
        return -1;
    }
    // The same numbers on another mount (the drive mounted again, or another drive) are another
    // folder's.
    if (folder.mount && MountTable::identityOf(opened.get()) != folder.mount) {
        errno = ESTALE;
        return -1;
    }
    return opened.release();
}

bool isFolderChanged(int error)
{
    return error == ELOOP || error == ENOTDIR || error == ESTALE;
}

Move rename(const QString &from, const QString &to, const std::optional<FileIdentity> &expected,
            int toFolder)
{
    const QByteArray fromPath = FileSystem::encodePath(from);
    const QByteArray toPath = FileSystem::encodePath(to);
    QByteArray fromName;
    const UniqueDescriptor fromFolder = openParent(fromPath, &fromName);
    if (!fromFolder.isValid())
        return {errno};
    QByteArray toName = nameOf(toPath);
    UniqueDescriptor toParent;
    if (toFolder < 0 && parentOf(toPath) != parentOf(fromPath)) {
        toParent = openParent(toPath, &toName);
        if (!toParent.isValid())
            return {errno};
        toFolder = toParent.get();
    } else if (toFolder < 0) {
        // A new name in the same folder: the folder the item is examined in, not whatever its
        // path leads to a moment later.
        toFolder = fromFolder.get();
    }
    if (!FileSystem::isPlainName(toName))
        return {EINVAL};
    const std::optional<FileIdentity> before = FileIdentity::of(fromFolder.get(),
                                                                fromName.constData());
    if (!before)
        return {errno};
    if (expected && !expected->matches(*before))
        return {0, false, true};
    if (const int error = CopyEngine::renameNoReplace(fromFolder.get(), fromName, toFolder, toName))
        return {error};
    // A name can be exchanged between the look and the rename; what stands at the new place then
    // is not the item examined, and no further rename by name could tell which is which.
    struct stat landed;
    if (::fstatat(toFolder, toName.constData(), &landed, AT_SYMLINK_NOFOLLOW) != 0
        || quint64(landed.st_dev) != before->device || quint64(landed.st_ino) != before->inode)
        return {0, true, true, *before};
    return {0, true, false, *before};
}

} // namespace KnownItem
