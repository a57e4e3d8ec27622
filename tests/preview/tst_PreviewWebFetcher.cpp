// What a preview fetches from the web for a page without scripts, against a web and a proxy of
// the test's own on the loopback address: a page's budget of bytes and of transfers at once, its
// fetches ending when it goes, and the proxy the user chose, which every request and redirect
// goes through or none does. The names this program looks up are heard too.

#include "DesktopProxy.h"
#include "PageScript.h"
#include "PictureFixture.h"
#include "PreviewTestMain.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewWebFetcher.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <cerrno>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

namespace
{

std::mutex lookupsLock;
QStringList lookups; // under the lock: every name this program looked up

bool lookedUp(const QString &name)
{
    const std::lock_guard<std::mutex> locked(lookupsLock);
    return lookups.contains(name);
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// A picture that shows, `size` bytes long: its pixels, and a private chunk of padding after
// its head.
QByteArray largePicture(qint64 size)
{
    const QByteArray png = pngBytes(24, 16);
    const QByteArray chunk = "prVt" + QByteArray(size - png.size() - 12, '\0');
    return png.left(33) + bigEndian(quint32(chunk.size() - 4)) + chunk + bigEndian(crc32(chunk))
        + png.mid(33);
}

// The most a connection's kernel buffers may hold between what the web sent and what the
// program read: the receiving side's largest window, and the sending side's largest buffer (the
// kernel grows both up to these as the connection goes on).
qint64 inFlightPerConnection()
{
    const auto largest = [](const QString &limits, qint64 least) {
        QFile file(limits);
        if (!file.open(QIODevice::ReadOnly))
            return least;
        return std::max(least, file.readAll().simplified().split(' ').value(2).toLongLong());
    };
    return largest(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"), 6 * 1024 * 1024)
        + largest(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"), 4 * 1024 * 1024);
}

// Whether the other end of a connection still has it open (its end has not come in).
bool peerKeepsOpen(const QTcpSocket *socket)
{
    char byte;
    const ssize_t peeked =
        ::recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// The states of this machine's IPv4 connections to the loopback port `port`, from the kernel's
// table (hexadecimal: 01 established, 02 the first packet sent and no answer yet).
QList<int> connectionStatesTo(quint16 port)
{
    QList<int> states;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return states;
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(2) == remote)
            states.append(fields.at(3).toInt(nullptr, 16));
    }
    return states;
}

// A web of the test's own on several ports of the loopback address (as pictures of many sites
// are), or a proxy: it answers every GET by its path and keeps count of its connections (open
// now, the most its peers held open at once, in all), the bytes it handed to the kernel and the
// request lines it heard. A picture's decoder gives up on a body that cannot be a picture; a
// style sheet is read to its end, whatever it holds.
//   /endless/…  a style sheet that never ends, sent as fast as it is read
//   /hanging/…  the start of a style sheet, and then nothing
//   /large/…    a picture of largeSize bytes that shows
//   /redirect/… a redirect to redirectTo
//   anything else: a small picture that shows
// A proxy is refused the tunnels it is asked for (CONNECT).
class Web : public QObject
{
public:
    explicit Web(int ports, qint64 largeSize = 0)
        : m_large(largeSize > 0 ? largePicture(largeSize) : QByteArray())
    {
        for (int i = 0; i < ports; ++i) {
            auto *listener = new QTcpServer(this);
            listener->setMaxPendingConnections(100);
            if (!listener->listen(QHostAddress::LocalHost))
                qFatal("cannot listen");
            connect(listener, &QTcpServer::newConnection, this, [this, listener] {
                while (QTcpSocket *socket = listener->nextPendingConnection())
                    accept(socket);
            });
            m_listeners.append(listener);
        }
    }

    QByteArray site(int port = 0) const
    {
        const QTcpServer *listener = m_listeners.at(port % m_listeners.size());
        return "127.0.0.1:" + QByteArray::number(listener->serverPort());
    }

    QByteArray redirectTo;
    int open = 0;
    int mostOpen = 0;
    int connections = 0;
    qint64 sent = 0;
    QList<QByteArray> heard;

private:
    void accept(QTcpSocket *socket)
    {
        ++connections;
        ++open;
        // Counted as the peer sees them: one it has closed counts no more, even before its end
        // has reached this loop.
        const int peersOpen =
            1 + int(std::count_if(m_sockets.begin(), m_sockets.end(), peerKeepsOpen));
        mostOpen = std::max(mostOpen, peersOpen);
        m_sockets.append(socket);
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --open;
            m_sockets.removeOne(socket);
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 written) {
            sent += written;
            if (socket->property("endless").toBool() && socket->bytesToWrite() < 64 * 1024)
                socket->write(QByteArray(64 * 1024, ' '));
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->peek(socket->bytesAvailable());
            if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->readAll();
            socket->setProperty("answered", true);
            const QByteArray line = request.left(request.indexOf("\r\n"));
            heard.append(line);
            if (line.startsWith("CONNECT ")) {
                socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            const QByteArray target = line.split(' ').value(1);
            // A proxy is asked for the whole address.
            const QByteArray path = target.startsWith('/')
                ? target
                : target.mid(target.indexOf('/', target.indexOf("://") + 3));
            if (path.startsWith("/redirect/")) {
                socket->write("HTTP/1.1 302 Found\r\nLocation: " + redirectTo
                              + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            } else if (path.startsWith("/endless/") || path.startsWith("/hanging/")) {
                socket->setProperty("endless", path.startsWith("/endless/"));
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\n"
                              "Connection: close\r\n\r\nbody { color: rgb(1, 2, 3); } /* ");
            } else {
                const QByteArray body = path.startsWith("/large/") ? m_large : pngBytes(24, 16);
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                              + body);
                socket->disconnectFromHost();
            }
        });
    }

    QList<QTcpServer *> m_listeners;
    QList<QTcpSocket *> m_sockets;
    const QByteArray m_large;
};

// What a choice of proxies says, one "type host:port" each (type h, s or -; "user@" before the
// host where one is given).
std::optional<QStringList> described(const std::optional<QList<QNetworkProxy>> &chosen)
{
    if (!chosen)
        return std::nullopt;
    QStringList proxies;
    for (const QNetworkProxy &proxy : *chosen) {
        const QChar type = proxy.type() == QNetworkProxy::HttpProxy     ? u'h'
            : proxy.type() == QNetworkProxy::Socks5Proxy ? u's'
                                                           : u'-';
        const QString user = proxy.user().isEmpty() ? QString() : proxy.user() + u'@';
        proxies.append(type + QStringLiteral(" ") + user + proxy.hostName() + u':'
                       + QString::number(proxy.port()));
    }
    return proxies;
}

// The proxy variables of the environment, set for one case and unset after it (and before it:
// the machine's own are not the case's).
const QByteArrayList proxyVariables = {"http_proxy", "https_proxy", "all_proxy", "no_proxy",
                                       "auto_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                                       "NO_PROXY"};

void unsetProxyVariables()
{
    for (const QByteArray &name : proxyVariables)
        qunsetenv(name.constData());
}

} // namespace

// Every name this program looks up passes here first.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    using Function = int (*)(const char *, const char *, const struct addrinfo *,
                             struct addrinfo **);
    static const auto next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node) {
        const std::lock_guard<std::mutex> locked(lookupsLock);
        lookups.append(QString::fromLatin1(node));
    }
    return next(node, service, hints, result);
}

