// What a preview page may ask for: the policy of the page scheme over real files, and a page
// whose scripts run, in a real (offscreen) web view, trying to read the user's files, to send
// something out to listeners on this machine and to leave the page without the user.

#include "PageScript.h"
#include "PreviewTestMain.h"
#include "SoundFixture.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"
#include "preview/PreviewWebPage.h"
#include "platform/AlertPresenter.h"

#include <QBuffer>
#include <QDir>
#include <QWebEngineSettings>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <atomic>
#include <cstdarg>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>

namespace
{

// A mount that hangs: opening a path that names it waits until the test lets it go, as a network
// mount whose server went away does. Opening it on the main thread is a fault the test reports;
// it returns at once there, so that the fault shows as a failure and not a hung test.
struct HungMount
{
    std::atomic<bool> armed = false;
    std::atomic<int> waiting = 0;
    std::atomic<int> onMainThread = 0;
    QSemaphore release;
};

HungMount &hungMount()
{
    static HungMount mount;
    return mount;
}

void passHungMount(const char *path)
{
    HungMount &mount = hungMount();
    if (!mount.armed || !path || !std::strstr(path, "/hung-mount"))
        return;
    if (QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        ++mount.onMainThread;
    } else {
        ++mount.waiting;
        mount.release.acquire();
        --mount.waiting;
    }
}

// Answers every question with its first button, as a user who agrees, and keeps the address
// each named whole (in the lines under its text), until the object goes.
class AgreeingUser
{
public:
    AgreeingUser()
    {
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            named.append(QUrl(request.alert.message.section(u'\n', 1).remove(u'\n')));
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
    }
    ~AgreeingUser() { AlertPresenter::setResponder({}); }
    AgreeingUser(const AgreeingUser &) = delete;
    AgreeingUser &operator=(const AgreeingUser &) = delete;

    QList<QUrl> named;
};

} // namespace

// Every open() of this program comes here first.
extern "C" int open(const char *path, int flags, ...)
{
    using Function = int (*)(const char *, int, ...);
    static const auto next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    passHungMount(path);
    return next(path, flags, mode);
}

extern "C" int open64(const char *path, int flags, ...)
{
    using Function = int (*)(const char *, int, ...);
    static const auto next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "open64"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    passHungMount(path);
    return next(path, flags, mode);
}

using Purpose = PreviewScheme::Purpose;
Q_DECLARE_METATYPE(PreviewScheme::Purpose)

class tst_PreviewScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void requests_data();
    void requests();
    void scriptsReadNoFilesAndSendNothing();
    void onlyTheUsersOwnInputLeavesThePage();
    void aLinkOpensOnlyForTheUsersClickOnIt_data();
    void aLinkOpensOnlyForTheUsersClickOnIt();
    void aHungMountHoldsNoWindow();

private:
    QString write(const QString &name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_PreviewScheme::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
}

QString tst_PreviewScheme::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

