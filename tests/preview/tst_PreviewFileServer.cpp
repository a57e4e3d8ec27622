// The program's own file server for pages whose scripts run: what it answers, and to whom.

#include "SwappingNames.h"
#include "TestEnvironment.h"
#include "preview/PreviewFileServer.h"
#include "preview/PreviewScheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class tst_PreviewFileServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void answers_data();
    void answers();
    void aSwappedNameServesNothingOutside();
    void aSilentPeerHoldsNothing();
    void anotherUserIsClosedAtOnce();
    void aSlowHeadIsCut();

private:
    // The whole answer to a request's head, as a peer on this machine gets it.
    QByteArray exchange(const QByteArray &head);
    // The request's head for a file of the previewed folder.
    QByteArray request(const QUuid &token, const QString &name) const;

    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

void tst_PreviewFileServer::initTestCase()
{
    m_port = PreviewFileServer::start();
    QVERIFY(m_port != 0);
    QVERIFY(m_dir.isValid());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(m_dir.filePath(name)).path());
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("doc/pic.png", "0123456789");
    write("doc/face.ttf", "FONT");
    write("doc/style.css", "p {}");
    write("doc/.ssh/id_ed25519", "SECRET");
    write("doc/env.txt", "SECRET");
    QVERIFY(QFile::setPermissions(m_dir.filePath("doc/env.txt"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    write("doc/line\n.png", "LINE");
    write("outside.png", "OUTSIDE");
    QVERIFY(QFile::link(m_dir.filePath("outside.png"), m_dir.filePath("doc/escape.png")));
    QVERIFY(QFile::link("/dev/zero", m_dir.filePath("doc/zero.png")));
    QVERIFY(QFile::link("env.txt", m_dir.filePath("doc/alias.png")));
    QVERIFY(QFile::link("pic.png", m_dir.filePath("doc/same.png")));
}

QByteArray tst_PreviewFileServer::request(const QUuid &token, const QString &name) const
{
    const QUrl address = PreviewFileServer::url(token, m_dir.filePath("doc") + '/' + name);
    return "GET " + address.path(QUrl::FullyEncoded).toLatin1()
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray tst_PreviewFileServer::exchange(const QByteArray &head)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(10000))
        return "no connection";
    socket.write(head);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

void tst_PreviewFileServer::answers_data()
{
    QTest::addColumn<QString>("file"); // in the document's folder; "!" another token's
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("a picture")
        << "pic.png" << QByteArray("") << QByteArray("200") << QByteArray("0123456789");
    QTest::newRow("a part of a picture")
        << "pic.png" << QByteArray("Range: bytes=2-5\r\n")
        << QByteArray("206") << QByteArray("2345");
    QTest::newRow("its end")
        << "pic.png" << QByteArray("Range: bytes=-3\r\n") << QByteArray("206") << QByteArray("789");
    QTest::newRow("from a byte on")
        << "pic.png" << QByteArray("Range: bytes=8-\r\n") << QByteArray("206") << QByteArray("89");
    QTest::newRow("past its end")
        << "pic.png" << QByteArray("Range: bytes=10-\r\n") << QByteArray("416") << QByteArray("");
    QTest::newRow("a style sheet")
        << "style.css" << QByteArray("") << QByteArray("200") << QByteArray("p {}");
    QTest::newRow("a font the page reads")
        << "face.ttf" << QByteArray("Origin: tovrel-preview://x\r\n")
        << QByteArray("200") << QByteArray("FONT");
    QTest::newRow("a picture the page reads")
        << "pic.png" << QByteArray("Origin: tovrel-preview://x\r\n")
        << QByteArray("403") << QByteArray("");
    QTest::newRow("a key")
        << ".ssh/id_ed25519" << QByteArray("") << QByteArray("404") << QByteArray("");
    // A name the kernel would read only up to the NUL, the type judged from what follows it.
    const QString env = QStringLiteral("env.txt") + QChar(0);
    QTest::newRow("a text, a NUL and a picture's ending")
        << QString(env + ".png") << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("a text, a NUL and a style sheet's ending")
        << QString(env + ".css") << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("a text, a NUL and a font's ending the page reads")
        << QString(env + ".woff") << QByteArray("Origin: https://example.com\r\n")
        << QByteArray("404") << QByteArray("");
    QTest::newRow("a picture whose name holds a line break")
        << "line\n.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("a link of the folder named as a picture, to a text of it")
        << "alias.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("a link of the folder to a picture of it")
        << "same.png" << QByteArray("") << QByteArray("200") << QByteArray("0123456789");
    QTest::newRow("a link out of the folder")
        << "escape.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("a device named as a picture")
        << "zero.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("dot dot out of the folder")
        << "../outside.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("without the secret")
        << "?pic.png" << QByteArray("") << QByteArray("404") << QByteArray("");
    QTest::newRow("another preview's")
        << "!pic.png" << QByteArray("") << QByteArray("404") << QByteArray("");
}

void tst_PreviewFileServer::answers()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, headers);
    const QUuid token = QUuid::createUuid();
    const QString folder = m_dir.filePath("doc");
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), true});
    const auto forget = qScopeGuard([&] { PreviewScheme::removeRoot(token); });
    QByteArray target;
    if (file.startsWith(u'!')) {
        target = PreviewFileServer::url(QUuid::createUuid(), folder + '/' + file.mid(1))
                     .path(QUrl::FullyEncoded)
                     .toLatin1();
    } else if (file.startsWith(u'?')) {
        target = "/" + token.toString(QUuid::WithoutBraces).toLatin1() + QFile::encodeName(folder)
            + '/' + file.mid(1).toLatin1();
    } else {
        const QUrl address = PreviewFileServer::url(token, folder + '/' + file);
        QCOMPARE(PreviewFileServer::locate(address).first, token);
        target = address.path(QUrl::FullyEncoded).toLatin1();
    }
    const QByteArray answer =
        exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    const qsizetype bodyStart = answer.indexOf("\r\n\r\n");
    QVERIFY2(bodyStart > 0, answer.constData());
    QTEST(answer.split(' ').value(1), "status");
    QTEST(answer.mid(bodyStart + 4), "body");
    // Only a font is let out to a page that asks to read it.
    QCOMPARE(answer.contains("Access-Control-Allow-Origin:"), file == QLatin1String("face.ttf"));
}

