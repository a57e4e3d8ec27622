#include "TestEnvironment.h"

#include "model/FolderSizeService.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <QCoroFuture>

#include <memory>

namespace
{

using Size = std::optional<qint64>;

// Walks under way, over all fixtures: each one is a suspended coroutine until its walk ends.
int unfinishedWalks = 0;

// Walks that end only when the test says so, recording the order in which they started. Walks
// a test leaves running end as unknown with the fixture, so that no coroutine stays suspended.
struct FakeWalks
{
    QStringList started;
    QHash<QString, std::shared_ptr<QPromise<Size>>> pending;

    ~FakeWalks()
    {
        for (const auto &promise : std::as_const(pending)) {
            promise->addResult(std::nullopt);
            promise->finish();
        }
    }

    void finish(const QString &path, Size size)
    {
        const auto promise = pending.take(path);
        QVERIFY2(promise, qPrintable(path));
        promise->addResult(size);
        promise->finish();
    }
};

QCoro::Task<Size> fakeWalk(FakeWalks *walks, QUrl url)
{
    ++unfinishedWalks;
    const auto ended = qScopeGuard([] { --unfinishedWalks; });
    walks->started.append(url.path());
    // Only the fixture holds the promise: were the suspended walk to hold it as well, the promise
    // could never be dropped, and the walk never resumed.
    QFuture<Size> result;
    {
        auto promise = std::make_shared<QPromise<Size>>();
        promise->start();
        result = promise->future();
        walks->pending.insert(url.path(), std::move(promise));
    }
    co_return co_await result;
}

QUrl folder(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

QList<QUrl> folders(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(folder(path));
    return urls;
}

// What one owner's callback was told, in order.
struct Calls
{
    QStringList paths;
    QList<qint64> sizes;
    FolderSizeService::Completion recorder()
    {
        return [this](const QUrl &url, qint64 size) {
            paths.append(url.path());
            sizes.append(size);
        };
    }
};

} // namespace

class tst_FolderSizeService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void twoWalksAtOnceInRequestOrder();
    void cachedOrQueuedFoldersAddNoWalk();
    void cancelDropsQueueAndSilencesRunning();
    void requestAgainRevivesCallbacks();
    void unknownSizeIsNeitherCachedNorReported();
    void invalidateRemovesAncestors_data();
    void invalidateRemovesAncestors();
    void cacheKeyIsStandardizedPath();
    void realWalkOnDisk();
    void cachedSizesFollowTheDisk_data();
    void cachedSizesFollowTheDisk();
    void treesTooLargeToFollowAreNotCached();
    void invalidateTellsTheWatchers();

private:
    std::unique_ptr<FolderSizeService> m_service;
    std::unique_ptr<FakeWalks> m_walks;
    int m_ownerA = 0;
    int m_ownerB = 0;
};

void tst_FolderSizeService::init()
{
    m_service = std::make_unique<FolderSizeService>();
    m_walks = std::make_unique<FakeWalks>();
    FakeWalks *walks = m_walks.get();
    m_service->setWalkForTesting([walks](QUrl url) { return fakeWalk(walks, url); });
}

void tst_FolderSizeService::cleanup()
{
    // Whatever a test left queued or running ends with it: its walks, and the service's
    // computations awaiting them, finish instead of staying suspended for good.
    m_walks.reset();
    m_service.reset();
    QTRY_COMPARE(unfinishedWalks, 0);
}

void tst_FolderSizeService::twoWalksAtOnceInRequestOrder()
{
    QStringList paths;
    for (int i = 0; i < 10; ++i)
        paths.append(QStringLiteral("/f%1").arg(i));
    Calls calls;
    m_service->request(folders(paths), &m_ownerA, calls.recorder());
    QCOMPARE(m_walks->started, paths.mid(0, 2));
    QCOMPARE(m_service->runningCount(), 2);

    // Finishing the second walk first starts the third folder; order of requests is kept.
    m_walks->finish(QStringLiteral("/f1"), 11);
    QTRY_COMPARE(m_walks->started, paths.mid(0, 3));
    QCOMPARE(calls.paths, QStringList{QStringLiteral("/f1")});
    int finished = 1;
    for (int i : {0, 2, 3, 4, 5, 6, 7, 8}) {
        m_walks->finish(paths[i], i);
        ++finished;
        QTRY_COMPARE(m_walks->started.size(), qMin(10, finished + 2));
        QTRY_COMPARE(m_service->runningCount(), m_walks->started.size() - finished);
        QVERIFY(m_service->runningCount() <= 2);
    }
    m_walks->finish(QStringLiteral("/f9"), 9);
    QTRY_COMPARE(calls.paths.size(), 10);
    QCOMPARE(m_walks->started, paths);
    QCOMPARE(m_service->runningCount(), 0);
    QCOMPARE(m_service->cache().value(QStringLiteral("/f1")), 11);
}

