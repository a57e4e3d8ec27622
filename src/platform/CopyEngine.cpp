#include "CopyEngine.h"

#include "CopyStaging.h"
#include "FileIdentity.h"
#include "FileSystem.h"
#include "FolderAccess.h"
#include "MountTable.h"
#include "NotificationHub.h"
#include "UniqueDescriptor.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

std::function<void(const QString &)> &beforeSourceRemovalHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// copy_file_range is asked for this much at a time: large enough that a copy within one file
// system can share extents and that a 1 GiB file costs few calls, small enough that cancelling
// and progress stay responsive.
constexpr size_t rangeChunk = 16u << 20;
constexpr size_t bufferSize = 1u << 20;


struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

using FileKey = std::pair<dev_t, ino_t>;

FileKey keyOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
}

// The same item, also of the same kind: a number the file system gave out again to an item made
// in the place of one removed (a FIFO for a file) does not make it the item examined.
bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino
        && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QByteArray childPath(const QByteArray &parent, const char *name)
{
    QByteArray path = parent;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

QByteArray lastComponent(const QByteArray &path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// copy_file_range refuses these two files (another file system, an old kernel, a special file):
// plain reads and writes carry on from where it stood.
bool isRangeRefused(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EPERM
        || error == EBADF || isUnsupported(error);
}

// The item `name` of `folder`, held only while it is the item examined as `examined`: opened
// without following a link and without opening the item itself (O_PATH: a device is not woken,
// a socket or a folder its owner may not read is held all the same). Invalid otherwise, errno
// telling why (EEXIST: something else stands under the name now). Whatever is done through it
// reaches that item, not what the name leads to by then.
UniqueDescriptor holdItem(int folder, const char *name, const struct stat &examined, int flags = 0)
{
    UniqueDescriptor item(::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC | flags));
    struct stat held;
    if (!item.isValid())
        return item;
    if (::fstat(item.get(), &held) != 0 || !sameItem(held, examined)) {
        item.reset();
        errno = EEXIST;
    }
    return item;
}

// Opens the item held as `fd` (by holdItem) anew, with `flags`: that item, whatever its name
// holds now. Its link in /proc leads to it directly.
int openHeld(int fd, int flags)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return ::open(link, flags);
}

// With a descriptor from holdItem and an empty name: the item it holds, a link not followed.
constexpr int theHeldItem = AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW;

// Sets the mode of the item open as `fd`. An O_PATH descriptor refuses fchmod; its link in
// /proc leads to the item it holds, never through a name looked up again (the way the C
// library's own lchmod goes).
int changeMode(int fd, mode_t mode)
{
    if (::fchmod(fd, mode) == 0)
        return 0;
    if (errno != EBADF)
        return errno;
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    return ::chmod(link, mode) == 0 ? 0 : errno;
}

// Gives the folder `name` of `parent`, examined as `examined`, full access for its owner,
// through a descriptor of that very folder: a link or another item put under its name meanwhile
// is never changed.
int openUp(int parent, const char *name, const struct stat &examined)
{
    UniqueDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (folder.isValid()) {
        if (::fstat(folder.get(), &opened) != 0)
            return errno;
        if (!sameItem(opened, examined))
            return EEXIST;
    } else if (errno == EACCES) {
        folder = holdItem(parent, name, examined, O_DIRECTORY); // its owner may not read it
    }
    if (!folder.isValid())
        return errno;
    return changeMode(folder.get(), 0700);
}

// An item and the folder it is in, opened once, so that every later call reaches the item
// relative to that folder, whatever the length of its path.
struct Place
{
    UniqueDescriptor folder; // invalid for "/" and odd paths, which are reached whole from the cwd
    QByteArray name;

    int folderFd() const { return folder.isValid() ? folder.get() : AT_FDCWD; }
};

int openPlace(const QByteArray &path, Place &place)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    const QByteArray name = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        place.name = path;
        return 0;
    }
    const QByteArray folder = slash < 0 ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : trimmed.left(slash);
    place.folder = UniqueDescriptor(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.isValid())
        return errno;
    place.name = name;
    return 0;
}

// Flushes the file system that holds the item at `place` to its disk. The folder that holds the
// item is what is opened for it: a link or a special file cannot be, and one flush of the file
// system covers the item, what is below it and its name alike. One call whatever the number of
// files: an fsync of each file and folder would cost a journal commit apiece on a tree of many
// small files.
int flushFolder(const Place &place)
{
    const UniqueDescriptor folder(
        place.folder.isValid()
            ? ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
            : ::open(place.name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return errno;
    return ::syncfs(folder.get()) == 0 ? 0 : errno;
}

// The names in a folder, read at once, so that no stream stays open while the walk goes deeper.
int listNames(int folder, std::vector<QByteArray> &names)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    Dir dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry)
            return errno;
        if (!isDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    }
}

// Whether the folder `start` (not owned) or one above it, reached through "..", is `target`.
// ".." leaves a bind mount the way it came in, so this finds the real ancestors.
bool reachesUpward(int start, const struct stat &target)
{
    struct stat here;
    if (::fstatat(start, "", &here, AT_EMPTY_PATH) != 0)
        return false;
    UniqueDescriptor current;
    int fd = start;
    for (;;) {
        if (sameItem(here, target))
            return true;
        UniqueDescriptor up(::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        if (!up.isValid() || ::fstat(up.get(), &above) != 0)
            return false;
        if (sameItem(above, here))
            return false; // the root is its own parent
        current = std::move(up);
        fd = current.get();
        here = above;
    }
}

// Where an open folder lies within its file system, whichever mount shows it: the file
// system's device and the folder's path from that file system's own root.
struct FileSystemPlace
{
    quint32 major = 0;
    quint32 minor = 0;
    QString path;
};

bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || folder == QLatin1String("/")
        || path.startsWith(folder + QLatin1Char('/'));
}

// The path of an open folder as this process sees it (links resolved); empty when unknown.
QString pathOf(int fd)
{
    const std::optional<QString> path =
        FileSystem::canonicalPath(QStringLiteral("/proc/self/fd/") + QString::number(fd));
    return path.value_or(QString());
}