Q_DECLARE_METATYPE(std::optional<QStringList>)

class tst_PreviewWebFetcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void theEngineSwitchesProxyIsTheFetchesProxy();
    void aPageFetchesWithinItsBudget_data();
    void aPageFetchesWithinItsBudget();
    void fetchesEndWithTheirPage_data();
    void fetchesEndWithTheirPage();
    void aFetchEndedWhileConnectingLeavesNoConnection();
    void fetchesGoThroughTheUsersProxy_data();
    void fetchesGoThroughTheUsersProxy();
    void aProxyThatCannotBeUsedFetchesNothing_data();
    void aProxyThatCannotBeUsedFetchesNothing();
    void aRedirectKeepsTheUsersProxy_data();
    void aRedirectKeepsTheUsersProxy();
    void theDesktopsProxyIsTheFetchesProxy_data();
    void theDesktopsProxyIsTheFetchesProxy();
    void proxiesOfSwitches_data();
    void proxiesOfSwitches();

private:
    QString write(const QString &name, const QByteArray &bytes);
    // Shows the file in a new preview (its page loads after).
    std::unique_ptr<FilePreviewController> preview(const QString &file);
    // The user's choice for one case: the engine's switches, the environment's variables
    // ("name=value") and the desktop's settings ("gnome.…" and "kde.…", DesktopProxy.h), in which
    // "@proxy" and "@other" stand for the addresses of two proxies; undone when the case ends.
    void choose(const QByteArray &switches, const QByteArrayList &environment, const Web &proxy,
                const Web &other);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Web> m_startProxy;
};

