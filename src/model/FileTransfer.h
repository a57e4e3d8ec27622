#pragma once

// Copy, move and size one item at a time for the file operations, publishing byte counters into a
// TransferProgress that the main thread polls.
//
// copyItem, moveItem and totalSize block: call them only from background tasks. Both copy and
// move refuse an existing destination (a dangling link counts) and never replace anything, and
// refuse a folder whose destination lies inside it (a link or bind mount on the way included). A
// copy takes the destination's name only once it is complete; a failed or cancelled copy removes
// what it created and only that; the source is never touched.

#include "model/FileNaming.h"
#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/FileIdentity.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

namespace FileTransfer
{

// Copies one file, link (as a link) or folder tree with contents, mode, owner, times, extended
// attributes and ACLs. Returns the identity of the copy, taken when it was made. Throws
// TransferError.
FileIdentity copyItem(const QUrl &from, const QUrl &to, TransferProgress &progress);

// A copy as it landed: where it stands and what it is.
struct Copied
{
    QUrl url;
    FileIdentity identity;
};

// Copies one item as copyItem does, into the folder `folder` under the first name of `names` free
// at the moment the complete copy takes it: a name that another copy or another program took
// since the copy began (two pastes of one file) moves it on to the next name of the series, and
// nothing is thrown away. Throws TransferError (FileExists only after a great many names taken).
// With `intoFolder` (the caller's descriptor of the folder `folder` names, see
// KnownItem::openAsGiven), the copy is made and named in that very folder, whatever `folder`
// leads to by then; the URL returned still names it by `folder`.
Copied copyInto(const QUrl &from, const QUrl &folder, const FileNaming::Series &names,
                TransferProgress &progress, int intoFolder = -1);

// Renames when `sameVolume` (never replacing anything), falling back to copy-then-delete when the
// rename crosses devices; otherwise copies, flushes the copy to its disk, then deletes the source,
// so that a power cut at any moment leaves one of the two whole. Throws TransferError. When
// the source cannot be removed after a complete copy, nothing of it is removed (or what was
// removed is put back from the copy): the error then has copyKept set, and sourceWhole when the
// source is all there again; any other error but OtherItem has sourceStays set, the source
// untouched. Returns the identity of the item that now stands at `to`: the item renamed, or the
// copy made. With `expected` (the redo of a move), only while `from` is that item: another item
// under its name throws OtherItem and is not touched. With `toFolder` (the
// caller's descriptor of the folder `to` names, see KnownItem::openFolder), the item lands in
// that very folder, whatever `to`'s folder path leads to by then, and a move across volumes
// removes its source only while its copy stands in that folder.
FileIdentity moveItem(const QUrl &from, const QUrl &to, bool sameVolume,
                      TransferProgress &progress,
                      const std::optional<FileIdentity> &expected = std::nullopt,
                      int toFolder = -1);

// Whether the folder `folder` is the item `item` or lies inside it on the disk, links and bind
// mounts on the way seen through: copying or moving `item` into `folder` would put it into
// itself. False when either cannot be examined.
bool isWithin(const QUrl &folder, const QUrl &item);

// Bytes a copy of these items would write: the regular files below folders (links not followed,
// unreadable parts skipped) and the own size of every other item; missing items count 0.
qint64 totalSize(const QList<QUrl> &urls);

// The size of one item as totalSize counts it, or absent when it is unknown: the item is missing
// or is a folder that cannot be read at all. `enterFolder` is told each folder walked (its open
// descriptor) before it is read.
std::optional<qint64> knownSize(const QUrl &url,
                                const std::function<void(int folder)> &enterFolder = {});

// The item itself is a folder (a link is not followed); false when it cannot be examined.
bool isDirectory(const QUrl &url);
// Both items can be examined and are one item (same device and inode).
bool isSameFile(const QUrl &a, const QUrl &b);
// Both items can be examined and lie on one device.
bool isSameVolume(const QUrl &a, const QUrl &b);

// For tests: called on the copying thread right after each report of copied bytes has been
// counted into the progress, so that a test can act at an exact point of a copy. Set it only
// while no copy runs; an empty function removes it.
void setReportHookForTesting(std::function<void(TransferProgress &)> hook);

} // namespace FileTransfer
