#pragma once

// An item known by what it is (FileIdentity) rather than by its name, for the work that later
// takes away or moves back what an operation made or moved (Undo and Redo): that work reaches
// that very item, never one that another program has put under its name since.
//
// An item is examined beneath a descriptor of its folder, and a rename goes from that descriptor.
// A folder an item is to land in is named by its path with every link resolved, as it was when
// the item left it (resolvedFolderOf, taken then), and is reached now without following any link:
// a folder on the way replaced by a link meanwhile is refused, never followed, so that nothing
// lands outside the place the item came from.
//
// Paths meet the file system through FileSystem::encodePath. Everything here blocks: call it on a
// pool.

#include "FileIdentity.h"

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

// The folder holding `path`, with every link on its way resolved; empty when it cannot be
// reached. Taken when an item leaves it, for resolvedFolder below.
QString resolvedFolderOf(const QString &path);
// The same for the folder open as `descriptor`.
QString resolvedPathOf(int descriptor);

// The folder `resolvedFolder` (an absolute path without links) opened as O_PATH without
// following a link at any step (Beneath, from the root). -1 with errno: ELOOP or ENOTDIR where a
// link or something other than a folder now stands on the way.
int openFolderWithoutLinks(const QString &resolvedFolder);

struct Move
{
    int error = 0;        // errno of the failure, which moved nothing
    bool renamed = false; // a rename was made
    // The name led to another item than the one expected (then nothing was moved), or the new
    // place holds another item than the one examined right after the rename.
    bool other = false;
    FileIdentity moved = {}; // the item examined and renamed, when renamed
    // The destination's resolved folder is reached through a link now, or is no folder (ELOOP
    // or ENOTDIR): nothing was moved.
    bool folderChanged = false;
};

// Renames the item at `from` to `to`, never replacing anything there. With `expected`, only
// while `from` is that item. When `toResolvedFolder` is given, `to`'s folder is that resolved
// path reached without following a link (openFolderWithoutLinks), else `to`'s folder as given.
// The item is examined beneath its folder before the rename and again at its new place after it:
// when another item was exchanged under the name in between, `other` is set and the items are
// left where they are.
Move rename(const QString &from, const QString &to, const std::optional<FileIdentity> &expected,
            const QString &toResolvedFolder = QString());

} // namespace KnownItem