void tst_PreviewWebFetcher::initTestCase()
{
    // The user's switches as the program finds them when its web engine starts (nothing in this
    // process has started it yet).
    m_startProxy = std::make_unique<Web>(1);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--proxy-server=http://" + m_startProxy->site());
    // Started now, whichever case runs first: each case's own choice is made after.
    PreviewScheme::profile();
}

void tst_PreviewWebFetcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    unsetProxyVariables();
    DesktopProxy::reset();
    PreviewWebFetcher::useEngineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

void tst_PreviewWebFetcher::cleanup()
{
    unsetProxyVariables();
    DesktopProxy::reset();
    PreviewWebFetcher::useEngineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

void tst_PreviewWebFetcher::choose(const QByteArray &switches, const QByteArrayList &environment,
                                   const Web &proxy, const Web &other)
{
    const auto ports = [&](QByteArray text) {
        return text.replace("@proxy", proxy.site()).replace("@other", other.site());
    };
    PreviewWebFetcher::useEngineSwitches(ports(switches));
    QByteArrayList desktop;
    for (const QByteArray &variable : environment) {
        const qsizetype equals = variable.indexOf('=');
        if (variable.startsWith("gnome.") || variable.startsWith("kde."))
            desktop.append(ports(variable));
        else
            qputenv(variable.left(equals).constData(), ports(variable.mid(equals + 1)));
    }
    QVERIFY(DesktopProxy::set(desktop));
}

QString tst_PreviewWebFetcher::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

std::unique_ptr<FilePreviewController> tst_PreviewWebFetcher::preview(const QString &file)
{
    auto shown = std::make_unique<FilePreviewController>(nullptr);
    shown->view()->resize(500, 300);
    shown->view()->show();
    shown->show(QUrl::fromLocalFile(file));
    return shown;
}

// The proxy the user put in QTWEBENGINE_CHROMIUM_FLAGS for the web engine hears what the program
// fetches for a page (the engine itself keeps no network).
void tst_PreviewWebFetcher::theEngineSwitchesProxyIsTheFetchesProxy()
{
    const auto shown = preview(write("doc/a.md", "![x](http://pictures.example/p.png)\n"));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(evaluate(*shown, "document.images[0].naturalWidth").toInt(), 24);
    QCOMPARE(m_startProxy->heard,
             QList<QByteArray>{"GET http://pictures.example/p.png HTTP/1.1"});
}

// A Markdown file that names 24 pictures or style sheets on four sites, each large or never
// ending: the page takes no more than its budget (the web sends no more than that and what the
// connections held when they were closed), over no more than a few connections at a time, and
// what fits shows. The page is given a small budget, the same bounds at a fraction of the work,
// so that a loaded machine still moves it well within the wait: the pictures offer over five times
// it, four of them fit at once, and the fifth no more.
void tst_PreviewWebFetcher::aPageFetchesWithinItsBudget_data()
{
    QTest::addColumn<QByteArray>("line"); // "@site" and "@n" stand for the site and the number
    QTest::newRow("large pictures") << QByteArray("![@n](http://@site/large/@n.png)");
    QTest::newRow("style sheets that never end")
        << QByteArray("<link rel=\"stylesheet\" href=\"http://@site/endless/@n.css\">");
}

void tst_PreviewWebFetcher::aPageFetchesWithinItsBudget()
{
    QFETCH(QByteArray, line);
    const qint64 budget = 18 * 1024 * 1024;
    PreviewWebFetcher::setPageBudgetForTesting(budget);
    const auto restore = qScopeGuard([] { PreviewWebFetcher::setPageBudgetForTesting({}); });
    Web web(4, line.contains("/large/") ? 4 * 1024 * 1024 : 0);
    QByteArray markdown;
    for (int i = 0; i < 24; ++i)
        markdown += QByteArray(line).replace("@site", web.site(i)).replace("@n",
                                                                            QByteArray::number(i))
            + "\n\n";
    const auto shown = preview(write("doc/a.md", markdown));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    const qint64 most = budget + PreviewWebFetcher::fetchesAtOnce * inFlightPerConnection();
    // Until everything the page shows has come or failed, or more has gone out than may.
    QTRY_VERIFY_WITH_TIMEOUT(web.sent > most || (!loaded.isEmpty() && web.open == 0), 120000);
    QVERIFY2(web.sent <= most, QByteArray::number(web.sent).constData());
    // One more may show for a moment: a connection the engine's network thread closes only after
    // the next has been asked for.
    QVERIFY2(web.mostOpen <= PreviewWebFetcher::fetchesAtOnce + 1,
             QByteArray::number(web.mostOpen).constData());
    if (line.contains("/large/"))
        QVERIFY(evaluate(*shown, "Array.from(document.images).filter(i => i.naturalWidth).length")
                    .toInt()
                >= 1);
}

// A page's fetches end, and their connections close, when the page goes: another file or page
// shown in its place, the preview stopped or closed. The fetches still waiting never start.
void tst_PreviewWebFetcher::fetchesEndWithTheirPage_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("a text file shown") << "text";
    QTest::newRow("another page shown") << "page";
    QTest::newRow("a picture shown") << "picture";
    QTest::newRow("the preview stopped") << "stop";
    QTest::newRow("the preview closed") << "close";
}

