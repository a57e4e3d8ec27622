#include "PreviewFileServer.h"

#include "PreviewScheme.h"

#include "platform/FileSystem.h"
#include "platform/LoopbackPeer.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace PreviewFileServer
{
namespace
{

constexpr qsizetype longestHead = 16 * 1024;
constexpr qint64 chunk = 256 * 1024;
constexpr int idleMilliseconds = 30000;
// The engine sends a request's whole head at once; a peer that dribbles it out is cut, however
// often it sends a byte.
constexpr int headMilliseconds = 10000;
constexpr int mostExchanges = 64;

struct State
{
    QThread *thread = nullptr;
    std::atomic<quint16> port{0}; // read on the server's thread too
    QByteArray secret;            // made before the server's thread starts
    std::atomic<int> headDeadline{headMilliseconds};
};

State &state()
{
    static State shared;
    return shared;
}

bool isShown(const QString &path)
{
    using PreviewScheme::Purpose;
    return PreviewScheme::fits(path, Purpose::picture)
        || PreviewScheme::fits(path, Purpose::styleSheet)
        || PreviewScheme::fits(path, Purpose::font) || PreviewScheme::fits(path, Purpose::media);
}

// The one byte range a request asks for ("bytes=a-b", "bytes=a-", "bytes=-n") within a file of
// `size` bytes; absent for none, an empty range for one that cannot be satisfied.
struct Range
{
    qint64 first = 0;
    qint64 count = 0;
};

std::optional<Range> requestedRange(const QByteArray &value, qint64 size)
{
    if (value.isEmpty())
        return std::nullopt;
    if (!value.startsWith("bytes=") || value.contains(','))
        return Range{};
    const QByteArray bounds = value.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return Range{};
    bool firstOk = false;
    bool lastOk = false;
    const qint64 first = bounds.left(dash).toLongLong(&firstOk);
    const qint64 last = bounds.mid(dash + 1).toLongLong(&lastOk);
    if (dash == 0) {
        if (!lastOk || last <= 0 || size == 0)
            return Range{};
        const qint64 count = std::min(last, size);
        return Range{size - count, count};
    }
    if (!firstOk || first < 0 || first >= size)
        return Range{};
    const qint64 end =
        (dash + 1 == bounds.size()) ? size - 1 : (lastOk ? std::min(last, size - 1) : -1);
    if (end < first)
        return Range{};
    return Range{first, end - first + 1};
}

// One request and its answer, on the server's thread. The file system is asked here, never on
// the main thread: a slow mount holds only this thread's exchanges.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
    {
        socket->setParent(this);
        m_idle.setSingleShot(true);
        m_idle.setInterval(idleMilliseconds);
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->abort(); });
        // Counted from the connection, not from the last byte.
        m_head.setSingleShot(true);
        connect(&m_head, &QTimer::timeout, this, [this] {
            if (!m_answered)
                m_socket->abort();
        });
        m_head.start(state().headDeadline);
        connect(socket, &QTcpSocket::readyRead, this, &Exchange::read);
        connect(socket, &QTcpSocket::bytesWritten, this, &Exchange::send);
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(socket, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
        m_idle.start();
    }

private:
    void read()
    {
        m_idle.start();
        if (m_answered) {
            m_socket->readAll();
            return;
        }
        m_received += m_socket->read(longestHead + 4 - m_received.size());
        const qsizetype end = m_received.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_received.size() > longestHead)
                refuse("431 Request Header Fields Too Large");
            return;
        }
        m_answered = true;
        answer(m_received.left(end));
    }

    void answer(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
        const QByteArray method = request.value(0);
        if (request.size() != 3 || (method != "GET" && method != "HEAD"))
            return refuse("405 Method Not Allowed");
        QByteArray range;
        QByteArray origin;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "range")
                range = line.mid(colon + 1).trimmed();
            else if (name == "origin")
                origin = line.mid(colon + 1).trimmed();
        }
        QUrl address(QStringLiteral("http://127.0.0.1/"));
        address.setPath(QString::fromLatin1(request.at(1)), QUrl::TolerantMode);
        const auto [token, path] = locate(address);
        const std::optional<PreviewScheme::Root> root = PreviewScheme::rootOf(token);
        if (token.isNull() || !root || path.isEmpty() || !isShown(path))
            return refuse("404 Not Found");
        // A page asks to read a font (that is how fonts load); anything else it asks to read
        // stays its folder's.
        const bool font = PreviewScheme::fits(path, PreviewScheme::Purpose::font);
        if (!origin.isEmpty() && !font)
            return refuse("403 Forbidden");
        // What is sent is what the scheme opened and judged, and nothing opened again by name.
        std::optional<PreviewScheme::Answer> found = PreviewScheme::answer(*root, path);
        if (!found || !found->file.isOpen())
            return refuse("404 Not Found");
        m_file = std::move(found->file);
        const qint64 size = m_file.size();
        const std::optional<Range> wanted = requestedRange(range, size);
        QByteArray reply;
        if (wanted && wanted->count == 0) {
            reply = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                + QByteArray::number(size) + "\r\nContent-Length: 0\r\n";
            m_left = 0;
        } else if (wanted) {
            reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                + QByteArray::number(wanted->first) + '-'
                + QByteArray::number(wanted->first + wanted->count - 1) + '/'
                + QByteArray::number(size)
                + "\r\nContent-Length: " + QByteArray::number(wanted->count) + "\r\n";
            m_offset = wanted->first;
            m_left = wanted->count;
        } else {
            reply = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n";
            m_left = size;
        }
        reply += "Content-Type: " + found->contentType
            + "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n"
              "X-Content-Type-Options: nosniff\r\n";
        if (font && !origin.isEmpty())
            reply += "Access-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n";
        reply += "\r\n";
        if (method == "HEAD")
            m_left = 0;
        m_socket->write(reply);
        send();
    }

    void send()
    {
        m_idle.start();
        if (!m_answered)
            return;
        while (m_left > 0 && m_socket->bytesToWrite() < 4 * chunk) {
            QByteArray bytes(std::min(chunk, m_left), Qt::Uninitialized);
            const ssize_t read = ::pread(m_file.descriptor(), bytes.data(), bytes.size(), m_offset);
            if (read <= 0) {
                m_socket->abort();
                return;
            }
            bytes.truncate(read);
            m_socket->write(bytes);
            m_offset += read;
            m_left -= read;
        }
        if (m_left == 0 && m_socket->bytesToWrite() == 0)
            m_socket->disconnectFromHost();
    }

    void refuse(const QByteArray &status)
    {
        m_answered = true;
        m_left = 0;
        m_socket->write("HTTP/1.1 " + status
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        send();
    }

    QTcpSocket *m_socket;
    QTimer m_idle;
    QTimer m_head;
    QByteArray m_received;
    bool m_answered = false;
    RegularFile m_file;
    qint64 m_offset = 0;
    qint64 m_left = 0;
};