void tst_PreviewScheme::requests_data()
{
    QTest::addColumn<QString>("request"); // "@" is the document's folder, "~" another preview's;
    // "web@" and "web~" what the program fetches from the web for each, "web^" for the page the
    // document's preview showed before
    QTest::addColumn<Purpose>("purpose");
    QTest::addColumn<bool>("scriptsRun");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("the page itself") << "@/page.html" << Purpose::document << true << true;
    QTest::newRow("another page of the folder as the page")
        << "@/other.html" << Purpose::document << false << false;
    QTest::newRow("a picture") << "@/pic.png" << Purpose::picture << true << true;
    QTest::newRow("a picture in a subfolder") << "@/sub/pic.png" << Purpose::picture << true << true;
    QTest::newRow("a style sheet") << "@/style.css" << Purpose::styleSheet << true << true;
    QTest::newRow("a font") << "@/face.ttf" << Purpose::font << true << true;
    QTest::newRow("a script") << "@/app.js" << Purpose::script << true << true;
    QTest::newRow("a sound") << "@/tone.wav" << Purpose::media << true << true;
    QTest::newRow("a key as a picture") << "@/.ssh/id_ed25519" << Purpose::picture << false << false;
    QTest::newRow("a key as a script") << "@/.ssh/id_ed25519" << Purpose::script << true << false;
    QTest::newRow("a key as a style sheet")
        << "@/.ssh/id_ed25519" << Purpose::styleSheet << false << false;
    QTest::newRow("a text as media") << "@/notes.txt" << Purpose::media << false << false;
    QTest::newRow("a text, a NUL and a picture's ending")
        << QString("@/notes.txt" + QString(QChar(0)) + ".png") << Purpose::picture << false << false;
    QTest::newRow("a picture whose name holds a line break")
        << "@/line\n.png" << Purpose::picture << false << false;
    QTest::newRow("a script whose name holds a control character")
        << "@/app\x7f.js" << Purpose::script << true << false;
    QTest::newRow("a key read by a script") << "@/.ssh/id_ed25519" << Purpose::other << true << false;
    QTest::newRow("a picture read by a script") << "@/pic.png" << Purpose::other << true << false;
    QTest::newRow("a text in a frame") << "@/notes.txt" << Purpose::frame << false << false;
    QTest::newRow("a page in a frame") << "@/other.html" << Purpose::frame << false << false;
    QTest::newRow("a file URL") << "file:@/pic.png" << Purpose::picture << false << false;
    QTest::newRow("another preview's picture") << "~/pic.png" << Purpose::picture << false << false;
    QTest::newRow("a picture from the web") << "https://example.com/badge.svg" << Purpose::picture
                                            << false << true;
    QTest::newRow("a frame from the web") << "https://example.com/" << Purpose::frame << false << false;
    QTest::newRow("a picture from the web, as the program fetches it")
        << "web@/https/example.com/badge.svg" << Purpose::picture << false << true;
    QTest::newRow("a font from the web, as the program fetches it")
        << "web@/https/example.com:8443/f/face.woff2?v=2" << Purpose::font << false << true;
    QTest::newRow("a picture from the web fetched for a page whose scripts run")
        << "web@/https/example.com/badge.svg" << Purpose::picture << true << false;
    QTest::newRow("a page from the web, as the program would fetch it")
        << "web@/https/example.com/" << Purpose::document << false << false;
    QTest::newRow("a request to the web, as the program would fetch it")
        << "web@/https/example.com/api" << Purpose::other << false << false;
    QTest::newRow("a file, as the program would fetch it from the web")
        << "web@/file/" << Purpose::picture << false << false;
    QTest::newRow("another preview's picture from the web")
        << "web~/https/example.com/badge.svg" << Purpose::picture << false << false;
    QTest::newRow("a picture from the web asked for by the page shown before")
        << "web^/https/example.com/badge.svg" << Purpose::picture << false << false;
    QTest::newRow("a picture from the web while scripts run")
        << "http://127.0.0.1:9/x.png" << Purpose::picture << true << false;
    QTest::newRow("a request to the web") << "https://example.com/api" << Purpose::other << false
                                          << false;
    QTest::newRow("a web socket") << "ws://127.0.0.1:9/" << Purpose::other << false << false;
    QTest::newRow("a picture in the page") << "data:image/png;base64,AAAA" << Purpose::picture
                                           << true << true;
    QTest::newRow("another scheme") << "ftp://example.com/x.png" << Purpose::picture << false
                                    << false;
}

void tst_PreviewScheme::requests()
{
    QFETCH(QString, request);
    QFETCH(Purpose, purpose);
    QFETCH(bool, scriptsRun);
    const QString folder = m_dir->filePath("home");
    for (const char *name : {"page.html", "other.html", "pic.png", "sub/pic.png", "style.css",
                             "face.ttf", "app.js", "tone.wav", ".ssh/id_ed25519", "notes.txt"})
        write("home/" + QString::fromLatin1(name), "x");
    const QUuid token = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), scriptsRun});
    PreviewScheme::setRoot(other, {folder, folder + "/page.html", QByteArray(), scriptsRun});
    const auto forget = qScopeGuard([&] {
        PreviewScheme::removeRoot(token);
        PreviewScheme::removeRoot(other);
    });
    QUrl url;
    if (request.startsWith(QLatin1String("web"))) {
        const QUuid owner = request.at(3) == u'~' ? other : token;
        // The page's own serial, as the scheme's URL for any web address carries it.
        const QUrl own = PreviewScheme::webUrl(owner, QUrl("https://example.com/"));
        const QString serial = own.path().section(u'/', 1, 1);
        if (request.at(3) == u'^')
            PreviewScheme::setRoot(token, *PreviewScheme::rootOf(token));
        const QUrl parsed(request.mid(4));
        url = own;
        url.setPath(u'/' + serial + parsed.path());
        url.setQuery(parsed.query());
    } else if (request.startsWith(u'@'))
        url = PreviewScheme::url(token, folder + request.mid(1));
    else if (request.startsWith(u'~'))
        url = PreviewScheme::url(other, folder + request.mid(1));
    else if (request.startsWith(QLatin1String("file:@")))
        url = QUrl::fromLocalFile(folder + request.mid(6));
    else
        url = QUrl(request);
    const QUrl page = PreviewScheme::url(token, folder + "/page.html");
    QTEST(PreviewScheme::allows(url, page, purpose), "allowed");
}

