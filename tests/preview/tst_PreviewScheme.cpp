// What a preview page may ask for: the policy of the page scheme over real files, and a page
// whose scripts run, in a real (offscreen) web view, trying to read the user's files and to send
// something out to a listener on this machine.

#include "PreviewTestMain.h"
#include "preview/FilePreviewController.h"
#include "preview/PreviewScheme.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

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

TOVREL_PREVIEW_TEST_MAIN(tst_PreviewScheme)
#include "tst_PreviewScheme.moc"
