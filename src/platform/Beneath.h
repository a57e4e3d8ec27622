#pragma once

// Opening an item inside a folder held open, by a path relative to it, so that what opens lies
// beneath that folder whatever its names lead to meanwhile: the kernel resolves the whole path
// and refuses any step that would leave the folder (openat2 with RESOLVE_BENEATH), so nothing
// swapped between a check and the open gets through. Where the kernel lacks openat2 (before Linux
// 5.6, or a system-call filter that refuses it), the path is walked one name at a time without
// following any link, each folder on the way held open and examined as opened; ".." goes back to
// the folder held before, never above the first. Links are then refused even where they stay
// inside.
//
// The one walk beneath a folder: what a previewed page refers to (RegularFile::openBeneath), what
// a tool made in a work folder of ours (WorkFolder) and the folder an undo puts an item back into
// (KnownItem, beneath the root) are all reached through it.
// Blocking; any thread.

#include <QByteArray>

namespace Beneath
{

enum class Links
{
    followInside, // a link is followed while it leads to something inside the folder
    refused,      // no link is followed, the last name's included
};

// The item `path` inside the open folder `folder` (the caller's descriptor), opened with `flags`;
// an empty path, ".", or a path that ends at a folder ("a/..", "a/") opens that folder. A path
// that begins with "/", climbs above the folder or goes through a /proc-style link is refused.
// The descriptor, or -1 with errno (EXDEV for a step out of the folder, ELOOP for a link refused).
int open(int folder, const QByteArray &path, int flags, Links links);

// Tests: walks the path one name at a time as on a kernel without openat2.
void setStepByStepForTesting(bool stepByStep);

} // namespace Beneath
