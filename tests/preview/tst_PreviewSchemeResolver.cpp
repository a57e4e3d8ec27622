// Which names a preview's web engine looks up: none, whatever a page's scripts hand it. The test
// process enters a network and a mount namespace of its own before it starts its first thread (a
// namespace belongs to a thread, and what it starts inherits it): there the system's resolver is
// the test's own on the loopback address, and the one way out is an interface whose packets
// nobody reads, so that the engine takes itself to be online and nothing leaves the machine.
// Apart from tst_PreviewScheme, since the whole process, web engine and all, must start inside.

#include "PageScript.h"
#include "TestEnvironment.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Why the process could not be isolated; empty once it is.
QString &isolationFault()
{
    static QString fault = QStringLiteral("not isolated");
    return fault;
}

QString failed(const char *step)
{
    return QString::fromLatin1(step) + QStringLiteral(": ")
        + QString::fromLocal8Bit(std::strerror(errno));
}

sockaddr ipv4(const char *address)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &in.sin_addr);
    sockaddr out{};
    std::memcpy(&out, &in, sizeof in);
    return out;
}

bool bringUp(int control, const char *name)
{
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0)
        return false;
    request.ifr_flags |= IFF_UP;
    return ::ioctl(control, SIOCSIFFLAGS, &request) == 0;
}

// A default route into a TUN interface: the kernel queues what goes out there for this process,
// which never reads it. Its descriptor stays open while the process lives.
QString addDeadEnd(int control)
{
    char name[] = "deadend0";
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0)
        return failed("open /dev/net/tun");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(tun, TUNSETIFF, &request) != 0)
        return failed("TUNSETIFF");
    request.ifr_addr = ipv4("198.51.100.2");
    if (::ioctl(control, SIOCSIFADDR, &request) != 0)
        return failed("SIOCSIFADDR");
    request.ifr_netmask = ipv4("255.255.255.0");
    if (::ioctl(control, SIOCSIFNETMASK, &request) != 0)
        return failed("SIOCSIFNETMASK");
    if (!bringUp(control, name))
        return failed("bring up the dead end");
    rtentry route{};
    route.rt_dst = ipv4("0.0.0.0");
    route.rt_genmask = ipv4("0.0.0.0");
    route.rt_gateway = ipv4("198.51.100.1");
    route.rt_flags = RTF_UP | RTF_GATEWAY;
    route.rt_dev = name;
    if (::ioctl(control, SIOCADDRT, &route) != 0)
        return failed("SIOCADDRT");
    return QString();
}

QString isolate(const QString &folder)
{
    if (::geteuid() != 0)
        return QStringLiteral("namespaces of its own need root (as in CI)");
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        return failed("unshare");
    // Nothing mounted here reaches the machine's own mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed("make / private");
    const QList<QPair<QString, QByteArray>> files = {
        {QStringLiteral("/etc/resolv.conf"), "nameserver 127.0.0.1\n"},
        {QStringLiteral("/etc/nsswitch.conf"), "hosts: files dns\n"}};
    for (const auto &[target, text] : files) {
        QFile own(folder + u'/' + target.section(u'/', -1));
        if (!own.open(QIODevice::WriteOnly) || own.write(text) != text.size())
            return QStringLiteral("cannot write ") + own.fileName();
        own.close();
        if (::mount(QFile::encodeName(own.fileName()).constData(),
                    QFile::encodeName(target).constData(), nullptr, MS_BIND, nullptr)
            != 0)
            return failed("bind the test's own resolver configuration");
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        return failed("socket");
    QString fault = bringUp(control, "lo") ? addDeadEnd(control) : failed("bring up lo");
    ::close(control);
    return fault;
}

// The test's own resolver: keeps every name it is asked for, and answers at once that there is
// no such name.
class Resolver
{
public:
    bool listen()
    {
        if (!m_socket.bind(QHostAddress::LocalHost, 53))
            return false;
        QObject::connect(&m_socket, &QUdpSocket::readyRead, &m_socket, [this] { read(); });
        return true;
    }

    // Every name asked for until now: a query sent is in the socket's queue.
    QStringList heard()
    {
        read();
        return m_names;
    }

private:
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram query = m_socket.receiveDatagram();
            const QByteArray bytes = query.data();
            QStringList labels;
            qsizetype at = 12;
            while (at < bytes.size() && quint8(bytes.at(at)) != 0) {
                const int length = quint8(bytes.at(at));
                labels.append(QString::fromLatin1(bytes.mid(at + 1, length)));
                at += 1 + length;
            }
            m_names.append(labels.join(u'.'));
            const qsizetype questionEnd = at + 1 + 4;
            if (bytes.size() < questionEnd)
                continue;
            QByteArray answer = bytes.left(questionEnd);
            answer[2] = char(0x80 | (bytes.at(2) & 0x79)); // an answer, to the same question
            answer[3] = char(0x83); // no such name
            for (int i = 6; i < 12; ++i)
                answer[i] = 0;
            m_socket.writeDatagram(query.makeReply(answer));
        }
    }

    QUdpSocket m_socket;
    QStringList m_names;
};

} // namespace