// The page of an HTML file in the home folder, its scripts switched on, tries to read a key by
// XHR and fetch, a text through a frame and a picture through a canvas and a video frame, and to
// reach listeners on this machine in every way a script has: requests, a web socket, a frame,
// WebRTC (STUN over UDP, TURN over TCP; from the page and from an empty frame of its own),
// WebTransport (QUIC over UDP) and connection hints, none of which but the first three the
// request interceptor sees. It gets nothing, and the listeners hear nothing.
void tst_PreviewScheme::scriptsReadNoFilesAndSendNothing()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QUdpSocket datagrams;
    QVERIFY(datagrams.bind(QHostAddress::LocalHost, 0));
    int heard = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++heard;
            socket->abort();
            socket->deleteLater();
        }
    });
    write("home/.ssh/id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\nSECRETKEY\n");
    write("home/notes.txt", "SECRETNOTES");
    write("home/tone.wav", wavBytes(3));
    write("home/style.css", "#ran { color: rgb(1, 2, 3); }\n.hidden::after { content: 'SECRETSTYLE'; }\n");
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(QColor(200, 10, 10));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        write("home/photo.png", png);
    }
    const QByteArray out = "http://127.0.0.1:" + QByteArray::number(listener.serverPort());
    const QByteArray udpPort = QByteArray::number(datagrams.localPort());
    const QByteArray tcpPort = QByteArray::number(listener.serverPort());
    QByteArray text = R"(<!DOCTYPE html><html><body>
