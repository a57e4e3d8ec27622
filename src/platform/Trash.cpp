#include "Trash.h"

#include "CopyEngine.h"
#include "FileSystem.h"
#include "FolderAccess.h"
#include "KnownItem.h"
#include "Text.h"
#include "UniqueDescriptor.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

constexpr char infoSuffix[] = ".trashinfo";
constexpr qsizetype infoSuffixLength = sizeof(infoSuffix) - 1;

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
struct MallocDeleter
{
    void operator()(char *memory) const { std::free(memory); }
};
struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};


using Trash::Identity;

// Device and inode: the key an item is looked for by, its birth time checked after.
using Key = std::pair<quint64, quint64>;

Key keyOf(const Identity &identity)
{
    return {identity.device, identity.inode};
}

// The identity of the item `name` in the folder `folder` (or at the path `name` with AT_FDCWD),
// never following a link; absent when it cannot be examined (errno tells why).
std::optional<Identity> identityAt(int folder, const char *name)
{
    return FileIdentity::of(folder, name);
}

// Device and inode alone, for a pass over many entries: the whole identity is read only for the
// few that may be the item.
std::optional<Key> keyAt(int folder, const char *name)
{
    struct stat status;
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Key{quint64(status.st_dev), quint64(status.st_ino)};
}

// A Trash folder (the one holding files/ and info/) and the folder that relative paths in its
// records start from; that folder is empty for the home Trash, whose records hold absolute paths.
struct TrashFolder
{
    QByteArray path;
    QByteArray top;
    bool operator==(const TrashFolder &) const = default;
};

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    if (folder.endsWith('/'))
        return folder + name;
    return folder + '/' + name;
}

QByteArray userId()
{
    return QByteArray::number(quint64(::geteuid()));
}

// The home Trash as GIO finds it: GLib's own reading of $XDG_DATA_HOME, as bytes.
QByteArray homeTrash()
{
    return joined(QByteArray(g_get_user_data_dir()), QByteArrayLiteral("Trash"));
}

// The folder with every symbolic link on its way resolved; itself when that fails.
QByteArray resolvedFolder(const QByteArray &folder)
{
    const std::unique_ptr<char, MallocDeleter> resolved(::realpath(folder.constData(), nullptr));
    return resolved ? QByteArray(resolved.get()) : folder;
}

// The top folder of the volume holding `folder` (resolved): its highest ancestor on the same
// device. Empty when the folder cannot be examined.
QByteArray topFolderOf(const QByteArray &folder)
{
    struct stat status;
    if (::stat(folder.constData(), &status) != 0)
        return QByteArray();
    QByteArray top = folder;
    while (top != "/") {
        const QByteArray up = parentOf(top);
        struct stat upStatus;
        if (::stat(up.constData(), &upStatus) != 0 || upStatus.st_dev != status.st_dev)
            break;
        top = up;
    }
    return top;
}

// Every Trash folder an item at `path` can have gone to: the home Trash, and the two a volume of
// its own can have. Looking in all of them keeps the search right whichever GIO picked.
QList<TrashFolder> possibleTrashFolders(const QByteArray &path)
{
    QList<TrashFolder> folders{{homeTrash(), QByteArray()}};
    const QByteArray top = topFolderOf(resolvedFolder(parentOf(path)));
    if (!top.isEmpty()) {
        folders.append({joined(top, ".Trash/" + userId()), top});
        folders.append({joined(top, ".Trash-" + userId()), top});
    }
    return folders;
}

bool isOwnFolder(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)
           && status.st_uid == ::geteuid();
}