void tst_PreviewWebFetcher::fetchesEndWithTheirPage()
{
    QFETCH(QString, then);
    Web web(4);
    QByteArray markdown;
    for (int i = 0; i < 24; ++i)
        markdown += "<link rel=\"stylesheet\" href=\"http://" + web.site(i) + "/hanging/"
            + QByteArray::number(i) + ".css\">\n\n";
    const QString text = write("doc/notes.txt", "notes\n");
    const QString other = write("doc/other.md", "# Other\n");
    const QString picture = write("doc/pic.png", pngBytes(24, 16));
    auto shown = preview(write("doc/a.md", markdown));
    QTRY_VERIFY_WITH_TIMEOUT(web.open >= PreviewWebFetcher::fetchesAtOnce, 30000);
    const int connections = web.connections;
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    if (then == QLatin1String("text")) {
        shown->showItem(QUrl::fromLocalFile(text));
    } else if (then == QLatin1String("page")) {
        shown->show(QUrl::fromLocalFile(other));
        QVERIFY(loaded.wait(30000));
    } else if (then == QLatin1String("picture")) {
        shown->show(QUrl::fromLocalFile(picture));
    } else if (then == QLatin1String("stop")) {
        shown->stop();
    } else {
        shown.reset();
    }
    // Within the transfers' own idle time (30 s), which would end them anyway.
    QTRY_COMPARE_WITH_TIMEOUT(web.open, 0, 20000);
    QCOMPARE(web.connections, connections);
}

// A fetch that ends while its connection is still being made (its page goes) leaves no
// connection: the program would otherwise finish making it, and keep it open and idle for two
// minutes, to a host of the page's choosing. The site holds the connection back: its listener's
// queue is full, so the kernel drops the connection's first packet and the program's side waits
// to send it again.
void tst_PreviewWebFetcher::aFetchEndedWhileConnectingLeavesNoConnection()
{
    QTcpServer site;
    site.setListenBacklogSize(0);
    QVERIFY(site.listen(QHostAddress::LocalHost));
    site.pauseAccepting();
    QTcpSocket filler; // the one connection the queue holds
    filler.connectToHost(QHostAddress::LocalHost, site.serverPort());
    QTRY_COMPARE(filler.state(), QAbstractSocket::ConnectedState);
    const auto waiting = [&] { return connectionStatesTo(site.serverPort()).count(0x02); };
    const auto shown = preview(write("doc/a.md", "![x](http://127.0.0.1:"
                                                     + QByteArray::number(site.serverPort())
                                                     + "/p.png)\n"));
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 1, 30000);
    shown->stop();
    // The queue makes room: a connection still being made would now be made.
    filler.abort();
    site.resumeAccepting();
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 0, 30000);
    // Only the filler's end, if anything, is left to the site.
    QTRY_COMPARE_WITH_TIMEOUT(connectionStatesTo(site.serverPort()).count(0x01), 0, 20000);
}

