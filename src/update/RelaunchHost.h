#pragma once

// What the update installer needs of the application shell to end the application for the
// relaunch. The shell already waits for running file operations before it quits when the last
// window closes; the relaunch goes through the same wait, so that no copy or move is cut off
// half-way. The shell implements this and hands it to UpdateInstaller::setRelaunchHost(). Main
// thread only.

#include <functional>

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