// The Trash folder GIO chose for an item on `device`, by the rules it follows: the home Trash
// for the home volume; else $topdir/.Trash/$uid under a shared, sticky .Trash, else
// $topdir/.Trash-$uid. Only folders that exist count: GIO has made the one it chose.
std::optional<TrashFolder> chosenTrashFolder(const QByteArray &path, dev_t device)
{
    struct stat home;
    if (::stat(g_get_home_dir(), &home) == 0 && home.st_dev == device)
        return TrashFolder{homeTrash(), QByteArray()};
    const QByteArray top = topFolderOf(resolvedFolder(parentOf(path)));
    if (top.isEmpty())
        return std::nullopt;
    const QByteArray shared = joined(top, ".Trash");
    struct stat status;
    if (::lstat(shared.constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_mode & S_ISVTX) != 0 && isOwnFolder(joined(shared, userId())))
        return TrashFolder{joined(shared, userId()), top};
    if (isOwnFolder(joined(top, ".Trash-" + userId())))
        return TrashFolder{joined(top, ".Trash-" + userId()), top};
    return std::nullopt;
}

// The path a record of `folder` holds for the item at `path`: absolute in the home Trash,
// relative to the volume's top folder in the Trash of a volume.
QByteArray recordedPath(const TrashFolder &folder, const QByteArray &path)
{
    if (folder.top.isEmpty())
        return path;
    const QByteArray resolved = joined(resolvedFolder(parentOf(path)), nameOf(path));
    const QByteArray prefix = folder.top.endsWith('/') ? folder.top : folder.top + '/';
    return resolved.startsWith(prefix) ? resolved.mid(prefix.size()) : path;
}

// The contents of a record, when it is a regular file (a FIFO put in the Trash under a record's
// name must not hold the call for good).
QByteArray readSmallFile(const QByteArray &path)
{
    const UniqueDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status;
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return QByteArray();
    QByteArray contents;
    char buffer[4096];
    while (contents.size() < 65536) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        contents.append(buffer, got);
    }
    return contents;
}

// The original path that the record `record` (a file in a Trash's info folder) holds, as bytes;
// empty when unreadable.
QByteArray originalInRecordFile(const QByteArray &record)
{
    const QByteArray contents = readSmallFile(record);
    bool inGroup = false;
    for (const QByteArray &line : contents.split('\n')) {
        if (line.startsWith('['))
            inGroup = line.trimmed() == "[Trash Info]";
        else if (inGroup && line.startsWith("Path="))
            return QByteArray::fromPercentEncoding(line.mid(5));
    }
    return QByteArray();
}

// The original path that the record of the entry `name` holds, as bytes; empty when unreadable.
QByteArray originalInRecord(const TrashFolder &folder, const QByteArray &name)
{
    return originalInRecordFile(joined(folder.path, "info/" + name + infoSuffix));
}

// The entries of a files folder that are one of the wanted items.
QHash<Key, QList<QByteArray>> entriesWith(const QByteArray &filesFolder,
                                          const QHash<Key, Identity> &wanted)
{
    QHash<Key, QList<QByteArray>> found;
    const int fd = ::open(filesFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return found;
    const std::unique_ptr<DIR, DirCloser> folder(::fdopendir(fd));
    if (!folder) {
        ::close(fd);
        return found;
    }
    QSet<quint64> inodes;
    for (const Identity &identity : wanted)
        inodes.insert(identity.inode);
    // readdir's inode is the entry's own on ordinary file systems, which spares a stat of every
    // entry of a large Trash. Overlays may report another one, so whatever is still missing
    // after that pass is looked for by stat.
    for (const bool everyEntry : {false, true}) {
        if (everyEntry && found.size() == wanted.size())
            break;
        ::rewinddir(folder.get());
        while (const dirent *entry = ::readdir(folder.get())) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (!everyEntry && !inodes.contains(quint64(entry->d_ino)))
                continue;
            const std::optional<Key> key = keyAt(::dirfd(folder.get()), entry->d_name);
            if (!key || !wanted.contains(*key))
                continue;
            const std::optional<Identity> identity = identityAt(::dirfd(folder.get()),
                                                               entry->d_name);
            if (!identity || !wanted.contains(keyOf(*identity))
                || !wanted.value(keyOf(*identity)).matches(*identity))
                continue;
            QList<QByteArray> &names = found[keyOf(*identity)];
            if (!names.contains(name))
                names.append(name);
        }
    }
    return found;
}