void tst_FolderSizeService::cachedOrQueuedFoldersAddNoWalk()
{
    Calls a, b;
    m_service->request(folders({QStringLiteral("/cached")}), &m_ownerA, a.recorder());
    m_walks->finish(QStringLiteral("/cached"), 5);
    QTRY_COMPARE(a.paths.size(), 1);

    // Cached: nothing at all, the requester reads the cache.
    m_service->request(folders({QStringLiteral("/cached")}), &m_ownerB, b.recorder());
    QCOMPARE(m_walks->started.size(), 1);

    m_service->request(folders({QStringLiteral("/r1"), QStringLiteral("/r2"), QStringLiteral("/q")}),
                       &m_ownerA, a.recorder());
    // Queued by A: B adds no walk, but hears the result too; A asking again changes nothing.
    m_service->request(folders({QStringLiteral("/q")}), &m_ownerB, b.recorder());
    m_service->request(folders({QStringLiteral("/q")}), &m_ownerA, a.recorder());
    QCOMPARE(m_service->queuedURLs(), folders({QStringLiteral("/q")}));
    m_walks->finish(QStringLiteral("/r1"), 1);
    m_walks->finish(QStringLiteral("/r2"), 2);
    QTRY_VERIFY(m_walks->pending.contains(QStringLiteral("/q")));
    m_walks->finish(QStringLiteral("/q"), 3);
    QTRY_COMPARE(b.paths, QStringList{QStringLiteral("/q")});
    QCOMPARE(a.paths.count(QStringLiteral("/q")), 1);
    QCOMPARE(m_walks->started.count(QStringLiteral("/q")), 1);
    QCOMPARE(b.sizes, QList<qint64>{3});
}

void tst_FolderSizeService::cancelDropsQueueAndSilencesRunning()
{
    Calls a, b;
    m_service->request(folders({QStringLiteral("/1"), QStringLiteral("/2"), QStringLiteral("/3"),
                                QStringLiteral("/4"), QStringLiteral("/5")}),
                       &m_ownerA, a.recorder());
    // B shares one of A's queued folders: it must survive A's cancel.
    m_service->request(folders({QStringLiteral("/4")}), &m_ownerB, b.recorder());
    m_service->cancel(&m_ownerA);
    QCOMPARE(m_service->queuedURLs(), folders({QStringLiteral("/4")}));
    m_walks->finish(QStringLiteral("/1"), 1);
    m_walks->finish(QStringLiteral("/2"), 2);
    QTRY_COMPARE(m_walks->started.size(), 3);
    QCOMPARE(m_walks->started.last(), QStringLiteral("/4"));
    QCOMPARE(m_service->cache().value(QStringLiteral("/1")), 1);
    QCOMPARE(m_service->cache().value(QStringLiteral("/2")), 2);
    m_walks->finish(QStringLiteral("/4"), 4);
    QTRY_COMPARE(b.paths, QStringList{QStringLiteral("/4")});
    QVERIFY(a.paths.isEmpty());
}

void tst_FolderSizeService::requestAgainRevivesCallbacks()
{
    Calls a;
    m_service->request(folders({QStringLiteral("/old")}), &m_ownerA, a.recorder());
    m_service->cancel(&m_ownerA);
    m_service->request(folders({QStringLiteral("/new")}), &m_ownerA, a.recorder());
    m_walks->finish(QStringLiteral("/old"), 7);
    QTRY_COMPARE(a.paths, QStringList{QStringLiteral("/old")});
}

