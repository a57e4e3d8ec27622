/*
 * Tests the update check from end to end: comparing version texts, decoding the feed, fetching it
 * from a file or a local server, and what the user is then shown and may choose. Slots ending in
 * _data fill a table, and the slot of the same name runs once for each row. Tests of the whole
 * check put a feed's address in the environment, script an answer to the alerts, run the check,
 * then look at the recorded alerts, the addresses opened and the stored skipped version. The
 * servers live in the test's own thread, so they answer only while an event loop runs, which
 * waiting for a fetch provides. The environment, settings, alert responder and application version
 * are shared by the whole process, so init() and cleanup() set them back around each row.
 */
#include "DesktopProxy.h"
#include "FakeBrowser.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/TabGroupWindow.h"
#include "update/ReleaseInfo.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"

#include <QCoroTask>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

using Alert = AlertPresenter::Alert;
using Request = AlertPresenter::Request;
using Response = AlertPresenter::Response;
using Result = UpdateChecker::Result;


namespace QTest
{
// QCOMPARE calls this to print both sides of a mismatch. Qt Test frees the text with delete[],
// hence qstrdup. A result that is neither available nor failed leaves the switch and prints as
// upToDate.
template <> char *toString(const Result &result)
{
    switch (result.kind()) {
    case Result::Kind::available:
        return qstrdup(qPrintable(QStringLiteral("available(") + result.info().version
                                  + QStringLiteral(", ") + result.info().download.toString()
                                  + QStringLiteral(")")));
    case Result::Kind::failed:
        return qstrdup(
            qPrintable(QStringLiteral("failed(") + result.message() + QStringLiteral(")")));
    case Result::Kind::upToDate:
        break;
    }
    return qstrdup("upToDate");
}
} // namespace QTest

namespace
{
// The settings key under which the skip button stores a version. cleanup() removes it, so each row
// starts with nothing skipped.
const QString skippedKey = QStringLiteral("skippedUpdateVersion");
// The .invalid domain is reserved and never resolves, so no test can reach a real server through
// this address.
const QUrl downloadURL(QStringLiteral("https://example.invalid/Tovrel-1.4.0.dmg"));

// Both markers are filled by one arg() call, so a percent sign inside the version is not taken for
// a marker. Nothing is escaped for JSON: a version holding a quote or a backslash would break the
// document.
QByteArray feed(const QString &version)
{
    return QStringLiteral("{\"version\": \"%1\", \"download\": \"%2\"}")
        .arg(version, downloadURL.toString())
        .toUtf8();
}

// The order matters as well as the words: the button at index i is the one answered by
// firstButtonResponse + i, so on a launch alert "このバージョンをスキップ" at index 2 is firstButtonResponse +
// 2.
QStringList texts(const Alert &alert)
{
    QStringList result;
    for (const AlertPresenter::Button &button : alert.buttons)
        result.append(button.text);
    return result;
}

// The value that decoding feed(version) should give. Build and page keep their defaults, because
// feed() writes neither key.
ReleaseInfo release(const QString &version)
{
    ReleaseInfo info;
    info.version = version;
    info.download = downloadURL;
    return info;
}

// A web server of one page on the loopback address: it answers every request with one status and
// body and keeps the head of each request it saw and the count of its connections. Asked for a
// whole address, it answers as a proxy would.
class TinyServer : public QObject
{
public:
    TinyServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    // Port 0 lets the system choose a free port, so test programs can run side by side. The port
    // is known only once this has succeeded, so url() must be called afterwards.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    // Status and body are read when a request's head is complete, so a new answer applies from the
    // next request on.
    void answer(int status, const QByteArray &body)
    {
        m_status = status;
        m_body = body;
    }
    QList<QByteArray> requests;
    // Counted on accepting, before a byte is read. A count of 0 therefore shows that nobody even
    // connected, which an empty list of requests would not.
    int connections = 0;

private:
    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so the queue is
        // emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++connections;
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // A request head may arrive in several pieces, so the bytes are gathered per
                // socket until the empty line that ends the head. Until then nothing is recorded
                // or answered.
                m_buffers[socket] += socket->readAll();
                const qsizetype end = m_buffers[socket].indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // take() removes the buffer along with reading it, so the same head cannot be
                // recorded twice. The empty line itself is cut off.
                requests.append(m_buffers.take(socket).left(end));
                // Any status but 200 gets the phrase "Not Found", 503 included. The messages the
                // tests expect carry just the number.
                const QByteArray reason = m_status == 200 ? "OK" : "Not Found";
                socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason
                              + "\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n"
                              + m_body);
                // Closes once the queued answer has been sent, as the "Connection: close" header
                // announced.
                socket->disconnectFromHost();
            });
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    int m_status = 200;
    QByteArray m_body;
};

// A feed server that misbehaves: it streams a body that never ends, sends a huge one (its size
// announced or not), or trickles a byte now and then for ever. It counts what it has written and
// notes when the client hangs up.
class HostileServer : public QObject
{
public:
    // The two huge modes send the same body and differ in how its end is known: a Content-Length
    // header for hugeSized, the closing of the connection for hugeUnsized. A client has to refuse
    // the first by the header or by counting, the second by counting alone.
    enum class Mode
    {
        endless,
        hugeSized,
        hugeUnsized,
        trickle,
    };
    // The most an endless body sends: a client that reads it all reads this much.
    static constexpr qint64 endlessLimit = qint64(64) << 20;

    explicit HostileServer(Mode mode)
        : m_mode(mode)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        // The timer is started by start() in trickle mode. One space is legal white space between
        // JSON tokens, so the document stays unfinished but not malformed, however long this goes
        // on.
        QObject::connect(&m_trickle, &QTimer::timeout, this, [this] {
            if (m_socket)
                send(" ");
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(m_server.serverPort()));
    }

    // Bytes of the body handed to the system so far.
    qint64 written = 0;
    bool clientLeft = false;