int errnoOf(const GError *error)
{
    if (error->domain != G_IO_ERROR)
        return EIO;
    switch (error->code) {
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_EXISTS:
        return EEXIST;
    case G_IO_ERROR_IS_DIRECTORY:
        return EISDIR;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    case G_IO_ERROR_NOT_EMPTY:
        return ENOTEMPTY;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_INVALID_FILENAME:
        return EINVAL;
    case G_IO_ERROR_TOO_MANY_LINKS:
        return ELOOP;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_SUPPORTED:
        return ENOTSUP;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    default:
        return EIO;
    }
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t done = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

// A name for the Trash that leaves room for the record's suffix: the item's name cut at a
// character boundary with its extension kept, numbered from the second attempt on.
QByteArray shorterName(const QByteArray &name, int attempt)
{
    QByteArray stem = name;
    QByteArray extension;
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0 && name.size() - dot <= 16) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    qsizetype keep = std::min<qsizetype>(stem.size(), 200);
    while (keep > 0 && keep < stem.size() && (uchar(stem.at(keep)) & 0xC0) == 0x80)
        --keep;
    const QByteArray number = attempt > 1 ? QByteArray(' ' + QByteArray::number(attempt))
                                          : QByteArray();
    return stem.left(keep) + number + extension;
}

// GIO names the record after the item, so an item whose name leaves no room for ".trashinfo"
// (246 bytes or more) cannot go in through it. The layout allows any name in files/ as long as
// the record's Path holds the original, so such an item goes in under a shorter name, in the
// Trash folder GIO has prepared for it. The record is complete before the item moves, and is
// removed again when the move fails.
int placeUnderShorterName(const QByteArray &path, dev_t device)
{
    const std::optional<TrashFolder> folder = chosenTrashFolder(path, device);
    if (!folder)
        return ENAMETOOLONG;
    char date[32] = {};
    const time_t now = ::time(nullptr);
    struct tm local;
    ::localtime_r(&now, &local);
    ::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const QByteArray record = "[Trash Info]\nPath="
                              + recordedPath(*folder, path).toPercentEncoding("/")
                              + "\nDeletionDate=" + QByteArray(date) + '\n';
    const QByteArray name = nameOf(path);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QByteArray entry = shorterName(name, attempt);
        const QByteArray info = joined(folder->path, "info/" + entry + infoSuffix);
        const int fd = ::open(info.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        const bool written = writeAll(fd, record);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            ::unlink(info.constData());
            return error != 0 ? error : EIO;
        }
        const int error = CopyEngine::renameNoReplace(AT_FDCWD, path, AT_FDCWD,
                                                      joined(folder->path, "files/" + entry));
        if (error == 0)
            return 0;
        ::unlink(info.constData());
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Puts one item into the Trash; 0, or the errno of the failure.
int trashItem(const QByteArray &path, dev_t device)
{
    // The local file system directly: no detour through a desktop's virtual file system daemon.
    const std::unique_ptr<GFile, GObjectDeleter> file(
        g_vfs_get_file_for_path(g_vfs_get_local(), path.constData()));
    GError *raw = nullptr;
    if (g_file_trash(file.get(), nullptr, &raw))
        return 0;
    const std::unique_ptr<GError, GErrorDeleter> error(raw);
    const int code = errnoOf(error.get());
    if (code == ENAMETOOLONG && nameOf(path).size() + infoSuffixLength > NAME_MAX)
        return placeUnderShorterName(path, device);
    return code;
}

struct Sent
{
    QString original;
    QByteArray path;
    Identity identity;
    QList<qsizetype> folders; // indexes into the call's list of Trash folders
    KnownItem::Folder folder; // the folder it went from
};

// Of several entries with the item's identity (hard links of one file), the one whose record
// names the item's path, and of those the one whose record is newest: the one just made.
qsizetype likeliest(const QList<std::pair<qsizetype, QByteArray>> &candidates,
                    const QList<TrashFolder> &folders, const QByteArray &path)
{
    qsizetype best = -1;
    bool bestNamesIt = false;
    struct timespec bestTime = {};
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const TrashFolder &folder = folders.at(candidates.at(i).first);
        const QByteArray &name = candidates.at(i).second;
        const bool namesIt = originalInRecord(folder, name) == recordedPath(folder, path);
        struct stat record;
        struct timespec time = {};
        if (::lstat(joined(folder.path, "info/" + name + infoSuffix).constData(), &record) == 0)
            time = record.st_mtim;
        const bool newer = time.tv_sec > bestTime.tv_sec
                           || (time.tv_sec == bestTime.tv_sec && time.tv_nsec > bestTime.tv_nsec);
        if (best < 0 || (namesIt && !bestNamesIt) || (namesIt == bestNamesIt && newer)) {
            best = i;
            bestNamesIt = namesIt;
            bestTime = time;
        }
    }
    return best;
}

