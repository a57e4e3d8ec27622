#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/DirectoryWatcher.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <cstdio>
#include <sys/stat.h>

namespace
{

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
}

// Records every batch a watcher delivers and when.
struct Batches
{
    QList<QStringList> batches;
    QList<qint64> times;
    QElapsedTimer clock;

    Batches() { clock.start(); }
    DirectoryWatcher::Handler handler()
    {
        return [this](const QStringList &paths) {
            batches.append(paths);
            times.append(clock.elapsed());
        };
    }
    bool anyContains(const QString &path) const
    {
        return std::any_of(batches.cbegin(), batches.cend(),
                           [&](const QStringList &batch) { return batch.contains(path); });
    }
};

constexpr double latency = 0.3;

} // namespace

Q_DECLARE_METATYPE(DirectoryWatcher::Limit)
Q_DECLARE_METATYPE(DirectoryWatcher::Start)

class tst_DirectoryWatcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void burstIsOneBatchThenGatheredAtLatency();
    void changesBeforeCreationAreNotReported();
    void rootRenamedOrDeletedIsReported_data();
    void rootRenamedOrDeletedIsReported();
    void loadedSubfoldersAreWatched();
    void subfolderMovedAwayAndMadeAgainIsWatched_data();
    void subfolderMovedAwayAndMadeAgainIsWatched();
    void missingRootIsTold();
    void foldersOfAnyBytesAreWatched_data();
    void foldersOfAnyBytesAreWatched();
    void stopTwiceIsHarmless();
    void watchLimitIsReportedOnce();
    void eachLimitIsToldByItsName_data();
    void eachLimitIsToldByItsName();
    void startedInBackgroundMissesNoChange_data();
    void startedInBackgroundMissesNoChange();
    void startedInBackgroundTellsAMissingRoot();
    void stoppedBeforeTheBackgroundStartEnds();
    void aFolderReachedTwiceIsToldUnderBothPaths();
    void entriesTheFilterRefusesAreNotTold();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

void tst_DirectoryWatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path() + QStringLiteral("/shown");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/sub/deeper")));
}

void tst_DirectoryWatcher::cleanup()
{
    DirectoryWatcher::setRemainingWatchesForTesting(-1);
    DirectoryWatcher::setRemainingInstancesForTesting(-1);
}

void tst_DirectoryWatcher::burstIsOneBatchThenGatheredAtLatency()
{
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    for (int i = 0; i < 50; ++i)
        touch(m_root + QStringLiteral("/file%1").arg(i));
    QTRY_COMPARE(seen.batches.size(), 1);
    QCOMPARE(seen.batches.first(), QStringList{m_root}); // the folder whose contents changed

    // Changes right after a batch are gathered and delivered together after the latency.
    touch(m_root + QStringLiteral("/a"));
    QCoreApplication::processEvents();
    touch(m_root + QStringLiteral("/sub/deeper/not-loaded")); // not watched: the row is closed
    touch(m_root + QStringLiteral("/b"));
    QTRY_COMPARE(seen.batches.size(), 2);
    QCOMPARE(seen.batches[1], QStringList{m_root});
    // Not at once but after the latency, which a coarse timer on a loaded machine may cut short
    // by a few percent.
    QVERIFY2(seen.times[1] - seen.times[0] >= qint64(latency * 1000 * 0.85),
             qPrintable(QString::number(seen.times[1] - seen.times[0])));
}

void tst_DirectoryWatcher::changesBeforeCreationAreNotReported()
{
    touch(m_root + QStringLiteral("/before"));
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    QTest::qWait(100);
    QVERIFY(seen.batches.isEmpty());
}

// A folder whose name is not UTF-8 is watched as itself, beside the twins a lossy encoding would
// reach instead; the change of a twin says nothing about it.
void tst_DirectoryWatcher::foldersOfAnyBytesAreWatched_data()
{
    ByteNames::addRows();
}

