#pragma once

// The file-system side of copying and moving: a copy that carries contents (holes kept), POSIX
// mode, owner, nanosecond times, extended attributes and ACLs (the system.posix_acl_* attributes),
// whole trees with their hard links, symbolic links as links, and special files (sockets, FIFOs,
// devices) as new special files.
//
// Safety contract: every destination item is created exclusively (O_EXCL|O_NOFOLLOW, mkdir,
// symlink, mknod, link) below one descriptor of the destination's folder, so a copy never writes
// into or through something it did not make. A folder is never copied into itself: not when the
// destination lies inside it through a symbolic link or a bind mount, and not when the tree
// reaches its own copy or its own ancestor through a bind mount inside it. When a copy fails or is
// cancelled it removes exactly the items it created (checked by their identity, FileIdentity,
// before each removal) and nothing else; an item that appeared at the destination meanwhile,
// also one given the inode number of a removed item of the copy, survives. A copy
// is made under a hidden name of its own beside the destination (".tovrel-copy-<UUID>") and takes
// the destination's name, without replacing anything, only once it is complete: a copy cut short
// in any way, the end of the process included, never stands under the name of a finished one.
//
// Removal and clean-up work relative to directory descriptors with one descriptor at a time, going
// back up through "..", so trees deeper than PATH_MAX or than the descriptor limit are removed too.
// An item's mode, owner and times are changed only through a descriptor of the item examined
// (opened without following a link, and compared with what was examined), never by its name:
// in a folder others may write, the name can lead to another item, or through a link to a file
// anywhere, by the time the change is made.
//
// All functions block and run on any thread; keep them off the main thread. Paths meet the file
// system through FileSystem::encodePath and come back through FileSystem::decodePath.

#include "FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace CopyEngine
{

// Receives the copy's status reports on the copying thread. The copy asks cancelled() after
// every report and between blocks of data; a true answer stops it.
class Observer
{
public:
    virtual ~Observer() = default;
    // A file, link or special item inside the copy begins; `name` is its own last component.
    virtual void itemStarted(const QString &name) = 0;
    // The current file is done up to `bytes` of its size (holes count as done).
    virtual void dataCopied(qint64 bytes) = 0;
    // The current file is complete.
    virtual void itemFinished() = 0;
    virtual bool cancelled() = 0;
};

enum class Outcome
{
    Done,
    DestinationExists, // nothing was touched
    Cancelled,         // everything the copy created is removed
    Failed,            // everything the copy created is removed; `error` and `path` tell why
};

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity &) const = default;
};

struct Report
{
    Outcome outcome = Outcome::Done;
    int error = 0;    // errno of the failure: EINVAL for a folder copied into itself, ELOOP for a
                      // tree that holds its own ancestor
    QString path;     // the item the failure was about
    // When done: the item read (the source's top item) and the copy made, so that a move removes
    // and puts back from those two, not from whatever their names lead to by then.
    Identity source = {};
    Identity copy = {};
    // The copy's whole identity, taken when it was made (from its descriptor where it has one):
    // what an undo later takes away is this item, not whatever has its name by then.
    FileIdentity made = {};
    // When done: where the copy stands, under the name it took.
    QString landed = {};
};

// Chooses the name a complete copy takes in its destination's folder: calls `take` with each name
// to try, in turn, while it answers EEXIST (the name is in use). `take` answers 0 once the copy
// has taken the name, or another errno that ends the copy.
using NameClaim = std::function<void(const std::function<int(const QString &name)> &take)>;

// Copies `source` (not followed when it is a link) to `destination`, which must not exist, and
// must still be free when the complete copy takes its name (else DestinationExists). With `claim`,
// the complete copy takes instead the first name that `claim` gets for it in `destination`'s
// folder, whatever stood there when the copy began (DestinationExists when none was free). With
// `destinationFolder` (the caller's descriptor of the folder `destination` names; O_PATH will
// do), the copy is made in that very folder, whatever `destination`'s folder path leads to by
// then; the path still names it in what the copy records and reports.
Report copyItem(const QString &source, const QString &destination, Observer &observer,
                const NameClaim &claim = {}, int destinationFolder = -1);

// Removes what copies cut short left behind: the hidden items they were made in (see
// CopyStaging.h; the archive tools' work folders and unfinished archives are such items too),
// those recorded in the application's data folder wherever they are and, when `folder` is given,
// those in that folder. An item that a copy of this or another running process
// is still writing is never touched, and neither is an item of another machine's copy that may
// still run, one whose owner this process cannot see (another PID namespace, a hidden process)
// or one it cannot lock (another user's); nor, in a folder where another user may make or rename
// items (one of a group with no other member is the user's alone), one that is not the item
// recorded as made under its name, unless the drive keeps no owners (exFAT, FAT, NTFS: whoever
// may write there may remove any item there, and items are numbered anew when the drive is
// mounted again). A record whose folder is not there at all (a drive or share away) is kept, so
// that its item goes at a later call once the drive is back at the same place, for
// CopyStaging::keptWhileAway. A record is judged only on the drive it was made on: another drive
// mounted at that place since (another stick, the mount point's own folder while the drive is
// away) counts as the drive being away. An item a rename left under a hidden name on its way to
// another letter case takes its own name back, else the one it was to take, else a free one (see
// renameNoReplace), and an empty holder of a rename goes while it is still the one made. Returns
// how many leftovers were removed.
int removeAbandonedCopies(const QString &folder = QString());