// Where each item went: one pass over each Trash that may hold one of them.
QList<Trash::Moved> locate(const QList<Sent> &sent, const QList<TrashFolder> &folders)
{
    QList<QHash<Key, QList<QByteArray>>> entries;
    for (qsizetype f = 0; f < folders.size(); ++f) {
        QHash<Key, Identity> wanted;
        for (const Sent &item : sent) {
            if (item.folders.contains(f))
                wanted.insert(keyOf(item.identity), item.identity);
        }
        entries.append(wanted.isEmpty() ? QHash<Key, QList<QByteArray>>()
                                        : entriesWith(joined(folders.at(f).path, "files"), wanted));
    }
    QSet<QByteArray> claimed;
    QList<Trash::Moved> moved;
    for (const Sent &item : sent) {
        QList<std::pair<qsizetype, QByteArray>> candidates;
        for (const qsizetype f : item.folders) {
            for (const QByteArray &name : entries.at(f).value(keyOf(item.identity))) {
                if (!claimed.contains(joined(folders.at(f).path, "files/" + name)))
                    candidates.append({f, name});
            }
        }
        if (candidates.isEmpty())
            continue;
        const auto &[f, name] = candidates.size() == 1
                                    ? candidates.first()
                                    : candidates.at(likeliest(candidates, folders, item.path));
        const QByteArray entry = joined(folders.at(f).path, "files/" + name);
        claimed.insert(entry);
        moved.append({item.original, FileSystem::decodePath(entry), item.identity,
                      originalInRecord(folders.at(f), name), item.folder});
    }
    return moved;
}

// The record of an entry of a Trash's files folder; empty when the entry's folder is not the files
// folder of a Trash, so that nothing of the user's own is ever taken for a record.
QByteArray recordOf(const QByteArray &entry)
{
    const QByteArray files = parentOf(entry);
    if (nameOf(files) != "files")
        return QByteArray();
    const QByteArray trash = parentOf(files);
    const QByteArray trashName = nameOf(trash);
    const bool isTrash = trash == homeTrash() || trashName == ".Trash-" + userId()
                         || (trashName == userId() && nameOf(parentOf(trash)) == ".Trash");
    if (!isTrash)
        return QByteArray();
    return joined(trash, "info/" + nameOf(entry) + infoSuffix);
}

// Moves the items to the Trash one after another; with `checked`, each only while its name
// leads to the identity given with it.
Trash::Outcome recycleItems(const QList<Trash::Expected> &items, bool checked)
{
    Trash::Outcome outcome;
    QList<Sent> sent;
    QList<TrashFolder> folders;
    for (const Trash::Expected &given : items) {
        // "link/" would name the folder the link points to; the link is what was chosen.
        const QString original = Text::standardizedPath(given.path);
        const QByteArray path = FileSystem::encodePath(original);
        // Examined beneath its folder, whose resolved path is where it may come back to.
        const UniqueDescriptor folder(::open(parentOf(path).constData(),
                                             O_PATH | O_DIRECTORY | O_CLOEXEC));
        const QByteArray name = nameOf(path);
        const std::optional<Identity> identity
            = folder.isValid() ? identityAt(folder.get(), name.constData()) : std::nullopt;
        if (!identity) {
            outcome.failure = FileError(errno, given.path);
            break;
        }
        if (checked && !given.identity.matches(*identity)) {
            outcome.failure = FileError(EEXIST, given.path);
            outcome.other = true;
            break;
        }
        // Found out before the item leaves: its folder tells which volume's Trash it can go to.
        Sent item{original, path, *identity, {},
                  KnownItem::folderOfOpen(folder.get(), FileSystem::decodePath(parentOf(path)))};
        for (const TrashFolder &trash : possibleTrashFolders(path)) {
            qsizetype index = folders.indexOf(trash);
            if (index < 0) {
                index = folders.size();
                folders.append(trash);
            }
            item.folders.append(index);
        }
        if (const int error = trashItem(path, dev_t(identity->device))) {
            outcome.failure = FileError(error, given.path);
            break;
        }
        sent.append(item);
    }
    outcome.moved = locate(sent, folders);
    return outcome;
}

} // namespace

