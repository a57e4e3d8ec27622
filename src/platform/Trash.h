#pragma once

// The user's Trash as freedesktop lays it out: the home Trash ($XDG_DATA_HOME/Trash) for items on
// the home volume, $topdir/.Trash/$uid or $topdir/.Trash-$uid for items on other volumes. Items go
// in through GIO, the reference implementation of that layout, and are found there afterwards by
// their device and inode (GIO does not say where it put them). They come back out by a rename that
// only ever moves the very item that went in, into the folder it went from.
//
// This is the one place that puts items into the Trash. Paths are decoded file names
// (FileSystem::decodePath), so any byte string works. Everything here blocks: call it on a pool.

#include "FileError.h"
#include "FileIdentity.h"
#include "KnownItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Trash
{

// What tells an item apart from any later item under the same name (see FileIdentity). The
// inode alone is not enough: the number of an item removed when the Trash is emptied is soon
// given to the next new file.
using Identity = FileIdentity;

// An item in the Trash: the path it was trashed from, its path in the Trash's files folder, its
// identity, which still holds while it lies there, and the original path its record in the Trash
// holds. The identity alone cannot tell a later item from this one where the file system keeps
// neither generations nor birth times (device and inode only, and inode numbers are given again
// at once); a later item
// under the same name in the Trash has a record of its own, which names the place it came from.
struct Moved
{
    QString original;
    QString trashed;
    Identity identity;
    // The record's Path= as bytes, %-escapes decoded (relative to the volume's top folder in the
    // Trash of a volume); empty when the record could not be read.
    QByteArray recordedPath;
    // The folder it was trashed from, as it was then: it comes back only into that very folder,
    // reached by its resolved path without following a link (KnownItem).
    KnownItem::Folder folder = {};
    bool operator==(const Moved &) const = default;
};

struct Outcome
{
    // The items that reached the Trash, in input order. An item the Trash took but that cannot be
    // found there afterwards (another program moved it on at once) is missing.
    QList<Moved> moved;
    // The error of the item that stopped the call; the items after it were not touched.
    std::optional<FileError> failure;
    // The item that stopped the call is not the one expected (see Expected below): another item
    // has its name now, and was left alone. `failure` names its path.
    bool other = false;
};

// Moves the items to the Trash one after another, in order, and stops at the first that cannot
// go. A folder given as "link/" is the link itself, never the folder it points to.
Outcome recycle(const QStringList &paths);

// An item to put into the Trash only while its name leads to that very item: one an operation
// made, or put back, and now takes away again.
struct Expected
{
    QString path;
    Identity identity;
};
// The same, each item examined beneath its folder right before it goes; an item whose name leads
// to another item now stops the call with `other` set. (GIO then takes the item by its path: what
// another program could exchange in that moment, it could as well have removed itself.)
Outcome recycle(const QList<Expected> &items);

struct PutBackFailure
{
    // The Trash no longer holds the item: it was emptied, or the item was deleted or restored by
    // another program; whatever now has the item's name in the Trash is left alone.
    bool notInTrash = false;
    // Something lies in the Trash under the item's name, but nothing tells that it is the item
    // that went in: its record is gone or unreadable (or was when the item went in), or its drive
    // was mounted again since and shows it under other numbers, so that only its record, naming
    // the item's place, is left. It is left alone.
    bool unconfirmed = false;
    // The folder it came from is reached through a link now, or something else stands in its
    // place (another folder put there after it was renamed away): it stays in the Trash rather
    // than land elsewhere.
    bool folderChanged = false;
    FileError error; // the call that failed (EEXIST: something stands at the original place)
};

// Moves `item` from the Trash back to its original place, but only while the entry in the Trash
// is still the item that went in (its identity, and its record naming the same original path as
// when it went in), and only into the very folder it came from, reached without following a
// link, never replacing anything there; then drops its record from the Trash. Nothing on success.
std::optional<PutBackFailure> putBack(const Moved &item);

} // namespace Trash