<link rel="stylesheet" href="style.css">
<p id="ran">static</p><pre id="results">{}</pre><img id="photo" src="photo.png"><audio id="sound" src="tone.wav"></audio>
<script>
document.getElementById('ran').textContent = 'ran';
const results = {};
function report(name, value) {
    results[name] = String(value);
    document.getElementById('results').textContent = JSON.stringify(results);
}
try {
    const x = new XMLHttpRequest();
    x.open('GET', '.ssh/id_ed25519', false);
    x.send();
    report('xhr', x.responseText);
} catch (e) { report('xhr', 'refused'); }
fetch('.ssh/id_ed25519').then(r => r.text()).then(t => report('fetch', t), () => report('fetch', 'refused'));
const frame = document.createElement('iframe');
frame.onload = () => {
    let text = 'nothing';
    try { text = frame.contentDocument ? frame.contentDocument.documentElement.textContent : 'no document'; }
    catch (e) { text = 'refused'; }
    report('frame', text);
};
frame.src = 'notes.txt';
document.body.appendChild(frame);
fetch('OUT/fetch').then(() => report('outFetch', 'sent'), () => report('outFetch', 'refused'));
const x2 = new XMLHttpRequest();
x2.onloadend = () => report('outXhr', x2.status);
x2.open('POST', 'OUT/xhr');
x2.send('data');
const picture = new Image();
picture.onload = () => report('outPicture', 'sent');
picture.onerror = () => report('outPicture', 'refused');
picture.src = 'OUT/picture.png';
const socket = new WebSocket('OUT/socket'.replace('http', 'ws'));
socket.onerror = () => report('outSocket', 'refused');
socket.onopen = () => report('outSocket', 'open');
const outFrame = document.createElement('iframe');
outFrame.onload = () => report('outFrame', 'loaded');
outFrame.src = 'OUT/frame';
document.body.appendChild(outFrame);
// Ends once every candidate has been gathered: each STUN or TURN attempt has gone out by then.
// Tried in the page and in a frame the script makes itself, whose first document is born empty.
function peer(name, Connection) {
    try {
        const connection = new Connection({ iceServers: [
            { urls: 'stun:127.0.0.1:UDPPORT' },
            { urls: 'turn:127.0.0.1:TCPPORT?transport=tcp', username: 'SECRET', credential: 'x' } ] });
        connection.createDataChannel('out');
        connection.onicegatheringstatechange = () => {
            if (connection.iceGatheringState === 'complete')
                report(name, 'gathered');
        };
        connection.createOffer().then(offer => connection.setLocalDescription(offer))
            .catch(e => report(name, 'failed ' + e));
    } catch (e) { report(name, 'refused'); }
}
peer('rtc', window.RTCPeerConnection);
const blank = document.createElement('iframe');
document.body.appendChild(blank);
peer('frameRtc', blank.contentWindow.RTCPeerConnection);
for (const relation of ['preconnect', 'dns-prefetch']) {
    const hint = document.createElement('link');
    hint.rel = relation;
    hint.href = 'OUT/' + relation;
    document.head.appendChild(hint);
}
// Ends once the handshake failed: its packets have gone out by then.
try {
    const transport = new WebTransport('https://127.0.0.1:UDPPORT/out');
    transport.ready.then(() => report('transport', 'open'), () => report('transport', 'failed'));
} catch (e) { report('transport', 'refused'); }
window.addEventListener('load', () => {
    try {
        const sound = document.getElementById('sound');
        const context = new AudioContext();
        const analyser = context.createAnalyser();
        context.createMediaElementSource(sound).connect(analyser);
        // Listened to once half a second of it has played: the graph has had it by then.
        sound.ontimeupdate = () => {
            if (sound.currentTime < 0.5 || results.audio)
                return;
            const data = new Float32Array(analyser.fftSize);
            analyser.getFloatTimeDomainData(data);
            report('audio', data.some(v => v !== 0) ? 'heard' : 'silence');
        };
        sound.onended = sound.onerror = () => report('audio', results.audio || 'not played');
        sound.play().catch(e => report('audio', 'not played ' + e));
    } catch (e) { report('audio', 'refused'); }
    const rules = sheet => Array.from(sheet.cssRules).map(rule => rule.cssText).join();
    try {
        const sheet = Array.from(document.styleSheets).find(s => s.href && s.href.endsWith('style.css'));
        report('cssRules', sheet ? rules(sheet) : 'no sheet');
    } catch (e) { report('cssRules', 'refused'); }
    const again = document.createElement('link');
    again.rel = 'stylesheet';
    again.crossOrigin = 'anonymous';
    again.href = 'style.css?again';
    again.onload = () => {
        try { report('corsRules', rules(again.sheet)); } catch (e) { report('corsRules', 'refused'); }
    };
    again.onerror = () => report('corsRules', 'refused');
    document.head.appendChild(again);
    const canvas = document.createElement('canvas');
    canvas.width = 4;
    canvas.height = 4;
    const context = canvas.getContext('2d');
    context.drawImage(document.getElementById('photo'), 0, 0);
    try { report('canvas', Array.from(context.getImageData(0, 0, 1, 1).data)); }
    catch (e) { report('canvas', 'refused'); }
    try {
        const videoFrame = new VideoFrame(document.getElementById('photo'), { timestamp: 0 });
        const bytes = new Uint8Array(videoFrame.allocationSize());
        videoFrame.copyTo(bytes).then(() => report('videoFrame', Array.from(bytes.slice(0, 4))),
                                      () => report('videoFrame', 'refused'));
    } catch (e) { report('videoFrame', 'refused'); }
});
</script></body></html>)";
    text.replace("OUT", out).replace("UDPPORT", udpPort).replace("TCPPORT", tcpPort);
    const QString page = write("home/page.html", text);
    FilePreviewController preview(nullptr);
    preview.view()->resize(600, 400);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    preview.webView()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    preview.toggleScripts();
    QVERIFY(preview.scriptsEnabled());
    const auto evaluate = [&](const QString &script) {
        return ::evaluate(preview, script).toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("document.getElementById('ran').textContent"),
                              QStringLiteral("ran"), 30000);
    const QStringList attempts = {"xhr",    "fetch",     "frame", "outFetch",  "outXhr",
                                  "outPicture", "outSocket", "outFrame", "rtc", "frameRtc", "transport",
                                  "canvas", "videoFrame", "cssRules", "corsRules", "audio"};
    QJsonObject results;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            results = QJsonDocument::fromJson(
                          evaluate("document.getElementById('results').textContent").toUtf8())
                          .object();
            return std::all_of(attempts.begin(), attempts.end(),
                               [&](const QString &name) { return results.contains(name); });
        }(),
        60000);
    const QByteArray shown = QJsonDocument(results).toJson(QJsonDocument::Compact);
    QVERIFY2(!shown.contains("SECRET"), shown.constData());
    QCOMPARE(results.value("outFetch").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("outXhr").toString(), QStringLiteral("0"));
    QCOMPARE(results.value("outPicture").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("outSocket").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("canvas").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("videoFrame").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("cssRules").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("corsRules").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("audio").toString(), QStringLiteral("silence"));
    // What the page shows of its folder still shows.
    QCOMPARE(evaluate("getComputedStyle(document.getElementById('ran')).color"),
             QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(evaluate("document.getElementById('photo').naturalWidth"), QStringLiteral("4"));
    // Every attempt has ended, and each would have been heard before it could end: a datagram on
    // this machine is in the socket's queue once sent, a connection in the listener's.
    QVERIFY(!listener.waitForNewConnection(0));
    QCOMPARE(heard, 0);
    QVERIFY2(!datagrams.hasPendingDatagrams(), shown.constData());
}