namespace Trash
{

Outcome recycle(const QStringList &paths)
{
    QList<Expected> items;
    for (const QString &path : paths)
        items.append({path, Identity{}});
    return recycleItems(items, false);
}

Outcome recycle(const QList<Expected> &items)
{
    return recycleItems(items, true);
}

std::optional<PutBackFailure> putBack(const Moved &item)
{
    const QByteArray entry = FileSystem::encodePath(item.trashed);
    const QByteArray original = FileSystem::encodePath(item.original);
    const QByteArray name = nameOf(entry);
    const UniqueDescriptor files(::open(parentOf(entry).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<Identity> now = files.isValid() ? identityAt(files.get(), name.constData())
                                                        : std::nullopt;
    if (!now) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return PutBackFailure{true, false, false, FileError(ENOENT, item.trashed)};
        return PutBackFailure{false, false, false, FileError(error, item.trashed)};
    }
    // Another item under the same name (the Trash was emptied, something else thrown away
    // since) is not the one to put back. Only a drive that keeps its numbers tells so by them: one
    // mounted again since (as another device, or one that numbers its items anew as it is read:
    // exFAT, FAT, NTFS) shows the very item under other numbers, and only its record is left.
    const bool same = item.identity.matches(*now);
    const bool numbersTell = now->device == item.identity.device
        && FolderAccess::ownershipOf(files.get()) != FolderAccess::Ownership::shownAlike;
    if (!same && numbersTell)
        return PutBackFailure{true, false, false, FileError(ENOENT, item.trashed)};
    // Without generations and birth times the identity is a device and an inode number, which
    // the file system gives the next new file as soon as the Trash is emptied. A later item has a
    // record of its own: one naming another original place is not this item, and one that cannot
    // be read leaves nothing to tell them apart by.
    const QByteArray record = recordOf(entry);
    const QByteArray recorded = record.isEmpty() ? QByteArray() : originalInRecordFile(record);
    if (recorded.isEmpty() || item.recordedPath.isEmpty())
        return PutBackFailure{false, true, false, FileError(ENOENT, item.trashed)};
    if (recorded != item.recordedPath)
        return PutBackFailure{true, false, false, FileError(ENOENT, item.trashed)};
    // The record names its place, but nothing tells that the entry is the item that went in.
    if (!same)
        return PutBackFailure{false, true, false, FileError(ENOENT, item.trashed)};
    // Into the very folder it went from, reached without following a link: a folder replaced
    // since then, by a link to another place or by another folder, is not where the item belongs.
    // Judged by the descriptor the rename then goes into.
    const UniqueDescriptor into(KnownItem::openFolder(item.folder));
    if (!into.isValid()) {
        const int error = errno;
        return PutBackFailure{false, false, KnownItem::isFolderChanged(error),
                              FileError(error, item.folder.path)};
    }
    if (const int error =
            CopyEngine::renameNoReplace(files.get(), name, into.get(), nameOf(original)))
        return PutBackFailure{false, false, false, FileError(error, item.original)};
    struct stat status;
    if (!record.isEmpty() && ::lstat(record.constData(), &status) == 0 && S_ISREG(status.st_mode))
        ::unlink(record.constData());
    return std::nullopt;
}

} // namespace Trash