// A name of the folder that stands in turn for a picture of the folder and for a link to one
// outside (exchanged in a loop while the requests come) never gives the outside file.
void tst_PreviewFileServer::aSwappedNameServesNothingOutside()
{
    const QUuid token = QUuid::createUuid();
    const QString folder = m_dir.filePath("doc");
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), true});
    const auto forget = qScopeGuard([&] { PreviewScheme::removeRoot(token); });
    QFile inside(folder + "/swap.png");
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("INSIDE");
    inside.close();
    QVERIFY(QFile::link("../outside.png", folder + "/swap-out.png"));
    const SwappingNames swapping(folder + "/swap.png", folder + "/swap-out.png");
    for (int attempt = 0; attempt < 400; ++attempt) {
        const QByteArray answer = exchange(request(token, "swap.png"));
        QVERIFY2(!answer.contains("OUTSIDE"), qPrintable(QString::number(attempt)));
    }
}

// A peer that connects and says nothing, or only half a request, holds up no one else.
void tst_PreviewFileServer::aSilentPeerHoldsNothing()
{
    const QUuid token = QUuid::createUuid();
    const QString folder = m_dir.filePath("doc");
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), true});
    const auto forget = qScopeGuard([&] { PreviewScheme::removeRoot(token); });
    QTcpSocket silent;
    QTcpSocket halfway;
    for (QTcpSocket *socket : {&silent, &halfway}) {
        socket->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(socket->waitForConnected(10000));
    }
    halfway.write("GET /");
    QVERIFY(halfway.waitForBytesWritten(10000));
    QVERIFY(exchange(request(token, "pic.png")).endsWith("\r\n\r\n0123456789"));
}

// Another user of the machine who opens more connections than the server takes, and keeps them,
// has each closed as it comes: the user's own page still gets its pictures.
void tst_PreviewFileServer::anotherUserIsClosedAtOnce()
{
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("only root can be another user here");
    const QUuid token = QUuid::createUuid();
    const QString folder = m_dir.filePath("doc");
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), true});
    const auto forget = qScopeGuard([&] { PreviewScheme::removeRoot(token); });
    // Says "connected" once every connection is made, and "closed" once the server has ended
    // every one of them.
    const QString script = QStringLiteral(
        "fds=(); for i in $(seq 80); do exec {fd}<>/dev/tcp/127.0.0.1/%1 || exit 1; fds+=($fd); "
        "done; echo connected; for fd in \"${fds[@]}\"; do while read -r -u $fd; do :; done; "
        "done; echo closed").arg(m_port);
    QProcess stranger;
    stranger.setProcessChannelMode(QProcess::MergedChannels);
    stranger.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash",
                               "-c", script});
    const auto end = qScopeGuard([&] {
        stranger.kill();
        stranger.waitForFinished();
    });
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += stranger.readAll()).contains("connected"), 30000);
    QVERIFY(exchange(request(token, "pic.png")).endsWith("\r\n\r\n0123456789"));
    QTRY_VERIFY_WITH_TIMEOUT((said += stranger.readAll()).contains("closed"), 20000);
    QVERIFY2(!said.contains("HTTP"), said.constData());
}

// A peer of the user's own that sends its request a byte at a time, each soon after the last,
// is cut once the time for a whole head has passed.
void tst_PreviewFileServer::aSlowHeadIsCut()
{
    PreviewFileServer::setHeadDeadlineForTesting(500);
    const auto restore = qScopeGuard([] { PreviewFileServer::setHeadDeadlineForTesting({}); });
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(slow.waitForConnected(10000));
    QTimer dribble;
    connect(&dribble, &QTimer::timeout, &slow, [&] { slow.write("X"); });
    connect(&slow, &QTcpSocket::disconnected, &dribble, &QTimer::stop);
    dribble.start(50);
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 20000);
    QVERIFY(slow.readAll().isEmpty());
    // A request that comes whole is answered all the same.
    const QUuid token = QUuid::createUuid();
    const QString folder = m_dir.filePath("doc");
    PreviewScheme::setRoot(token, {folder, folder + "/page.html", QByteArray(), true});
    const auto forget = qScopeGuard([&] { PreviewScheme::removeRoot(token); });
    QVERIFY(exchange(request(token, "pic.png")).endsWith("\r\n\r\n0123456789"));
}

int main(int argc, char **argv)
{
    TestEnvironment::setUp();
    QCoreApplication app(argc, argv);
    tst_PreviewFileServer tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_PreviewFileServer.moc"