class tst_PreviewSchemeResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aPageHasNoNameLookedUp();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_PreviewSchemeResolver::initTestCase()
{
    if (!isolationFault().isEmpty() && ::geteuid() != 0)
        QSKIP(qPrintable(isolationFault()));
    QVERIFY2(isolationFault().isEmpty(), qPrintable(isolationFault()));
    m_dir = std::make_unique<QTemporaryDir>();
}

// A page whose scripts run hands names of its choosing to WebRTC (STUN, TURN over UDP and TCP),
// to a request and to a web socket, the latter two of which the engine sends to its proxy. None
// of them, nor the proxy's own name, reaches the resolver.
void tst_PreviewSchemeResolver::aPageHasNoNameLookedUp()
{
    Resolver resolver;
    QVERIFY(resolver.listen());
    QFile page(m_dir->filePath("page.html"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write(R"(<!DOCTYPE html><html><body><p id="ran">static</p><pre id="results">{}</pre>
<script>
document.getElementById('ran').textContent = 'ran';
const results = {};
function report(name, value) {
    results[name] = String(value);
    document.getElementById('results').textContent = JSON.stringify(results);
}
// Ends once every candidate has been gathered: each server's name has been asked for by then.
try {
    const connection = new RTCPeerConnection({ iceServers: [
        { urls: 'stun:stun-secret.names.example:3478' },
        { urls: ['turn:turn-secret.names.example:3478?transport=udp',
                 'turn:turn-secret.names.example:3478?transport=tcp'],
          username: 'user', credential: 'x' } ] });
    connection.createDataChannel('out');
    connection.onicegatheringstatechange = () => {
        if (connection.iceGatheringState === 'complete')
            report('rtc', 'gathered');
    };
    connection.createOffer().then(offer => connection.setLocalDescription(offer))
        .catch(e => report('rtc', 'failed ' + e));
} catch (e) { report('rtc', 'refused'); }
fetch('http://fetch-secret.names.example/').then(() => report('fetch', 'sent'),
                                                 () => report('fetch', 'refused'));
const socket = new WebSocket('ws://socket-secret.names.example/');
socket.onerror = () => report('socket', 'refused');
socket.onopen = () => report('socket', 'open');
</script></body></html>)");
    page.close();
    FilePreviewController preview(nullptr);
    preview.view()->resize(400, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page.fileName()));
    QVERIFY(loaded.wait(30000));
    preview.toggleScripts();
    QJsonObject results;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            results = QJsonDocument::fromJson(
                          evaluate(preview, "document.getElementById('results').textContent")
                              .toString()
                              .toUtf8())
                          .object();
            return results.contains("rtc") && results.contains("fetch")
                && results.contains("socket");
        }(),
        60000);
    QCOMPARE(results.value("fetch").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("socket").toString(), QStringLiteral("refused"));
    const QStringList heard = resolver.heard();
    QVERIFY2(heard.isEmpty(), qPrintable(heard.join(u' ')));
}

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    isolationFault() = isolate(TestEnvironment::root());
    PreviewScheme::prepareApplication();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_PreviewSchemeResolver tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PreviewSchemeResolver.moc"
