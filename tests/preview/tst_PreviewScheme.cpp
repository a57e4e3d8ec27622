// What a preview page may ask for: the policy of the page scheme over real files, and a page
// whose scripts run, in a real (offscreen) web view, trying to read the user's files and to send
// something out to a listener on this machine.

#include "PreviewTestMain.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QBuffer>
#include <QDir>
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
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace
{

// A mount that hangs: resolving a path that names it waits until the test lets it go, as a
// network mount whose server went away does. Resolving it on the main thread is a fault the test
// reports; it returns at once there, so that the fault shows as a failure and not a hung test.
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

} // namespace

// Every realpath() of this program comes here first.
extern "C" char *realpath(const char *path, char *resolved) noexcept
{
    using Function = char *(*)(const char *, char *);
    static const auto next = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, "realpath"));
    HungMount &mount = hungMount();
    if (mount.armed && path && std::strstr(path, "/hung-mount/")) {
        if (QCoreApplication::instance()
            && QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ++mount.onMainThread;
        } else {
            ++mount.waiting;
            mount.release.acquire();
            --mount.waiting;
        }
    }
    return next(path, resolved);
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
    QTest::addColumn<QString>("request"); // "@" is the document's folder, "~" another preview's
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
    QTest::newRow("a key read by a script") << "@/.ssh/id_ed25519" << Purpose::other << true << false;
    QTest::newRow("a picture read by a script") << "@/pic.png" << Purpose::other << true << false;
    QTest::newRow("a text in a frame") << "@/notes.txt" << Purpose::frame << false << false;
    QTest::newRow("a page in a frame") << "@/other.html" << Purpose::frame << false << false;
    QTest::newRow("a file URL") << "file:@/pic.png" << Purpose::picture << false << false;
    QTest::newRow("another preview's picture") << "~/pic.png" << Purpose::picture << false << false;
    QTest::newRow("a picture from the web") << "https://example.com/badge.svg" << Purpose::picture
                                            << false << true;
    QTest::newRow("a frame from the web") << "https://example.com/" << Purpose::frame << false << true;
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
    if (request.startsWith(u'@'))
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
// XHR and fetch and a text through a frame, and to reach a listener on this machine in every
// way a script has. It gets nothing, and the listener hears nothing.
void tst_PreviewScheme::scriptsReadNoFilesAndSendNothing()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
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
    const QByteArray out = "http://127.0.0.1:" + QByteArray::number(listener.serverPort());
    QByteArray text = R"(<!DOCTYPE html><html><body>
<p id="ran">static</p><pre id="results">{}</pre>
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
</script></body></html>)";
    text.replace("OUT", out);
    const QString page = write("home/page.html", text);
    FilePreviewController preview(nullptr);
    preview.view()->resize(600, 400);
    preview.view()->show();
    QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
    preview.show(QUrl::fromLocalFile(page));
    QVERIFY(loaded.wait(30000));
    preview.toggleScripts();
    QVERIFY(preview.scriptsEnabled());
    const auto evaluate = [&](const QString &script) {
        QVariant result;
        bool done = false;
        preview.webView()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                                 [&](const QVariant &value) {
                                                     result = value;
                                                     done = true;
                                                 });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return QString();
        return result.toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(evaluate("document.getElementById('ran').textContent"),
                              QStringLiteral("ran"), 30000);
    const QStringList attempts = {"xhr", "fetch", "frame", "outFetch", "outXhr", "outPicture",
                                  "outSocket", "outFrame"};
    QJsonObject results;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            results = QJsonDocument::fromJson(
                          evaluate("document.getElementById('results').textContent").toUtf8())
                          .object();
            return std::all_of(attempts.begin(), attempts.end(),
                               [&](const QString &name) { return results.contains(name); });
        }(),
        30000);
    const QByteArray shown = QJsonDocument(results).toJson(QJsonDocument::Compact);
    QVERIFY2(!shown.contains("SECRET"), shown.constData());
    QCOMPARE(results.value("outFetch").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("outXhr").toString(), QStringLiteral("0"));
    QCOMPARE(results.value("outPicture").toString(), QStringLiteral("refused"));
    QCOMPARE(results.value("outSocket").toString(), QStringLiteral("refused"));
    // Every attempt has ended, and each would have been heard before it could end.
    QCOMPARE(heard, 0);
}

// The files of a page's folder are resolved, examined and opened away from the main thread: a
// mount that hangs holds back the picture on it, never the window, and the picture shows once
// the mount answers.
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
    const QString page = write("home/page.html", R"(<!DOCTYPE html><html><body>
<img id="photo" src="hung-mount/photo.png"></body></html>)");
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
    // The page waits for its picture, and the window goes on answering meanwhile (these waits
    // run its event loop).
    QTRY_VERIFY_WITH_TIMEOUT(mount.waiting > 0 || mount.onMainThread > 0, 30000);
    QCOMPARE(mount.onMainThread.load(), 0);
    QVERIFY(loaded.isEmpty());
    mount.armed = false;
    mount.release.release(mount.waiting);
    QVERIFY(loaded.wait(30000) || !loaded.isEmpty());
    const auto width = [&] {
        QVariant result;
        bool done = false;
        preview.webView()->page()->runJavaScript(
            "document.getElementById('photo').naturalWidth", QWebEngineScript::ApplicationWorld,
            [&](const QVariant &value) {
                result = value;
                done = true;
            });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return -1;
        return result.toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(width(), 4, 30000);
    QCOMPARE(mount.onMainThread.load(), 0);
}

TOVREL_PREVIEW_TEST_MAIN(tst_PreviewScheme)
#include "tst_PreviewScheme.moc"