    // A feed whose version is `size` digits long.
    static QByteArray hugeFeed(qsizetype size)
    {
        // The whole is a valid document with an https download and a version greater than 1.3.2. A
        // client without a size limit would report it as available, so a failure here comes from
        // the size and not from the content.
        return "{\"version\": \"" + QByteArray(size, '9')
               + "\", \"download\": \"https://example.invalid/T.tar.gz\"}";
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                m_head += socket->readAll();
                // The first connection whose head is complete becomes the one that is served. Once
                // m_socket is set, further requests are read and ignored.
                if (m_socket || !m_head.contains("\r\n\r\n"))
                    return;
                m_socket = socket;
                start();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
                clientLeft = true;
                m_trickle.stop();
            });
            // Each time the system takes bytes from the socket, more() tops up the queue. This
            // signal is what keeps a long body flowing without a loop that would block the client
            // in the same thread.
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] { more(); });
        }
    }

    void start()
    {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        switch (m_mode) {
        case Mode::endless:
            // Without a Content-Length the body lasts until the connection closes, so a stream
            // without end is still proper HTTP.
            m_socket->write(head + "Connection: close\r\n\r\n");
            // Version and download come first, yet the text of "x" is never closed, so at no point
            // has the client received a complete document.
            send("{\"version\": \"1.4.0\", \"download\": \"https://example.invalid/T\", \"x\": \"");
            break;
        case Mode::hugeSized:
            // 5 << 20 is 5,242,880 digits. The body must be in place before more() runs, since
            // more() cuts its pieces from it.
            m_body = hugeFeed(5 << 20);
            m_socket->write(head + "Content-Length: " + QByteArray::number(m_body.size())
                            + "\r\n\r\n");
            more();
            break;
        case Mode::hugeUnsized:
            m_body = hugeFeed(5 << 20);
            m_socket->write(head + "Connection: close\r\n\r\n");
            more();
            break;
        case Mode::trickle:
            // Never silent for long, never large: only a limit on the whole request ends it.
            m_socket->write(head + "Connection: close\r\n\r\n");
            // The closing brace is missing, and the timer then adds a space every 100 ms, about
            // ten bytes a second. A limit on silence or on size would not be reached within the
            // test's time.
            send("{\"version\": \"1.4.0\", \"download\": \"https://example.invalid/T\"");
            m_trickle.start(100);
            break;
        }
    }

    // Keeps a little queued while the client takes it.
    void more()
    {
        // Stops while more than 65,536 bytes wait in the socket. With one further piece on top,
        // about 128 KiB is queued at most, so `written` stays close to what the client really
        // took. Without this the whole body would be counted at once.
        if (!m_socket || clientLeft || m_socket->bytesToWrite() > 65536)
            return;
        // The limit is tested before a piece is added, so the total may pass it by less than one
        // piece.
        if (m_mode == Mode::endless && written < endlessLimit) {
            send(QByteArray(65536, 'x'));
        } else if ((m_mode == Mode::hugeSized || m_mode == Mode::hugeUnsized)
                   && written < m_body.size()) {
            // `written` doubles as the offset of the next piece, and mid() shortens the last one.
            // The 5,242,880 digits alone fill 80 pieces, and the keys around them spill over into
            // a short 81st.
            send(m_body.mid(written, 65536));
            // With no size announced, closing the connection is the one way to mark the end of the
            // body. In hugeSized mode the header already did that, and the connection is left
            // open.
            if (written == m_body.size() && m_mode == Mode::hugeUnsized)
                m_socket->disconnectFromHost();
        }
    }

    // For bytes of the body only. The response head is written straight to the socket, because
    // counting it here would shift the offset that more() takes from `written`.
    void send(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        written += bytes.size();
    }

    const Mode m_mode;
    QTcpServer m_server;
    // Null until a complete request head has arrived, and null again if the socket is deleted.
    // more() and the timer check it before they write.
    QPointer<QTcpSocket> m_socket;
    QByteArray m_head;
    QByteArray m_body;
    QTimer m_trickle;
};

} // namespace

