#pragma once

// The one way Tovrel runs a command-line tool as a child process. The program's absolute path
// and its arguments go to the child one by one, never through a shell, so no text in them can
// change what runs; paths in them are encoded byte for byte (FileSystem::encodePath).
//
// The child starts in a session of its own, so it has no controlling terminal: a tool that would
// ask the user something on the terminal Tovrel was started from (a password, "replace?") cannot
// open it and fails at once instead of waiting for ever. Its input is the null device; its output
// and its error stream are each captured or thrown away.
//
// Blocking: run it on a pool, never on the main thread.

#include "UniqueDescriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

#include <sys/types.h>

class QObject;

namespace ToolRunner
{

enum class Outcome
{
    exited,        // ran and exited; see exitStatus
    notStarted,    // the program could not be started
    signalled,     // ended by a signal we did not send
    cancelled,     // `cancelled` answered true while it ran; the child was stopped
};

struct Options
{
    // The child's working folder; empty for this process's own.
    QString workingDirectory;
    // For run(): the child's working folder as an open descriptor of it (the caller's, kept open
    // until run() returns), in place of workingDirectory. The child starts in that very folder,
    // whatever its path leads to by then. -1 for none.
    int workingFolder = -1;
    // Asked before the child starts (a true answer starts nothing) and about ten times a second
    // while it runs; a true answer then asks the child to end (SIGTERM to its process group, so
    // that a tool can remove its own temporary files) and kills the group when it is still
    // running a few seconds later.
    std::function<bool()> cancelled;
    // Whether the child's standard output is kept (in Result::output); else it goes to the null
    // device. The pipe is read while the child runs, so a large output cannot stall it.
    bool capturesOutput = false;
    // For run(): a file the child's standard output goes to, in place of capturesOutput: an open
    // descriptor of the caller's, kept open until run() returns. A tool told to write to its
    // output ("-") then writes into the file the caller made and holds, whatever the file's name
    // leads to by then. -1 for none.
    int outputFile = -1;
    // For run(): a file the child finds open as its descriptor 3, to be named to it as
    // "/proc/self/fd/3": an open descriptor of the caller's, kept open until run() returns. The
    // tool then reads the very file the caller opened, whatever its name holds (a tool may read a
    // name as a pattern) or leads to by then. -1 for none.
    int handedFile = -1;
    // The same for the child's standard error (Result::errors): a tool that fails says why there.
    bool capturesErrors = false;
    // Variables set for the child on top of this process's environment.
    QList<std::pair<QByteArray, QByteArray>> environment;
    // Variables of this process whose names begin with one of these are left out of the child's
    // environment (those in `environment` are still set).
    QList<QByteArray> removedPrefixes;
};

struct Result
{
    Outcome outcome = Outcome::notStarted;
    int exitStatus = -1; // the child's exit status when it exited, else -1
    QByteArray output;   // its standard output, when captured
    QByteArray errors;   // its standard error, when captured

    bool exitedWith(int status) const { return outcome == Outcome::exited && exitStatus == status; }
    bool succeeded() const { return exitedWith(0); }
};

// Runs `program` with `arguments` and waits for it to end. The child ends with the thread that
// waits for it (SIGKILL as its parent-death signal): a Tovrel killed meanwhile leaves no tool
// running on.
Result run(const QString &program, const QStringList &arguments, const Options &options = {});

// Starts `program` with `arguments` and does not wait for it: the child is handed to the system
// at once (it is a grandchild that outlives Tovrel and is never left a zombie here), with the same
// session, input, output and environment rules as run(); `cancelled` and `capturesOutput` are not
// used. False when it could not be started. Returns quickly, so the main thread may call it.
bool startDetached(const QString &program, const QStringList &arguments,
                   const Options &options = {});

// Starts `program` as startDetached() does, and tells how it ended: a small process of its own
// waits for it (so that a program that runs for hours holds no thread here) and reports its end,
// which `ended` receives on the calling thread's event loop (no output is captured). Nothing is
// called when `context` is gone by then; a program still running when Tovrel ends runs on.
// Main thread (any thread with an event loop).
void startWatched(const QString &program, const QStringList &arguments, const Options &options,
                  QObject *context, std::function<void(const Result &result)> ended);

// A program started to run on by itself once this process has ended (Tovrel as the `tovrel`
// command starts it), watched while it starts, so that a start that fails says why at once. It
// leads a session of its own in the root folder (holding no folder of the caller's busy), its
// input and output are the null device, and what it writes on its standard error is kept here
// (the first 64 KiB) while this object lives. After that its writes there fail without harm:
// the stream is a datagram socket, whose writer gets an error once the reader has closed, where
// a pipe's writer would be ended by SIGPIPE at its first warning. It is this process's own
// child, so that its end can be waited for: only a process that ends soon after starts one (a
// child that ends later is a zombie until then). Blocking; any thread.
class Launch
{
public:
    Launch(const QString &program, const QStringList &arguments);
    ~Launch();
    Launch(const Launch &) = delete;
    Launch &operator=(const Launch &) = delete;

    // False when the program could not be started.
    bool isStarted() const { return m_pid > 0; }
    // Waits up to `timeoutMs` for the program to end, keeping what it writes meanwhile; true once
    // it has ended (and when it never started).
    bool waitForEnd(int timeoutMs);
    // What it has written on its standard error so far, and, once it has ended, how.
    const Result &result() const { return m_result; }

private:
    void receiveErrors();

    pid_t m_pid = -1;
    bool m_ended = false;
    UniqueDescriptor m_errors;
    UniqueDescriptor m_exitNotice;
    Result m_result;
};

} // namespace ToolRunner
