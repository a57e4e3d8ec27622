#pragma once

// Making one new, empty item where nothing stands yet. Both calls are exclusive: when anything
// (a broken symbolic link included) already has the name they fail with EEXIST and leave it as
// it was, so a new item never replaces or empties an existing one. Blocking; one short call each.

#include <QString>

namespace ItemCreation
{

// Creates the folder (not its missing parents) with the usual mode under the umask. Returns 0
// or the errno.
int makeFolder(const QString &path);

// Creates an empty regular file with the usual mode under the umask. Returns 0 or the errno.
int makeEmptyFile(const QString &path);

} // namespace ItemCreation