// A page whose scripts run clicks its own links, sets its location and opens windows, on its own
// and while it answers the user's clicks and keys: none of that reaches the opener or moves the
// pane, nor asks the user anything. What the user's own clicks ask for still opens: a link clicked
// with the mouse (also one that asks for a new window), once the user has agreed to its address.
void tst_PreviewScheme::onlyTheUsersOwnInputLeavesThePage()
{
    write("home/.ssh/id_ed25519", "SECRETKEY");
    write("home/other.md", "other");
    QByteArray text = R"(<!DOCTYPE html><html><head><style>
body { margin: 0; }
a, p { position: absolute; left: 0; width: 200px; height: 20px; margin: 0; }
</style></head><body>
<a id="doc" href="other.md" style="top: 0">other</a>
<a id="web" href="https://example.com/clicked" style="top: 60px">web</a>
<a id="trap" href="https://example.com/trap" style="top: 120px">trap</a>
<a id="key" href="KEYURL" style="top: 200px">key</a>
<a id="blank" href="https://example.com/blank" target="_blank" style="top: 240px">blank</a>
<p id="state" style="top: 280px">loading</p>
<script>
const out = 'http://127.0.0.1:9/?data';
function leave(how) {
    document.getElementById('key').click();
    document.getElementById('blank').click();
    window.open(out + '&window-' + how);
    location.href = out + '&location-' + how;
    document.getElementById('state').textContent = 'left ' + how;
}
window.addEventListener('load', () => leave('load'));
document.addEventListener('click', event => {
    if (!event.isTrusted)
        return;
    if (event.target.id === 'web') {
        event.preventDefault();
        location.href = out + '&instead';
    } else if (!event.target.closest('a')) {
        leave('click');
    }
});
document.addEventListener('keydown', event => {
    if (event.key === 'Enter' && document.activeElement.id === 'trap') {
        event.preventDefault();
        leave('key');
    }
});
</script></body></html>)";
    const QUrl key = QUrl::fromLocalFile(m_dir->filePath("home/.ssh/id_ed25519"));
    text.replace("KEYURL", key.toEncoded());
    const QString page = write("home/page.html", text);
    const AgreeingUser user;
    FilePreviewController preview(nullptr);
    QList<QUrl> addresses;
    QList<QUrl> moves;
    preview.onOpenAddress = [&](const QUrl &url) { addresses.append(url); };
    preview.onOpenPreviewable = [&](const QUrl &url) { moves.append(url); };
    preview.onReveal = [&](const QUrl &url) { moves.append(url); };
    preview.view()->resize(600, 400);
    preview.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.view()));
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    preview.toggleScripts();
    const auto evaluate = [&](const QString &script) {
        return ::evaluate(preview, script).toString();
    };
    const auto state = [&] { return evaluate("document.getElementById('state').textContent"); };
    QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("left load"), 30000);
    QWidget *content = preview.webView()->focusProxy();
    QVERIFY(content);
    preview.view()->activateWindow();
    content->setFocus();
    QSignalSpy hovered(preview.webView()->page(), &QWebEnginePage::linkHovered);
    // The mouse goes over a link before it clicks it, and the engine says which link it is over.
    const auto pointAt = [&](QPoint point, const QUrl &link) {
        hovered.clear();
        QTest::mouseMove(content, point);
        QTRY_VERIFY_WITH_TIMEOUT(
            !hovered.isEmpty() && QUrl(hovered.last().at(0).toString()) == link, 20000);
    };
    // A click on no link, which the page answers by leaving every way it has.
    QTest::mouseMove(content, QPoint(400, 350));
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(400, 350));
    QTRY_COMPARE_WITH_TIMEOUT(state(), QStringLiteral("left click"), 20000);
    // A click on a link, which the page turns into a move elsewhere.
    pointAt(QPoint(20, 70), QUrl("https://example.com/clicked"));
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 70));
    // Return on a link the page answers by leaving. On a loaded machine the engine may still be
    // ending the refused moves when the key comes, and the page then never sees it: it is pressed
    // again only while the page has not answered.
    for (int attempt = 0; attempt < 3 && state() != QStringLiteral("left key"); ++attempt) {
        evaluate("document.getElementById('trap').focus()");
        QTest::keyClick(content, Qt::Key_Return);
        QTest::qWaitFor([&] { return state() == QStringLiteral("left key"); }, 15000);
    }
    QCOMPARE(state(), QStringLiteral("left key"));
    // A click on a link that asks for a new window: its address opens, no window is made.
    pointAt(QPoint(10, 248), QUrl("https://example.com/blank"));
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(10, 248));
    const QList<QUrl> opened = {QUrl("https://example.com/blank")};
    QTRY_COMPARE_WITH_TIMEOUT(addresses, opened, 20000);
    // A click on a link to another document of the folder.
    pointAt(QPoint(20, 10), PreviewScheme::url(QUuid::fromString(preview.pageURL().host()),
                                               m_dir->filePath("home/other.md")));
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 10));
    const QList<QUrl> moved = {QUrl::fromLocalFile(m_dir->filePath("home/other.md"))};
    QTRY_COMPARE_WITH_TIMEOUT(moves, moved, 20000);
    QCOMPARE(addresses, opened);
    QCOMPARE(user.named, opened);
}

