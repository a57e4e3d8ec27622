#pragma once

// The signals by which the system or a terminal asks a process to end (SIGTERM at shutdown or
// from `kill`, SIGINT from Ctrl+C, SIGHUP when the terminal or the session goes away) arrive as
// terminationRequested on the main thread, so the application can quit as its Quit command does
// and keep what a quit keeps. The handler itself only writes the signal's number into a pipe
// (the one thing safe to do there); a socket notifier on the pipe's other end emits the Qt
// signal from the event loop, also from inside a modal dialog's loop.
//
// A signal is caught once: the handler gives the signal back its default action as it runs, so
// a second Ctrl+C or SIGTERM ends a process whose event loop no longer answers. One instance at
// a time; destroying it puts the earlier handlers back. Main thread only.

#include <QList>
#include <QObject>

#include <memory>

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

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
