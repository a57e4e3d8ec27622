#pragma once

// The signals by which the system or a terminal asks a process to end (SIGTERM at shutdown or
// from `kill`, SIGINT from Ctrl+C, SIGHUP when the terminal or the session goes away) arrive as
// terminationRequested on the main thread, so the application can quit as its Quit command does
// and keep what a quit keeps. The handler itself only writes the signal's number into a pipe
// (the one thing safe to do there); a socket notifier on the pipe's other end emits the Qt
// signal from the event loop, also from inside a modal dialog's loop.
//
// A signal is caught once: the handler gives the signal back its default action as it runs, so
// a second Ctrl+C or SIGTERM ends a process whose event loop no longer answers. The first one
// needs the event loop, and a main thread held in a blocking call never gets back to it: a
// watchdog thread, woken by the handler through a pipe of its own, ends the process by the same
// signal's default action when the event loop has not taken the request within
// responseTimeout(), or has taken it but the process has not ended (this object has not been
// destroyed) within quitTimeout() after that.
//
// One instance at a time; destroying it stops the watchdog and puts the earlier handlers back.
// Main thread only.

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // The signals handled: SIGTERM, SIGINT and SIGHUP.
    static QList<int> handledSignals();
    // False when the pipe or a handler could not be set up (the signals then keep their
    // default action).
    bool isInstalled() const { return m_installed; }

    // Milliseconds the event loop has to take a request before the watchdog ends the process.
    static constexpr int responseTimeout = 3000;
    // Milliseconds the quit that follows a request it took may last; set before a signal comes.
    int quitTimeout() const { return m_quitTimeout; }
    void setQuitTimeout(int milliseconds) { m_quitTimeout = milliseconds; }

    // Replaces the watchdog's end of the process (tests): called on the watchdog's thread with
    // the signal's number. Empty restores the real end.
    static void setEndForTesting(std::function<void(int signalNumber)> end);

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPipe();
    void watch();

    bool m_installed = false;
    std::atomic<int> m_quitTimeout = 30000;
    int m_control[2] = {-1, -1}; // the main thread's word to the watchdog: taken, or stop
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::thread m_watchdog;
};
