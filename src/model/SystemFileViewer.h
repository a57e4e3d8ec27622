#pragma once

// The folder viewer of the user account: the application other programs open to show a folder,
// which here is the default application of inode/directory in the user's MIME associations.
// Reads and writes the association files: any thread, best not the main one.

#include "platform/WorkspaceError.h"

#include <optional>

namespace SystemFileViewer
{

// Whether this application is the folder viewer.
bool revealsFiles();

// Makes this application the folder viewer (true), ahead of the folder application the user had
// set, which stays behind it; or takes it out again (false), so that folders go back to what the
// user had set, or, where the user had set nothing, to the system's choice. Switched as a
// document kind's types are (DefaultFileApps::switchType); the error when it could not be.
std::optional<WorkspaceError> setRevealsFiles(bool reveals);

} // namespace SystemFileViewer
