#include "TestEnvironment.h"

#include "platform/ThreadPools.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

// Results of background work come back to the main thread, and never to an object that is gone.
class tst_ThreadPools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultArrivesOnTheContextsThread()
    {
        QObject context;
        QThread *thread = nullptr;
        int value = 0;
        QFuture<int> work = ThreadPools::run(ThreadPools::utility(), [] { return 42; });
        ThreadPools::whenDone(work, &context, [&](int result) {
            thread = QThread::currentThread();
            value = result;
        });
        QTRY_COMPARE(value, 42);
        QCOMPARE(thread, QThread::currentThread());
    }

    // The context is destroyed while the work still runs: nothing is called, nothing crashes,
    // also when the work ends while the main thread is busy destroying it.
    void destroyedContextHearsNothing()
    {
        QSemaphore started;
        QSemaphore release;
        bool called = false;
        auto context = std::make_unique<QObject>();
        QFuture<int> work = ThreadPools::run(ThreadPools::utility(), [&] {
            started.release();
            release.acquire();
            return 1;
        });
        ThreadPools::whenDone(work, context.get(), [&](int) { called = true; });
        started.acquire();
        context.reset();
        release.release();
        work.waitForFinished();
        // Any call that was still to come has been posted by now.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void cancelledWorkHearsNothing()
    {
        QObject context;
        bool called = false;
        QFutureInterface<int> promise;
        promise.reportStarted();
        ThreadPools::whenDone(promise.future(), &context, [&](int) { called = true; });
        promise.cancel();
        promise.reportFinished();
        QSignalSpy destroyed(context.findChild<QObject *>(), &QObject::destroyed);
        QVERIFY(destroyed.wait(10000)); // the watcher ends itself
        QVERIFY(!called);
    }
};

TOVREL_TEST_MAIN(tst_ThreadPools)
#include "tst_ThreadPools.moc"