void tst_FolderSizeService::unknownSizeIsNeitherCachedNorReported()
{
    Calls a;
    m_service->request(folders({QStringLiteral("/unreadable"), QStringLiteral("/b"),
                                QStringLiteral("/c")}),
                       &m_ownerA, a.recorder());
    m_walks->finish(QStringLiteral("/unreadable"), std::nullopt);
    QTRY_COMPARE(m_walks->started.size(), 3); // the queue moves on
    QVERIFY(!m_service->cache().contains(QStringLiteral("/unreadable")));
    QVERIFY(a.paths.isEmpty());
    QCOMPARE(m_service->runningCount(), 2);
}

void tst_FolderSizeService::invalidateRemovesAncestors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("remaining");
    const QStringList all = {QStringLiteral("/"),      QStringLiteral("/a"),
                             QStringLiteral("/a/b"),   QStringLiteral("/a/b/c"),
                             QStringLiteral("/a/x"),   QStringLiteral("a"),
                             QStringLiteral("a/b"),    QString()};
    QTest::newRow("absolute") << QStringLiteral("/a/b")
                              << QStringList{QStringLiteral("/a/b/c"), QStringLiteral("/a/x"),
                                             QStringLiteral("a"), QStringLiteral("a/b"), QString()};
    QTest::newRow("root only") << QStringLiteral("/")
                               << all.mid(1);
    QTest::newRow("relative") << QStringLiteral("a/b")
                              << all.mid(0, 5);
}

void tst_FolderSizeService::invalidateRemovesAncestors()
{
    QFETCH(QString, path);
    QFETCH(QStringList, remaining);
    const QStringList all = {QStringLiteral("/"),      QStringLiteral("/a"),
                             QStringLiteral("/a/b"),   QStringLiteral("/a/b/c"),
                             QStringLiteral("/a/x"),   QStringLiteral("a"),
                             QStringLiteral("a/b"),    QString()};
    // Fill the cache through real requests whose walks answer at once.
    m_service->setWalkForTesting([](QUrl) -> QCoro::Task<Size> { co_return 1; });
    Calls ignored;
    for (const QString &key : all) {
        QUrl url;
        url.setPath(key);
        m_service->request({url}, &m_ownerA, ignored.recorder());
    }
    QTRY_COMPARE(m_service->cache().size(), all.size());
    m_service->invalidate(path);
    QStringList keys = m_service->cache().keys();
    keys.sort();
    remaining.sort();
    QCOMPARE(keys, remaining);
}

void tst_FolderSizeService::cacheKeyIsStandardizedPath()
{
    Calls a, b;
    m_service->request(folders({QStringLiteral("/tmp/x/./y/")}), &m_ownerA, a.recorder());
    m_walks->finish(QStringLiteral("/tmp/x/./y/"), 42);
    // The callback gets the URL exactly as requested; the cache the standardized path.
    QTRY_COMPARE(a.paths, QStringList{QStringLiteral("/tmp/x/./y/")});
    QCOMPARE(m_service->cache().value(QStringLiteral("/tmp/x/y")), 42);
    QCOMPARE(m_service->cachedSize(folder(QStringLiteral("/tmp/x/y"))), Size(42));
    m_service->request(folders({QStringLiteral("/tmp/x/y")}), &m_ownerB, b.recorder());
    QCOMPARE(m_walks->started.size(), 1);
}

