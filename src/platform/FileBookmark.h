#pragma once

// A small stand-in for the platform file bookmarks this system has no equivalent of on Linux: the
// bytes name the item by its identity (FileIdentity: device and inode, plus the inode's
// generation and birth time where known) and its kind, and remember the path it had. Resolving
// finds the same item again only where it is cheap and sure: at its old path, in its old parent
// folder and a little around it (a bounded walk that stays on the item's file system, so it never
// mounts anything or wanders onto other volumes). An item moved farther away is not found; an
// ambiguous or doubtful match resolves to nothing rather than to a guess. One case cannot be told
// apart: a bookmarked item deleted and a new item given its inode number on a file system that
// keeps no generation, within the same tick of its clock (or at any time when it keeps no birth
// time either).
//
// Thread-safe and free of state. resolve() lists folders and may block on slow volumes: call it
// from a background pool, never from the main thread.

#include <QByteArray>
#include <QString>

#include <optional>

namespace FileBookmark
{

// A bookmark of the item at `path` (a final symbolic link is bookmarked itself), or nullopt when
// nothing can be examined there.
std::optional<QByteArray> create(const QString &path);

// Where the bookmarked item is now, or nullopt when it cannot be found for sure (or the bytes are
// not a bookmark).
std::optional<QString> resolve(const QByteArray &bookmark);

} // namespace FileBookmark
