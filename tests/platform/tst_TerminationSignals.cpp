#include "TestEnvironment.h"

#include "platform/TerminationSignals.h"

#include <QSignalSpy>

#include <QScopeGuard>

#include <chrono>
#include <csignal>
#include <future>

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

    // The watchdog ends the process by the signal when the event loop does not take the request
    // in time (a main thread held in a blocking call), or took it but the quit that followed
    // outlasted its time.
    void watchdogEndsAProcessThatDoesNotEnd_data()
    {
        QTest::addColumn<bool>("loopTakesIt");
        QTest::newRow("the event loop never takes the request") << false;
        QTest::newRow("the quit after it outlasts its time") << true;
    }

    void watchdogEndsAProcessThatDoesNotEnd()
    {
        QFETCH(bool, loopTakesIt);
        std::promise<int> ended;
        std::future<int> end = ended.get_future();
        TerminationSignals::setEndForTesting(
            [&ended](int signalNumber) { ended.set_value(signalNumber); });
        const auto restore = qScopeGuard([] { TerminationSignals::setEndForTesting({}); });
        TerminationSignals watcher;
        QVERIFY(watcher.isInstalled());
        watcher.setQuitTimeout(100);
        QSignalSpy requests(&watcher, &TerminationSignals::terminationRequested);
        QCOMPARE(std::raise(SIGTERM), 0);
        if (loopTakesIt)
            QVERIFY(requests.wait());
        // From here the main thread is held, as a stuck one is.
        QCOMPARE(end.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        QCOMPARE(end.get(), int(SIGTERM));
    }
};

TOVREL_TEST_MAIN(tst_TerminationSignals)
#include "tst_TerminationSignals.moc"
