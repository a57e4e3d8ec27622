#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileSystem.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
// The desktop's file manager as the bus shows it: records what it is asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};
} // namespace

// Reveal asks the file manager on the session bus for the items' exact bytes, and opens the
// folders that hold them only when no file manager answers. A private bus of its own stands in
// for the desktop's.
class tst_WorkspaceReveal : public QObject
{
    Q_OBJECT

    QProcess m_bus;

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon");
        QTRY_VERIFY(m_bus.canReadLine());
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanupTestCase()
    {
        Workspace::setRevealFallbackForTesting({});
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void fileManagerIsAskedForTheExactBytes_data() { ByteNames::addRows(); }

    void fileManagerIsAskedForTheExactBytes()
    {
        QFETCH(QByteArray, name);
        QStringList opened;
        Workspace::setRevealFallbackForTesting([&opened](const QStringList &folders) {
            opened += folders;
        });
        QDBusConnection manager =
            QDBusConnection::connectToBus(qgetenv("DBUS_SESSION_BUS_ADDRESS"), "file-manager");
        FakeFileManager fake;
        QVERIFY(manager.registerObject("/org/freedesktop/FileManager1", &fake,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(manager.registerService("org.freedesktop.FileManager1"));

        const QString path = FileSystem::decodePath("/tmp/shown/" + name);
        Workspace::revealItems({path});
        QTRY_COMPARE(fake.shown.size(), 1);
        QCOMPARE(fake.shown.first().toLatin1(),
                 "file:///tmp/shown/" + name.toPercentEncoding("/"));
        QVERIFY(opened.isEmpty());

        manager.unregisterService("org.freedesktop.FileManager1");
        manager.unregisterObject("/org/freedesktop/FileManager1");
        QDBusConnection::disconnectFromBus("file-manager");
    }

    void withoutAFileManagerTheFoldersOpen()
    {
        QStringList opened;
        Workspace::setRevealFallbackForTesting([&opened](const QStringList &folders) {
            opened += folders;
        });
        Workspace::revealItems({"/tmp/one/a.txt", "/tmp/one/b.txt", "/tmp/two/c.txt"});
        QTRY_COMPARE(opened, (QStringList{"/tmp/one", "/tmp/two"}));
    }
};

TOVREL_TEST_MAIN(tst_WorkspaceReveal)
#include "tst_WorkspaceReveal.moc"
