#pragma once

// Runs a command-line tool as a child process: the program's absolute path and its arguments go
// to the child one by one, never through a shell, so no text in them can change what runs. The
// child's input, output and error streams are the null device. Blocking: run it on a pool.

#include <QString>
#include <QStringList>

#include <functional>

namespace ToolRunner
{

enum class Outcome
{
    succeeded, // started and ended with exit status 0
    failed,    // could not be started, ended with another status or by a signal
    cancelled, // `cancelled` answered true while it ran; the child was stopped
};

// Runs `program` with `arguments`, in `workingDirectory` when that is not empty. `cancelled` is
// asked about ten times a second while the child runs; a true answer asks the child to end
// (SIGTERM, so that a tool can remove its own temporary files), and kills it when it is still
// running a few seconds later.
Outcome run(const QString &program, const QStringList &arguments,
            const QString &workingDirectory, const std::function<bool()> &cancelled);

} // namespace ToolRunner