void tst_FolderSizeService::realWalkOnDisk()
{
    FolderSizeService service;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("sub/.hidden"));
    for (const auto &[name, size] : {std::pair{"a.bin", 100}, {"sub/b.bin", 20},
                                     {"sub/.hidden/c.bin", 3}}) {
        QFile file(dir.path() + u'/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    Calls a;
    service.request(folders({dir.path(), dir.path() + QStringLiteral("/sub"),
                             dir.path() + QStringLiteral("/missing")}),
                    &m_ownerA, a.recorder());
    QTRY_COMPARE(a.paths.size(), 2);
    QTRY_COMPARE(service.runningCount(), 0);
    QCOMPARE(service.cachedSize(folder(dir.path())), Size(123));
    QCOMPARE(service.cachedSize(folder(dir.path() + QStringLiteral("/sub"))), Size(23));
    QCOMPARE(service.cachedSize(folder(dir.path() + QStringLiteral("/missing"))), std::nullopt);
}

// A cached size leaves the cache as soon as anything below its folder changes, whoever changes it
// and however deep, and those who show it are told; counted again, it is the size on disk.
void tst_FolderSizeService::cachedSizesFollowTheDisk_data()
{
    QTest::addColumn<QString>("command"); // what another program does in the folder
    QTest::addColumn<qint64>("after");
    QTest::newRow("5,000 bytes written into it") << "head -c 5000 /dev/zero > new.bin" << 5100LL;
    QTest::newRow("a file written three levels down")
        << "head -c 5000 /dev/zero > a/b/c/new.bin" << 5100LL;
    QTest::newRow("a folder made and written into")
        << "mkdir -p e/f && head -c 5000 /dev/zero > e/f/new.bin" << 5100LL;
    QTest::newRow("a file removed deep down") << "rm a/b/c/old.bin" << 0LL;
    QTest::newRow("a file grown") << "head -c 900 /dev/zero >> a/b/c/old.bin" << 1000LL;
    QTest::newRow("a file moved out of it") << "mv a/b/c/old.bin ../elsewhere.bin" << 0LL;
}

void tst_FolderSizeService::cachedSizesFollowTheDisk()
{
    QFETCH(QString, command);
    QFETCH(qint64, after);
    FolderSizeService service;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString top = dir.filePath(QStringLiteral("top"));
    QVERIFY(QDir().mkpath(top + QStringLiteral("/a/b/c")));
    {
        QFile old(top + QStringLiteral("/a/b/c/old.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100, 'x'));
    }
    Calls calls;
    service.request({folder(top)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(service.cachedSize(folder(top)), Size(100));
    QVERIFY(service.watchedFolderCount() >= 4);
    QSignalSpy invalidated(&service, &FolderSizeService::sizesInvalidated);

    QProcess shell;
    shell.setWorkingDirectory(top);
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.exitCode(), 0);
    QTRY_VERIFY(!invalidated.isEmpty());
    QCOMPARE(invalidated.first().first().toStringList(), QStringList{top});
    QCOMPARE(service.cachedSize(folder(top)), std::nullopt);

    // Asked again, as a pane showing it does.
    service.request({folder(top)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(service.cachedSize(folder(top)), Size(after));
    QCOMPARE(calls.sizes.last(), after);
}

// A tree with more folders than may be watched is reported but not cached: nothing would tell when
// it changes, so it is counted again whenever it is asked for.
void tst_FolderSizeService::treesTooLargeToFollowAreNotCached()
{
    FolderSizeService service(nullptr, 3);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("small"));
    const QString large = dir.filePath(QStringLiteral("large"));
    QVERIFY(QDir().mkpath(small + QStringLiteral("/x")));
    QVERIFY(QDir().mkpath(large + QStringLiteral("/a/b/c")));
    Calls calls;
    service.request({folder(small)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(service.cachedSize(folder(small)), Size(0));
    QCOMPARE(service.watchedFolderCount(), 2); // small and small/x
    service.request({folder(large)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(calls.paths.size(), 2);
    QTRY_COMPARE(service.runningCount(), 0);
    QCOMPARE(calls.sizes.last(), 0);
    QCOMPARE(service.cachedSize(folder(large)), std::nullopt);
    QCOMPARE(service.watchedFolderCount(), 2);

    // Asked again, it is counted again.
    service.request({folder(large)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(calls.paths.size(), 3);
}

// invalidate() tells those who show the sizes, the folder's and its ancestors', and lets go of the
// folder's watches.
void tst_FolderSizeService::invalidateTellsTheWatchers()
{
    FolderSizeService service;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sub = dir.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(sub + QStringLiteral("/inner")));
    Calls calls;
    service.request({folder(sub)}, &m_ownerA, calls.recorder());
    QTRY_COMPARE(service.cachedSize(folder(sub)), Size(0));
    QCOMPARE(service.watchedFolderCount(), 2);
    QSignalSpy invalidated(&service, &FolderSizeService::sizesInvalidated);
    service.invalidate(sub);
    service.invalidate(sub); // twice in one turn: told once
    QVERIFY(invalidated.wait());
    QCOMPARE(invalidated.count(), 1);
    const QStringList told = invalidated.first().first().toStringList();
    QCOMPARE(told.first(), sub);
    QCOMPARE(told.last(), QStringLiteral("/"));
    QCOMPARE(service.watchedFolderCount(), 0);
}

TOVREL_TEST_MAIN(tst_FolderSizeService)
#include "tst_FolderSizeService.moc"