// The proxy the user chose: the one given to the web engine (its switches, in the engine's own
// terms), else the environment's (http_proxy and no_proxy). Loopback addresses bypass the
// engine's proxy unless its list says otherwise; nothing goes around a proxy the user named
// otherwise.
void tst_PreviewWebFetcher::fetchesGoThroughTheUsersProxy_data()
{
    QTest::addColumn<QByteArray>("switches");  // "@proxy" and "@web" stand for the two ports
    QTest::addColumn<QByteArray>("httpProxy"); // the environment's, empty for unset
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("proxied");

    const QByteArray picture = "http://pictures.example/p.png";
    const QByteArray loopback = "http://127.0.0.1:@web/p.png";
    QTest::newRow("the engine's proxy")
        << QByteArray("--proxy-server=http://127.0.0.1:@proxy") << QByteArray() << QByteArray()
        << picture << true;
    QTest::newRow("the engine's proxy for http")
        << QByteArray("--enable-logging --proxy-server=https=127.0.0.1:9;http=127.0.0.1:@proxy")
        << QByteArray() << QByteArray() << picture << true;
    QTest::newRow("the engine's proxy over the environment's")
        << QByteArray("--proxy-server=127.0.0.1:@proxy") << QByteArray("http://127.0.0.1:9")
        << QByteArray() << picture << true;
    QTest::newRow("the engine's proxy, not for loopback")
        << QByteArray("--proxy-server=127.0.0.1:@proxy") << QByteArray() << QByteArray()
        << loopback << false;
    QTest::newRow("the engine's proxy, for loopback too")
        << QByteArray("--proxy-server=127.0.0.1:@proxy --proxy-bypass-list=<-loopback>")
        << QByteArray() << QByteArray() << loopback << true;
    QTest::newRow("the engine's bypass list")
        << QByteArray("--proxy-server=127.0.0.1:@proxy "
                      "--proxy-bypass-list=<-loopback>;127.0.0.1:@web")
        << QByteArray() << QByteArray() << loopback << false;
    QTest::newRow("no proxy for the engine, over the environment's")
        << QByteArray("--no-proxy-server") << QByteArray("http://127.0.0.1:@proxy") << QByteArray()
        << loopback << false;
    QTest::newRow("the environment's proxy")
        << QByteArray() << QByteArray("http://127.0.0.1:@proxy") << QByteArray() << picture
        << true;
    QTest::newRow("the environment's proxy, for loopback too")
        << QByteArray() << QByteArray("http://127.0.0.1:@proxy") << QByteArray() << loopback
        << true;
    QTest::newRow("the environment's no_proxy")
        << QByteArray() << QByteArray("http://127.0.0.1:@proxy") << QByteArray("127.0.0.1")
        << loopback << false;
}

void tst_PreviewWebFetcher::fetchesGoThroughTheUsersProxy()
{
    QFETCH(QByteArray, switches);
    QFETCH(QByteArray, httpProxy);
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArray, address);
    QFETCH(bool, proxied);
    Web proxy(1);
    Web web(1);
    const auto ports = [&](QByteArray text) {
        return text.replace("127.0.0.1:@proxy", proxy.site()).replace("127.0.0.1:@web", web.site());
    };
    PreviewWebFetcher::useEngineSwitches(ports(switches));
    if (!httpProxy.isEmpty())
        qputenv("http_proxy", ports(httpProxy));
    if (!noProxy.isEmpty())
        qputenv("no_proxy", noProxy);

    const auto shown = preview(write("doc/a.md", "![x](" + ports(address) + ")\n"));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(evaluate(*shown, "document.images[0].naturalWidth").toInt(), 24);
    if (proxied) {
        QCOMPARE(proxy.heard, QList<QByteArray>{"GET " + ports(address) + " HTTP/1.1"});
        QVERIFY(web.heard.isEmpty());
    } else {
        QVERIFY2(proxy.heard.isEmpty(), proxy.heard.value(0).constData());
        QCOMPARE(web.heard, QList<QByteArray>{"GET /p.png HTTP/1.1"});
    }
}

