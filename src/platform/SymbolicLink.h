#pragma once

// Making a symbolic link. Exclusive like every creation of the file operations: when anything (a
// broken link included) already has the name, it fails with EEXIST and leaves that item alone.
// Blocking; one short call.

#include <QString>

namespace SymbolicLink
{

// Creates a link at `path` whose content is `target` as given. Returns 0 or the errno.
int make(const QString &path, const QString &target);

} // namespace SymbolicLink
