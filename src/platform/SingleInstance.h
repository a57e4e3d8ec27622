#pragma once

// One running Tovrel per user: the first start listens on a local socket in $XDG_RUNTIME_DIR
// that only its user can open; a later start hands its arguments and working folder to the
// running one and exits. Connections from another user are refused (checked by the peer's
// credentials, not only by the socket's permissions). A Tovrel that listens is the running one
// however long it takes to answer: a request that reached it is its own, and no second Tovrel
// starts beside it. Main thread only.

#include "ToolRunner.h"

#include <QObject>
#include <QStringList>

#include <optional>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The most bytes one message may hold: more than any list a start can be handed (exec
    // passes at most 6 MiB of arguments), unless most of its bytes are controls, which JSON
    // spells in six; and still a bound on what a peer can make the running instance hold.
    static constexpr qint64 maximumMessageBytes = qint64(16) << 20;
    // How long a running instance is given to answer: its main thread answers once it comes
    // round, which takes a while when it is still starting or busy.
    static constexpr int defaultAnswerTimeoutMs = 30000;

    // What became of a hand-over.
    struct HandOver
    {
        enum class Outcome
        {
            handedOver,  // the running instance has the arguments
            notStarted,  // none ran, and the program could not be started
            ended,       // none ran, and the program started ended before it listened
            timedOut,    // none ran, and the program started did not listen or answer in time
            notAnswered, // one runs (it listens) and did not answer in time; none was started
            tooMany,     // the arguments are more than one message holds; nothing was sent
        };
        Outcome outcome = Outcome::handedOver;
        // For `ended`: how the program ended, with what it wrote on its standard error.
        ToolRunner::Result program;
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Where the running instance listens.
    static QString socketPath();

    // Nothing when this process is now the running instance (also when no socket can be made:
    // it then runs on its own). Otherwise the arguments were for the one already running, and
    // what became of them is returned: this process should say so and exit. The running one is
    // given `timeoutMs` to answer.
    std::optional<HandOver> start(const QStringList &arguments,
                                  int timeoutMs = defaultAnswerTimeoutMs);

    // Sends `arguments` to the running instance; true when it confirmed them.
    static bool sendToRunning(const QStringList &arguments, const QString &workingDirectory,
                              int timeoutMs = 3000);

    // What `tovrel` in a terminal runs: hands `arguments` to the running instance, first starting
    // `program` on its own when none runs, and returns once the instance has them, like a
    // desktop's "open with". A program that cannot start (no display) ends at once with its
    // reason, which is handed back at once rather than waited out. A Tovrel that listens, the
    // running one or the one started, is given `answerTimeoutMs` to answer. Only a process that
    // ends soon after calls it (see ToolRunner::Launch).
    static HandOver handOver(const QStringList &arguments, const QString &program,
                             int startTimeoutMs = 15000,
                             int answerTimeoutMs = defaultAnswerTimeoutMs);

Q_SIGNALS:
    void messageReceived(const QStringList &arguments, const QString &workingDirectory);

private:
    void acceptConnection();

    QLocalServer *m_server = nullptr;
};