// A proxy the user set that cannot be used here (an HTTPS or SOCKS4 proxy, a proxy script or the
// search for one), in the environment or in the engine's switches: a page's pictures are fetched
// neither through it nor another way. No connection reaches the picture's site or the proxy, and
// the picture's name is not looked up.
void tst_PreviewWebFetcher::aProxyThatCannotBeUsedFetchesNothing_data()
{
    QTest::addColumn<QByteArray>("switches");
    QTest::addColumn<QByteArrayList>("environment");

    QTest::newRow("an HTTPS proxy") << QByteArray() << QByteArrayList{"http_proxy=https://@proxy"};
    QTest::newRow("a SOCKS4 proxy") << QByteArray() << QByteArrayList{"http_proxy=socks4://@proxy"};
    QTest::newRow("a SOCKS proxy, SOCKS4 to the engine")
        << QByteArray() << QByteArrayList{"all_proxy=socks://@proxy"};
    QTest::newRow("a proxy script")
        << QByteArray() << QByteArrayList{"http_proxy=pac+http://@proxy/proxy.pac"};
    QTest::newRow("auto_proxy") << QByteArray()
                                << QByteArrayList{"auto_proxy=http://@proxy/proxy.pac"};
    QTest::newRow("auto_proxy, before http_proxy")
        << QByteArray() << QByteArrayList{"auto_proxy=", "http_proxy=http://@other"};
    QTest::newRow("wpad://") << QByteArray() << QByteArrayList{"http_proxy=wpad://"};
    QTest::newRow("the engine's HTTPS proxy")
        << QByteArray("--proxy-server=https://@proxy --proxy-bypass-list=<-loopback>")
        << QByteArrayList{};
    QTest::newRow("the engine's proxy script, before the environment's proxy")
        << QByteArray("--proxy-pac-url=http://@proxy/proxy.pac")
        << QByteArrayList{"http_proxy=http://@other"};
    QTest::newRow("GNOME's proxy script")
        << QByteArray()
        << QByteArrayList{"gnome.mode=auto", "gnome.autoconfig-url=http://@proxy/proxy.pac",
                          "gnome.http=@other", "gnome.ignore-hosts="};
    QTest::newRow("GNOME's search for a proxy script")
        << QByteArray() << QByteArrayList{"gnome.mode=auto", "gnome.ignore-hosts="};
    QTest::newRow("KDE's proxy script")
        << QByteArray()
        << QByteArrayList{"kde.ProxyType=2", "kde.Proxy Config Script=http://@proxy/proxy.pac",
                          "kde.httpProxy=http://@other"};
    QTest::newRow("KDE's HTTPS proxy")
        << QByteArray() << QByteArrayList{"kde.ProxyType=1", "kde.httpProxy=https://@proxy"};
}

void tst_PreviewWebFetcher::aProxyThatCannotBeUsedFetchesNothing()
{
    QFETCH(QByteArray, switches);
    QFETCH(QByteArrayList, environment);
    Web proxy(1);
    Web other(1);
    Web web(1);
    choose(switches, environment, proxy, other);
    const auto shown = preview(write("doc/a.md", "![x](http://" + web.site()
                                                     + "/p.png)\n\n![y](http://pictures.example/"
                                                       "q.png)\n"));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(evaluate(*shown, "document.images.length").toInt(), 2);
    // Until both have failed (the first page of a new engine may end its load before).
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*shown, "Array.from(document.images).filter(i => "
                                               "i.complete && i.naturalWidth === 0).length")
                                  .toInt(),
                              2, 30000);
    QCOMPARE(web.connections, 0);
    QCOMPARE(proxy.connections, 0);
    QCOMPARE(other.connections, 0);
    QVERIFY(!lookedUp(QStringLiteral("pictures.example")));
}

// A picture fetched through the user's HTTP proxy that answers with a redirect to https: the
// redirect goes through the proxy the user set for https (a tunnel, CONNECT, through this one when
// it serves both) or, where that one cannot be used, nowhere: never direct, and the new name is
// not looked up. With no proxy set, a redirect goes direct, as the picture did.
void tst_PreviewWebFetcher::aRedirectKeepsTheUsersProxy_data()
{
    QTest::addColumn<QByteArray>("switches");
    QTest::addColumn<QByteArrayList>("environment");
    QTest::addColumn<QString>("then"); // "tunnel", "nothing" or "direct"

    QTest::newRow("the environment's HTTP proxy")
        << QByteArray() << QByteArrayList{"http_proxy=http://@proxy"} << "tunnel";
    QTest::newRow("the engine's proxy")
        << QByteArray("--proxy-server=http://@proxy") << QByteArrayList{} << "tunnel";
    QTest::newRow("the environment's HTTPS proxy for https")
        << QByteArray() << QByteArrayList{"http_proxy=http://@proxy", "https_proxy=https://@other"}
        << "nothing";
    QTest::newRow("the environment's SOCKS4 proxy for https")
        << QByteArray() << QByteArrayList{"http_proxy=http://@proxy", "HTTPS_PROXY=socks4://@other"}
        << "nothing";
    QTest::newRow("the engine's HTTPS proxy for https")
        << QByteArray("--proxy-server=http=@proxy;https=https://@other") << QByteArrayList{}
        << "nothing";
    QTest::newRow("the engine's HTTPS proxy for https, and the environment's HTTP proxy")
        << QByteArray("--proxy-server=http=@proxy;https=https://@other")
        << QByteArrayList{"https_proxy=http://@other"} << "nothing";
    QTest::newRow("no proxy") << QByteArray("--enable-logging") << QByteArrayList{} << "direct";
}

