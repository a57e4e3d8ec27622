#pragma once

// Making one new item where nothing stands yet. Every call is exclusive: when anything
// (a broken symbolic link included) already has the name they fail with EEXIST and leave it as
// it was, so a new item never replaces or empties an existing one. Each tells, through `made`,
// what it made (its identity, taken as it was made beneath its folder), so that an undo later
// takes away that item and no other put under its name since. Blocking; one short call each.

#include "FileIdentity.h"

#include <QString>

namespace ItemCreation
{

// Creates the folder `name` in the open folder `folder` (the caller's descriptor, O_PATH will
// do: the folder it holds, whatever its path leads to by then) with the usual mode under the
// umask. Returns 0 or the errno (EINVAL for a name that is no plain name).
int makeFolder(int folder, const QString &name, FileIdentity *made = nullptr);

// The same for an empty regular file.
int makeEmptyFile(int folder, const QString &name, FileIdentity *made = nullptr);

// Creates a symbolic link at `path` whose content is `target` as given. Returns 0 or the errno.
int makeSymbolicLink(const QString &path, const QString &target, FileIdentity *made = nullptr);

} // namespace ItemCreation