void tst_DirectoryWatcher::foldersOfAnyBytesAreWatched()
{
    QFETCH(QByteArray, name);
    const QByteArray above = FileSystem::encodePath(m_dir->path()) + "/bytes";
    QVERIFY(ByteNames::makeFolder(above));
    const ByteNames::Cleanup cleanup{above};
    for (const ByteNames::Name &each : ByteNames::all())
        QCOMPARE(::mkdir(QByteArray(above + '/' + each.bytes).constData(), 0755), 0);
    const QString root = FileSystem::decodePath(above + '/' + name);
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(root), latency, seen.handler());

    for (const ByteNames::Name &each : ByteNames::all()) {
        if (each.bytes != name)
            QVERIFY(ByteNames::writeFile(above + '/' + each.bytes + "/twin", "x"));
    }
    QVERIFY(ByteNames::writeFile(above + '/' + name + "/own", "x"));
    QTRY_VERIFY(seen.anyContains(root));
    for (const QStringList &batch : std::as_const(seen.batches))
        QCOMPARE(batch, QStringList{root});

    QCOMPARE(::rename(QByteArray(above + '/' + name).constData(),
                      QByteArray(above + "/renamed").constData()), 0);
    const qsizetype before = seen.batches.size();
    QTRY_VERIFY(seen.batches.size() > before);
    QVERIFY(seen.batches.last().contains(root));
}

void tst_DirectoryWatcher::rootRenamedOrDeletedIsReported_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("root renamed") << QStringLiteral("rename root");
    QTest::newRow("root deleted") << QStringLiteral("delete root");
    QTest::newRow("folder above renamed") << QStringLiteral("rename above");
}

void tst_DirectoryWatcher::rootRenamedOrDeletedIsReported()
{
    QFETCH(QString, change);
    const QString above = m_dir->path() + QStringLiteral("/above");
    const QString root = above + QStringLiteral("/shown");
    QVERIFY(QDir().mkpath(root));
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(root), latency, seen.handler());
    if (change == QStringLiteral("rename root"))
        QVERIFY(QDir().rename(root, above + QStringLiteral("/renamed")));
    else if (change == QStringLiteral("delete root"))
        QVERIFY(QDir(root).removeRecursively());
    else
        QVERIFY(QDir().rename(above, m_dir->path() + QStringLiteral("/moved")));
    QTRY_VERIFY(seen.anyContains(root));
}

void tst_DirectoryWatcher::loadedSubfoldersAreWatched()
{
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    const QString sub = m_root + QStringLiteral("/sub");
    const QString deeper = sub + QStringLiteral("/deeper");
    watcher.addFolder(sub);
    watcher.addFolder(deeper + u'/'); // the pane's paths may end in "/"
    touch(deeper + QStringLiteral("/new"));
    QTRY_VERIFY(seen.anyContains(deeper));
    QVERIFY(!seen.anyContains(m_root));

    // A collapsed row is no longer watched; the root still is.
    watcher.removeFolder(deeper);
    seen.batches.clear();
    touch(deeper + QStringLiteral("/ignored"));
    touch(sub + QStringLiteral("/seen"));
    QTRY_VERIFY(seen.anyContains(sub));
    QTest::qWait(int(latency * 1000) + 100);
    QVERIFY(!seen.anyContains(deeper));

    // A watched subfolder that is deleted is reported through its parent and forgotten.
    QVERIFY(QDir(deeper).removeRecursively());
    QTRY_VERIFY(seen.anyContains(sub));
    QTRY_VERIFY(!watcher.watchedFolders().contains(deeper));
}

// inotify's watch follows a moved folder to its new name, and so do the watches of the folders
// inside it; the folders made under the old names are new ones and must be watched when the
// pane reads them, and what happens in the moved ones is no longer told under the old names.
void tst_DirectoryWatcher::subfolderMovedAwayAndMadeAgainIsWatched_data()
{
    QTest::addColumn<QString>("folder"); // below the moved folder "sub"
    QTest::newRow("the moved folder") << QString();
    QTest::newRow("a folder inside it") << QStringLiteral("/deeper");
}

void tst_DirectoryWatcher::subfolderMovedAwayAndMadeAgainIsWatched()
{
    QFETCH(QString, folder);
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    const QString sub = m_root + QStringLiteral("/sub");
    const QString moved = m_root + QStringLiteral("/moved");
    QVERIFY(QDir().mkpath(sub + folder));
    watcher.addFolder(sub);
    watcher.addFolder(sub + folder);
    QVERIFY(QDir().rename(sub, moved));
    QVERIFY(QDir().mkpath(sub + folder));
    QTRY_VERIFY(seen.anyContains(m_root));
    watcher.addFolder(sub);
    watcher.addFolder(sub + folder);
    seen.batches.clear();
    touch(sub + folder + QStringLiteral("/new"));
    QTRY_VERIFY(seen.anyContains(sub + folder));

    seen.batches.clear();
    touch(moved + folder + QStringLiteral("/elsewhere"));
    touch(m_root + QStringLiteral("/after"));
    QTRY_VERIFY(seen.anyContains(m_root));
    QVERIFY(!seen.anyContains(sub + folder));
}

