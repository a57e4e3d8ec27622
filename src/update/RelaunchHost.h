#pragma once

// Ending the application to start a program again: the shell's side (RelaunchHost) and the one way
// both relaunches here, the update's and the move's, start the new instance (Relaunch).
//
// RelaunchHost is what the update installer needs of the application shell to end the application
// for the relaunch. The shell already waits for running file operations before it quits when the
// last window closes; the relaunch goes through the same wait, so that no copy or move is cut off
// half-way. The shell implements this and hands it to UpdateInstaller::setRelaunchHost(). Main
// thread only.
//
// Relaunch builds the lines of a short shell script that runs once this process has ended, and
// starts that script. The program is started through setsid at its path as given: env, which sets
// the passed variables, would take a path holding "=" for one more variable and start nothing.

#include <QList>
#include <QString>

#include <functional>
#include <utility>

class RelaunchHost
{
public:
    virtual ~RelaunchHost() = default;

    // Ends the application as every quit does once no file operation runs any more: `relaunch`
    // runs right before that quit begins (it starts the script that swaps the program), and at
    // most once. When the application ends another way first (a quit the user confirms, the end of
    // the session), `abandon` runs instead. Returns true when the quit waits for operations.
    virtual bool quitAfterOperations(std::function<void()> relaunch,
                                     std::function<void()> abandon) = 0;

    // Takes back a quit that still waits: the update was cancelled meanwhile. Neither callback
    // runs after this.
    virtual void withdrawQuit() = 0;
};

namespace Relaunch
{

// Names and values of the variables handed to the new instance.
using Environment = QList<std::pair<QString, QString>>;

// The variables of this process whose names begin with "TOVREL_", less those `leftOut` names,
// in the environment's own order. Their bytes are kept as they are: a value that is not UTF-8
// reaches the new instance unchanged through the script.
Environment passedEnvironment(const std::function<bool(const QString &name)> &leftOut);

// The script line that waits, polling every 0.2 s, until process `pid` has ended.
QString waitLine(qint64 pid);

// The script line that starts the program at `program` with `environment`, in a session of its
// own and in the background, so that it outlives the script.
QString startLine(const QString &program, const Environment &environment);

// Starts `script` with /bin/sh, not waited for. The shell gets none of this process's TOVREL_
// variables: only what the script hands on reaches the new instance. False when it could not be
// started.
bool startScript(const QString &script);

// Test hook: replaces starting the script; an empty function restores the real start.
void setStarterForTesting(std::function<bool(const QString &script)> starter);

} // namespace Relaunch
