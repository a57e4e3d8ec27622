#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/FileSystem.h"
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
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
// for the desktop's: it knows no service but the test's own, so a file manager installed on the
// machine is never started by it. One is installed where a session bus would look for it (the
// test's own data folder), and must stay unstarted.
class tst_WorkspaceReveal : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QTemporaryDir m_busFolder;

    QString startedMarker() const { return m_busFolder.filePath("file-manager-started"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_busFolder.isValid());
        const QString services = m_busFolder.filePath("services");
        QVERIFY(QDir().mkpath(services));
        // The configuration of a session bus without the standard service folders, which are the
        // machine's (/usr/share/dbus-1/services) and the user's.
        QFile configuration(m_busFolder.filePath("session.conf"));
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        configuration.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:dir=%1</listen>\n"
                "  <servicedir>%2</servicedir>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
                .arg(m_busFolder.path().toHtmlEscaped(), services.toHtmlEscaped())
                .toUtf8());
        configuration.close();

        // A file manager the bus would start on the first call to it, were it to read the
        // standard folders.
        const QString installed =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/dbus-1/services");
        QVERIFY(QDir().mkpath(installed));
        QFile service(installed + QStringLiteral("/org.freedesktop.FileManager1.service"));
        QVERIFY(service.open(QIODevice::WriteOnly));
        service.write("[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=/bin/sh -c 'touch "
                      + startedMarker().toUtf8() + "'\n");
        service.close();

        m_bus.start("dbus-daemon", {"--config-file=" + configuration.fileName(), "--nofork",
                                    "--print-address"});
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
        QVERIFY2(!QFile::exists(startedMarker()), "the bus started a file manager of the machine");
    }
};

TOVREL_TEST_MAIN(tst_WorkspaceReveal)
#include "tst_WorkspaceReveal.moc"