void tst_PreviewWebFetcher::aRedirectKeepsTheUsersProxy()
{
    QFETCH(QByteArray, switches);
    QFETCH(QByteArrayList, environment);
    QFETCH(QString, then);
    Web proxy(1);
    Web other(1);
    Web web(1);
    choose(switches, environment, proxy, other);
    const bool direct = then == QLatin1String("direct");
    const QByteArray address = direct ? "http://" + web.site() + "/redirect/p.png"
                                      : QByteArray("http://pictures.example/redirect/p.png");
    const QByteArray target =
        direct ? "http://" + web.site() + "/p.png" : QByteArray("https://secure.example/p.png");
    proxy.redirectTo = target;
    web.redirectTo = target;
    const auto shown = preview(write("doc/a.md", "![x](" + address + ")\n"));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(evaluate(*shown, "document.images[0].naturalWidth").toInt(), direct ? 24 : 0);
    if (direct) {
        QCOMPARE(web.heard, (QList<QByteArray>{"GET /redirect/p.png HTTP/1.1", "GET /p.png HTTP/1.1"}));
        QCOMPARE(proxy.connections, 0);
        return;
    }
    QList<QByteArray> heard = {"GET " + address + " HTTP/1.1"};
    if (then == QLatin1String("tunnel"))
        heard.append("CONNECT secure.example:443 HTTP/1.1");
    QCOMPARE(proxy.heard, heard);
    QCOMPARE(other.connections, 0);
    QCOMPARE(web.connections, 0);
    QVERIFY(!lookedUp(QStringLiteral("secure.example")));
}

// The desktop's own proxy settings, where neither the engine's switches nor the environment name
// a proxy: GNOME's or, on a KDE desktop, KDE's proxy hears what the program fetches for a page.
void tst_PreviewWebFetcher::theDesktopsProxyIsTheFetchesProxy_data()
{
    QTest::addColumn<QByteArray>("switches");
    QTest::addColumn<QByteArrayList>("settings"); // the proxy that should hear is "@proxy"

    QTest::newRow("GNOME's HTTP proxy")
        << QByteArray() << QByteArrayList{"gnome.mode=manual", "gnome.http=@proxy"};
    QTest::newRow("KDE's HTTP proxy")
        << QByteArray() << QByteArrayList{"kde.ProxyType=1", "kde.httpProxy=http://@proxy"};
    QTest::newRow("the environment's over GNOME's")
        << QByteArray()
        << QByteArrayList{"http_proxy=http://@proxy", "gnome.mode=manual", "gnome.http=@other"};
    QTest::newRow("the engine's over GNOME's")
        << QByteArray("--proxy-server=http://@proxy")
        << QByteArrayList{"gnome.mode=manual", "gnome.http=@other"};
}

void tst_PreviewWebFetcher::theDesktopsProxyIsTheFetchesProxy()
{
    QFETCH(QByteArray, switches);
    QFETCH(QByteArrayList, settings);
    Web proxy(1);
    Web other(1);
    choose(switches, settings, proxy, other);
    const auto shown = preview(write("doc/a.md", "![x](http://pictures.example/p.png)\n"));
    QSignalSpy loaded(shown.get(), &FilePreviewController::pageLoaded);
    QVERIFY(loaded.wait(30000));
    QCOMPARE(evaluate(*shown, "document.images[0].naturalWidth").toInt(), 24);
    QCOMPARE(proxy.heard, QList<QByteArray>{"GET http://pictures.example/p.png HTTP/1.1"});
    QCOMPARE(other.connections, 0);
    QVERIFY(!lookedUp(QStringLiteral("pictures.example")));
}