std::optional<FileSystemPlace> placeOf(int fd, const QString &path,
                                       const QList<MountTable::Mount> &mounts)
{
    struct statx status;
    if (path.isEmpty() || ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0
        || !(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    for (const MountTable::Mount &mount : mounts) {
        if (quint64(mount.id) != status.stx_mnt_id)
            continue;
        if (!isAtOrBelow(path, mount.mountPoint))
            return std::nullopt;
        const QString below = mount.mountPoint == QLatin1String("/")
            ? path
            : path.mid(mount.mountPoint.size());
        QString place = mount.root == QLatin1String("/") ? below : mount.root + below;
        if (place.isEmpty())
            place = QStringLiteral("/");
        return FileSystemPlace{mount.major, mount.minor, place};
    }
    return std::nullopt;
}

// Whether the open folder `start` lies, in its file system, within the open folder `container`
// or within a folder mounted somewhere inside it.
bool liesWithinThroughMounts(int start, int container)
{
    const QList<MountTable::Mount> mounts = MountTable::currentMounts();
    const QString containerPath = pathOf(container);
    const std::optional<FileSystemPlace> here = placeOf(start, pathOf(start), mounts);
    const std::optional<FileSystemPlace> outer = placeOf(container, containerPath, mounts);
    if (!here || !outer)
        return false;
    const auto within = [&here](quint32 major, quint32 minor, const QString &folder) {
        return here->major == major && here->minor == minor && isAtOrBelow(here->path, folder);
    };
    if (within(outer->major, outer->minor, outer->path))
        return true;
    for (const MountTable::Mount &mount : mounts) {
        if (mount.mountPoint != containerPath && isAtOrBelow(mount.mountPoint, containerPath)
            && within(mount.major, mount.minor, mount.root))
            return true;
    }
    return false;
}

// Goes through the tree of the item `name` in the folder `anchor`, depth first, a folder's
// contents before the folder itself. It holds one descriptor whatever the depth: it goes down
// with openat and back up through "..", checking each time that it arrived in the folder it came
// from, so that neither PATH_MAX nor the descriptor limit bounds the depth it reaches.
// visit(folderFd, name, st, folderSt) sees every item before a folder's contents, leave(folderFd,
// name, st) every folder after them; either returns 0 or an errno that ends the walk, with the
// path of the item in `failedPath`. With `expected`, the item must be that one: another put under
// its name since is not walked (EEXIST).
template <typename Visit, typename Leave>
int walkTree(int anchor, const QByteArray &name, const QByteArray &path, Visit visit, Leave leave,
             QByteArray *failedPath, const FileKey *expected = nullptr)
{
    struct Frame
    {
        QByteArray name;
        struct stat st;
        std::vector<QByteArray> pending;
    };
    std::vector<Frame> frames;
    const auto failAt = [&](int error, const QByteArray *leaf) {
        if (failedPath) {
            QByteArray at = path;
            for (size_t i = 1; i < frames.size(); ++i)
                at = childPath(at, frames[i].name.constData());
            *failedPath = leaf ? childPath(at, leaf->constData()) : at;
        }
        return error != 0 ? error : EIO;
    };

    struct stat top, anchorStat;
    if (::fstatat(anchor, name.constData(), &top, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstatat(anchor, "", &anchorStat, AT_EMPTY_PATH) != 0)
        return failAt(errno, nullptr);
    if (expected && keyOf(top) != *expected)
        return failAt(EEXIST, nullptr);
    if (const int error = visit(anchor, name.constData(), top, anchorStat))
        return failAt(error, nullptr);
    if (!S_ISDIR(top.st_mode))
        return 0;
    UniqueDescriptor current(
        ::openat(anchor, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (!current.isValid())
        return failAt(errno, nullptr);
    if (::fstat(current.get(), &opened) != 0 || !sameItem(opened, top))
        return failAt(ENOENT, nullptr); // replaced meanwhile: not the item we were given
    frames.push_back({name, top, {}});
    if (const int error = listNames(current.get(), frames.back().pending))
        return failAt(error, nullptr);

    while (!frames.empty()) {
        if (!frames.back().pending.empty()) {
            const QByteArray entry = std::move(frames.back().pending.back());
            frames.back().pending.pop_back();
            struct stat st;
            if (::fstatat(current.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone meanwhile
                return failAt(errno, &entry);
            }
            if (const int error = visit(current.get(), entry.constData(), st, frames.back().st))
                return failAt(error, &entry);
            if (!S_ISDIR(st.st_mode))
                continue;
            UniqueDescriptor child(::openat(current.get(), entry.constData(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.isValid())
                return failAt(errno, &entry);
            if (::fstat(child.get(), &opened) != 0 || !sameItem(opened, st))
                return failAt(ENOENT, &entry);
            Frame next{entry, st, {}};
            if (const int error = listNames(child.get(), next.pending))
                return failAt(error, &entry);
            frames.push_back(std::move(next));
            current = std::move(child);
            continue;
        }
        const Frame done = std::move(frames.back());
        frames.pop_back();
        int parent = anchor;
        if (!frames.empty()) {
            UniqueDescriptor up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat above;
            if (!up.isValid())
                return failAt(errno, &done.name);
            // A folder moved elsewhere while we were inside it: its ".." is no longer ours.
            if (::fstat(up.get(), &above) != 0 || !sameItem(above, frames.back().st))
                return failAt(ENOENT, &done.name);
            current = std::move(up);
            parent = current.get();
        } else {
            current.reset();
        }
        if (const int error = leave(parent, done.name.constData(), done.st))
            return failAt(error, frames.empty() ? nullptr : &done.name);
    }
    return 0;
}

// Where a copy is made before it takes its name: a hidden item of its own beside the destination,
// so that a copy cut short (cancelled, failed, or ended with the process) never stands under the
// name of a finished one. A destination reached whole from the working folder ("/", "..") is made
// in place.
struct Staging
{
    QByteArray name; // in the destination's folder
    QByteArray path;

    // A path inside the staged copy, as the user knows it: under the destination's name.
    QByteArray shown(const QByteArray &inside, const QByteArray &destination) const
    {
        if (inside == path)
            return destination;
        if (inside.startsWith(QByteArray(path + '/')))
            return destination + inside.mid(path.size());
        return inside;
    }
};

// The folder part of a path, up to and with its last slash.
QByteArray folderPartOf(const QByteArray &path)
{
    QByteArray folder = path;
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    folder.truncate(folder.lastIndexOf('/') + 1);
    return folder;
}

Staging stagingFor(const QByteArray &destinationPath, const Place &place,
                   std::unique_ptr<CopyStaging::Claim> &claim)
{
    if (!place.folder.isValid())
        return {place.name, destinationPath};
    claim = std::make_unique<CopyStaging::Claim>();
    return {claim->name(), folderPartOf(destinationPath) + claim->name()};
}


// The absolute path of `name` (a name, or a path, relative to the open folder `folder` unless it
// begins with "/"; AT_FDCWD: the working folder), with which a record finds it again after a
// restart; empty when the folder's path is unknown.
QByteArray recordedPath(int folder, const QByteArray &name)
{
    if (name.startsWith('/'))
        return name;
    QByteArray base;
    if (folder == AT_FDCWD) {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        base = cwd;
    } else {
        base = FileSystem::encodePath(pathOf(folder));
    }
    if (base.isEmpty()) {
        errno = ENOENT;
        return {};
    }
    return base.endsWith('/') ? QByteArray(base + name) : QByteArray(base + '/' + name);
}

// Gives the item `item` of the folder `from` the name `name` in the folder `to`, never replacing
// anything there. Returns 0 or the errno: EEXIST when the name is taken, also meanwhile.
int takeNameOnce(int from, const QByteArray &item, int to, const QByteArray &name)
{
    if (::renameat2(from, item.constData(), to, name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno; // EXDEV among them: the kernel answers it before it asks the drive
    // Drives that cannot refuse to replace (NFS, FUSE without rename2: sshfs, exFAT, ntfs-3g)
    // answer EINVAL. The name is then held by an empty item made exclusively, of a kind the item
    // may replace (a folder replaces only an empty folder), and only that one is replaced. The
    // holder is known by the item made, not by its name: one whose place something else took
    // is neither replaced nor removed. It is recorded before it is made, and what was made once
    // it is: a holder left by an end before the rename over it (the process killed) is found at
    // the next start and removed while it is still the one made and empty.
    struct stat moving;
    if (::fstatat(from, item.constData(), &moving, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(moving.st_mode);
    // Without a record, the rename goes on: only an empty holder could be left unnoticed.
    CopyStaging::Claim claim(CopyStaging::Purpose::holder);
    const QByteArray recorded = recordedPath(to, name);
    if (!recorded.isEmpty())
        claim.record(recorded);
    if (folder && ::mkdirat(to, name.constData(), 0700) != 0) {
        const int error = errno;
        claim.release(false);
        return error;
    }
    struct stat held;
    {
        // Closed before the rename: a FUSE drive keeps a file replaced while open under a hidden
        // name of its own until it is closed.
        const UniqueDescriptor holder(
            folder ? ::openat(to, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                   : ::openat(to, name.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const int error = !holder.isValid() || ::fstat(holder.get(), &held) != 0 ? errno : 0;
        if (error != 0) {
            // A folder made is no longer there to open: not ours to remove.
            claim.release(false);
            return error;
        }
        if (const std::optional<FileIdentity> made = FileIdentity::ofOpen(holder.get()))
            claim.identify(*made);
    }
    const auto stillHeld = [&] {
        struct stat now;
        return ::fstatat(to, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && sameItem(now, held);
    };
    if (!stillHeld()) {
        claim.release(false);
        return EEXIST;
    }
    if (::renameat(from, item.constData(), to, name.constData()) == 0) {
        claim.release(false);
        return 0;
    }
    const int error = errno;
    if (stillHeld())
        ::unlinkat(to, name.constData(), folder ? AT_REMOVEDIR : 0);
    claim.release(stillHeld());
    // A holder that is a folder no longer empty was filled by someone else: the name is theirs.
    return error == ENOTEMPTY ? EEXIST : error;
}

// The last name of a path (or a name).
QByteArray leafOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Whether `to` in the folder `toFolder` can be the name `from` has in `fromFolder` in another
// letter case: the same folder (the same descriptor, or the same folder part of two paths) and
// names that differ in letter case alone.
bool isOtherCaseOf(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to)
{
    if (from == to || folderPartOf(from) != folderPartOf(to))
        return false;
    if (fromFolder != toFolder) {
        struct stat a;
        struct stat b;
        if (::fstat(fromFolder, &a) != 0 || ::fstat(toFolder, &b) != 0 || !sameItem(a, b))
            return false;
    }
    return QString::fromUtf8(leafOf(from)).compare(QString::fromUtf8(leafOf(to)),
                                                   Qt::CaseInsensitive)
        == 0;
}

// Whether the name `to`, another letter case of the name of the item `from` in the same folder
// of `folder`, answers with that item itself: the folder holds no entry of that name, yet the
// drive finds one for it, the one entry it takes for the same name in another case, and that is
// the item's own (a drive that ignores letter case: exFAT, FAT). What is asked is the folder's
// listing, not the numbers: a drive through FUSE gives each name spelled a number of its own, the
// item's other-case name included; and a name that is an entry of its own is another item, or
// another link to the item, whatever its number.
bool answersWithItself(int folder, const QByteArray &from, const QByteArray &to)
{
    struct stat item;
    struct stat answer;
    if (::fstatat(folder, from.constData(), &item, AT_SYMLINK_NOFOLLOW) != 0
        || ::fstatat(folder, to.constData(), &answer, AT_SYMLINK_NOFOLLOW) != 0
        || (item.st_mode & S_IFMT) != (answer.st_mode & S_IFMT))
        return false;
    const QByteArray part = folderPartOf(from);
    const UniqueDescriptor listed(::openat(folder, part.isEmpty() ? "." : part.constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::vector<QByteArray> names;
    if (!listed.isValid() || listNames(listed.get(), names) != 0)
        return false;
    const QByteArray own = leafOf(from);
    const QString asked = QString::fromUtf8(leafOf(to));
    bool itemListed = false;
    for (const QByteArray &name : names) {
        if (name == own)
            itemListed = true;
        else if (QString::fromUtf8(name).compare(asked, Qt::CaseInsensitive) == 0)
            return false; // the exact name, or another entry the name may be taken for
    }
    return itemListed;
}

std::function<QString(const QString &, bool, qint64)> &refugeNames()
{
    static std::function<QString(const QString &, bool, qint64)> names;
    return names;
}

// Tells, on the main thread, that an item parked on its way to another letter case of its name
// took a name of the series instead, both of its own being taken.
void tellGivenFreeName(const QByteArray &landed, const QByteArray &own, const QByteArray &wanted)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    const QString path = FileSystem::decodePath(landed);
    const QString from = FileSystem::decodePath(own);
    const QString to = FileSystem::decodePath(wanted);
    QMetaObject::invokeMethod(
        application,
        [path, from, to] { Q_EMIT NotificationHub::shared()->tovrelItemGivenFreeName(path, from, to); },
        Qt::QueuedConnection);
}

// Gives the item parked under `parked` in the open folder `folder` (a name, or a path relative to
// it) a visible name again: its own, `own`, else the one it was to take, `wanted`, else the first
// free one of the numbered series made from its own (refugeNames), and tells where it went then.
// The names are in the parked item's folder. Returns the name it took; empty when none was free
// or a rename failed otherwise: it stays parked, and its record with it.
QByteArray unpark(int folder, const QByteArray &parked, const QByteArray &own,
                  const QByteArray &wanted)
{
    const QByteArray part = folderPartOf(parked);
    for (const QByteArray &name : {own, wanted}) {
        const int error = takeNameOnce(folder, parked, folder, part + name);
        if (error == 0)
            return name;
        if (error != EEXIST)
            return {};
    }
    if (!refugeNames())
        return {};
    struct stat st;
    const bool isFolder = ::fstatat(folder, parked.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode);
    const QString ownName = FileSystem::decodePath(own);
    for (qint64 number = 2; number < 1000; ++number) {
        const QByteArray name = FileSystem::encodePath(refugeNames()(ownName, isFolder, number));
        if (!FileSystem::isPlainName(name))
            return {};
        const int error = takeNameOnce(folder, parked, folder, part + name);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return {};
        const QByteArray landed = recordedPath(folder, part + name);
        tellGivenFreeName(landed.isEmpty() ? name : landed, own, wanted);
        return name;
    }
    return {};
}

int takeName(int from, const QByteArray &item, int to, const QByteArray &name)
{
    const int error = takeNameOnce(from, item, to, name);
    if (error != EEXIST || !isOtherCaseOf(from, item, to, name)
        || !answersWithItself(from, item, name))
        return error;
    // On a drive that ignores letter case the new name answers with the item itself, so no rename
    // onto it can be told not to replace. The item goes by way of a hidden name of its own: once
    // it has left its name, the new one is free unless another program took it meanwhile, and
    // then the item takes its own name back, or, that one taken too, a free one of its series.
    // The item is recorded with both its names before it leaves its own: parked by an end on the
    // way (the process killed), it is put back at the next start.
    CopyStaging::Claim claim(CopyStaging::Purpose::caseChange);
    const QByteArray parked = folderPartOf(item) + claim.name();
    const QByteArray recorded = recordedPath(from, parked);
    if (recorded.isEmpty() || !claim.record(recorded)
        || !claim.recordNames(leafOf(item), leafOf(name))) {
        const int unrecorded = errno != 0 ? errno : EIO;
        claim.release(false);
        return unrecorded;
    }
    if (const int aside = takeNameOnce(from, item, from, parked)) {
        claim.release(false);
        return aside;
    }
    if (const std::optional<FileIdentity> parkedItem = FileIdentity::of(from, parked.constData()))
        claim.identify(*parkedItem);
    const int renamed = takeNameOnce(from, parked, to, name);
    if (renamed == 0) {
        claim.release(false);
        return 0;
    }
    claim.release(unpark(from, parked, leafOf(item), leafOf(name)).isEmpty());
    return renamed;
}

int removeTree(int anchor, const QByteArray &name, const QByteArray &path, QByteArray *failedPath,
               const FileKey *expected = nullptr)
{
    return walkTree(
        anchor, name, path,
        [](int folder, const char *entry, const struct stat &st, const struct stat &) {
            if (S_ISDIR(st.st_mode) || ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT)
                return 0;
            return errno;
        },
        [](int folder, const char *entry, const struct stat &) {
            return ::unlinkat(folder, entry, AT_REMOVEDIR) == 0 ? 0 : errno;
        },
        failedPath, expected);
}

bool isImmutableOrAppendOnly(int folder, const char *name)
{
    struct statx sx;
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0)
        return false;
    return (sx.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

// Whether this process can remove the whole tree, tested before anything goes: each folder must
// be writable and searchable and neither immutable nor append-only, no item immutable or
// append-only, no sticky folder may guard another user's item, and no mount point may sit inside.
int checkRemovable(int anchor, const QByteArray &name, const QByteArray &path,
                   QByteArray *failedPath, const FileKey *expected)
{
    const uid_t user = ::geteuid();
    std::optional<FileKey> checkedFolder;
    return walkTree(
        anchor, name, path,
        [&](int folder, const char *entry, const struct stat &st, const struct stat &folderStat) {
            if (checkedFolder != keyOf(folderStat)) {
                if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
                    return errno;
                if (isImmutableOrAppendOnly(folder, "."))
                    return EPERM;
                checkedFolder = keyOf(folderStat);
            }
            if (isImmutableOrAppendOnly(folder, entry))
                return EPERM;
            if ((folderStat.st_mode & S_ISVTX) && user != 0 && st.st_uid != user
                && folderStat.st_uid != user)
                return EPERM;
            if (S_ISDIR(st.st_mode) && st.st_dev != folderStat.st_dev)
                return EBUSY;
            return 0;
        },
        [](int, const char *, const struct stat &) { return 0; }, failedPath, expected);
}

// Reads a whole list or value of extended attributes, growing the buffer when it changed between
// the size query and the read.
template <typename Call>
ssize_t readAttributeBuffer(std::vector<char> &buffer, Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return -1;
        buffer.resize(size_t(size) + 1);
        const ssize_t read = call(buffer.data(), buffer.size());
        if (read >= 0)
            return read;
        if (errno != ERANGE)
            return -1;
    }
    errno = ERANGE;
    return -1;
}

class SilentObserver final : public CopyEngine::Observer
{
public:
    void itemStarted(const QString &) override {}
    void dataCopied(qint64) override {}
    void itemFinished() override {}
    bool cancelled() override { return false; }
};

class Copier
{
public:
    // `anchor` (not owned) is the folder the copy's top item is made in. With `claim`, the top
    // item is a staging item: it is locked from its creation to the end of the copier, which
    // tells other processes that it is being written, and what it is is recorded in the claim.
    Copier(CopyEngine::Observer &observer, int anchor, CopyStaging::Claim *claim = nullptr)
        : m_observer(observer)
        , m_anchor(anchor)
        , m_user(::geteuid())
        , m_isRoot(m_user == 0)
        , m_claim(claim)
    {
    }

    // Copies the item `sourceName` of `sourceDir` to `destinationName` in `destinationDir`;
    // `parent` is the index of the created folder that receives it, -1 for the top item.
    // `sourceDirIsOurs`: no one but this user (or the superuser) can change the names in
    // `sourceDir`, a folder this copy holds open (FolderAccess::othersMayChange).
    bool copyEntry(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                   int destinationDir, const char *destinationName,
                   const QByteArray &destinationPath, long parent, bool sourceDirIsOurs = false)
    {
        struct stat st;
        if (::fstatat(sourceDir, sourceName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, sourcePath);
        if (S_ISDIR(st.st_mode))
            return copyFolder(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                              destinationPath, parent);
        if (parent < 0)
            m_copiedTop = keyOf(st); // a file is copied only while it is the one examined
        m_observer.itemStarted(FileSystem::decodePath(lastComponent(sourcePath)));
        if (!proceed())
            return false;
        Linking linking = Linking::copyInstead;
        if (st.st_nlink > 1) {
            linking = linkToEarlierCopy(st, destinationDir, destinationName, destinationPath,
                                        parent);
            if (linking == Linking::failed)
                return false;
        }
        if (linking == Linking::copyInstead) {
            bool ok;
            if (S_ISREG(st.st_mode))
                ok = copyFile(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                              destinationPath, st, parent, sourceDirIsOurs);
            else if (S_ISLNK(st.st_mode))
                ok = copyLink(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                              destinationPath, st, parent);
            else
                ok = copySpecial(destinationDir, destinationName, destinationPath, st, parent);
            if (!ok)
                return false;
            // Later names of this inode in the tree become links to this copy.
            if (st.st_nlink > 1)
                m_links.insert_or_assign(keyOf(st), LinkSource{destinationPath, m_created.back()});
        }
        m_observer.itemFinished();
        return proceed();
    }

    // Removes what this copy created, newest first, and only where the item in its folder is
    // still the one it created. Goes down and back up through descriptors, never through paths.
    void removeCreated()
    {
        std::vector<std::vector<size_t>> children(m_created.size());
        std::vector<size_t> tops;
        for (size_t i = 0; i < m_created.size(); ++i) {
            if (m_created[i].parent < 0)
                tops.push_back(i);
            else
                children[size_t(m_created[i].parent)].push_back(i);
        }
        struct Frame
        {
            long index; // -1: the anchor
            size_t remaining;
        };
        std::vector<Frame> stack{{-1, tops.size()}};
        UniqueDescriptor current; // invalid while at the anchor
        const auto here = [&] { return current.isValid() ? current.get() : m_anchor; };
        while (!stack.empty()) {
            Frame &frame = stack.back();
            if (frame.remaining > 0) {
                const std::vector<size_t> &list =
                    frame.index < 0 ? tops : children[size_t(frame.index)];
                const size_t index = list[--frame.remaining];
                const Created &item = m_created[index];
                if (!item.isDirectory) {
                    if (isStillOurs(here(), item))
                        ::unlinkat(here(), item.name.constData(), 0);
                    continue;
                }
                UniqueDescriptor folder(::openat(here(), item.name.constData(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                const std::optional<FileIdentity> found =
                    folder.isValid() ? FileIdentity::ofOpen(folder.get()) : std::nullopt;
                if (!found || !item.identity.matches(*found))
                    continue; // not ours any more: it and everything in it stay
                ::fchmod(folder.get(), 0700); // a finished read-only folder must be emptied too
                current = std::move(folder);
                stack.push_back({long(index), children[index].size()});
                continue;
            }
            const long index = frame.index;
            stack.pop_back();
            if (index < 0)
                break;
            const long parent = stack.back().index;
            if (parent < 0) {
                current.reset();
            } else {
                UniqueDescriptor up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                const Created &above = m_created[size_t(parent)];
                const std::optional<FileIdentity> found =
                    up.isValid() ? FileIdentity::ofOpen(up.get()) : std::nullopt;
                // Moved away meanwhile: its ".." is someone else's folder; stop touching anything.
                if (!found || !above.identity.matches(*found))
                    break;
                current = std::move(up);
            }
            const Created &item = m_created[size_t(index)];
            if (isStillOurs(here(), item))
                ::unlinkat(here(), item.name.constData(), AT_REMOVEDIR); // foreign items stay
        }
        m_created.clear();
    }

    // The top item read and the top item made, once the copy is done.
    CopyEngine::Identity copiedTop() const
    {
        return {quint64(m_copiedTop.first), quint64(m_copiedTop.second)};
    }
    FileIdentity madeTop() const
    {
        for (const Created &item : m_created) {
            if (item.parent < 0)
                return item.identity;
        }
        return {};
    }

    bool wasCancelled() const { return m_cancelled; }
    int error() const { return m_error; }
    const QByteArray &errorPath() const { return m_errorPath; }

private:
    struct Created
    {
        QByteArray name; // in the folder m_created[parent], or in the anchor
        long parent;
        FileIdentity identity; // what tells it from a later item given its inode number
        bool isDirectory;
    };
    struct LinkSource
    {
        QByteArray path;
        Created made;
    };
    enum class Linking
    {
        linked,
        copyInstead,
        failed,
    };

    bool fail(int error, const QByteArray &path)
    {
        if (m_error == 0 && !m_cancelled) {
            m_error = error != 0 ? error : EIO;
            m_errorPath = path;
        }
        return false;
    }

    bool proceed()
    {
        if (m_cancelled || m_observer.cancelled()) {
            m_cancelled = true;
            return false;
        }
        return true;
    }

    // Records the item `name` just made in `folder` (examined as `st`; `descriptor`: open on it,
    // or -1), to be removed again should the copy not complete.
    long remember(int folder, const char *name, long parent, const struct stat &st,
                  int descriptor = -1)
    {
        std::optional<FileIdentity> identity =
            descriptor >= 0 ? FileIdentity::ofOpen(descriptor) : FileIdentity::of(folder, name);
        // Examined once more: something put in its place since then is not what was made.
        if (!identity || identity->device != quint64(st.st_dev)
            || identity->inode != quint64(st.st_ino))
            identity = FileIdentity{quint64(st.st_dev), quint64(st.st_ino), {}, {}};
        m_created.push_back({QByteArray(name), parent, *identity, S_ISDIR(st.st_mode)});
        if (parent < 0 && m_claim)
            holdTop(name, st);
        return long(m_created.size()) - 1;
    }

    // Links and special files cannot be locked; their copy is a single call anyway. A folder is
    // recorded as made once it is open (copyFolder).
    void holdTop(const char *name, const struct stat &st)
    {
        if (!S_ISDIR(st.st_mode))
            m_claim->identify(m_created.back().identity);
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
            return;
        UniqueDescriptor fd(::openat(m_anchor, name,
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                   | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0)));
        struct stat opened;
        if (fd.isValid() && ::fstat(fd.get(), &opened) == 0 && sameItem(opened, st)
            && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            m_topLock = std::move(fd);
    }

    static bool isStillOurs(int folder, const Created &item)
    {
        const std::optional<FileIdentity> now = FileIdentity::of(folder, item.name.constData());
        return now && item.identity.matches(*now);
    }

    // Another name of an inode this copy already made becomes a link to that copy, as in the
    // source. When the copy is out of reach (moved, a path too long to name, too many links, a
    // file system without hard links) the item gets a copy of its own.
    Linking linkToEarlierCopy(const struct stat &st, int destinationDir,
                              const char *destinationName, const QByteArray &destinationPath,
                              long parent)
    {
        const auto earlier = m_links.find(keyOf(st));
        if (earlier == m_links.end())
            return Linking::copyInstead;
        if (::linkat(AT_FDCWD, earlier->second.path.constData(), destinationDir, destinationName,
                     0)
            != 0) {
            if (errno == EEXIST) {
                fail(EEXIST, destinationPath);
                return Linking::failed;
            }
            return Linking::copyInstead;
        }
        struct stat made;
        if (::fstatat(destinationDir, destinationName, &made, AT_SYMLINK_NOFOLLOW) != 0) {
            fail(errno, destinationPath);
            return Linking::failed;
        }
        const Created &first = earlier->second.made;
        const std::optional<FileIdentity> linked =
            FileIdentity::of(destinationDir, destinationName);
        if (!linked || !first.identity.matches(*linked)) {
            // The path led to something else than our copy: drop that link, copy the data.
            ::unlinkat(destinationDir, destinationName, 0);
            return Linking::copyInstead;
        }
        remember(destinationDir, destinationName, parent, made);
        if (S_ISREG(st.st_mode))
            m_observer.dataCopied(st.st_size);
        return Linking::linked;
    }

    bool copyFile(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                  int destinationDir, const char *destinationName,
                  const QByteArray &destinationPath, const struct stat &st, long parent,
                  bool sourceDirIsOurs)
    {
        // Copied only while it is the file examined: another item put under its name since then
        // (another file, a FIFO whose open would wait for a writer) is not the item to copy.
        // Where no one else can change the folder's names, one open serves: it cannot wait
        // (O_NONBLOCK: a FIFO put there by a program of this user's opens at once, and a
        // terminal never becomes the controlling one), and what it opened is compared with what
        // was examined before a byte is read, as cp does. Only a device node can be opened by
        // mistake then, and no one but this user or the superuser could have put it there; both
        // could open it themselves. Where others can (a shared folder, the top item reached by
        // its whole path), the file is held first without being opened (O_PATH: no device is
        // ever opened, whatever was put there) and that very file is opened once it is found to
        // be the one examined.
        UniqueDescriptor in;
        if (sourceDirIsOurs)
            in.reset(::openat(sourceDir, sourceName,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // EWOULDBLOCK: another process holds a lease on it (a file server's); the open below
        // waits for the lease to be broken, as a reader should.
        if (!sourceDirIsOurs || (!in.isValid() && errno == EWOULDBLOCK)) {
            const UniqueDescriptor held = holdItem(sourceDir, sourceName, st);
            if (!held.isValid())
                return fail(errno == EEXIST ? ENOENT : errno, sourcePath);
            in.reset(openHeld(held.get(), O_RDONLY | O_CLOEXEC));
        }
        struct stat opened;
        if (!in.isValid() || ::fstat(in.get(), &opened) != 0)
            return fail(errno == ELOOP ? ENOENT : errno, sourcePath); // a link in its place
        if (!sameItem(opened, st))
            return fail(ENOENT, sourcePath);
        // Private while it fills. Inside a folder of the copy, which stays private (0700) until
        // its contents are complete, a file this user will own as the source is gets its
        // permission bits at once instead (under the umask; set-id bits come last), which spares
        // a change of mode per file.
        const mode_t initial = parent >= 0 && st.st_uid == m_user ? mode_t(st.st_mode & 0777)
                                                                   : mode_t(0600);
        UniqueDescriptor out(::openat(destinationDir, destinationName,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, initial));
        if (!out.isValid())
            return fail(errno, destinationPath);
        struct stat created;
        const std::optional<FileIdentity> made = FileIdentity::ofOpen(out.get(), &created);
        if (!made)
            return fail(errno, destinationPath);
        m_created.push_back({QByteArray(destinationName), parent, *made, false});
        if (parent < 0 && m_claim)
            holdTop(destinationName, created);

        if (!copyData(in.get(), out.get(), opened, sourcePath, destinationPath))
            return false;
        if (!copyMetadata(in.get(), out.get(), sourcePath, destinationPath, st, &created))
            return false;
        if (const int error = out.close())
            return fail(error, destinationPath);
        return true;
    }

    bool copyData(int in, int out, const struct stat &st, const QByteArray &sourcePath,
                  const QByteArray &destinationPath)
    {
        // Fewer blocks than the size holds: the file has holes (or is compressed). Copying only
        // its data keeps the holes, as cp does; a dense copy could fill the destination volume.
        if (st.st_size > 0 && qint64(st.st_blocks) * 512 < qint64(st.st_size)) {
            const Sparse sparse = copySparse(in, out, st.st_size, sourcePath, destinationPath);
            if (sparse != Sparse::unsupported)
                return sparse == Sparse::done;
        }
        return copyDense(in, out, sourcePath, destinationPath);
    }

    enum class Sparse
    {
        done,
        failed,
        unsupported, // the file system cannot tell data from holes; nothing was written yet
    };

    Sparse copySparse(int in, int out, off_t size, const QByteArray &sourcePath,
                      const QByteArray &destinationPath)
    {
        bool useRange = true;
        std::vector<char> buffer;
        off_t position = 0;
        while (position < size) {
            off_t data = ::lseek(in, position, SEEK_DATA);
            if (data < 0) {
                const int error = errno;
                if (error == ENXIO) {
                    data = size; // only a hole is left
                } else if (position == 0 && (error == EINVAL || isUnsupported(error))) {
                    return Sparse::unsupported;
                } else {
                    fail(error, sourcePath);
                    return Sparse::failed;
                }
            }
            if (data >= size)
                break;
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0) {
                fail(errno, sourcePath);
                return Sparse::failed;
            }
            hole = std::min(hole, size);
            loff_t from = data;
            loff_t to = data;
            while (from < hole) {
                const size_t want = size_t(std::min<loff_t>(hole - from, loff_t(rangeChunk)));
                ssize_t count;
                if (useRange) {
                    count = ::copy_file_range(in, &from, out, &to, want, 0);
                    if (count < 0) {
                        const int error = errno;
                        if (error == EINTR)
                            continue;
                        if (isRangeRefused(error)) {
                            useRange = false;
                            continue;
                        }
                        fail(error, destinationPath);
                        return Sparse::failed;
                    }
                } else {
                    if (buffer.empty())
                        buffer.resize(bufferSize);
                    count = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
                    if (count < 0) {
                        if (errno == EINTR)
                            continue;
                        fail(errno, sourcePath);
                        return Sparse::failed;
                    }
                    if (!writeAll(out, buffer.data(), count, to, destinationPath))
                        return Sparse::failed;
                    from += count;
                }
                if (count == 0)
                    break; // the file shrank meanwhile
                m_observer.dataCopied(from);
                if (!proceed())
                    return Sparse::failed;
            }
            position = hole;
        }
        // The size, and with it a hole at the end, which no data write made.
        if (::ftruncate(out, size) != 0) {
            fail(errno, destinationPath);
            return Sparse::failed;
        }
        m_observer.dataCopied(size);
        return proceed() ? Sparse::done : Sparse::failed;
    }

    // Writes all of `data` at `offset` (advanced); false after a failure, which is recorded.
    bool writeAll(int out, const char *data, ssize_t count, loff_t &offset,
                  const QByteArray &destinationPath)
    {
        for (ssize_t written = 0; written < count;) {
            const ssize_t n = ::pwrite(out, data + written, size_t(count - written), offset);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(errno, destinationPath);
            }
            written += n;
            offset += n;
        }
        return true;
    }

    bool copyDense(int in, int out, const QByteArray &sourcePath,
                   const QByteArray &destinationPath)
    {
        qint64 copied = 0;
        bool useRange = true;
        std::vector<char> buffer;
        for (;;) {
            ssize_t count;
            if (useRange) {
                count = ::copy_file_range(in, nullptr, out, nullptr, rangeChunk, 0);
                if (count < 0) {
                    const int error = errno;
                    if (error == EINTR)
                        continue;
                    if (isRangeRefused(error)) {
                        useRange = false; // the offsets have not moved
                        continue;
                    }
                    return fail(error, destinationPath);
                }
                if (count == 0 && copied == 0) {
                    // Some files (procfs and the like) report no size to copy_file_range yet
                    // have contents that read() delivers; for a truly empty file this costs one
                    // read.
                    useRange = false;
                    continue;
                }
            } else {
                if (buffer.empty())
                    buffer.resize(bufferSize);
                count = ::read(in, buffer.data(), buffer.size());
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    return fail(errno, sourcePath);
                }
                for (ssize_t written = 0; written < count;) {
                    const ssize_t n = ::write(out, buffer.data() + written, size_t(count - written));
                    if (n < 0) {
                        if (errno == EINTR)
                            continue;
                        return fail(errno, destinationPath);
                    }
                    written += n;
                }
            }
            if (count == 0)
                return true;
            copied += count;
            m_observer.dataCopied(copied);
            if (!proceed())
                return false;
        }
    }

    bool copyAttributes(int in, int out, const QByteArray &sourcePath,
                        const QByteArray &destinationPath, bool *set)
    {
        std::vector<char> names;
        const ssize_t length = readAttributeBuffer(names, [in](char *data, size_t size) {
            return ::flistxattr(in, data, size);
        });
        if (length < 0)
            return isUnsupported(errno) ? true : fail(errno, sourcePath);
        std::vector<char> value;
        for (ssize_t offset = 0; offset < length;) {
            const char *name = names.data() + offset;
            offset += ssize_t(std::strlen(name)) + 1;
            const ssize_t size = readAttributeBuffer(value, [in, name](char *data, size_t s) {
                return ::fgetxattr(in, name, data, s);
            });
            if (size < 0) {
                if (errno == ENODATA)
                    continue; // removed since it was listed
                return fail(errno, sourcePath);
            }
            if (::fsetxattr(out, name, value.data(), size_t(size), 0) != 0) {
                const int error = errno;
                // The destination cannot hold this attribute at all (a file system without
                // xattrs or ACLs), or it is a privileged namespace an ordinary user cannot set.
                const bool privileged = std::strncmp(name, "trusted.", 8) == 0
                    || std::strncmp(name, "security.", 9) == 0;
                if (isUnsupported(error) || ((error == EPERM || error == EACCES) && privileged))
                    continue;
                return fail(error, destinationPath);
            }
            *set = true;
        }
        return true;
    }

    // Owner first (it clears set-id bits), then attributes (an access ACL rewrites the group bits),
    // then the mode, then times, which every other change would disturb. `created`, when known,
    // is the copy as it was made: an owner or a mode it has already is not given again, unless
    // an attribute set since may have changed the mode.
    bool copyMetadata(int in, int out, const QByteArray &sourcePath,
                      const QByteArray &destinationPath, const struct stat &st,
                      const struct stat *created = nullptr)
    {
        if (!created || created->st_uid != st.st_uid || created->st_gid != st.st_gid) {
            if (::fchown(out, st.st_uid, st.st_gid) != 0) {
                if (errno != EPERM || m_isRoot)
                    return fail(errno, destinationPath);
                (void)::fchown(out, uid_t(-1), st.st_gid); // keep the group where we belong to it
            }
            created = nullptr; // the set-id bits, and with them the mode, are to be given again
        }
        bool attributesSet = false;
        if (!copyAttributes(in, out, sourcePath, destinationPath, &attributesSet))
            return false;
        if ((!created || attributesSet || (created->st_mode & 07777) != (st.st_mode & 07777))
            && ::fchmod(out, st.st_mode & 07777) != 0)
            return fail(errno, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    bool copyLink(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                  int destinationDir, const char *destinationName,
                  const QByteArray &destinationPath, const struct stat &st, long parent)
    {
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t length;
        for (;;) {
            length = ::readlinkat(sourceDir, sourceName, target.data(), size_t(target.size()));
            if (length < 0)
                return fail(errno, sourcePath);
            if (length < target.size())
                break;
            target.resize(target.size() * 2);
        }
        target.truncate(length);
        if (::symlinkat(target.constData(), destinationDir, destinationName) != 0)
            return fail(errno, destinationPath);
        const UniqueDescriptor made = holdMade(destinationDir, destinationName, S_IFLNK, parent);
        if (!made.isValid())
            return fail(errno, destinationPath);
        if (::fchownat(made.get(), "", st.st_uid, st.st_gid, theHeldItem) != 0
            && (errno != EPERM || m_isRoot))
            return fail(errno, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(made.get(), "", times, theHeldItem) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    // The link or special file `name` just made in `folder` (of the kind `type`), remembered as
    // this copy's and held, so that its owner, mode and times are given to that item: made
    // beside the destination, in a folder others may write, its name can lead to something else
    // (another user's link to a file of ours) a moment later. Invalid, with errno, when the name
    // no longer leads to what was made.
    UniqueDescriptor holdMade(int folder, const char *name, mode_t type, long parent)
    {
        struct stat created;
        if (::fstatat(folder, name, &created, AT_SYMLINK_NOFOLLOW) != 0)
            return UniqueDescriptor();
        if ((created.st_mode & S_IFMT) != type) {
            errno = EEXIST; // replaced at once: not ours to remember or to change
            return UniqueDescriptor();
        }
        remember(folder, name, parent, created);
        return holdItem(folder, name, created);
    }

    // Sockets, FIFOs and device nodes: a new node of the same kind. A socket's node is only a
    // name in the tree (the process serving it binds it again); it is recreated like the rest so
    // that a tree arrives whole and a move never loses it.
    bool copySpecial(int destinationDir, const char *destinationName,
                     const QByteArray &destinationPath, const struct stat &st, long parent)
    {
        if (::mknodat(destinationDir, destinationName, (st.st_mode & S_IFMT) | 0600, st.st_rdev)
            != 0)
            return fail(errno, destinationPath);
        const UniqueDescriptor made =
            holdMade(destinationDir, destinationName, st.st_mode & S_IFMT, parent);
        if (!made.isValid())
            return fail(errno, destinationPath);
        if (::fchownat(made.get(), "", st.st_uid, st.st_gid, theHeldItem) != 0
            && (errno != EPERM || m_isRoot))
            return fail(errno, destinationPath);
        if (const int error = changeMode(made.get(), st.st_mode & 07777))
            return fail(error, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(made.get(), "", times, theHeldItem) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    bool copyFolder(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                    int destinationDir, const char *destinationName,
                    const QByteArray &destinationPath, long parent)
    {
        UniqueDescriptor sourceFd(
            ::openat(sourceDir, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sourceFd.isValid())
            return fail(errno, sourcePath);
        struct stat st;
        if (::fstat(sourceFd.get(), &st) != 0)
            return fail(errno, sourcePath);
        if (parent < 0)
            m_copiedTop = keyOf(st);
        // A bind mount inside the tree can lead into the copy being made, or back to a folder
        // the walk is already inside: either way the copy would never end.
        if (m_createdFolders.count(keyOf(st)) != 0)
            return fail(EINVAL, sourcePath);
        if (std::find(m_sourceChain.begin(), m_sourceChain.end(), keyOf(st)) != m_sourceChain.end())
            return fail(ELOOP, sourcePath);
        // Private while it fills; the real mode comes last, so a read-only folder can be filled.
        if (::mkdirat(destinationDir, destinationName, 0700) != 0)
            return fail(errno, destinationPath);
        struct stat created;
        if (::fstatat(destinationDir, destinationName, &created, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        const long index = remember(destinationDir, destinationName, parent, created);
        m_createdFolders.insert(keyOf(created));
        UniqueDescriptor out(::openat(destinationDir, destinationName,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!out.isValid() || ::fstat(out.get(), &opened) != 0)
            return fail(errno, destinationPath);
        if (!sameItem(opened, created))
            return fail(EEXIST, destinationPath); // replaced under us: not ours to fill
        if (parent < 0 && m_claim)
            m_claim->identifyFolder(out.get());
        if (!proceed())
            return false;

        Dir dir(::fdopendir(sourceFd.get()));
        if (!dir)
            return fail(errno, sourcePath);
        const bool namesAreOurs = !m_access.othersMayChange(sourceFd.get());
        const int in = sourceFd.release();
        m_sourceChain.push_back(keyOf(st));
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0)
                    return fail(errno, sourcePath);
                break;
            }
            if (isDotOrDotDot(entry->d_name))
                continue;
            if (!copyEntry(in, entry->d_name, childPath(sourcePath, entry->d_name), out.get(),
                           entry->d_name, childPath(destinationPath, entry->d_name), index,
                           namesAreOurs))
                return false;
        }
        m_sourceChain.pop_back();
        if (!copyMetadata(in, out.get(), sourcePath, destinationPath, st))
            return false;
        return proceed();
    }

    CopyEngine::Observer &m_observer;
    const int m_anchor;
    const uid_t m_user;
    const bool m_isRoot;
    CopyStaging::Claim *const m_claim;
    FolderAccess::Memo m_access; // who else may change the source's folders
    UniqueDescriptor m_topLock; // holds the top item's lock while it lives
    std::vector<Created> m_created;     // in creation order: a folder before its contents
    std::set<FileKey> m_createdFolders; // to recognise the copy when the source leads into it
    std::vector<FileKey> m_sourceChain; // the source folders the walk is inside
    FileKey m_copiedTop{};
    std::map<FileKey, LinkSource> m_links;
    bool m_cancelled = false;
    int m_error = 0;
    QByteArray m_errorPath;
};

// Puts back into the folder `source` whatever of the same tree at `copy` is missing there, with
// its metadata; items that are there stay as they are. True when nothing is missing any more.
bool restoreMissing(int copy, int source, const QByteArray &copyPath, const QByteArray &sourcePath)
{
    std::vector<QByteArray> names;
    if (listNames(copy, names) != 0)
        return false;
    bool whole = true;
    bool restored = false;
    for (const QByteArray &name : names) {
        struct stat inCopy, inSource;
        if (::fstatat(copy, name.constData(), &inCopy, AT_SYMLINK_NOFOLLOW) != 0) {
            whole = false;
            continue;
        }
        if (::fstatat(source, name.constData(), &inSource, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                whole = false;
                continue;
            }
            SilentObserver silent;
            Copier copier(silent, source);
            if (!copier.copyEntry(copy, name.constData(), childPath(copyPath, name.constData()),
                                  source, name.constData(),
                                  childPath(sourcePath, name.constData()), -1)) {
                copier.removeCreated();
                whole = false;
            }
            restored = true;
            continue;
        }
        if (S_ISDIR(inCopy.st_mode) && S_ISDIR(inSource.st_mode)) {
            const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
            UniqueDescriptor copyFolder(::openat(copy, name.constData(), flags));
            UniqueDescriptor sourceFolder(::openat(source, name.constData(), flags));
            if (!copyFolder.isValid() || !sourceFolder.isValid()
                || !restoreMissing(copyFolder.get(), sourceFolder.get(),
                                   childPath(copyPath, name.constData()),
                                   childPath(sourcePath, name.constData())))
                whole = false;
        }
    }
    // Removing and putting back entries touched the folder's times; the copy kept the originals.
    struct stat copyStat;
    if (restored && ::fstat(copy, &copyStat) == 0) {
        const struct timespec times[2] = {copyStat.st_atim, copyStat.st_mtim};
        ::futimens(source, times);
    }
    return whole;
}

// The folder `name` of `folder`, opened for reading only while it is the item `expected`.
// Invalid otherwise, errno telling why (EEXIST: another item has the name now).
UniqueDescriptor openFolderIf(int folder, const char *name, const FileKey &expected)
{
    UniqueDescriptor opened(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (opened.isValid() && (::fstat(opened.get(), &st) != 0 || keyOf(st) != expected)) {
        opened.reset();
        errno = EEXIST;
    }
    return opened;
}

qint64 walk(int fd, const std::function<void(int folder)> &enterFolder)
{
    if (enterFolder)
        enterFolder(fd);
    Dir dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            haveStat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG && haveStat) {
            total += st.st_size;
        } else if (type == DT_DIR) {
            const int child =
                ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += walk(child, enterFolder); // an unreadable subfolder adds nothing
        }
    }
    return total;
}

// Removes a tree nobody writes any more, opening up its folders on the way: a copy gives a
// folder its final mode, read-only included, once the folder is complete. A folder is opened up
// only through a descriptor of the folder examined: in a folder others may write, the name can
// lead to a link to another file by the time it is changed.
int removeLeftTree(int anchor, const QByteArray &name, const QByteArray &path)
{
    return walkTree(
        anchor, name, path,
        [](int folder, const char *entry, const struct stat &st, const struct stat &) {
            if (S_ISDIR(st.st_mode)) {
                // When something else stands there now, the walk finds out as it enters.
                if ((st.st_mode & 0700) != 0700)
                    openUp(folder, entry, st);
                return 0;
            }
            return ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT ? 0 : errno;
        },
        [](int folder, const char *entry, const struct stat &) {
            return ::unlinkat(folder, entry, AT_REMOVEDIR) == 0 ? 0 : errno;
        },
        nullptr);
}

enum class Leftover
{
    absent,
    removed,
    kept,
};

// Whether the name alone tells a leftover of ours in the open folder `folder`: where no other user
// may put an item there, under its name or any other. And on a drive whose items all show alike
// (exFAT, FAT, NTFS), whoever may put one there may remove every item there as well; nor does an
// identity last there: the drive numbers its items anew when it is mounted again, or when the
// kernel has let go of them. Elsewhere only the item recorded as made under the name is ours.
bool nameTellsOurs(int folder)
{
    return FolderAccess::ownershipOf(folder) == FolderAccess::Ownership::shownAlike
        || !FolderAccess::othersMayChange(folder);
}

// Removes the staging item `name` of the open folder `folder` when its copy is proven over: its
// owner gone, and its lock taken; and, where the name alone does not tell it, when it is what the
// copy made (`made`). Unknown, nothing is removed there.
Leftover removeIfAbandoned(int folder, const QByteArray &name, const QByteArray &path,
                           const std::optional<FileIdentity> &made)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Leftover::absent : Leftover::kept;
    if (!CopyStaging::isAbandoned(name, st.st_mtim))
        return Leftover::kept;
    const bool byName = nameTellsOurs(folder);
    if (!byName && !made)
        return Leftover::kept;
    const auto isMade = [&](const std::optional<FileIdentity> &now) {
        return byName || (now && made->matches(*now));
    };
    // A copy holds its item locked while it writes it, on this machine or another one sharing
    // the folder. The lock is held on through the removal. An item that cannot be opened (another
    // user's) cannot be locked, and stays: nothing shows that its copy is over. Links and special
    // files are made in one call and never locked; their owner's end is all there is to know.
    UniqueDescriptor lock;
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
        lock.reset(::openat(folder, name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0)));
        if (!lock.isValid())
            return Leftover::kept;
        struct stat opened;
        if (::fstat(lock.get(), &opened) != 0 || !sameItem(opened, st))
            return Leftover::kept; // replaced meanwhile
        if (!isMade(FileIdentity::ofOpen(lock.get())))
            return Leftover::kept;
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return Leftover::kept;
    } else if (!isMade(FileIdentity::of(folder, name.constData()))) {
        return Leftover::kept;
    }
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.constData(), 0) == 0 || errno == ENOENT ? Leftover::removed
                                                                               : Leftover::kept;
    // Emptied through the descriptor that holds the lock, so that what goes is the folder proven
    // abandoned, whatever its name leads to meanwhile.
    if ((st.st_mode & 0700) != 0700)
        changeMode(lock.get(), 0700);
    std::vector<QByteArray> names;
    if (listNames(lock.get(), names) != 0)
        return Leftover::kept;
    for (const QByteArray &entry : names) {
        const int error = removeLeftTree(lock.get(), entry, childPath(path, entry.constData()));
        if (error != 0 && error != ENOENT)
            return Leftover::kept;
    }
    // rmdir takes a name alone; whoever could put another empty folder under it may remove that
    // folder as well.
    return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 ? Leftover::removed
                                                                  : Leftover::kept;
}

// Puts an item a change of letter case parked (`record`) under a visible name again, in the open
// folder `folder`, once the rename is proven over (its process ended): its own name, else the one
// it was to take, else a free one. Where the name alone does not tell it (see nameTellsOurs), only
// while it is the item parked. `removed`: it left its hidden name; `kept`: it stays, and its
// record with it.
Leftover unparkIfAbandoned(int folder, const CopyStaging::Record &record)
{
    const QByteArray name = record.staged.mid(record.staged.lastIndexOf('/') + 1);
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Leftover::absent : Leftover::kept;
    if (!CopyStaging::isAbandoned(name, st.st_mtim) || record.from.isEmpty())
        return Leftover::kept;
    if (!nameTellsOurs(folder)) {
        const std::optional<FileIdentity> now = FileIdentity::of(folder, name.constData());
        if (!record.made || !now || !record.made->matches(*now))
            return Leftover::kept;
    }
    return unpark(folder, name, record.from, record.to).isEmpty() ? Leftover::kept
                                                                   : Leftover::removed;
}

// Removes the holder a rename made under the name `name` of the open folder `folder` (recorded as
// `recordName`) and left there when it ended before the rename over it: once its process is
// proven gone, and only while it is the item made (`made`) and still empty. Anything else under
// the name is left as it is: the item renamed over it, or one the user put there since.
Leftover removeHolderIfAbandoned(int folder, const QByteArray &name, const QByteArray &recordName,
                                 const std::optional<FileIdentity> &made)
{
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Leftover::absent : Leftover::kept;
    if (!CopyStaging::isAbandoned(recordName, {}))
        return Leftover::kept;
    // Not the holder (or not known to be): its record is done with.
    if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return Leftover::absent;
    // Under a staging name (a parked item's, a copy's), the name tells it where the name alone
    // tells a leftover of ours; under a visible name only the item made is the holder.
    const bool byName = CopyStaging::isStagingName(name) && nameTellsOurs(folder);
    if (!made && !byName)
        return Leftover::absent;
    // Examined through a descriptor; a folder goes by rmdir, which takes only an empty one.
    const UniqueDescriptor held(::openat(folder, name.constData(),
                                         O_PATH | O_NOFOLLOW | O_CLOEXEC
                                             | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0)));
    struct stat opened;
    const std::optional<FileIdentity> now =
        held.isValid() ? FileIdentity::ofOpen(held.get(), &opened) : std::nullopt;
    if (!now || !sameItem(opened, st) || (!byName && !made->matches(*now)))
        return Leftover::absent;
    if (S_ISDIR(st.st_mode))
        return ::unlinkat(folder, name.constData(), AT_REMOVEDIR) == 0 ? Leftover::removed
                                                                      : Leftover::absent;
    if (opened.st_size != 0)
        return Leftover::absent;
    return ::unlinkat(folder, name.constData(), 0) == 0 ? Leftover::removed : Leftover::kept;
}

} // namespace

namespace CopyEngine
{

Report copyItem(const QString &source, const QString &destination, Observer &observer,
                const NameClaim &nameClaim, int destinationFolder)
{
    const QByteArray sourcePath = FileSystem::encodePath(source);
    const QByteArray destinationPath = FileSystem::encodePath(destination);
    Place place;
    if (destinationFolder >= 0) {
        // The caller's folder, not whatever its path leads to by now.
        place.folder = UniqueDescriptor(::fcntl(destinationFolder, F_DUPFD_CLOEXEC, 0));
        if (!place.folder.isValid())
            return {Outcome::Failed, errno, destination};
        place.name = lastComponent(destinationPath);
        if (place.name.contains('/') || isDotOrDotDot(place.name.constData()))
            return {Outcome::Failed, EINVAL, destination};
    } else if (const int error = openPlace(destinationPath, place)) {
        return {Outcome::Failed, error, destination};
    }
    // A copy that claims its name when it lands does not mind what has the first one now.
    const bool claiming = nameClaim && place.folder.isValid();
    struct stat st;
    if (!claiming
        && ::fstatat(place.folderFd(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return {Outcome::DestinationExists, EEXIST, destination};
    // A folder copied into itself, also where a link or a bind mount hides it, never ends.
    if (::lstat(sourcePath.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && reachesUpward(place.folderFd(), st))
        return {Outcome::Failed, EINVAL, source};

    // Built under a hidden name beside the destination, which it takes only once complete. The
    // name is recorded before the item is made and held (locked) while it is, so that whatever
    // cuts the copy short, what it leaves is found and removed later, and only then.
    std::unique_ptr<CopyStaging::Claim> claim;
    const Staging staging = stagingFor(destinationPath, place, claim);
    if (claim)
        claim->record(staging.path);
    Copier copier(observer, place.folderFd(), claim.get());
    const auto finished = [&](Report report) {
        if (claim) {
            struct stat left;
            claim->release(::fstatat(place.folderFd(), staging.name.constData(), &left,
                                     AT_SYMLINK_NOFOLLOW)
                           == 0);
        }
        return report;
    };
    bool ok = copier.copyEntry(AT_FDCWD, sourcePath.constData(), sourcePath, place.folderFd(),
                               staging.name.constData(), staging.path, -1);
    const bool cancelled = copier.wasCancelled() || observer.cancelled();
    QByteArray landedName = place.name;
    int error = 0; // of the landing
    if (ok && !cancelled && staging.name != place.name) {
        error = EEXIST; // also when the claim offers no name at all
        const auto take = [&](const QByteArray &name) {
            if (error == 0)
                return EALREADY; // the copy has its name: asked again, it stays where it is
            landedName = name;
            error = FileSystem::isPlainName(name)
                ? takeName(place.folderFd(), staging.name, place.folderFd(), name)
                : EINVAL;
            return error;
        };
        if (claiming)
            nameClaim([&](const QString &name) { return take(FileSystem::encodePath(name)); });
        else
            take(place.name);
    }
    const QString landed = landedName == place.name
        ? destination
        : FileSystem::decodePath(folderPartOf(destinationPath) + landedName);
    if (error != 0) {
        copier.removeCreated();
        // Something appeared at the destination while the copy was being made.
        if (error == EEXIST)
            return finished({Outcome::DestinationExists, EEXIST, landed});
        return finished({Outcome::Failed, error, landed});
    }
    if (ok && !cancelled) {
        const FileIdentity made = copier.madeTop();
        return finished({Outcome::Done, 0, QString(), copier.copiedTop(),
                         {made.device, made.inode}, made, landed});
    }
    copier.removeCreated();
    if (cancelled)
        return finished({Outcome::Cancelled, ECANCELED, source});
    return finished({Outcome::Failed, copier.error(),
                     FileSystem::decodePath(staging.shown(copier.errorPath(), destinationPath))});
}

int removeAbandonedCopies(const QString &folder)
{
    int removed = 0;
    const std::vector<CopyStaging::Record> records = CopyStaging::records();
    if (!folder.isEmpty()) {
        const QByteArray folderPath = FileSystem::encodePath(folder);
        const UniqueDescriptor dir(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<QByteArray> names;
        if (dir.isValid() && listNames(dir.get(), names) == 0) {
            for (const QByteArray &name : names) {
                // An item parked on its way to another letter case is the user's: only its
                // record tells where it goes. (A holder's record names no item of its own name.)
                const std::optional<CopyStaging::Purpose> purpose = CopyStaging::purposeOf(name);
                if (!purpose || *purpose == CopyStaging::Purpose::caseChange
                    || *purpose == CopyStaging::Purpose::holder)
                    continue;
                const QByteArray path = childPath(folderPath, name.constData());
                const auto record = std::find_if(records.cbegin(), records.cend(),
                                                 [&path](const CopyStaging::Record &each) {
                                                     return each.staged == path;
                                                 });
                const std::optional<FileIdentity> made =
                    record == records.cend() ? std::nullopt : record->made;
                // On another drive than the recorded one, the record is not about this item.
                if (record != records.cend() && !record->volume.isEmpty()
                    && MountTable::volumeIdentity(dir.get()) != record->volume)
                    continue;
                if (removeIfAbandoned(dir.get(), name, path, made) == Leftover::removed)
                    ++removed;
            }
        }
    }
    // The recorded ones, wherever they are; a record goes with its item. One whose folder is not
    // there at all (its drive not mounted now), or is on another drive than the one recorded,
    // stays for a while, for the drive to come back. Holders first: one made under the hidden
    // name of an item on its way to another letter case, the item not parked there yet, goes
    // before that name is looked at for the item.
    std::vector<CopyStaging::Record> ordered = records;
    std::stable_partition(ordered.begin(), ordered.end(), [](const CopyStaging::Record &each) {
        return each.purpose == CopyStaging::Purpose::holder;
    });
    const std::time_t now = std::time(nullptr);
    for (const CopyStaging::Record &record : ordered) {
        const qsizetype slash = record.staged.lastIndexOf('/');
        const QByteArray name = record.staged.mid(slash + 1);
        const QByteArray recordName = record.path.mid(record.path.lastIndexOf('/') + 1);
        const UniqueDescriptor dir(::open(slash == 0 ? "/" : record.staged.left(slash).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        bool away = !dir.isValid() && errno == ENOENT;
        const bool otherDrive = dir.isValid() && !record.volume.isEmpty()
            && MountTable::volumeIdentity(dir.get()) != record.volume;
        Leftover leftover = Leftover::kept;
        if (otherDrive)
            away = true;
        else if (dir.isValid() && record.purpose == CopyStaging::Purpose::caseChange)
            leftover = unparkIfAbandoned(dir.get(), record);
        else if (dir.isValid() && record.purpose == CopyStaging::Purpose::holder)
            leftover = removeHolderIfAbandoned(dir.get(), name, recordName, record.made);
        else if (dir.isValid())
            leftover = removeIfAbandoned(dir.get(), name, record.staged, record.made);
        // A drive's own mount point stays as an empty folder of the drive beneath while the drive
        // is away: the folder found there is not on the drive the item was made on. (A record of
        // an earlier version names no drive.)
        struct stat found;
        if (leftover == Leftover::absent && record.volume.isEmpty() && record.made
            && ::fstat(dir.get(), &found) == 0 && quint64(found.st_dev) != record.made->device)
            away = true;
        if (away)
            leftover = now - record.recorded > CopyStaging::keptWhileAway ? Leftover::absent
                                                                           : Leftover::kept;
        if (leftover == Leftover::removed && record.purpose != CopyStaging::Purpose::caseChange)
            ++removed;
        // Absent: taken its name or removed since, or not made yet by a copy that still runs.
        if (leftover == Leftover::removed
            || (leftover == Leftover::absent && CopyStaging::isAbandoned(recordName, {})))
            CopyStaging::forget(record.path);
    }
    return removed;
}

bool isWithin(const QString &path, const QString &folder)
{
    struct stat target;
    if (::lstat(FileSystem::encodePath(folder).constData(), &target) != 0
        || !S_ISDIR(target.st_mode))
        return false;
    const UniqueDescriptor start(
        ::open(FileSystem::encodePath(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!start.isValid())
        return false;
    if (reachesUpward(start.get(), target))
        return true;
    const UniqueDescriptor container(
        ::open(FileSystem::encodePath(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return container.isValid() && liesWithinThroughMounts(start.get(), container.get());
}

int renameNoReplace(const QString &source, const QString &destination)
{
    return takeName(AT_FDCWD, FileSystem::encodePath(source), AT_FDCWD,
                    FileSystem::encodePath(destination));
}

int renameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to)
{
    return takeName(fromFolder, from, toFolder, to);
}

int removeItem(const QString &path, QString *failedPath)
{
    const QByteArray native = FileSystem::encodePath(path);
    Place place;
    QByteArray failed = native;
    int error = openPlace(native, place);
    if (error == 0)
        error = removeTree(place.folderFd(), place.name, native, &failed);
    if (error != 0 && failedPath)
        *failedPath = FileSystem::decodePath(failed);
    return error;
}

int removeBeneath(int folder, const QByteArray &name)
{
    return removeLeftTree(folder, name, name);
}

int flushToDisk(const QString &path)
{
    const QByteArray native = FileSystem::encodePath(path);
    Place place;
    if (const int error = openPlace(native, place))
        return error;
    return flushFolder(place);
}

SourceRemoval removeMovedSource(const QString &source, const QString &copy, const Report &copied,
                                int copyFolder)
{
    const QByteArray sourcePath = FileSystem::encodePath(source);
    const QByteArray copyPath = FileSystem::encodePath(copy);
    Place copyPlace;
    if (copyFolder >= 0) {
        // The caller's folder, which the copy was made in, not whatever its path leads to now.
        copyPlace.folder = UniqueDescriptor(::fcntl(copyFolder, F_DUPFD_CLOEXEC, 0));
        if (!copyPlace.folder.isValid())
            return {errno, copy, true};
        copyPlace.name = lastComponent(copyPath);
    } else if (const int error = openPlace(copyPath, copyPlace)) {
        return {error, copy, true};
    }
    // Until the copy is on the disk, the source is the only whole one there.
    if (const int error = flushFolder(copyPlace))
        return {error, copy, true};
    if (beforeSourceRemovalHook())
        beforeSourceRemovalHook()(copy);
    // What goes is the item copied, and what a removal stopped part-way is put back from is the
    // copy made: in a folder others may write, either name can lead to another item by now (one
    // of the user's own, exchanged in), which is then neither removed nor read. A folder is held
    // open from here on, so that what is put back reaches it, whatever its name leads to; the
    // removal walks it only while its name leads to it. (A lone file is unlinked by its name
    // right after it is examined: what could be exchanged in between, whoever exchanges names
    // in that folder could remove on their own.)
    const FileKey sourceKey(dev_t(copied.source.device), ino_t(copied.source.inode));
    const FileKey copyKey(dev_t(copied.copy.device), ino_t(copied.copy.inode));
    Place place;
    if (const int error = openPlace(sourcePath, place))
        return {error, source, true};
    struct stat st;
    struct stat copyStat;
    if (::fstatat(place.folderFd(), place.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno, source, true};
    if (keyOf(st) != sourceKey)
        return {EEXIST, source, true};
    if (::fstatat(copyPlace.folderFd(), copyPlace.name.constData(), &copyStat,
                  AT_SYMLINK_NOFOLLOW)
        != 0)
        return {errno, copy, true};
    if (keyOf(copyStat) != copyKey)
        return {EEXIST, copy, true};
    UniqueDescriptor heldSource;
    UniqueDescriptor heldCopy;
    if (S_ISDIR(st.st_mode)) {
        heldSource = openFolderIf(place.folderFd(), place.name.constData(), sourceKey);
        if (!heldSource.isValid())
            return {errno, source, true};
        heldCopy = openFolderIf(copyPlace.folderFd(), copyPlace.name.constData(), copyKey);
        if (!heldCopy.isValid())
            return {errno, copy, true};
    }
    QByteArray failed = sourcePath;
    if (const int error =
            checkRemovable(place.folderFd(), place.name, sourcePath, &failed, &sourceKey))
        return {error, FileSystem::decodePath(failed), true};
    const int error = removeTree(place.folderFd(), place.name, sourcePath, &failed, &sourceKey);
    if (error == 0)
        return {};
    // A single item that could not be removed is still all there; a folder is made whole again
    // from its complete copy.
    return {error, FileSystem::decodePath(failed),
            !heldSource.isValid()
                || restoreMissing(heldCopy.get(), heldSource.get(), copyPath, sourcePath)};
}

void setRefugeNames(std::function<QString(const QString &name, bool isFolder, qint64 number)> names)
{
    refugeNames() = std::move(names);
}

void setBeforeSourceRemovalHookForTesting(std::function<void(const QString &copy)> hook)
{
    beforeSourceRemovalHook() = std::move(hook);
}

std::optional<qint64> knownSize(const QString &path,
                                const std::function<void(int folder)> &enterFolder)
{
    const QByteArray native = FileSystem::encodePath(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return qint64(st.st_size);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return walk(fd, enterFolder);
}

qint64 totalSize(const QString &path)
{
    return knownSize(path).value_or(0);
}

std::optional<Identity> identity(const QString &path)
{
    struct stat st;
    if (::lstat(FileSystem::encodePath(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace CopyEngine