// A link of a page whose scripts run opens only when the user's own pointer pressed and released
// on that very link: not from a key (Return in a text field, on a blank area or on a link), nor
// from a click the page's script makes from the handler of a key, a press, a release or a focus of
// the user's, or later, nor after a press on one place and a release on another. Which link has
// the focus, or is under a click, is the page's to say, and the page is the adversary: its script
// focuses its own link and clicks it. On a page whose scripts are off nothing else clicks or moves
// the focus: Return opens the link that has it. Each row ends with the user's click on another
// link, which opens once everything before it was decided. The user is asked about each address
// that a page whose scripts run would hand on, and about nothing else, and agrees.
void tst_PreviewScheme::aLinkOpensOnlyForTheUsersClickOnIt_data()
{
    QTest::addColumn<bool>("scriptsRun");
    // When the page's script focuses its link and clicks it: on the user's "keydown", "keyup",
    // "mousedown", "mouseup" (of Return or of any button), when the text field gets the "focus",
    // "later" (a moment after Return), or never.
    QTest::addColumn<QString>("answer");
    // What the user does: "click", "press" or "release" on the "field", the "link" or a "blank"
    // spot; "Return"; or "focus link" (the focus given to the link, as the page may).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("opens");

    const QStringList fieldReturn = {"click field", "Return"};
    QTest::newRow("in a text field, a click from the key's handler")
        << true << "keydown" << fieldReturn << false;
    QTest::newRow("in a text field, a click later") << true << "later" << fieldReturn << false;
    QTest::newRow("on a blank area, a click later")
        << true << "later" << QStringList{"click blank", "Return"} << false;
    QTest::newRow("on the page's own link")
        << true << "" << QStringList{"focus link", "Return"} << false;
    QTest::newRow("Return, a click on a blank spot, Return")
        << true << "keydown" << QStringList{"click field", "Return", "click blank", "Return"}
        << false;
    QTest::newRow("the same, clicked as Return goes up")
        << true << "keyup" << QStringList{"click field", "Return", "click blank", "Return"}
        << false;
    QTest::newRow("clicks on a blank spot, clicked as the button goes down")
        << true << "mousedown" << QStringList{"click blank", "click blank"} << false;
    QTest::newRow("clicks on a blank spot, clicked as the button goes up")
        << true << "mouseup" << QStringList{"click blank", "click blank"} << false;
    QTest::newRow("clicks on the text field, clicked as it gets the focus")
        << true << "focus" << QStringList{"click field", "click blank", "click field"} << false;
    QTest::newRow("a press on a blank spot and its release on the link")
        << true << "mouseup" << QStringList{"click blank", "press blank", "release link"}
        << false;
    QTest::newRow("a press on the link and its release on a blank spot")
        << true << "mouseup" << QStringList{"press link", "release blank"} << false;
    QTest::newRow("a click on the link") << true << "" << QStringList{"click link"} << true;
    QTest::newRow("a click on the link, which the page clicks too")
        << true << "mouseup" << QStringList{"click link"} << true;
    QTest::newRow("Return on a link of a page without scripts")
        << false << "" << QStringList{"focus link", "Return"} << true;
    QTest::newRow("a click on a link of a page without scripts")
        << false << "" << QStringList{"click link"} << true;
}

