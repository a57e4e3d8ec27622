#include "SingleInstance.h"

#include "Environment.h"
#include "FileSystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{
// What the running instance answers: it has the arguments, or it takes no message so large.
constexpr QByteArrayView kConfirmed = "ok";
constexpr QByteArrayView kTooLarge = "too-large";

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance() = default;

namespace
{
// A folder (not a link) owned by this user and closed to everyone else.
bool isPrivateFolder(const QString &folder)
{
    struct stat status {};
    return !folder.isEmpty() && ::lstat(FileSystem::encodePath(folder).constData(), &status) == 0
        && S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}
} // namespace

QString SingleInstance::socketPath()
{
    // The runtime folder must be ours and closed to others; otherwise a private folder of our
    // own under the temporary folder, made closed; empty when even that is not ours.
    QString folder = Environment::value(Environment::Variable::runtimeDir);
    if (!isPrivateFolder(folder)) {
        folder = QDir::tempPath() + QStringLiteral("/tovrel-") + QString::number(geteuid());
        ::mkdir(FileSystem::encodePath(folder).constData(), 0700);
        if (!isPrivateFolder(folder))
            return QString();
    }
    return folder + QStringLiteral("/tovrel.socket");
}

namespace
{
enum class Delivery
{
    confirmed,
    noListener, // nothing listens on the socket (none, or a file left by an instance gone)
    tooLarge,   // the message is more than an instance takes: nothing was sent, or it said so
    noAnswer,   // something listens but did not confirm in time (held up, or it dropped it)
};

QByteArray messageText(const QStringList &arguments, const QString &workingDirectory)
{
    QJsonObject message;
    message.insert(QLatin1String("arguments"), QJsonArray::fromStringList(arguments));
    message.insert(QLatin1String("workingDirectory"), workingDirectory);
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

Delivery deliver(const QString &path, const QByteArray &message, int connectTimeoutMs,
                 int answerTimeoutMs)
{
    if (message.size() > SingleInstance::maximumMessageBytes)
        return Delivery::tooLarge;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs)) {
        // Only a refused connection or a missing socket means that nobody listens: a listener
        // whose queue is full (its main thread held while starts keep coming) makes the connect
        // wait, and it is still the running one.
        const QLocalSocket::LocalSocketError error = socket.error();
        return error == QLocalSocket::ConnectionRefusedError
                || error == QLocalSocket::ServerNotFoundError
            ? Delivery::noListener
            : Delivery::noAnswer;
    }
    // From here on the request is the listener's own: it is waited for as a whole, never sent
    // again, never handed to another program.
    const QDeadlineTimer deadline(answerTimeoutMs);
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return Delivery::noAnswer;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return Delivery::noAnswer;
    }
    const QByteArray answer = socket.readLine().trimmed();
    if (answer == kConfirmed)
        return Delivery::confirmed;
    return answer == kTooLarge ? Delivery::tooLarge : Delivery::noAnswer;
}

// What a hand-over became when the running instance took the message or did not.
SingleInstance::HandOver handedOver(Delivery delivery)
{
    using Outcome = SingleInstance::HandOver::Outcome;
    switch (delivery) {
    case Delivery::confirmed:
        return {};
    case Delivery::tooLarge:
        return {Outcome::tooMany, {}};
    case Delivery::noAnswer:
    case Delivery::noListener:
        break;
    }
    return {Outcome::notAnswered, {}};
}
} // namespace

bool SingleInstance::sendToRunning(const QStringList &arguments, const QString &workingDirectory,
                                   int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    return deliver(path, messageText(arguments, workingDirectory), timeoutMs, timeoutMs)
        == Delivery::confirmed;
}

std::optional<SingleInstance::HandOver> SingleInstance::start(const QStringList &arguments,
                                                              int timeoutMs)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return std::nullopt; // no private place for the socket: run on our own
    // Two starts at the same moment must not both take over the socket: the check and the
    // listening happen under one lock.
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.tryLock(5000);
    // A running instance answers once its main thread comes round, which takes a while when it
    // is still starting or busy: it is waited for, never taken for gone. One that does not
    // answer in time keeps its socket, and this start ends rather than run beside it.
    const Delivery delivery = deliver(path, messageText(arguments, FileSystem::currentPath()),
                                      1000, timeoutMs);
    if (delivery != Delivery::noListener)
        return handedOver(delivery);
    // Nobody listens: a socket file left there is stale.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return std::nullopt;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return std::nullopt;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            // A message larger than any start sends is refused, and said to be so: the sender
            // must not take the refusal for an instance gone.
            const auto refuse = [this, &guard] {
                disconnect(guard, &QLocalSocket::readyRead, this, nullptr);
                guard->write(kTooLarge.toByteArray() + '\n');
                guard->disconnectFromServer();
            };
            if (!guard->canReadLine()) {
                if (guard->bytesAvailable() > maximumMessageBytes)
                    refuse();
                return;
            }
            const QByteArray line = guard->readLine();
            if (line.size() > maximumMessageBytes) {
                refuse();
                return;
            }
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            QStringList arguments;
            const QJsonArray list = message.value(QLatin1String("arguments")).toArray();
            for (const QJsonValue &value : list)
                arguments.append(value.toString());
            guard->write(kConfirmed.toByteArray() + '\n');
            guard->flush();
            Q_EMIT messageReceived(arguments,
                                   message.value(QLatin1String("workingDirectory")).toString());
        });
    }
}

SingleInstance::HandOver SingleInstance::handOver(const QStringList &arguments,
                                                  const QString &program, int startTimeoutMs,
                                                  int answerTimeoutMs)
{
    const QString path = socketPath();
    const QByteArray message = messageText(arguments, FileSystem::currentPath());
    if (message.size() > maximumMessageBytes)
        return {HandOver::Outcome::tooMany, {}};
    if (!path.isEmpty()) {
        const Delivery delivery = deliver(path, message, 1000, answerTimeoutMs);
        if (delivery != Delivery::noListener)
            return handedOver(delivery);
    }
    // The program's own start says why it cannot run (no display, a display out of reach) on
    // its standard error and ends: that is noticed at once and handed on, not waited out.
    ToolRunner::Launch launch(program, {});
    if (!launch.isStarted())
        return {HandOver::Outcome::notStarted, {}};
    // The new instance listens once it has started; until then connecting fails at once. Once
    // one listens, the request is its own.
    const auto started = [](Delivery delivery) -> HandOver {
        return delivery == Delivery::noAnswer ? HandOver{HandOver::Outcome::timedOut, {}}
                                              : handedOver(delivery);
    };
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (const Delivery delivery = deliver(path, message, 1000, answerTimeoutMs);
            delivery != Delivery::noListener)
            return started(delivery);
        if (launch.waitForEnd(100)) {
            // One started at the same moment may have won the socket, and this one handed its
            // start over to it.
            if (const Delivery delivery = deliver(path, message, 1000, answerTimeoutMs);
                delivery != Delivery::noListener)
                return started(delivery);
            return {HandOver::Outcome::ended, launch.result()};
        }
        if (waited.elapsed() >= startTimeoutMs)
            return {HandOver::Outcome::timedOut, {}};
    }
}
