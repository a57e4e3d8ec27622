// Who is at the other end of a connection made on this machine: the user this process runs as,
// or another one (a child process that drops to the unprivileged user).

#include "TestEnvironment.h"

#include "platform/LoopbackPeer.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

class tst_LoopbackPeer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tellsTheUsersApart_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("stranger");
        QTest::newRow("this user, IPv4") << "127.0.0.1" << false;
        QTest::newRow("this user, IPv6") << "::1" << false;
        QTest::newRow("another user, IPv4") << "127.0.0.1" << true;
        QTest::newRow("another user, IPv6") << "::1" << true;
    }
    void tellsTheUsersApart()
    {
        QFETCH(QString, address);
        QFETCH(bool, stranger);
        if (stranger && !TestEnvironment::canRunAsNobody())
            QSKIP("only root can be another user here");
        QTcpServer server;
        if (!server.listen(QHostAddress(address)))
            QSKIP("no such loopback address here");
        QTcpSocket own;
        QProcess other;
        const auto end = qScopeGuard([&] {
            other.kill();
            other.waitForFinished();
        });
        if (stranger) {
            // Holds its connection until the other end closes it.
            const QString script = QStringLiteral("exec 3<>/dev/tcp/%1/%2 && cat <&3")
                                       .arg(address)
                                       .arg(server.serverPort());
            other.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral("/bin/bash"),
                         QStringLiteral("-c"), script});
        } else {
            own.connectToHost(server.serverAddress(), server.serverPort());
        }
        QVERIFY(server.waitForNewConnection(30000));
        QTcpSocket *accepted = server.nextPendingConnection();
        QVERIFY(accepted);
        QCOMPARE(LoopbackPeer::isOwnUser(accepted->socketDescriptor()), !stranger);
    }
};

TOVREL_TEST_MAIN(tst_LoopbackPeer)
#include "tst_LoopbackPeer.moc"
