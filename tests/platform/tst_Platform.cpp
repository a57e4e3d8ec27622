/*
 * Exercises small services that the whole program shares: thread pools, a notification hub, a beep
 * counter, a replaceable clock, the detection of test runs and the mapping of file names to kinds.
 * Much of their state is global to the process, so the cases that replace a handler, a clock or an
 * environment variable put it back for those that follow. The file kind cases are driven by tables
 * of names and the MIME types expected for them.
 */
#include "TestEnvironment.h"

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/FileKinds.h"
#include "platform/NotificationHub.h"
#include "platform/TestHarness.h"
#include "platform/ThreadPools.h"

#include <QCoroTask>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

// The small platform services: pools awaited from coroutines, the hub, beep, clock, harness, kinds.
class tst_Platform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backgroundWorkRunsOffTheMainThreadAndReturnsItsValue()
    {
        QThread *mainThread = QThread::currentThread();
        // The captured pointer lives in the lambda object, not in the coroutine's frame, so the
        // lambda is kept in a named variable that outlives the whole run of the task.
        auto task = [mainThread]() -> QCoro::Task<bool> {
            const bool offMain = co_await ThreadPools::run(ThreadPools::utility(), [mainThread] {
                return QThread::currentThread() != mainThread;
            });
            // Back on the main thread after the await.
            co_return offMain && QThread::currentThread() == mainThread;
        };
        // waitFor() runs the event loop until the task is done; blocking the thread instead would
        // leave the coroutine no way to resume on it.
        QVERIFY(QCoro::waitFor(task()));
        QVERIFY(ThreadPools::userInitiated() != ThreadPools::utility());
    }

    void hubDeliversSynchronously()
    {
        int seen = 0;
        QObject *sender = this;
        QObject *received = nullptr;
        // The slot writes to locals of this function through references, while the hub lives on,
        // so the connection has to be cut before the function returns.
        auto connection = connect(NotificationHub::shared(), &NotificationHub::tovrelTagsChanged, this,
                                  [&](QObject *object) { ++seen; received = object; });
        Q_EMIT NotificationHub::shared()->tovrelTagsChanged(sender);
        QCOMPARE(seen, 1); // already delivered when the emit returns
        QCOMPARE(received, sender);
        disconnect(connection);
    }

    void beepIsCounted()
    {
        // The count is shared by the whole process, so it starts from zero here. The empty handler
        // set at the end drops the reference to the local counter.
        Beep::resetCount();
        int handled = 0;
        Beep::setHandler([&] { ++handled; });
        Beep::play();
        Beep::play();
        QCOMPARE(Beep::count(), 2);
        QCOMPARE(handled, 2);
        Beep::setHandler({});
    }

    void clockCanBeReplaced()
    {
        const QDateTime fixed(QDate(2026, 12, 14), QTime(17, 4), Qt::UTC);
        Clock::setForTesting([fixed] { return fixed; });
        QCOMPARE(Clock::now(), fixed);
        // An empty function brings the real clock back; the five seconds allow for the time that
        // passes between the two readings.
        Clock::setForTesting({});
        QVERIFY(qAbs(Clock::now().secsTo(QDateTime::currentDateTimeUtc())) < 5);
    }

    // Only the program's own variable switches it to the tests' behaviour: a variable another
    // tool's test harness sets (and leaves in a developer's shell) does not.
    void harnessIsDetected()
    {
        // Restores both variables even when a check fails halfway, since later cases in this
        // process count on TOVREL_TESTING. The checks also need isActive() to look at the
        // environment on each call, not to remember its first answer.
        const auto restore = qScopeGuard([] {
            qunsetenv("XCTestConfigurationFilePath");
            qputenv("TOVREL_TESTING", "1");
        });
        QVERIFY(TestHarness::isActive());
        qunsetenv("TOVREL_TESTING");
        QVERIFY(!TestHarness::isActive());
        qputenv("XCTestConfigurationFilePath", "/dev/null");
        QVERIFY(!TestHarness::isActive());
    }

    void kindsFollowTheGlobRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("suffix") << "notes.txt" << "text/plain";
        QTest::newRow("suffix any case") << "PHOTO.JPG" << "image/jpeg";
        QTest::newRow("longest suffix") << "backup.tar.gz" << "application/x-compressed-tar";
        // This row and the next differ only in case, yet PHOTO.JPG above matches a lower-case
        // pattern, so case may only be ignored where no case-sensitive rule applies.
        QTest::newRow("case-sensitive C++") << "main.C" << "text/x-c++src";
        QTest::newRow("case-sensitive C") << "main.c" << "text/x-csrc";
        QTest::newRow("literal name") << "Makefile" << "text/x-makefile";
        // The name fits both the README prefix and the .md suffix; the suffix has to win.
        QTest::newRow("weight beats prefix") << "README.md" << "text/markdown";
        QTest::newRow("prefix pattern") << "README" << "text/x-readme";
        QTest::newRow("no match") << "file000123" << "application/octet-stream";
        QTest::newRow("dot file") << ".zshrc" << "application/octet-stream";
    }

    void kindsFollowTheGlobRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, mimeType);
        QCOMPARE(FileKinds::mimeTypeForFileName(name), mimeType);
        // Names without a match need a kind to show as well, so "file000123" must not give an
        // empty text.
        QVERIFY(!FileKinds::kindForFileName(name).isEmpty());
        QVERIFY(!FileKinds::kindForFolder().isEmpty());
    }

    // Names that share what follows their first dot mostly share a kind, but not when a rule
    // sees the part before it; each row runs after the others, so earlier answers are at hand.
    void kindsOfNamesSharingAnExtension_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("mimeTypes");
        // An answer remembered for ".zzq" from notes.zzq would be wrong for Makefile.zzq, and one
        // remembered from there would be wrong for other.zzq, so the plain names stand on both
        // sides.
        QTest::newRow("prefix pattern after a plain name")
            << QStringList{"notes.zzq", "makefile.zzq", "Makefile.zzq", "other.zzq"}
            << QStringList{"application/octet-stream", "text/x-makefile", "text/x-makefile",
                           "application/octet-stream"};
        // The pattern wants three digits before the suffix: 123 fits, while 12a fails on its last
        // character.
        QTest::newRow("digits pattern")
            << QStringList{"abc.vdr", "123.vdr", "12a.vdr"}
            << QStringList{"application/octet-stream", "video/mpeg", "application/octet-stream"};
        QTest::newRow("case of the head")
            << QStringList{"a.C", "README.C", "b.C"}
            << QStringList{"text/x-c++src", "text/x-c++src", "text/x-c++src"};
        QTest::newRow("end of the name")
            << QStringList{"a.txt~", "b.txt~", "c.so.1", "d.so.2"}
            << QStringList{"application/x-trash", "application/x-trash",
                           "application/x-sharedlib", "application/x-sharedlib"};
        QTest::newRow("whole-name literal with a dot")
            << QStringList{"x.build", "meson.build", "y.build"}
            << QStringList{"application/octet-stream", "text/x-meson", "application/octet-stream"};
    }

    void kindsOfNamesSharingAnExtension()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, mimeTypes);
        // The names are asked in list order within one row, because the point is what an earlier
        // answer does to a later one.
        for (qsizetype i = 0; i < names.size(); ++i) {
            QCOMPARE(FileKinds::mimeTypeForFileName(names.at(i)), mimeTypes.at(i));
            // The expected text is looked up in the MIME database itself, so the check holds in
            // whatever language the descriptions come.
            QCOMPARE(FileKinds::kindForFileName(names.at(i)),
                     QMimeDatabase().mimeTypeForName(mimeTypes.at(i)).comment());
        }
    }
};

TOVREL_TEST_MAIN(tst_Platform)
#include "tst_Platform.moc"