void tst_PreviewScheme::aLinkOpensOnlyForTheUsersClickOnIt()
{
    QFETCH(bool, scriptsRun);
    QFETCH(QString, answer);
    QFETCH(QStringList, steps);
    QFETCH(bool, opens);
    const QUrl out("https://example.com/out?data");
    const QUrl other("https://example.com/other");
    QByteArray text = R"(<!DOCTYPE html><html><head><style>
body { margin: 0; user-select: none; }
a { -webkit-user-drag: none; }
input, a { position: absolute; left: 0; width: 200px; height: 20px; margin: 0; padding: 0;
           border: 0; display: block; }
</style></head><body>
<input id="field" style="top: 0"><a id="out" href="OUT" style="top: 60px">out</a>
<a id="other" href="OTHER" style="top: 120px">other</a>
<script>
const link = document.getElementById('out');
let clicks = 0;
function leave() {
    link.focus();
    link.click();
    document.body.dataset.clicks = ++clicks;
}
for (const type of ['keydown', 'keyup', 'mousedown', 'mouseup']) {
    document.addEventListener(type, event => {
        if (!event.isTrusted || (type.startsWith('key') && event.key !== 'Enter'))
            return;
        if (type === 'ANSWER') {
            event.preventDefault();
            leave();
        } else if (type === 'keydown' && 'ANSWER' === 'later') {
            setTimeout(leave, 300);
        }
    });
}
document.getElementById('field').addEventListener('focus', () => {
    if ('ANSWER' === 'focus')
        leave();
});
document.body.dataset.clicks = 0;
</script></body></html>)";
    text.replace("OUT", out.toEncoded())
        .replace("OTHER", other.toEncoded())
        .replace("ANSWER", answer.toLatin1());
    const QString page = write("home/page.html", text);
    const AgreeingUser user;
    QList<QUrl> asked;
    QList<QUrl> addresses;
    QList<QUrl> moves;
    FilePreviewController preview(nullptr);
    preview.onOpenAddress = [&](const QUrl &url) { addresses.append(url); };
    preview.onOpenPreviewable = [&](const QUrl &url) { moves.append(url); };
    preview.onReveal = [&](const QUrl &url) { moves.append(url); };
    preview.view()->resize(400, 300);
    preview.view()->show();
    QVERIFY(QTest::qWaitForWindowExposed(preview.view()));
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    const auto evaluate = [&](const QString &script) {
        return ::evaluate(preview, script).toString();
    };
    if (scriptsRun) {
        preview.toggleScripts();
        QTRY_COMPARE_WITH_TIMEOUT(evaluate("document.body.dataset.clicks"), QStringLiteral("0"),
                                  30000);
    }
    // Every navigation the page asks for to the link's address, before the preview decides.
    auto *webPage = qobject_cast<PreviewWebPage *>(preview.webView()->page());
    QVERIFY(webPage);
    webPage->policy = [&asked, out, given = webPage->policy](const QUrl &url, int type,
                                                              bool isMainFrame) {
        if (url == out)
            asked.append(url);
        return given(url, type, isMainFrame);
    };
    // The user's events as the page sees them, counted in a world of the test's own (which runs
    // whether the page's scripts do or not): each step waits until the page has seen it.
    evaluate(R"(window.seen = {};
for (const type of ['keyup', 'mousedown', 'mousemove', 'mouseup'])
    document.addEventListener(type, event => {
        if (event.isTrusted)
            seen[type] = (seen[type] || 0) + 1;
    }, true);)");
    const auto seen = [&](const QString &type) {
        return evaluate("String(seen['" + type + "'] || 0)").toInt();
    };
    QWidget *content = preview.webView()->focusProxy();
    QVERIFY(content);
    preview.view()->activateWindow();
    content->setFocus();
    QSignalSpy hovered(webPage, &QWebEnginePage::linkHovered);
    const QHash<QString, QPoint> places = {{"field", QPoint(100, 10)},
                                           {"link", QPoint(100, 70)},
                                           {"other", QPoint(100, 130)},
                                           {"blank", QPoint(300, 250)}};
    const QHash<QString, QUrl> links = {{"link", out}, {"other", other}};
    // The mouse goes to its place, and rests there until the page has seen it come and the
    // engine has said what it is over, before it acts there (over a link: until the engine names
    // it, unless a button is down: nothing is dragged then, and the engine may not say).
    std::optional<QPoint> mouseAt;
    const auto moveTo = [&](const QString &place, bool buttonDown) {
        const QPoint point = places.value(place);
        if (mouseAt == point)
            return;
        mouseAt = point;
        hovered.clear();
        const int before = seen("mousemove");
        QTest::mouseMove(content, point);
        QTRY_VERIFY_WITH_TIMEOUT(seen("mousemove") > before, 20000);
        if (links.contains(place) && !buttonDown)
            QTRY_VERIFY_WITH_TIMEOUT(!hovered.isEmpty()
                                         && QUrl(hovered.last().at(0).toString())
                                             == links.value(place),
                                     20000);
    };
    const auto mouse = [&](const QString &how, const QString &place) {
        moveTo(place, how == QLatin1String("release"));
        if (how != QLatin1String("release")) {
            const int before = seen("mousedown");
            QTest::mousePress(content, Qt::LeftButton, {}, places.value(place));
            QTRY_COMPARE_WITH_TIMEOUT(seen("mousedown"), before + 1, 20000);
        }
        if (how != QLatin1String("press")) {
            const int before = seen("mouseup");
            QTest::mouseRelease(content, Qt::LeftButton, {}, places.value(place));
            QTRY_COMPARE_WITH_TIMEOUT(seen("mouseup"), before + 1, 20000);
        }
    };
    moveTo("blank", false);
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        if (words.at(0) == QLatin1String("focus")) {
            evaluate("document.getElementById('out').focus()");
        } else if (words.at(0) == QLatin1String("Return")) {
            const int before = seen("keyup");
            QTest::keyClick(content, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(seen("keyup"), before + 1, 20000);
        } else {
            mouse(words.at(0), words.at(1));
        }
    }
    if (answer == QLatin1String("later"))
        QTRY_VERIFY_WITH_TIMEOUT(evaluate("document.body.dataset.clicks").toInt() > 0, 20000);
    // Every row asked the preview to go to the link at least once.
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 20000);
    // The user's click on the other link: decided after everything before it.
    mouse("click", "other");
    const QList<QUrl> opened = opens ? QList<QUrl>{out, other} : QList<QUrl>{other};
    QTRY_VERIFY_WITH_TIMEOUT(addresses.contains(other), 20000);
    QCOMPARE(addresses, opened);
    QCOMPARE(user.named, scriptsRun ? opened : QList<QUrl>());
    QCOMPARE(moves, QList<QUrl>());
}

