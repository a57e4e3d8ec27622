#include "TestEnvironment.h"

#include "platform/TerminationSignals.h"

#include <QSignalSpy>

#include <csignal>

class tst_TerminationSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        std::signal(SIGHUP, SIG_DFL); // the one the nohup row ignored
    }

    // The request arrives from the event loop, and the handlers go when the object goes; a
    // signal the process was started to ignore (nohup) stays ignored.
    void requestsArriveThroughTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("ignoredByTheStarter");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("SIGHUP under nohup") << int(SIGHUP) << true;
    }

    void requestsArriveThroughTheEventLoop()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, ignoredByTheStarter);
        if (ignoredByTheStarter)
            std::signal(signalNumber, SIG_IGN);
        struct sigaction before {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &before), 0);
        {
            TerminationSignals watcher;
            QVERIFY(watcher.isInstalled());
            QSignalSpy requests(&watcher, &TerminationSignals::terminationRequested);
            QCOMPARE(std::raise(signalNumber), 0);
            QCOMPARE(requests.size(), 0); // nothing happens inside the handler
            if (ignoredByTheStarter) {
                QCoreApplication::processEvents();
                QCOMPARE(requests.size(), 0);
            } else {
                QVERIFY(requests.wait());
                QCOMPARE(requests.size(), 1);
                QCOMPARE(requests.first().first().toInt(), signalNumber);
            }
        }
        // The earlier handler is back (the test framework's own, or the starter's SIG_IGN).
        struct sigaction after {};
        QCOMPARE(::sigaction(signalNumber, nullptr, &after), 0);
        QVERIFY(after.sa_handler == before.sa_handler);
    }
};

TOVREL_TEST_MAIN(tst_TerminationSignals)
#include "tst_TerminationSignals.moc"
