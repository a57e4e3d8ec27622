#pragma once

// Finding a folder's repository and reading its status with the system's git. Both calls block
// (file-system tests, a child process): run them in a background task, never on the main thread.
//
// Browsing must never run a program that a repository names in its own configuration (a cloned
// or downloaded repository is outside input), so git always runs with the file-system monitor
// off, with every filter driver declared in the repository's configuration emptied, without
// optional locks (no index write, so no hook), and never inside a submodule, whose configuration
// names programs of its own. git's own safe.directory ownership check is left in force. A run
// that has not ended after a minute is stopped and counts as failed.

#include "model/GitSnapshot.h"

#include <QUrl>

#include <chrono>
#include <optional>

namespace GitRepository
{

// The nearest folder at or above the item that holds an entry named ".git" (a folder, or a file
// as in a worktree or submodule); nothing when there is none up to and including "/".
std::optional<QUrl> root(const QUrl &containing);

// The whole repository's status, its paths decoded as file names are (FileSystem::decodePath);
// nothing when git cannot start or fails.
std::optional<GitSnapshot> snapshot(const QUrl &root);

// How long one git run may take before it is stopped (tests shorten it); zero or less restores
// the default.
void setTimeLimit(std::chrono::milliseconds limit);

} // namespace GitRepository