// A root removed before its watch began will never be reported; the owner has to be told.
void tst_DirectoryWatcher::missingRootIsTold()
{
    Batches seen;
    const DirectoryWatcher shown(QUrl::fromLocalFile(m_root), latency, seen.handler());
    QVERIFY(!shown.rootIsMissing());
    const DirectoryWatcher gone(QUrl::fromLocalFile(m_root + QStringLiteral("/gone")), latency,
                                seen.handler());
    QVERIFY(gone.rootIsMissing());
}

void tst_DirectoryWatcher::stopTwiceIsHarmless()
{
    Batches seen;
    auto watcher = std::make_unique<DirectoryWatcher>(QUrl::fromLocalFile(m_root), latency,
                                                      seen.handler());
    QVERIFY(watcher->isRunning());
    touch(m_root + QStringLiteral("/one"));
    QTRY_COMPARE(seen.batches.size(), 1);
    touch(m_root + QStringLiteral("/pending")); // gathered, never delivered once stopped
    QCoreApplication::processEvents();
    watcher->stop();
    watcher->stop();
    QVERIFY(!watcher->isRunning());
    touch(m_root + QStringLiteral("/two"));
    QTest::qWait(int(latency * 1000) + 100);
    QCOMPARE(seen.batches.size(), 1);
    watcher.reset();
}

void tst_DirectoryWatcher::watchLimitIsReportedOnce()
{
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    QSignalSpy limit(&watcher, &DirectoryWatcher::watchLimitReached);
    DirectoryWatcher::setRemainingWatchesForTesting(1);
    const QString sub = m_root + QStringLiteral("/sub");
    watcher.addFolder(sub);
    watcher.addFolder(sub + QStringLiteral("/deeper"));
    watcher.addFolder(m_dir->path());
    QVERIFY(!watcher.isComplete());
    QTRY_COMPARE(limit.size(), 1);
    // What could be watched still is.
    touch(sub + QStringLiteral("/change"));
    QTRY_VERIFY(seen.anyContains(sub));
    QCOMPARE(limit.size(), 1);
}

// Out of inotify instances nothing can be watched, out of watches only some folders: either way
// the owner hears of it, and the log names the limit that was hit, which is the one to raise.
void tst_DirectoryWatcher::eachLimitIsToldByItsName_data()
{
    QTest::addColumn<DirectoryWatcher::Limit>("limit");
    QTest::addColumn<DirectoryWatcher::Start>("start");
    QTest::addColumn<QString>("logged");
    const QString instances = QStringLiteral("fs\\.inotify\\.max_user_instances");
    const QString watches = QStringLiteral("fs\\.inotify\\.max_user_watches");
    QTest::newRow("no instance") << DirectoryWatcher::Limit::instances
                                 << DirectoryWatcher::Start::now << instances;
    QTest::newRow("no instance, started in the background")
        << DirectoryWatcher::Limit::instances << DirectoryWatcher::Start::inBackground << instances;
    QTest::newRow("no watch") << DirectoryWatcher::Limit::watches << DirectoryWatcher::Start::now
                              << watches;
    QTest::newRow("no watch, started in the background")
        << DirectoryWatcher::Limit::watches << DirectoryWatcher::Start::inBackground << watches;
}

void tst_DirectoryWatcher::eachLimitIsToldByItsName()
{
    QFETCH(DirectoryWatcher::Limit, limit);
    QFETCH(DirectoryWatcher::Start, start);
    QFETCH(QString, logged);
    DirectoryWatcher::forgetLoggedLimitsForTesting();
    if (limit == DirectoryWatcher::Limit::instances)
        DirectoryWatcher::setRemainingInstancesForTesting(0);
    else
        DirectoryWatcher::setRemainingWatchesForTesting(0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));

    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler(), nullptr, start);
    QSignalSpy reached(&watcher, &DirectoryWatcher::watchLimitReached);
    QTRY_COMPARE(reached.size(), 1);
    QVERIFY(!watcher.isComplete());
    QCOMPARE(watcher.limit(), std::optional(limit));
    QVERIFY(watcher.started().isFinished());
}

// Watches asked for on a pool thread: a change made once watched() has finished is reported,
// whether it reaches the watcher before or after it learns its watch numbers, and so is the
// renaming of the root.
void tst_DirectoryWatcher::startedInBackgroundMissesNoChange_data()
{
    QTest::addColumn<bool>("changeAtOnce"); // before the event loop turns once
    QTest::addColumn<bool>("renameRoot");
    QTest::newRow("content, at once") << true << false;
    QTest::newRow("content, after the start") << false << false;
    QTest::newRow("root renamed, at once") << true << true;
}

