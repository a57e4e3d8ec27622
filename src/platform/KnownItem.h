#pragma once

// An item known by what it is (FileIdentity) rather than by its name, for the work that later
// takes away or moves back what an operation made or moved (Undo and Redo): that work reaches
// that very item, never one that another program has put under its name since.
//
// An item is examined beneath a descriptor of its folder, and a rename goes from that descriptor.
// The folder an item left is known the same way (Folder, taken when it leaves): by its path with
// every link resolved, and by what it was. The item comes back only into that very folder:
// reached by that path without following any link, and judged by what was opened, never by its
// name. A folder on the way replaced by a link, or the folder itself renamed away by someone who
// may write beside it and another put in its place, is refused, so that nothing lands anywhere
// but in the place the item came from; the rename then goes into the descriptor judged. The folder
// an operation puts items into is held the same way: opened as the user gave it when the
// operation begins (openAsGiven), recorded as a Folder, and opened again by a Redo only while it
// is that very folder (openFolder).
//
// Paths meet the file system through FileSystem::encodePath. Everything here blocks: call it on a
// pool.

#include "FileIdentity.h"
#include "MountTable.h"

#include <QString>

#include <optional>

namespace KnownItem
{

// What stands under a name now, compared with the item expected there.
enum class Presence
{
    same,  // the item expected
    gone,  // nothing has the name
    other, // another item has the name
};

// Looks at the item `path` names (its folder's path followed as given; the item itself is never
// followed). Absent when it cannot be examined; errno tells why.
std::optional<Presence> presence(const QString &path, const FileIdentity &expected);

// A folder an item left, as it was then. On a drive whose numbers tell its folders apart only
// while it stays mounted, the folder is also tied to that mount: exfat-fuse numbers folders as it
// looks them up, FAT and exFAT as they are read, NTFS by their record, the same in every fresh
// volume, and the drive mounted next at the same place (the same stick again, or another one)
// gets the device number the last one freed. Its folders can come back with the very numbers, so
// once that mount is gone the folder counts as another one: the item stays where it is, for the
// user to move, rather than land in a folder that nothing tells is the one it left. A drive that
// keeps its numbers with generations or birth times (ext4, btrfs, XFS, NFS...) tells its folders
// by them, also after it was mounted again.
struct Folder
{
    // Its path with every link on the way resolved; the path as given where the links could not
    // be read (no /proc).
    QString path;
    // What it was; absent where it could not be examined, and then nothing is put back into it.
    std::optional<FileIdentity> identity;
    // The mount it was on, where its numbers hold only for that mount; absent elsewhere.
    std::optional<MountTable::Identity> mount;
    bool operator==(const Folder &) const = default;
};

// The folder holding `path` (its path followed as given) as it is now, taken when an item leaves
// it; absent when it cannot be opened.
std::optional<Folder> folderOf(const QString &path);
// The same for the folder open as `descriptor` (the caller's, O_PATH will do), reached as
// `givenPath`.
Folder folderOfOpen(int descriptor, const QString &givenPath);

// The folder `path` names as given (links on the way and at its end followed, as the user who
// gave it sees it), opened as O_PATH, with what it is in `folder`: the folder an operation puts
// its items into, held from the moment it is given, so that every item goes into that very
// folder whatever the path leads to meanwhile. -1 with errno (ENOENT, ENOTDIR, ...) when it
// cannot be opened.
int openAsGiven(const QString &path, Folder *folder);

// The path that leads to the folder open as `descriptor` (see openAsGiven) now: `givenPath`
// while it still leads there, else the folder's own path with every link resolved (someone
// renamed it away since); `givenPath` where neither can be told (the folder removed, no /proc).
QString pathNow(int descriptor, const QString &givenPath);

// The folder `folder` was, opened as O_PATH: reached by its path without following a link at
// any step (Beneath, from the root), and only while what was opened is that folder, on the mount
// it was on where it is tied to one. -1 with errno: ELOOP or ENOTDIR where a link or something
// other than a folder now stands on the way, ESTALE where another folder stands in its place (or
// nothing tells which folder it was).
int openFolder(const Folder &folder);
// Whether openFolder's errno says that the folder's place holds something else now.
bool isFolderChanged(int error);

struct Move
{
    int error = 0;        // errno of the failure, which moved nothing
    bool renamed = false; // a rename was made
    // The name led to another item than the one expected (then nothing was moved), or the new
    // place holds another item than the one examined right after the rename.
    bool other = false;
    FileIdentity moved = {}; // the item examined and renamed, when renamed
};

// Renames the item at `from` to `to`, never replacing anything there. With `expected`, only
// while `from` is that item. With `toFolder` (the caller's descriptor, see openFolder), the item
// takes `to`'s last name in that very folder, whatever `to`'s folder path leads to by then; a new
// name in the same folder (`to`'s folder path is `from`'s) stays in the folder it was examined in.
// The item is examined beneath its folder before the rename and again at its new place after it:
// when another item was exchanged under the name in between, `other` is set and the items are
// left where they are.
Move rename(const QString &from, const QString &to, const std::optional<FileIdentity> &expected,
            int toFolder = -1);

} // namespace KnownItem