// Whether the folder at `path` (links followed) is the item `folder` or lies inside it on the
// disk: one of the folders reached from it through ".." has the device and inode of `folder`,
// or, where a bind mount shows a folder at a second place (".." at the top of a mount leads to
// the folder holding its mount point, not to the folder's own parent), its place in its file
// system lies within the place of `folder` or of a mount inside `folder`. Sees through symbolic
// links and bind mounts, which a comparison of paths cannot; false when either cannot be
// examined.
bool isWithin(const QString &path, const QString &folder);

// The one way the application gives an item a name "unless it is taken": renames `source` to
// `destination` without ever replacing anything there (plain rename(2) would silently replace
// it). Returns 0 or the errno: EEXIST when anything has the name, also a name under which the
// item itself answers (another letter case on a drive that ignores case). Also where the file
// system cannot refuse to replace (NFS, FUSE without rename2: sshfs, exFAT, ntfs-3g, which answer
// EINVAL): the name is then held by an empty item made exclusively (an empty folder for a
// folder), and only that is replaced; a holder left by a rename that failed is removed while it
// is still the one made.
int renameNoReplace(const QString &source, const QString &destination);

// A change of letter case alone, where the new name answers with the item itself (a drive that
// ignores case: exFAT, FAT), takes the item by way of a hidden name of its own, recorded with both
// names before the item leaves its own (see CopyStaging). Should another program take both names
// meanwhile, the item takes the first free name of its numbered series (setRefugeNames), which
// NotificationHub::tovrelItemGivenFreeName tells; the rename still answers EEXIST.
//
// The same between two open folders (the caller's descriptors; AT_FDCWD with paths will do):
// the item `from` of `fromFolder` takes the name `to` in `toFolder`.
int renameNoReplace(int fromFolder, const QByteArray &from, int toFolder, const QByteArray &to);

// The `number`-th name (2, 3, ...) of the numbered series made from `name` ("report 2.txt"), which
// an item on its way to another letter case takes when both its names are taken. Set once, before
// any work starts, by the application, which owns its series of names; without it such an item
// stays under its hidden name, recorded, for a later clean-up (removeAbandonedCopies) that has it.
void setRefugeNames(std::function<QString(const QString &name, bool isFolder, qint64 number)> names);

// Removes an item and, for a folder, everything below it; links are removed, never followed.
// Returns 0 or the errno of the first failure, with its path in `failedPath`.
int removeItem(const QString &path, QString *failedPath = nullptr);

// Removes the item `name` of the open folder `folder` (the caller's descriptor) and, for a
// folder, everything below it, beneath that descriptor: nothing outside the item is reached
// whatever names lead to meanwhile (a folder is entered only while it is the item examined, a
// link is removed, never followed), and folders a tool left read-only are opened up through
// their own descriptors. For the platform layer's own folders held open (WorkFolder). Returns 0
// or the errno of the first failure (ENOENT when nothing has the name).
int removeBeneath(int folder, const QByteArray &name);

// Makes the item at `path`, and everything below it, durable: the file system it lies on is
// flushed to its disk (contents, metadata and names alike), so that a power cut afterwards finds
// it whole. Renames and unlinks reach the disk before the data written ahead of them does, so a
// copy that was never flushed can vanish in a power cut while the removal of its source stays.
// Returns 0 or the errno of the flush (a write error met on the way included).
int flushToDisk(const QString &path);

// What removing the source of a move left behind.
struct SourceRemoval
{
    int error = 0;            // 0 when the source is gone
    QString failedPath;       // the item that could not be removed
    bool sourceWhole = true;  // after a failure: the source is all there (nothing was lost from it)
};

// Removes the source of a move once its complete copy stands at `copy`, all or nothing as far as
// it can be; `copied` is the report of the copy that made it. The copy is made durable first
// (flushToDisk), so that at every moment one of the two is whole on the disk; when that fails,
// nothing is removed. Nothing is removed either when a name no longer leads to the item the copy
// read or made (EEXIST): another item put under it since (in a folder others may write, one of
// the user's own exchanged in) is neither removed nor put back from. Then the whole tree is
// checked (writable folders, no immutable or append-only item, no sticky folder guarding another
// user's item, no mount point inside), and nothing is removed when a part could not be. When a
// removal still fails part-way, what was removed is put back from the copy, into the very
// source folder held since before the removal began. With `copyFolder` (the caller's descriptor
// of the folder the copy was made in, see copyItem), the copy is looked for in that very folder,
// whatever `copy`'s folder path leads to by then.
SourceRemoval removeMovedSource(const QString &source, const QString &copy, const Report &copied,
                                int copyFolder = -1);

// For tests: called by removeMovedSource once the copy is flushed, right before the source's
// removal begins. Set it only while no move runs; an empty function removes it.
void setBeforeSourceRemovalHookForTesting(std::function<void(const QString &copy)> hook);

// The bytes of the regular files in an item: a folder (not a link to one) is walked without
// following links, skipping what cannot be read; any other item counts its own size; a missing
// item counts 0.
qint64 totalSize(const QString &path);

// totalSize(), but absent when the item is missing or is a folder that cannot be opened at all,
// so that an unknown size is not mistaken for an empty folder. `enterFolder`, when given, is
// called with each folder walked (its open descriptor, which stays the walk's) before the walk
// reads it.
std::optional<qint64> knownSize(const QString &path,
                                const std::function<void(int folder)> &enterFolder = {});

// Device and inode of the item itself (lstat); absent when it cannot be examined. Tells apart
// items examined at the same moment; to know an item again later, see FileIdentity.
std::optional<Identity> identity(const QString &path);

} // namespace CopyEngine