void tst_DirectoryWatcher::startedInBackgroundMissesNoChange()
{
    QFETCH(bool, changeAtOnce);
    QFETCH(bool, renameRoot);
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler(), nullptr,
                             DirectoryWatcher::Start::inBackground);
    watcher.watched().waitForFinished();
    if (!changeAtOnce) {
        auto started = watcher.started();
        QTRY_VERIFY(started.isFinished());
    }
    if (renameRoot)
        QVERIFY(QDir().rename(m_root, m_root + QStringLiteral("-moved")));
    else
        touch(m_root + QStringLiteral("/new"));
    QTRY_VERIFY(seen.anyContains(m_root));
    QVERIFY(!watcher.rootIsMissing());
}

void tst_DirectoryWatcher::startedInBackgroundTellsAMissingRoot()
{
    Batches seen;
    DirectoryWatcher gone(QUrl::fromLocalFile(m_root + QStringLiteral("/gone")), latency,
                          seen.handler(), nullptr, DirectoryWatcher::Start::inBackground);
    auto started = gone.started();
    QTRY_VERIFY(started.isFinished());
    QVERIFY(gone.rootIsMissing());
}

void tst_DirectoryWatcher::stoppedBeforeTheBackgroundStartEnds()
{
    Batches seen;
    QFuture<void> started;
    {
        DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler(), nullptr,
                                 DirectoryWatcher::Start::inBackground);
        started = watcher.started();
        watcher.stop();
        QVERIFY(started.isFinished());
        touch(m_root + QStringLiteral("/after-stop"));
    }
    QTest::qWait(int(latency * 1000));
    QVERIFY(seen.batches.isEmpty());
}

// A link inside the shown folder that leads back to it makes one folder, one inode, two rows: a
// change is told under both paths, and collapsing the link's row leaves the folder watched.
void tst_DirectoryWatcher::aFolderReachedTwiceIsToldUnderBothPaths()
{
    const QString loop = m_root + QStringLiteral("/loop");
    QVERIFY(QFile::link(m_root, loop));
    Batches seen;
    DirectoryWatcher watcher(QUrl::fromLocalFile(m_root), latency, seen.handler());
    watcher.addFolder(loop);
    touch(m_root + QStringLiteral("/one"));
    QTRY_VERIFY(seen.anyContains(m_root));
    QVERIFY(seen.anyContains(loop));

    watcher.removeFolder(loop);
    seen.batches.clear();
    touch(m_root + QStringLiteral("/two"));
    QTRY_VERIFY(seen.anyContains(m_root));
    QVERIFY(!seen.anyContains(loop));
}

// A watcher told to leave some entries aside (git's lock files) reports nothing for their coming
// and going, and reports the folder again for any other entry, and for its own renaming. A second
// watcher of the same folder hears every event in the same turn: once it has, the first has too.
void tst_DirectoryWatcher::entriesTheFilterRefusesAreNotTold()
{
    Batches filtered;
    Batches all;
    DirectoryWatcher watcher(QUrl(), latency, filtered.handler());
    watcher.setEntryFilter([](const QByteArray &name) { return !name.endsWith(".lock"); });
    watcher.addFolder(m_root);
    DirectoryWatcher witness(QUrl(), 0, all.handler());
    witness.addFolder(m_root);

    touch(m_root + QStringLiteral("/index.lock"));
    QVERIFY(QFile::remove(m_root + QStringLiteral("/index.lock")));
    QTRY_VERIFY(!all.batches.isEmpty());
    QVERIFY(filtered.batches.isEmpty());

    touch(m_root + QStringLiteral("/index.lock"));
    QCOMPARE(std::rename(QFile::encodeName(m_root + QStringLiteral("/index.lock")).constData(),
                         QFile::encodeName(m_root + QStringLiteral("/index")).constData()),
             0);
    QTRY_COMPARE(filtered.batches.size(), 1);
    QCOMPARE(filtered.batches.first(), QStringList{m_root});

    const QString moved = m_dir->path() + QStringLiteral("/moved");
    QCOMPARE(std::rename(QFile::encodeName(m_root).constData(),
                         QFile::encodeName(moved).constData()),
             0);
    QTRY_VERIFY(filtered.batches.size() >= 2);
    QCOMPARE(filtered.batches.last(), QStringList{m_root});
}

TOVREL_TEST_MAIN(tst_DirectoryWatcher)
#include "tst_DirectoryWatcher.moc"
