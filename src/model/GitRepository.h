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

#include <QStringList>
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

// The folders outside the work tree whose changes change that status: the repository's git
// directory (where a ".git" file points, as in a worktree or a submodule) with its reflogs, and
// the git directory it shares with its other worktrees with the branches there. A commit, a
// checkout or a reset changes something in them and nothing in the work tree. Only those that
// exist; none when `root` holds no readable git directory. What a ".git" or "commondir" file says
// is read with a bound on its size and nothing it names is run.
QStringList stateFolders(const QUrl &root);

// Whether `name`, an entry of those folders, is one of git's lock files: git writes each file it
// changes under the file's name with ".lock" added and renames it over the file once whole, so
// the rename (to the plain name) is the change, and the lock's own writes are not.
bool isLockFile(const QByteArray &name);

// How long one git run may take before it is stopped (tests shorten it); zero or less restores
// the default.
void setTimeLimit(std::chrono::milliseconds limit);

} // namespace GitRepository