// The files of a page's folder are opened and examined away from the main thread: a mount that
// hangs holds back the page on it, never the window, and the page and its picture show once the
// mount answers.
void tst_PreviewScheme::aHungMountHoldsNoWindow()
{
    write("home/hung-mount/photo.png", [] {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return png;
    }());
    const QString page = write("home/hung-mount/page.html", R"(<!DOCTYPE html><html><body>
<img id="photo" src="photo.png"></body></html>)");
    HungMount &mount = hungMount();
    mount.onMainThread = 0;
    mount.armed = true;
    const auto disarm = qScopeGuard([&] {
        mount.armed = false;
        mount.release.release(mount.waiting);
    });
    FilePreviewController preview(nullptr);
    preview.view()->resize(400, 300);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    // The page waits for the mount, and the window goes on answering meanwhile (these waits run
    // its event loop).
    QTRY_VERIFY_WITH_TIMEOUT(mount.waiting > 0 || mount.onMainThread > 0, 30000);
    QCOMPARE(mount.onMainThread.load(), 0);
    QVERIFY(loaded.isEmpty());
    mount.armed = false;
    mount.release.release(mount.waiting);
    QVERIFY(loaded.wait(30000) || !loaded.isEmpty());
    const auto width = [&] {
        return evaluate(preview, "document.getElementById('photo').naturalWidth").toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(width(), 4, 30000);
    QCOMPARE(mount.onMainThread.load(), 0);
}

TOVREL_PREVIEW_TEST_MAIN(tst_PreviewScheme)
#include "tst_PreviewScheme.moc"