class Listener : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Another user of the machine gets nothing, not even a place among the exchanges.
        if (!LoopbackPeer::isOwnUser(descriptor)) {
            ::close(int(descriptor));
            return;
        }
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            ::close(int(descriptor));
            return;
        }
        if (findChildren<Exchange *>(Qt::FindDirectChildrenOnly).size() >= mostExchanges) {
            socket->abort();
            delete socket;
            return;
        }
        new Exchange(socket, this);
    }
};

// Compared in a time that does not depend on where two texts of one length first differ.
bool sameSecret(const QByteArray &given, const QByteArray &secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ secret.at(i));
    return difference == 0;
}

} // namespace

quint16 start()
{
    State &shared = state();
    if (shared.thread)
        return shared.port;
    QByteArray secret(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(secret.data()), 4);
    shared.secret = secret.toHex();
    shared.thread = new QThread;
    shared.thread->setObjectName(QStringLiteral("preview files"));
    auto *listener = new Listener;
    listener->moveToThread(shared.thread);
    QObject::connect(shared.thread, &QThread::finished, listener, &QObject::deleteLater);
    shared.thread->start();
    quint16 port = 0;
    QMetaObject::invokeMethod(
        listener,
        [listener, &port] {
            if (listener->listen(QHostAddress::LocalHost, 0))
                port = listener->serverPort();
        },
        Qt::BlockingQueuedConnection);
    shared.port = port;
    qAddPostRoutine([] {
        State &ending = state();
        ending.thread->quit();
        ending.thread->wait();
        delete ending.thread;
        ending.thread = nullptr;
    });
    return port;
}

QUrl url(const QUuid &token, const QString &path)
{
    const State &shared = state();
    const quint16 port = shared.port;
    if (port == 0)
        return QUrl();
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setHost(QStringLiteral("127.0.0.1"));
    result.setPort(port);
    const QByteArray encoded = FileSystem::encodedFileUrl(path).mid(qstrlen("file://"));
    result.setPath(u'/' + QString::fromLatin1(shared.secret) + u'/'
                       + token.toString(QUuid::WithoutBraces) + QString::fromLatin1(encoded),
                   QUrl::TolerantMode);
    return result;
}

std::pair<QUuid, QString> locate(const QUrl &url)
{
    const State &shared = state();
    const quint16 port = shared.port;
    if (port == 0 || url.scheme() != QLatin1String("http")
        || url.host() != QLatin1String("127.0.0.1")
        || (url.port() != -1 && url.port() != port))
        return {};
    const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    const qsizetype secretEnd = path.indexOf('/', 1);
    if (!path.startsWith('/') || secretEnd < 0
        || !sameSecret(path.mid(1, secretEnd - 1), shared.secret))
        return {};
    const qsizetype tokenEnd = path.indexOf('/', secretEnd + 1);
    if (tokenEnd < 0)
        return {};
    const QUuid token =
        QUuid::fromString(QLatin1String(path.mid(secretEnd + 1, tokenEnd - secretEnd - 1)));
    if (token.isNull())
        return {};
    return {token, PreviewScheme::filePath(path.mid(tokenEnd))};
}

void setHeadDeadlineForTesting(std::optional<int> milliseconds)
{
    state().headDeadline = milliseconds.value_or(headMilliseconds);
}

} // namespace PreviewFileServer
