#pragma once

// One running Tovrel per user: the first start listens on a local socket in $XDG_RUNTIME_DIR
// that only its user can open; a later start hands its arguments and working folder to the
// running one and exits. Connections from another user are refused (checked by the peer's
// credentials, not only by the socket's permissions). Main thread only.

#include "ToolRunner.h"

#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Where the running instance listens.
    static QString socketPath();

    // True when this process is now the running instance; false when the arguments went to the
    // one already running (this process should then exit). When neither works (no socket can be
    // made), the process runs on its own and true is returned.
    bool start(const QStringList &arguments);

    // Sends `arguments` to the running instance; true when it confirmed them.
    static bool sendToRunning(const QStringList &arguments, const QString &workingDirectory,
                              int timeoutMs = 3000);

    // What became of a hand-over.
    struct HandOver
    {
        enum class Outcome
        {
            handedOver, // the running instance has the arguments
            notStarted, // none ran, and the program could not be started
            ended,      // none ran, and the program started ended before it listened
            timedOut,   // none ran, and the program started did not listen in time
        };
        Outcome outcome = Outcome::handedOver;
        // For `ended`: how the program ended, with what it wrote on its standard error.
        ToolRunner::Result program;
    };

    // What `tovrel` in a terminal runs: hands `arguments` to the running instance, first starting
    // `program` on its own when none runs, and returns once the instance has them, like a
    // desktop's "open with". A program that cannot start (no display) ends at once with its
    // reason, which is handed back at once rather than waited out. Only a process that ends soon
    // after calls it (see ToolRunner::Launch).
    static HandOver handOver(const QStringList &arguments, const QString &program,
                             int startTimeoutMs = 15000);

Q_SIGNALS:
    void messageReceived(const QStringList &arguments, const QString &workingDirectory);

private:
    void acceptConnection();

    QLocalServer *m_server = nullptr;
};
