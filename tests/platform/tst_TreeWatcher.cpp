// Whole folder trees followed on real inotify: a change anywhere below a kept tree is told once,
// changes made while a tree was walked are never lost, nested trees share their watches, and a
// tree beyond the allowance is not kept.

#include "TestEnvironment.h"

#include "platform/CopyEngine.h"
#include "platform/TreeWatcher.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

// Walks the tree at `path` as the folder sizes do, recording its folders.
std::shared_ptr<TreeWatcher::Recorder> walk(TreeWatcher &watcher, const QString &path)
{
    std::shared_ptr<TreeWatcher::Recorder> recorder = watcher.begin();
    CopyEngine::knownSize(path, [&recorder](int folder) { recorder->add(folder); });
    return recorder;
}

// Runs a shell command in `folder`, as another program changing the tree.
bool shell(const QString &folder, const QString &command)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    return process.waitForFinished() && process.exitCode() == 0;
}

} // namespace

class tst_TreeWatcher : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/tree-XXXXXX");
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(path("top/a/b/c")));
        QVERIFY(QDir().mkpath(path("top/d")));
        QVERIFY(shell(path("top"), "echo x > one.txt && echo y > a/b/c/deep.txt"));
    }

    // Anything below the tree, at any depth, is told once, and the tree is let go of then.
    void changesBelowAreTold_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("a file written at the top") << "head -c 5000 /dev/zero > new.bin";
        QTest::newRow("a file written four levels down") << "echo more >> a/b/c/deep.txt";
        QTest::newRow("a file removed deep down") << "rm a/b/c/deep.txt";
        QTest::newRow("a folder made") << "mkdir d/e";
        QTest::newRow("a folder removed with its files") << "rm -r a/b";
        QTest::newRow("a file renamed") << "mv one.txt two.txt";
        QTest::newRow("a file truncated") << ": > a/b/c/deep.txt";
        QTest::newRow("a file made readable to nobody") << "chmod 000 one.txt";
    }

    void changesBelowAreTold()
    {
        QFETCH(QString, command);
        TreeWatcher watcher;
        QSignalSpy told(&watcher, &TreeWatcher::treesChanged);
        QCOMPARE(watcher.adopt("top", walk(watcher, path("top"))), TreeWatcher::Outcome::kept);
        QCOMPARE(watcher.watchCount(), 5); // top, a, b, c, d and nothing else
        QVERIFY(watcher.isKept("top"));

        QVERIFY(shell(path("top"), command));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toStringList(), QStringList{"top"});
        QVERIFY(!watcher.isKept("top"));
        QCOMPARE(watcher.watchCount(), 0);
        // Told once: what follows is for the next walk to see.
        QVERIFY(shell(path("top"), "echo again >> d/later.txt"));
        QVERIFY(!told.wait(200));
    }

    // A change made while the tree is walked is never lost: the walk's tree is not kept, or it is
    // told at once.
    void changesDuringTheWalkAreNotLost_data()
    {
        QTest::addColumn<int>("after"); // the change comes after this many folders were walked
        for (int after : {1, 3, 6})
            QTest::addRow("after %d folders", after) << after;
    }

    void changesDuringTheWalkAreNotLost()
    {
        QFETCH(int, after);
        TreeWatcher watcher;
        QSignalSpy told(&watcher, &TreeWatcher::treesChanged);
        std::shared_ptr<TreeWatcher::Recorder> recorder = watcher.begin();
        int walked = 0;
        CopyEngine::knownSize(path("top"), [&](int folder) {
            recorder->add(folder);
            if (++walked == after)
                QVERIFY(shell(path("top"), "echo during >> a/b/c/deep.txt"));
        });
        QVERIFY(shell(path("top"), "echo after >> d/after.txt"));
        const TreeWatcher::Outcome outcome = watcher.adopt("top", recorder);
        QVERIFY(outcome != TreeWatcher::Outcome::unwatched);
        if (outcome == TreeWatcher::Outcome::kept)
            QTRY_COMPARE(told.count(), 1);
        else
            QCOMPARE(watcher.watchCount(), 0);
        QTRY_VERIFY(!watcher.isKept("top"));
    }

    // A tree inside another shares its folders' watches; a change in it is told for both, and
    // forgetting one keeps the other's watches.
    void nestedTreesShareTheirWatches()
    {
        TreeWatcher watcher;
        QSignalSpy told(&watcher, &TreeWatcher::treesChanged);
        QCOMPARE(watcher.adopt("top", walk(watcher, path("top"))), TreeWatcher::Outcome::kept);
        QCOMPARE(watcher.adopt("a", walk(watcher, path("top/a"))), TreeWatcher::Outcome::kept);
        QCOMPARE(watcher.adopt("d", walk(watcher, path("top/d"))), TreeWatcher::Outcome::kept);
        QCOMPARE(watcher.watchCount(), 5);
        watcher.forget("d");
        QCOMPARE(watcher.watchCount(), 5); // still the top's
        QVERIFY(shell(path("top"), "echo x > a/b/new.txt"));
        QTRY_COMPARE(told.count(), 1);
        QCOMPARE(told.first().first().toStringList(), (QStringList{"a", "top"}));
        QCOMPARE(watcher.watchCount(), 0);
    }

    // A tree with more folders than the watcher may watch is not kept, and holds none of them.
    void treesBeyondTheAllowanceAreNotKept()
    {
        TreeWatcher watcher(4);
        QCOMPARE(watcher.adopt("d", walk(watcher, path("top/d"))), TreeWatcher::Outcome::kept);
        QCOMPARE(watcher.adopt("top", walk(watcher, path("top"))),
                 TreeWatcher::Outcome::unwatched);
        QVERIFY(!watcher.isKept("top"));
        QCOMPARE(watcher.watchCount(), 1);
        QVERIFY(watcher.isKept("d"));
    }

    // Walks that end without being adopted let go of their watches, whichever thread drops them.
    void walksLeftUnadoptedLetGo()
    {
        TreeWatcher watcher;
        {
            const std::shared_ptr<TreeWatcher::Recorder> recorder = walk(watcher, path("top"));
            QCOMPARE(watcher.watchCount(), 5);
        }
        QCOMPARE(watcher.watchCount(), 0);
    }
};

TOVREL_TEST_MAIN(tst_TreeWatcher)
#include "tst_TreeWatcher.moc"