// The fixture for all the tests. Qt Test calls init() before and cleanup() after every row, while
// the members live for the whole run, so anything a test leaves in them has to be cleared in
// cleanup().
class tst_UpdateChecker : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. Each feed is written over the last one under the same name, so only the
    // latest feed exists at any time.
    QTemporaryDir m_folder;
    QList<Request> m_requests;
    int m_answer = AlertPresenter::cancelResponse;
    FakeBrowser m_urls; // what the desktop was asked to open

    // Answers every alert with `response` and keeps what was asked.
    void script(int response)
    {
        // The responder reads m_answer when an alert comes up, not when it is installed. One
        // script therefore answers every alert of a test alike, including a second one that
        // follows from the first.
        m_answer = response;
        AlertPresenter::setResponder([this](const Request &request) {
            m_requests.append(request);
            // The future is already finished, so a check goes on without waiting for a click.
            // Tests can thus wait for a whole check, alert included.
            return QtFuture::makeReadyFuture(Response{m_answer, false});
        });
    }

    // Returns the file's address, or an empty one if the file cannot be opened. The file is
    // flushed and closed when the function returns, so a fetch started afterwards reads all of it.
    QUrl writeFeed(const QByteArray &content)
    {
        const QString path = m_folder.filePath(QStringLiteral("version.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(content);
        return QUrl::fromLocalFile(path);
    }

    // Points the checks at a feed file announcing `version`.
    void useFeed(const QString &version)
    {
        // Must be called before the check starts, as the check takes its address from the
        // environment. cleanup() unsets the variable again.
        const QUrl url = writeFeed(feed(version));
        qputenv(Environment::name(Environment::Variable::updateURL), url.toString().toUtf8());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // The GNOME rows of the proxy test depend on this schema. When initTestCase fails, Qt Test
        // runs none of the tests, so a machine without it shows one clear failure at the start.
        QVERIFY(DesktopProxy::hasGnomeSchema());
    }

    // 1.3.2 is the user's version in every expected text and comparison below. It is set anew for
    // each row because currentVersion() clears it.
    void init() { QCoreApplication::setApplicationVersion(QStringLiteral("1.3.2")); }

    void cleanup()
    {
        // The installed responder holds a pointer to this object and would go on answering, so it
        // is taken away first.
        AlertPresenter::setResponder({});
        // An empty value lifts the override, and canInstall() answers for the real build again.
        // thisBuildCannotInstallItself() and the tests that expect "ダウンロード" without setting an
        // override rely on that.
        UpdateInstaller::setCanInstallForTesting(std::nullopt);
        AppDefaults::store()->remove(skippedKey);
        qunsetenv(Environment::name(Environment::Variable::updateURL));
        // The variables that the proxy rows set. One left behind would send the local fetches of
        // later tests through a proxy that is gone.
        for (const char *name : {"http_proxy", "no_proxy", "auto_proxy"})
            qunsetenv(name);
        DesktopProxy::reset();
        m_requests.clear();
        m_urls.clear();
    }

    // The rows describe the rule: split at dots, drop empty pieces, read the number each piece
    // begins with, and count a missing piece as 0. The pieces are compared as numbers from left to
    // right. Plain string literals suit these columns because Qt Test turns them into QString.
    void isNewer_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");

        // Compared as text, "1.10" would come before "1.9". As numbers, 10 is greater than 9.
        QTest::newRow("1.10 after 1.9") << "1.10"
                                        << "1.9" << true;
        QTest::newRow("1.9 before 1.10") << "1.9"
                                         << "1.10" << false;
        QTest::newRow("extra piece") << "1.2.1"
                                     << "1.2" << true;
        QTest::newRow("trailing zero is equal") << "1.2"
                                                << "1.2.0" << false;
        QTest::newRow("equal the other way") << "1.2.0"
                                             << "1.2" << false;
        QTest::newRow("same") << "2.0"
                              << "2.0" << false;
        // The piece "0-beta" reads 0, so 2.0-beta equals 2.0 and is not offered to users of 2.0,
        // nor is it held to be older.
        QTest::newRow("beta suffix reads its digits") << "2.0-beta"
                                                      << "2.0" << false;
        QTest::newRow("beta suffix on a greater piece") << "2.1-beta"
                                                        << "2.0" << true;
        // "beta3" does not begin with a digit and reads 0; the 3 behind the letters does not
        // count. 0 is less than 1.
        QTest::newRow("letters first read 0") << "beta3"
                                              << "1" << false;
        QTest::newRow("anything non-zero after 0") << "0.0.1"
                                                   << "0" << true;
        QTest::newRow("zero against 0") << "0.0"
                                        << "0" << false;
        QTest::newRow("empty pieces dropped") << "1..2"
                                              << "1.1" << true;
        // Dropping the empty piece gives 1, 2 against 1, 0, 2, and 2 is greater than 0. Were the
        // empty piece a zero, both sides would be equal and the answer false.
        QTest::newRow("empty pieces are not zeros") << "1..2"
                                                    << "1.0.2" << true;
        QTest::newRow("leading dot") << ".2"
                                     << "1" << true;
        QTest::newRow("trailing dot") << "1.2."
                                      << "1.2" << false;
        QTest::newRow("empty candidate") << ""
                                         << "0" << false;
        QTest::newRow("empty current") << "0.1"
                                       << "" << true;
        // "010" is decimal 10, which is greater than 9. Read as octal it would be 8, and the row
        // would fail.
        QTest::newRow("leading zeros") << "1.010"
                                       << "1.9" << true;
        // 9223372036854775808 is one more than a signed 64-bit number can hold. The piece reads 0
        // instead of wrapping round or stopping at the maximum, so the candidate is 1.0 against
        // 1.1.
        QTest::newRow("overflowing piece reads 0") << "1.9223372036854775808"
                                                   << "1.1" << false;
        QTest::newRow("largest piece") << "1.9223372036854775807"
                                       << "1.1" << true;
        // Unicode counts the full-width 2 as a digit, and so does QChar::isDigit(). Taken as 2 it
        // would beat 1, so the row fails if anything but ASCII digits is accepted.
        QTest::newRow("full-width digit reads 0") << QStringLiteral("\uff12") << "1" << false;
        QTest::newRow("Arabic-Indic digit reads 0") << QStringLiteral("1.\u0665") << "1.1" << false;
        // The 5 is not kept by itself: a numeral of another script directly after it makes the
        // whole piece 0. With 5 the candidate would be 1.5 and newer than 1.1.
        QTest::newRow("non-ASCII numeral spoils the prefix")
            << QStringLiteral("1.5\u0665") << "1.1" << false;
        // The combining accent joins the 5 into one character as the reader sees it, and that
        // character is no digit. Going by single code units would find a 5 here.
        QTest::newRow("digit with a joined mark reads 0")
            << QStringLiteral("1.5\u0301") << "1.1" << false;
        QTest::newRow("numeral ends at a letter") << "1.12rc4"
                                                  << "1.11" << true;
        // "-5" reads 0, which makes both sides equal. Skipping the sign and reading 5 would
        // wrongly give a newer version.
        QTest::newRow("minus sign is no numeral") << "1.-5"
                                                  << "1.0" << false;
    }

    void isNewer()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewer(candidate, current), newer);
    }

    // An empty optional in the second column means that the document is refused as a whole. There
    // is no partly filled result.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<std::optional<ReleaseInfo>>("expected");

        // Joined into most rows, so that a refused row fails for the one key it is about and not
        // for lack of a download.
        const QByteArray download = "\"download\": \"https://example.invalid/T.dmg\"";
        ReleaseInfo plain;
        plain.version = QStringLiteral("1.4.0");
        plain.download = QUrl(QStringLiteral("https://example.invalid/T.dmg"));
        ReleaseInfo full = plain;
        full.build = 42;
        full.page = QUrl(QStringLiteral("https://example.invalid/notes"));
        ReleaseInfo negativeBuild = plain;
        negativeBuild.build = -7;
        ReleaseInfo wholeDoubleBuild = plain;
        wholeDoubleBuild.build = 3;
        ReleaseInfo fileDownload = plain;
        fileDownload.download = QUrl(QStringLiteral("file:///tmp/Tovrel.dmg"));
        const std::optional<ReleaseInfo> none;

        QTest::newRow("required keys only")
            << QByteArray("{\"version\": \"1.4.0\", " + download + "}") << std::optional(plain);
        QTest::newRow("all keys and extra keys")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": 42, \"page\": "
                          "\"https://example.invalid/notes\", \"notes\": [1, 2], "
                          "\"x\": null, "
                          + download + "}")
            << std::optional(full);
        // For the two optional keys null is the same as leaving them out. For version and
        // download, which are required, the rows further down expect null to be refused.
        QTest::newRow("build null, page null") << QByteArray(
            "{\"version\": \"1.4.0\", \"build\": null, \"page\": null, " + download + "}")
                                               << std::optional(plain);
        QTest::newRow("negative build")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": -7, " + download + "}")
            << std::optional(negativeBuild);
        // JSON has one kind of number, so 3.0 counts as the whole number 3, while 1.5 below spoils
        // the document.
        QTest::newRow("build written with a zero fraction")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": 3.0, " + download + "}")
            << std::optional(wholeDoubleBuild);
        // Decoding accepts any valid address. Which schemes may be used is decided later, in the
        // fetch, and is tested by onlyHttpsDownloadsAreAccepted().
        QTest::newRow("file download") << QByteArray("{\"version\": \"1.4.0\", \"download\": "
                                                     "\"file:///tmp/Tovrel.dmg\"}")
                                       << std::optional(fileDownload);
        QTest::newRow("build as text")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": \"42\", " + download + "}") << none;
        QTest::newRow("build with a fraction")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": 1.5, " + download + "}") << none;
        // 2 to the power of 63, one above the signed 64-bit maximum. Here the overflow refuses the
        // document, unlike an overflowing piece of a version, which reads 0.
        QTest::newRow("build beyond 64 bits") << QByteArray(
            "{\"version\": \"1.4.0\", \"build\": 9223372036854775808, " + download + "}")
                                              << none;
        QTest::newRow("build as Boolean")
            << QByteArray("{\"version\": \"1.4.0\", \"build\": true, " + download + "}") << none;
        QTest::newRow("version missing") << QByteArray("{" + download + "}") << none;
        QTest::newRow("version null")
            << QByteArray("{\"version\": null, " + download + "}") << none;
        QTest::newRow("version as number")
            << QByteArray("{\"version\": 1.4, " + download + "}") << none;
        QTest::newRow("download missing") << QByteArray("{\"version\": \"1.4.0\"}") << none;
        QTest::newRow("download null")
            << QByteArray("{\"version\": \"1.4.0\", \"download\": null}") << none;
        QTest::newRow("download empty")
            << QByteArray("{\"version\": \"1.4.0\", \"download\": \"\"}") << none;
        QTest::newRow("download not a URL")
            << QByteArray("{\"version\": \"1.4.0\", \"download\": \"not a url\"}") << none;
        QTest::newRow("download as number")
            << QByteArray("{\"version\": \"1.4.0\", \"download\": 7}") << none;
        // An optional key may be absent or null, but if it has a value the value must be good. A
        // bad page refuses the release even though version and download are fine.
        QTest::newRow("page not a URL")
            << QByteArray("{\"version\": \"1.4.0\", \"page\": \"http://a b\", " + download + "}")
            << none;
        QTest::newRow("page empty")
            << QByteArray("{\"version\": \"1.4.0\", \"page\": \"\", " + download + "}") << none;
        QTest::newRow("page as number")
            << QByteArray("{\"version\": \"1.4.0\", \"page\": 3, " + download + "}") << none;
        QTest::newRow("array") << QByteArray("[{\"version\": \"1.4.0\", " + download + "}]")
                               << none;
        QTest::newRow("text") << QByteArray("\"1.4.0\"") << none;
        QTest::newRow("not JSON") << QByteArray("<html>503</html>") << none;
        QTest::newRow("cut short") << QByteArray("{\"version\": \"1.4.0\", ") << none;
        QTest::newRow("empty") << QByteArray() << none;
    }

    void decode()
    {
        QFETCH(QByteArray, document);
        QFETCH(std::optional<ReleaseInfo>, expected);
        const std::optional<ReleaseInfo> info = ReleaseInfo::decode(document);
        // Has to come first. QCOMPARE leaves the function on a mismatch, so below this line `info`
        // holds a value whenever `expected` does.
        QCOMPARE(info.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(info->version, expected->version);
            QCOMPARE(info->build, expected->build);
            QCOMPARE(info->download, expected->download);
            QCOMPARE(info->page, expected->page);
        }
    }

    void fetchFromFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("current");
        QTest::addColumn<Result>("expected");

        QTest::newRow("newer") << feed(QStringLiteral("1.4.0")) << "1.3.2"
                               << Result::available(release(QStringLiteral("1.4.0")));
        // "0" is the version reported when the application has none, so any release with a
        // non-zero piece is offered then.
        QTest::newRow("newer than 0") << feed(QStringLiteral("0.0.1")) << "0"
                                      << Result::available(release(QStringLiteral("0.0.1")));
        // 1.4.0 against 1.4: the missing third piece counts as 0, so the two are equal and nothing
        // is offered.
        QTest::newRow("equal") << feed(QStringLiteral("1.4.0")) << "1.4" << Result::upToDate();
        QTest::newRow("lower") << feed(QStringLiteral("1.3.9")) << "1.4.0" << Result::upToDate();
        QTest::newRow("undecodable")
            << QByteArray("{\"version\": \"1.4.0\"}") << "1.0"
            << Result::failed(QStringLiteral("最新版の情報を読めませんでした"));
    }

    void fetchFromFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, current);
        QFETCH(Result, expected);
        const QUrl url = writeFeed(content);
        // writeFeed() returns an empty address if it could not write. Checking here keeps that
        // apart from a fault in the fetch.
        QVERIFY(url.isValid());
        // waitFor() runs an event loop until the coroutine has finished, then hands over its
        // result.
        QCOMPARE(QCoro::waitFor(UpdateChecker::fetch(url, current)), expected);
    }

    void fetchOverHttp_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Result>("expected");

        QTest::newRow("200 with a newer release")
            << 200 << feed(QStringLiteral("1.4.0"))
            << Result::available(release(QStringLiteral("1.4.0")));
        QTest::newRow("200 with the same release")
            << 200 << feed(QStringLiteral("1.3.2")) << Result::upToDate();
        QTest::newRow("200 with an undecodable body")
            << 200 << QByteArray("<html></html>")
            << Result::failed(QStringLiteral("最新版の情報を読めませんでした"));
        // The body alone would give an available 1.4.0. The row shows that the status is judged
        // first and that the body of an error page is not trusted.
        QTest::newRow("404 with a feed body")
            << 404 << feed(QStringLiteral("1.4.0"))
            << Result::failed(QStringLiteral("サーバーが 404 を返しました"));
        QTest::newRow("503") << 503 << QByteArray()
                             << Result::failed(QStringLiteral("サーバーが 503 を返しました"));
    }

    void fetchOverHttp()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(Result, expected);
        TinyServer server;
        QVERIFY(server.listen());
        // Set before the fetch starts, since the server answers with whatever is stored when the
        // request arrives.
        server.answer(status, body);
        const Result result = QCoro::waitFor(UpdateChecker::fetch(
            server.url(QStringLiteral("/version.json")), QStringLiteral("1.3.2")));
        QCOMPARE(result, expected);
        // Exactly one request, so a failing status such as 503 is not tried again behind the
        // user's back.
        QCOMPARE(server.requests.size(), 1);
        const QByteArray head = server.requests.first();
        QVERIFY2(head.startsWith("GET /version.json HTTP/1.1\r\n"), head.constData());
        QVERIFY2(head.contains("\r\nAccept: application/json"), head.constData());
    }

    // A check goes through the proxy the user set, in the environment or else in the desktop's
    // settings, or, where that one cannot be used (an HTTPS or SOCKS4 proxy, a proxy script),
    // nowhere: no connection reaches the feed's server or the proxy. Directly only where the user
    // set no proxy for the feed's address.
    void aCheckGoesThroughTheUsersProxyOrNowhere_data()
    {
        // Variables ("name=value") and the desktop's settings (DesktopProxy.h), in which "@proxy"
        // stands for the proxy's address.
        QTest::addColumn<QByteArrayList>("settings");
        QTest::addColumn<QString>("route"); // "proxy", "direct" or "nowhere"

        QTest::newRow("no proxy set") << QByteArrayList{} << "direct";
        QTest::newRow("the environment's HTTP proxy")
            << QByteArrayList{"http_proxy=http://@proxy"} << "proxy";
        QTest::newRow("the environment's exception")
            << QByteArrayList{"http_proxy=http://@proxy", "no_proxy=127.0.0.1"} << "direct";
        QTest::newRow("an HTTPS proxy") << QByteArrayList{"http_proxy=https://@proxy"} << "nowhere";
        QTest::newRow("a SOCKS4 proxy") << QByteArrayList{"http_proxy=socks4://@proxy"}
                                        << "nowhere";
        QTest::newRow("a proxy script")
            << QByteArrayList{"auto_proxy=http://@proxy/proxy.pac"} << "nowhere";
        // GNOME's own list of exceptions covers the loopback addresses by default. It has to be
        // emptied here, or the local feed would bypass the proxy.
        QTest::newRow("GNOME's HTTP proxy")
            << QByteArrayList{"gnome.mode=manual", "gnome.http=@proxy", "gnome.ignore-hosts="}
            << "proxy";
        // The same settings with the default exceptions left in place: the feed's loopback address
        // is among them, so the check goes direct.
        QTest::newRow("GNOME's exceptions")
            << QByteArrayList{"gnome.mode=manual", "gnome.http=@proxy"} << "direct";
        QTest::newRow("GNOME's proxy script")
            << QByteArrayList{"gnome.mode=auto", "gnome.autoconfig-url=http://@proxy/proxy.pac"}
            << "nowhere";
        QTest::newRow("KDE's HTTP proxy")
            << QByteArrayList{"kde.ProxyType=1", "kde.httpProxy=http://@proxy"} << "proxy";
        QTest::newRow("KDE's proxy script")
            << QByteArrayList{"kde.ProxyType=2",
                              "kde.Proxy Config Script=http://@proxy/proxy.pac"}
            << "nowhere";
    }

    void aCheckGoesThroughTheUsersProxyOrNowhere()
    {
        QFETCH(QByteArrayList, settings);
        QFETCH(QString, route);
        TinyServer server;
        TinyServer proxy;
        QVERIFY(server.listen());
        QVERIFY(proxy.listen());
        // Both servers offer the user's own version, so either route ends in upToDate. Which way
        // the check went shows solely in what each server recorded.
        server.answer(200, feed(QStringLiteral("1.3.2")));
        proxy.answer(200, feed(QStringLiteral("1.3.2")));
        const QByteArray proxyAddress = "127.0.0.1:" + QByteArray::number(proxy.url({}).port());
        QByteArrayList desktop;
        // Each setting is copied, because the proxy's port is known only now and has to be put in
        // for "@proxy". Names starting with "gnome." or "kde." go to the desktop's settings, the
        // rest into the environment, split at the first equals sign.
        for (QByteArray setting : settings) {
            setting.replace("@proxy", proxyAddress);
            const qsizetype equals = setting.indexOf('=');
            if (setting.startsWith("gnome.") || setting.startsWith("kde."))
                desktop.append(setting);
            else
                qputenv(setting.left(equals).constData(), setting.mid(equals + 1));
        }
        // Called for an empty list too, and before the fetch, so that the check finds the complete
        // settings of its row.
        QVERIFY(DesktopProxy::set(desktop));

        const QUrl address = server.url(QStringLiteral("/version.json"));
        const Result result = QCoro::waitFor(UpdateChecker::fetch(address, QStringLiteral("1.3.2")));
        if (route == QLatin1String("nowhere")) {
            QCOMPARE(result,
                     Result::failed(QStringLiteral("使えるプロキシサーバーが見つかりませんでした")));
            // Connections are counted here rather than requests: going nowhere means that not even
            // a bare connection was opened, to the feed's server or to the proxy.
            QCOMPARE(server.connections, 0);
            QCOMPARE(proxy.connections, 0);
        } else if (route == QLatin1String("proxy")) {
            QCOMPARE(result, Result::upToDate());
            QCOMPARE(server.connections, 0);
            QCOMPARE(proxy.requests.size(), 1);
            const QByteArray head = proxy.requests.first();
            // A proxy is sent the whole address in the request line, where a server is sent just
            // the path. This shows that the client treated the other end as a proxy.
            QVERIFY2(head.startsWith(QByteArray("GET " + address.toEncoded() + " HTTP/1.1\r\n")),
                     head.constData());
        } else {
            QCOMPARE(result, Result::upToDate());
            QCOMPARE(proxy.connections, 0);
            QCOMPARE(server.requests.size(), 1);
        }
    }

    // The feed may name any address as its download; only https is fetched or handed to the
    // system's opener. A feed on this machine over http (a test's server) may name a download on
    // this machine by the same scheme, and nothing else besides.
    void onlyHttpsDownloadsAreAccepted_data()
    {
        QTest::addColumn<bool>("overHttp"); // else the feed is a file
        QTest::addColumn<QString>("download"); // %1: the loopback server's port
        QTest::addColumn<bool>("accepted");

        QTest::newRow("https") << false << "https://example.invalid/T.tar.gz" << true;
        // A scheme has no case, and QUrl stores it in lower case, so capitals change nothing.
        QTest::newRow("HTTPS in capitals") << false << "HTTPS://example.invalid/T.tar.gz" << true;
        QTest::newRow("file") << false << "file:///tmp/T.tar.gz" << false;
        QTest::newRow("script") << false << "javascript:alert(1)" << false;
        QTest::newRow("http") << false << "http://example.invalid/T.tar.gz" << false;
        // The address is the same one that is accepted below. What differs is the feed: from a
        // file it does not earn the exception for this machine.
        QTest::newRow("http on this machine, feed a file")
            << false << "http://127.0.0.1:%1/T.tar.gz" << false;
        QTest::newRow("ftp") << false << "ftp://example.invalid/T.tar.gz" << false;
        // Parses as a valid address with a path but an empty host, so checking the scheme alone
        // would let it through.
        QTest::newRow("https without a host") << false << "https:/T.tar.gz" << false;
        QTest::newRow("desktop entry") << false << "application:///tovrel.desktop" << false;
        QTest::newRow("https, feed on this machine")
            << true << "https://example.invalid/T.tar.gz" << true;
        QTest::newRow("http on this machine, feed on this machine")
            << true << "http://127.0.0.1:%1/T.tar.gz" << true;
        QTest::newRow("http elsewhere, feed on this machine")
            << true << "http://example.invalid/T.tar.gz" << false;
        QTest::newRow("file, feed on this machine") << true << "file:///tmp/T.tar.gz" << false;
    }

    void onlyHttpsDownloadsAreAccepted()
    {
        QFETCH(bool, overHttp);
        QFETCH(QString, download);
        QFETCH(bool, accepted);
        // Started for the file rows as well, because a row with a file feed may still need the
        // port for its download.
        TinyServer server;
        QVERIFY(server.listen());
        // Applied only where the marker stands; arg() on a text without one prints a warning.
        if (download.contains(QLatin1String("%1")))
            download = download.arg(server.url({}).port());
        const QByteArray body = QStringLiteral("{\"version\": \"1.4.0\", \"download\": \"%1\"}")
                                    .arg(download)
                                    .toUtf8();
        server.answer(200, body);
        // The same body is served or written to a file, so the two kinds of row differ only in
        // where the feed comes from.
        const QUrl feedAddress =
            overHttp ? server.url(QStringLiteral("/version.json")) : writeFeed(body);
        const Result result =
            QCoro::waitFor(UpdateChecker::fetch(feedAddress, QStringLiteral("1.3.2")));
        if (!accepted) {
            // A refused download gives the same message as a feed that cannot be decoded. The
            // version is not reported without it.
            QCOMPARE(result, Result::failed(QStringLiteral("最新版の情報を読めませんでした")));
            return;
        }
        QCOMPARE(result.kind(), Result::Kind::available);
        QCOMPARE(result.info().download, QUrl(download, QUrl::StrictMode));

        // What is accepted is what a build that cannot install itself opens when asked to.
        qputenv(Environment::name(Environment::Variable::updateURL), feedAddress.toEncoded());
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(UpdateChecker::manualCheck());
        // Polled, because the request to open the address may reach the fake browser after the
        // check has returned.
        QTRY_COMPARE(m_urls.opened(), QList<QUrl>{QUrl(download, QUrl::StrictMode)});
    }

    // A refused download is a failed check: the manual check says so and opens nothing.
    void aRefusedDownloadIsAFailedCheck()
    {
        qputenv(Environment::name(Environment::Variable::updateURL),
                writeFeed("{\"version\": \"1.4.0\", \"download\": \"file:///etc/passwd\"}")
                    .toEncoded());
        // The first button is the one that would start the download if a release were offered.
        // Answering with it makes the empty list of opened addresses below mean something.
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(UpdateChecker::manualCheck());
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().alert.title, QStringLiteral("アップデートを確認できませんでした"));
        QCOMPARE(texts(m_requests.first().alert), QStringList{QStringLiteral("OK")});
        QVERIFY(m_urls.opened().isEmpty());
        // The launch check says nothing at all.
        m_requests.clear();
        QCoro::waitFor(UpdateChecker::launchCheck());
        QVERIFY(m_requests.isEmpty());
        QVERIFY(m_urls.opened().isEmpty());
    }

    // A request that fails on the way is told in Japanese, naming the server where it helps.
    void fetchFailuresAreWorded_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        // The first column is a keyword that tells the test how to bring the failure about; the
        // second is the exact text expected.
        QTest::newRow("nothing listens on the port")
            << "refused" << "サーバー 127.0.0.1 に接続を拒否されました";
        QTest::newRow("the server hangs up without answering")
            << "hang-up" << "サーバー 127.0.0.1 が接続を閉じました";
        QTest::newRow("a feed file that does not exist")
            << "missing file" << "指定した場所に情報がありませんでした";
    }

    void fetchFailuresAreWorded()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        QTcpServer server;
        QUrl url;
        if (failure == QLatin1String("missing file")) {
            url = QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("absent.json")));
        } else {
            // The system picks a free port, and the address is built while the server still
            // listens. For "refused" the server is then closed, which leaves a port that nothing
            // listens on.
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(server.serverPort()));
            if (failure == QLatin1String("refused"))
                server.close();
            else
                connect(&server, &QTcpServer::newConnection, &server, [&server] {
                    // Each connection is closed as soon as it is accepted, so the client gets an
                    // end of the stream where it expected a status line.
                    while (QTcpSocket *socket = server.nextPendingConnection())
                        socket->close();
                });
        }
        const Result result = QCoro::waitFor(UpdateChecker::fetch(url, QStringLiteral("1.0")));
        QCOMPARE(result, Result::failed(message));
    }

    // A feed is a few hundred bytes: a body beyond the limit is refused as soon as it shows, and
    // the connection is dropped rather than read to its end.
    void oversizedFeedIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("a body that never ends") << int(HostileServer::Mode::endless);
        QTest::newRow("a 5 MB version, its size announced") << int(HostileServer::Mode::hugeSized);
        QTest::newRow("a 5 MB version, its size not announced")
            << int(HostileServer::Mode::hugeUnsized);
    }

    void oversizedFeedIsRefused()
    {
        QFETCH(int, mode);
        // The mode travels through the table as an int and is turned back into the enum here.
        HostileServer server{HostileServer::Mode(mode)};
        QVERIFY(server.listen());
        const Result result =
            QCoro::waitFor(UpdateChecker::fetch(server.url(), QStringLiteral("1.3.2")));
        // The user sees the same text as for a feed that cannot be decoded. Size has no message of
        // its own.
        QCOMPARE(result, Result::failed(QStringLiteral("最新版の情報を読めませんでした")));
        // The fetch may return before the server's socket has noticed the hang-up, so the flag is
        // polled.
        QTRY_VERIFY(server.clientLeft);
        // What the system buffers on the way aside, nothing like the whole body was taken.
        QVERIFY2(server.written < (qint64(16) << 20), qPrintable(QString::number(server.written)));
    }

    // A server that sends a byte now and then is never idle for long: the whole request has a
    // time limit of its own.
    void tricklingFeedRunsOutOfTime()
    {
        HostileServer server(HostileServer::Mode::trickle);
        QVERIFY(server.listen());
        UpdateChecker::setTimeLimitForTesting(1500);
        // A failing check macro returns from the middle of the test. The guard brings back the
        // normal limit in that case too, so later tests do not run with the short one.
        const auto restore = qScopeGuard([] { UpdateChecker::setTimeLimitForTesting({}); });
        std::optional<Result> result;
        // The address and the target are parameters and not captures. The coroutine's frame keeps
        // its parameters, whereas captures belong to the lambda object, which is gone after this
        // statement while the coroutine is still suspended.
        auto fetching = [](QUrl url, std::optional<Result> *into) -> QCoro::Task<> {
            *into = co_await UpdateChecker::fetch(url, QStringLiteral("1.3.2"));
        }(server.url(), &result);
        // waitFor() would hang for ever if the limit did not work. Polling for at most 12 seconds
        // turns that into an ordinary failure.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 12000);
        QCOMPARE(*result, Result::failed(QStringLiteral(
                              "サーバー 127.0.0.1 から時間内に応答がありませんでした")));
        QTRY_VERIFY(server.clientLeft);
    }

    // The version text comes from outside: an alert shows its first line, cut to a sane length.
    void versionIsCutInTheAlert_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "1.4.0"
                               << "1.4.0";
        QTest::newRow("forty characters")
            << QString(40, u'7') << QString(40, u'7');
        // One more than the limit of 40: the text is cut to 40 characters, and the ellipsis is
        // added on top of them.
        QTest::newRow("forty-one characters")
            << QString(41, u'7') << QString(40, u'7') + QStringLiteral("…");
        QTest::newRow("60,000 digits") << QString(60000, u'9') << QString(40, u'9') + QStringLiteral("…");
        // The second line pretends to be a message from the application itself. Only the first
        // line is shown, and the ellipsis marks the cut although the length was fine.
        QTest::newRow("second line") << "1.4.0\nお使いの版は壊れています"
                                     << "1.4.0…";
        QTest::newRow("carriage return") << "1.4.0\rx"
                                         << "1.4.0…";
        // The limit counts characters as the reader sees them. Each emoji with its skin tone is
        // one character but four UTF-16 units, so 39 digits and one emoji make 40 and the second
        // emoji is dropped. Cutting at 40 units would split a surrogate pair.
        QTest::newRow("emoji at the cut are kept whole")
            << QString(39, u'1') + QStringLiteral("👍🏽👍🏽")
            << QString(39, u'1') + QStringLiteral("👍🏽…");
    }

    void versionIsCutInTheAlert()
    {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        // The text for a build that can install itself does not contain the program's path. With
        // the other text, the length checked below would depend on where the tests were built.
        UpdateInstaller::setCanInstallForTesting(true);
        const Alert alert =
            UpdateChecker::makeAlert(Result::available(release(version)), false);
        QVERIFY2(alert.message.startsWith(QStringLiteral("Tovrel ") + shown
                                          + QStringLiteral(" を公開しました（お使いの版は 1.3.2）。\n")),
                 qPrintable(alert.message.left(200)));
        QVERIFY(alert.message.size() < 200);
    }

    void feedURL_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QUrl>("expected");

        const QUrl builtIn(QStringLiteral("https://updates.tovrel.app/version.json"));
        // Three ways to end up with the built-in address: the variable not set, set but empty, and
        // set to something that is no address. An empty optional stands for the first, which
        // differs from an empty value.
        QTest::newRow("unset") << std::optional<QByteArray>() << builtIn;
        QTest::newRow("empty") << std::optional<QByteArray>("") << builtIn;
        QTest::newRow("not a url") << std::optional<QByteArray>("not a url") << builtIn;
        QTest::newRow("file URL") << std::optional<QByteArray>("file:///tmp/feed/version.json")
                                  << QUrl(QStringLiteral("file:///tmp/feed/version.json"));
        QTest::newRow("http URL") << std::optional<QByteArray>("http://127.0.0.1:8080/v.json")
                                  << QUrl(QStringLiteral("http://127.0.0.1:8080/v.json"));
    }

    void feedURL()
    {
        QFETCH(std::optional<QByteArray>, value);
        QFETCH(QUrl, expected);
        // For the unset row nothing is done. It relies on cleanup() having removed what earlier
        // tests set.
        if (value)
            qputenv(Environment::name(Environment::Variable::updateURL), *value);
        QCOMPARE(UpdateChecker::feedURL(), expected);
    }

    void currentVersion()
    {
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("1.3.2"));
        // Without an application version the checker falls back to "0", which still works in
        // comparisons: 0.0.1 is newer than 0. init() sets 1.3.2 again for the next test.
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(UpdateChecker::currentVersion(), QStringLiteral("0"));
        QVERIFY(UpdateChecker::isNewer(QStringLiteral("0.0.1"), UpdateChecker::currentVersion()));
    }

    void alertTexts_data()
    {
        QTest::addColumn<Result>("result");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("canInstall");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");

        const Result available = Result::available(release(QStringLiteral("1.4.0")));
        const QString title = QStringLiteral("新しいバージョンの Tovrel があります");
        // The copy to replace is the running one: here, this test program.
        const QString download =
            QStringLiteral("Tovrel 1.4.0 を公開しました（お使いの版は 1.3.2）。\n"
                           "ダウンロードしたアーカイブを展開し、中の Tovrel を今の Tovrel（")
            + QCoreApplication::applicationFilePath()
            + QStringLiteral("）と入れ替えてください。設定・タグ・履歴はそのまま残ります。");
        const QString install = QStringLiteral(
            "Tovrel 1.4.0 を公開しました（お使いの版は "
            "1.3.2）。\n「今すぐ更新」で新しい版をダウ"
            "ンロードして入れ替え、Tovrel "
            "を開き直します。設定・タグ・履歴はそのまま残ります。");
        const int informational = int(Alert::Style::informational);

        // The skip button appears only in alerts of the launch check. A user who asked by hand is
        // offered the release or "あとで", and nothing else.
        QTest::newRow("download, launch")
            << available << false << false << informational << title << download
            << QStringList{"ダウンロード", "あとで", "このバージョンをスキップ"};
        QTest::newRow("download, manual") << available << true << false << informational << title
                                          << download << QStringList{"ダウンロード", "あとで"};
        QTest::newRow("install, launch")
            << available << false << true << informational << title << install
            << QStringList{"今すぐ更新", "あとで", "このバージョンをスキップ"};
        QTest::newRow("install, manual") << available << true << true << informational << title
                                         << install << QStringList{"今すぐ更新", "あとで"};
        // The failure's own text has no full stop. The alert adds one, together with the advice to
        // check the network and try again.
        QTest::newRow("failed")
            << Result::failed(QStringLiteral("サーバーが 404 を返しました")) << true << false
            << int(Alert::Style::warning) << QStringLiteral("アップデートを確認できませんでした")
            << QStringLiteral("サーバーが 404 を返しました。ネットにつながっているか確かめて、"
                              "あとでもう一度お試しください。")
            << QStringList{"OK"};
        QTest::newRow("up to date")
            << Result::upToDate() << true << false << informational
            << QStringLiteral("Tovrel は最新です")
            << QStringLiteral("お使いの 1.3.2 が最新の版です。") << QStringList{"OK"};
    }

    void alertTexts()
    {
        QFETCH(Result, result);
        QFETCH(bool, manual);
        QFETCH(bool, canInstall);
        QFETCH(int, style);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        // Must precede makeAlert(), which picks the wording and the first button by whether the
        // build can install itself.
        UpdateInstaller::setCanInstallForTesting(canInstall);
        const Alert alert = UpdateChecker::makeAlert(result, manual);
        QCOMPARE(int(alert.style), style);
        QCOMPARE(alert.title, title);
        QCOMPARE(alert.message, message);
        QCOMPARE(texts(alert), buttons);
        // Skipping is a button of its own, so the alert does not also carry a box for suppressing
        // it.
        QVERIFY(!alert.showsSuppressionButton);
    }

    void thisBuildCannotInstallItself()
    {
        // No override is active here, so this is the real build's answer. Tests that expect the
        // "ダウンロード" button without setting an override depend on it.
        QVERIFY(!UpdateInstaller::ownTeamIdentifier());
        QVERIFY(!UpdateInstaller::canInstall());
    }

    void manualCheckReportsEveryOutcome_data()
    {
        QTest::addColumn<QString>("feedVersion");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");

        // An empty message is not compared. The full text for a newer release holds the program's
        // path and is checked in alertTexts().
        QTest::newRow("newer") << "1.4.0"
                               << "新しいバージョンの Tovrel があります"
                               << "" << QStringList{"ダウンロード", "あとで"};
        QTest::newRow("equal") << "1.3.2"
                               << "Tovrel は最新です"
                               << "お使いの 1.3.2 が最新の版です。" << QStringList{"OK"};
        QTest::newRow("lower") << "1.3.1"
                               << "Tovrel は最新です"
                               << "お使いの 1.3.2 が最新の版です。" << QStringList{"OK"};
    }

    void manualCheckReportsEveryOutcome()
    {
        QFETCH(QString, feedVersion);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        useFeed(feedVersion);
        // The skipped version does not silence a manual check.
        AppDefaults::store()->setValue(skippedKey, feedVersion);
        // For a newer release this is "あとで". The other alerts have one button, so there it is an
        // answer that matches none of them.
        script(AlertPresenter::firstButtonResponse + 1);
        QCoro::waitFor(UpdateChecker::manualCheck());
        QCOMPARE(m_requests.size(), 1);
        const Alert &alert = m_requests.first().alert;
        QCOMPARE(alert.title, title);
        if (!message.isEmpty())
            QCOMPARE(alert.message, message);
        QCOMPARE(texts(alert), buttons);
        // No window shows: the alert runs application-modally.
        QCOMPARE(m_requests.first().modality, AlertPresenter::Modality::applicationModal);
        QCOMPARE(m_requests.first().window, nullptr);
        QVERIFY(m_urls.opened().isEmpty());
        // Neither the check nor "あとで" touches the stored version, so a skip chosen earlier
        // survives a manual check.
        QCOMPARE(AppDefaults::store()->stringValue(skippedKey), feedVersion);
    }

    void serverFailure()
    {
        TinyServer server;
        QVERIFY(server.listen());
        server.answer(404, QByteArray());
        qputenv(Environment::name(Environment::Variable::updateURL),
                server.url(QStringLiteral("/version.json")).toString().toUtf8());
        script(AlertPresenter::firstButtonResponse);

        QCoro::waitFor(UpdateChecker::launchCheck());
        // Shows that the launch check did ask the server. Its silence comes from hiding the
        // failure and not from leaving out the request.
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(m_requests.isEmpty());

        QCoro::waitFor(UpdateChecker::manualCheck());
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(m_requests.size(), 1);
        const Alert &alert = m_requests.first().alert;
        QCOMPARE(alert.style, Alert::Style::warning);
        QCOMPARE(alert.title, QStringLiteral("アップデートを確認できませんでした"));
        QCOMPARE(alert.message, QStringLiteral("サーバーが 404 を返しました。ネットにつながって"
                                               "いるか確かめて、あとでもう一度お試しください。"));
        QCOMPARE(texts(alert), QStringList{QStringLiteral("OK")});
        QVERIFY(m_urls.opened().isEmpty());
    }

    void launchCheckStaysQuietUnlessNewer_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("equal") << feed(QStringLiteral("1.3.2"));
        QTest::newRow("lower") << feed(QStringLiteral("1.0"));
        QTest::newRow("undecodable") << QByteArray("{}");
    }

    void launchCheckStaysQuietUnlessNewer()
    {
        QFETCH(QByteArray, content);
        qputenv(Environment::name(Environment::Variable::updateURL),
                writeFeed(content).toString().toUtf8());
        // The answer that would open a download, should an alert appear after all.
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(UpdateChecker::launchCheck());
        QVERIFY(m_requests.isEmpty());
        // A missing feed file is quiet too.
        qputenv(Environment::name(Environment::Variable::updateURL),
                QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("none.json")))
                    .toString()
                    .toUtf8());
        QCoro::waitFor(UpdateChecker::launchCheck());
        QVERIFY(m_requests.isEmpty());
    }

    void skippingAVersion()
    {
        useFeed(QStringLiteral("1.4.0"));
        // The third button of the launch alert, which stores the version.
        script(AlertPresenter::firstButtonResponse + 2);
        QCoro::waitFor(UpdateChecker::launchCheck());
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(texts(m_requests.first().alert),
                 (QStringList{"ダウンロード", "あとで", "このバージョンをスキップ"}));
        QCOMPARE(AppDefaults::store()->stringValue(skippedKey), QStringLiteral("1.4.0"));
        QVERIFY(m_urls.opened().isEmpty());

        // The same version is never mentioned again at launch.
        m_requests.clear();
        // Changed to "あとで" so that an alert shown from here on cannot store a version again.
        script(AlertPresenter::firstButtonResponse + 1);
        QCoro::waitFor(UpdateChecker::launchCheck());
        QVERIFY(m_requests.isEmpty());

        // A manual check still offers it, without the skip button.
        QCoro::waitFor(UpdateChecker::manualCheck());
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(texts(m_requests.first().alert), (QStringList{"ダウンロード", "あとで"}));

        // Equality is exact: "1.4" is another text, and so is the next release.
        for (const QString &version : {QStringLiteral("1.4"), QStringLiteral("1.4.1")}) {
            m_requests.clear();
            useFeed(version);
            QCoro::waitFor(UpdateChecker::launchCheck());
            QCOMPARE(m_requests.size(), 1);
            QCOMPARE(m_requests.first().alert.buttons.size(), 3);
            QVERIFY(m_requests.first().alert.message.startsWith(
                QStringLiteral("Tovrel ") + version + QStringLiteral(" を公開しました")));
        }
        // "あとで" changes nothing; a later skip overwrites the earlier one.
        QCOMPARE(AppDefaults::store()->stringValue(skippedKey), QStringLiteral("1.4.0"));
        m_requests.clear();
        // The feed still announces 1.4.1 from the last turn of the loop, so that is the version
        // this skip stores over 1.4.0.
        script(AlertPresenter::firstButtonResponse + 2);
        QCoro::waitFor(UpdateChecker::launchCheck());
        QCOMPARE(AppDefaults::store()->stringValue(skippedKey), QStringLiteral("1.4.1"));
    }

    void acceptingOpensTheDownload_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("canInstall");
        QTest::newRow("launch") << false << false;
        QTest::newRow("manual") << true << false;
        // A build that could install hands the release on to the installer; one that has no
        // release key to check the download with fails there and offers the browser after all.
        QTest::newRow("manual, installer") << true << true;
    }

    void acceptingOpensTheDownload()
    {
        QFETCH(bool, manual);
        QFETCH(bool, canInstall);
        UpdateInstaller::setCanInstallForTesting(canInstall);
        useFeed(QStringLiteral("1.4.0"));
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(manual ? UpdateChecker::manualCheck() : UpdateChecker::launchCheck());
        QTRY_COMPARE(m_urls.opened(), QList<QUrl>{downloadURL});
        // Every alert is answered with its first button. With an installer there are two: "今すぐ更新",
        // then the installer's failure, whose first button opens the download in the browser.
        QCOMPARE(m_requests.size(), canInstall ? 2 : 1);
        QCOMPARE(m_requests.first().alert.buttons.first().text,
                 canInstall ? QStringLiteral("今すぐ更新") : QStringLiteral("ダウンロード"));
        if (canInstall) {
            // Building the expected alert from the failure itself pins down why the installer
            // stopped, and not merely that it did.
            QCOMPARE(m_requests.last().alert,
                     UpdateInstaller::browserAlert(
                         UpdateInstaller::Failure{UpdateInstaller::Failure::Kind::noSignature, {}}
                             .errorDescription()));
        }
        // Accepting a release must not mark it as skipped, or a user who did not finish the update
        // would not be reminded at the next launch.
        QVERIFY(!AppDefaults::store()->contains(skippedKey));
    }

    // A download the desktop cannot open is said in an alert, not only in a log nobody reads.
    void aDownloadNothingOpensIsSaid()
    {
        const FakeBrowser refusing(FakeBrowser::Mode::refuses);
        UpdateInstaller::setCanInstallForTesting(false);
        useFeed(QStringLiteral("1.4.0"));
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(UpdateChecker::manualCheck());
        // The first alert is the offer and the second reports the failure. The second comes up
        // only after the desktop has refused, which can be later than the end of the check, hence
        // the long wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_requests.size(), 2, 30000);
        const Alert &failure = m_requests.last().alert;
        QCOMPARE(failure.style, Alert::Style::warning);
        QCOMPARE(failure.title,
                 QStringLiteral("「https://example.invalid/Tovrel-1.4.0.dmg」を開けませんでした"));
        QCOMPARE(failure.message, QStringLiteral("このアドレスを開けるアプリケーションがありません。"));
        QCOMPARE(texts(failure), QStringList{QStringLiteral("OK")});
    }

    void otherAnswersDoNothing_data()
    {
        QTest::addColumn<int>("response");
        QTest::newRow("later") << AlertPresenter::firstButtonResponse + 1;
        QTest::newRow("closed") << AlertPresenter::cancelResponse;
        QTest::newRow("window went away") << AlertPresenter::abortResponse;
        // One past the launch alert's last button, whose answer is firstButtonResponse + 2. An
        // answer that matches no button has to count as no choice.
        QTest::newRow("unknown") << AlertPresenter::firstButtonResponse + 3;
    }

    void otherAnswersDoNothing()
    {
        QFETCH(int, response);
        useFeed(QStringLiteral("1.4.0"));
        script(response);
        // The launch check is used because its alert has all three buttons, so both opening and
        // skipping could be triggered by mistake.
        QCoro::waitFor(UpdateChecker::launchCheck());
        QCOMPARE(m_requests.size(), 1);
        QVERIFY(m_urls.opened().isEmpty());
        QVERIFY(!AppDefaults::store()->contains(skippedKey));
    }

    void onlyANewerReleaseActs()
    {
        // "OK" of the other alerts answers 1000 and must not open anything.
        script(AlertPresenter::firstButtonResponse);
        // present() is called with a ready result, which leaves out the feed and tests how an
        // answer is handled by itself.
        QCoro::waitFor(UpdateChecker::present(Result::upToDate(), true, nullptr));
        QCoro::waitFor(UpdateChecker::present(Result::failed(QStringLiteral("x")), true, nullptr));
        QCOMPARE(m_requests.size(), 2);
        QVERIFY(m_urls.opened().isEmpty());
        // On a launch alert for a new release this answer means skip. An up-to-date result has no
        // version to skip, so nothing may be stored.
        script(AlertPresenter::firstButtonResponse + 2);
        QCoro::waitFor(UpdateChecker::present(Result::upToDate(), true, nullptr));
        QVERIFY(!AppDefaults::store()->contains(skippedKey));
    }

    void alertGoesOnTheFrontWindow()
    {
        auto *window = new TabGroupWindow;
        window->addPage(new QWidget, QStringLiteral("page"));
        window->show();
        // The window has to be on screen before the check, which looks for one to attach its alert
        // to.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        useFeed(QStringLiteral("1.3.2"));
        script(AlertPresenter::firstButtonResponse);
        QCoro::waitFor(UpdateChecker::manualCheck());
        // Deleted before the comparisons, which would return early on a mismatch and leave the
        // window open for later tests that expect no window. Below, the pointer is compared as an
        // address and not followed.
        delete window;
        QCOMPARE(m_requests.size(), 1);
        QCOMPARE(m_requests.first().modality, AlertPresenter::Modality::sheet);
        QCOMPARE(m_requests.first().window, window);
    }

    void entryPointsReturnAtOnce()
    {
        useFeed(QStringLiteral("1.4.0"));
        script(AlertPresenter::firstButtonResponse + 1);
        UpdateChecker::checkManually();
        // The feed is read asynchronously: nothing is shown before the event loop runs.
        QVERIFY(m_requests.isEmpty());
        // Runs the event loop until the feed has been read and the alert recorded.
        QTRY_COMPARE(m_requests.size(), 1);
        UpdateChecker::checkOnLaunch();
        QVERIFY(m_requests.size() == 1);
        QTRY_COMPARE(m_requests.size(), 2);
        // Three buttons mark the alert of the launch check. It appears although the manual check
        // was just answered with "あとで", because that answer stores nothing.
        QCOMPARE(m_requests.last().alert.buttons.size(), 3);
    }
};

// The class is defined in a .cpp file, so the code that moc generates for Q_OBJECT has to be
// included here, after the class definition it needs.
TOVREL_TEST_GUI_MAIN(tst_UpdateChecker)
#include "tst_UpdateChecker.moc"