// What the engine's switches choose for an address, as the engine reads them; nothing when they
// name no proxy (the system's decides), an empty list when they name none Qt can use (nothing
// is fetched then).
void tst_PreviewWebFetcher::proxiesOfSwitches_data()
{
    QTest::addColumn<QByteArray>("switches");
    QTest::addColumn<QString>("address");
    QTest::addColumn<std::optional<QStringList>>("proxies"); // "type host:port", type h/s/-

    using List = std::optional<QStringList>;
    const QString web = QStringLiteral("http://pictures.example/p.png");
    const QString secure = QStringLiteral("https://pictures.example/p.png");
    QTest::newRow("none") << QByteArray("--enable-logging") << web << List();
    QTest::newRow("one proxy") << QByteArray("--proxy-server=proxy.lan:3128") << web
                               << List(QStringList{"h proxy.lan:3128"});
    QTest::newRow("its default port") << QByteArray("--proxy-server=http://proxy.lan") << secure
                                      << List(QStringList{"h proxy.lan:80"});
    QTest::newRow("SOCKS5") << QByteArray("--proxy-server=socks5://[::1]") << web
                            << List(QStringList{"s ::1:1080"});
    QTest::newRow("fallbacks in order")
        << QByteArray("--proxy-server=http://a.lan:1,socks4://b.lan:2,direct://") << web
        << List(QStringList{"h a.lan:1", "- :0"});
    QTest::newRow("per scheme") << QByteArray("--proxy-server=http=a.lan:1;https=b.lan:2") << secure
                                << List(QStringList{"h b.lan:2"});
    QTest::newRow("per scheme, none for this one")
        << QByteArray("--proxy-server=http=a.lan:1") << secure << List(QStringList{"- :0"});
    QTest::newRow("per scheme, the SOCKS fallback")
        << QByteArray("--proxy-server=http=a.lan:1;socks=socks5://c.lan") << secure
        << List(QStringList{"s c.lan:1080"});
    QTest::newRow("an HTTPS proxy Qt has not") << QByteArray("--proxy-server=https://a.lan") << web
                                               << List(QStringList());
    QTest::newRow("a proxy script") << QByteArray("--proxy-pac-url=http://a.lan/p.pac") << web
                                    << List(QStringList());
    QTest::newRow("no proxy server wins")
        << QByteArray("--proxy-server=a.lan:1 --no-proxy-server") << web
        << List(QStringList{"- :0"});
    QTest::newRow("loopback bypasses") << QByteArray("--proxy-server=a.lan:1")
                                       << QStringLiteral("http://localhost:8080/p.png")
                                       << List(QStringList{"- :0"});
    QTest::newRow("a suffix bypasses")
        << QByteArray("--proxy-server=a.lan:1 --proxy-bypass-list=.example") << web
        << List(QStringList{"- :0"});
    QTest::newRow("another port does not")
        << QByteArray("--proxy-server=a.lan:1 --proxy-bypass-list=*.example:8080") << web
        << List(QStringList{"h a.lan:1"});
    QTest::newRow("another scheme does not")
        << QByteArray("--proxy-server=a.lan:1 --proxy-bypass-list=https://pictures.example") << web
        << List(QStringList{"h a.lan:1"});
    QTest::newRow("an address range")
        << QByteArray("--proxy-server=a.lan:1 --proxy-bypass-list=10.0.0.0/8")
        << QStringLiteral("http://10.1.2.3/p.png") << List(QStringList{"- :0"});
    QTest::newRow("local names")
        << QByteArray("--proxy-server=a.lan:1 --proxy-bypass-list=<local>")
        << QStringLiteral("http://printer/p.png") << List(QStringList{"- :0"});
}

void tst_PreviewWebFetcher::proxiesOfSwitches()
{
    QFETCH(QByteArray, switches);
    QFETCH(QString, address);
    QFETCH(std::optional<QStringList>, proxies);
    QCOMPARE(described(PreviewWebFetcher::proxiesOfSwitches(switches, QUrl(address))), proxies);
}

TOVREL_PREVIEW_TEST_MAIN(tst_PreviewWebFetcher)
#include "tst_PreviewWebFetcher.moc"
