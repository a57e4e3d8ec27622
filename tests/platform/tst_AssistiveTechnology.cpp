// Whether an assistive technology is in use, as the desktop's accessibility bus says it, on a
// private session bus with an accessibility bus of the test's own.

#include "TestEnvironment.h"

#include "platform/AssistiveTechnology.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

// The status object the desktop's accessibility bus launcher offers.
class FakeStatus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Status")
    Q_PROPERTY(bool IsEnabled READ isEnabled)
    Q_PROPERTY(bool ScreenReaderEnabled READ screenReaderEnabled)

public:
    // Both values are fixed here and only read afterwards, so the thread that answers bus calls
    // and the test's own thread share them without a lock.
    FakeStatus(bool enabled, bool screenReader)
        : m_enabled(enabled)
        , m_screenReader(screenReader)
    {
    }
    bool isEnabled() const { return m_enabled; }
    bool screenReaderEnabled() const { return m_screenReader; }

private:
    bool m_enabled;
    bool m_screenReader;
};

// The bus daemon is started once for all rows. A row only adds its own two connections to it and
// takes them down again, so that no row finds the service of the one before.
class tst_AssistiveTechnology : public QObject
{
    Q_OBJECT

    QTemporaryDir m_busFolder;
    // Declared after the folder and so destroyed before it: the daemon's socket and configuration
    // lie in that folder.
    QProcess m_bus;
    QByteArray m_address;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_busFolder.isValid());
        QFile configuration(m_busFolder.filePath("session.conf"));
        QVERIFY(configuration.open(QIODevice::WriteOnly));
        // With `unix:dir=` the daemon picks the socket's name inside the folder itself, so its
        // address is known only once it prints it. The path is escaped because it becomes XML
        // text.
        configuration.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig>\n"
                "  <type>session</type>\n"
                "  <listen>unix:dir=%1</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n"
                "    <allow own=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n")
                .arg(m_busFolder.path().toHtmlEscaped())
                .toUtf8());
        configuration.close();
        // `--nofork` keeps the daemon the direct child of this QProcess, so that terminate() in
        // cleanupTestCase() reaches it.
        m_bus.start("dbus-daemon", {"--config-file=" + configuration.fileName(), "--nofork",
                                    "--print-address"});
        QVERIFY2(m_bus.waitForStarted(), "dbus-daemon");
        // A started process may not listen yet. Waiting for a whole line also keeps readLine()
        // from returning half an address.
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = m_bus.readLine().trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void isInUse_data()
    {
        QTest::addColumn<bool>("busRuns"); // an accessibility bus is on the session bus
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("screenReader");
        QTest::addColumn<bool>("alwaysOn"); // QT_LINUX_ACCESSIBILITY_ALWAYS_ON
        QTest::addColumn<bool>("inUse");

        // The rows follow alwaysOn || (busRuns && (enabled || screenReader)): a bus with both
        // properties false gives false, one true property is enough, and the switch alone gives
        // true.
        QTest::newRow("no accessibility bus") << false << false << false << false << false;
        QTest::newRow("a bus with accessibility off") << true << false << false << false << false;
        QTest::newRow("accessibility on") << true << true << false << false << true;
        QTest::newRow("a screen reader on") << true << false << true << false << true;
        QTest::newRow("Qt's switch, without a bus") << false << false << false << true << true;
    }

    void isInUse()
    {
        QFETCH(bool, busRuns);
        QFETCH(bool, enabled);
        QFETCH(bool, screenReader);
        QFETCH(bool, alwaysOn);
        QFETCH(bool, inUse);

        // Set or removed in each row, so that a value inherited from the desktop cannot decide the
        // result.
        if (alwaysOn)
            qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        else
            qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");

        // The accessibility bus answers from a thread of its own, as another process would,
        // while the question blocks this one.
        QThread serving;
        serving.start();
        FakeStatus status(enabled, screenReader);
        // The move has to come from the thread the object lives in, which is still this one. Calls
        // from the bus are then handled in the event loop of `serving`.
        status.moveToThread(&serving);
        QDBusConnection launcher = QDBusConnection::connectToBus(QString::fromLatin1(m_address),
                                                                 QStringLiteral("launcher"));
        QVERIFY(launcher.isConnected());
        if (busRuns) {
            // The object goes up before the service name, so that whoever sees the name also finds
            // the object behind it.
            QVERIFY(launcher.registerObject(QStringLiteral("/org/a11y/bus"), &status,
                                            QDBusConnection::ExportAllProperties));
            QVERIFY(launcher.registerService(QStringLiteral("org.a11y.Bus")));
        }

        // A second connection name gives a separate connection, so the question really travels
        // through the daemon.
        QDBusConnection asking = QDBusConnection::connectToBus(QString::fromLatin1(m_address),
                                                               QStringLiteral("asking"));
        QVERIFY(asking.isConnected());
        QCOMPARE(AssistiveTechnology::isInUse(asking), inUse);

        QDBusConnection::disconnectFromBus(QStringLiteral("asking"));
        launcher.unregisterService(QStringLiteral("org.a11y.Bus"));
        launcher.unregisterObject(QStringLiteral("/org/a11y/bus"));
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
        // The thread must have ended before the function returns: destroying a running QThread
        // aborts the program, and `status` must not go while calls may still reach it.
        serving.quit();
        serving.wait();
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
    }
};

TOVREL_TEST_MAIN(tst_AssistiveTechnology)
#include "tst_AssistiveTechnology.moc"
