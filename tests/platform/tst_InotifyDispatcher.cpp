// The process's one inotify instance: every watcher shares it, and a watch that two holders share
// (inotify gives one watch per inode) lives on for the one that keeps it.

#include "TestEnvironment.h"

#include "platform/DirectoryWatcher.h"
#include "platform/FileWatcher.h"
#include "platform/InotifyDispatcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{

// The inotify instances this process holds, as the kernel lists its open files.
int inotifyInstances()
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const auto filter = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &fd : fds.entryList(filter)) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        if (length > 0 && QByteArray(target, int(length)) == "anon_inode:inotify")
            ++count;
    }
    return count;
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("x");
}

struct Batches
{
    QList<QStringList> batches;
    DirectoryWatcher::Handler handler()
    {
        return [this](const QStringList &paths) { batches.append(paths); };
    }
    bool anyContains(const QString &path) const
    {
        return std::any_of(batches.cbegin(), batches.cend(),
                           [&](const QStringList &batch) { return batch.contains(path); });
    }
};

constexpr double latency = 0.05;

} // namespace

class tst_InotifyDispatcher : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &relative) const
    {
        return relative.isEmpty() ? m_dir->path() : m_dir->filePath(relative);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        for (const char *folder : {"one/sub", "two", "three"})
            QVERIFY(QDir().mkpath(m_dir->filePath(QString::fromLatin1(folder))));
        touch(m_dir->filePath("one/file.txt"));
        QVERIFY(QFile::link(m_dir->filePath("one"), m_dir->filePath("link")));
    }

    // However many panes, tabs, tag views and previews watch, the process holds one instance of
    // the user's few, and each watcher still hears its own changes; the last one to go closes it.
    void oneInstanceServesTheProcess()
    {
        const int before = inotifyInstances();
        QVERIFY(!InotifyDispatcher::shared().isOpen());
        std::vector<std::unique_ptr<Batches>> seen;
        std::vector<std::unique_ptr<DirectoryWatcher>> watchers;
        const QStringList roots{"one", "two", "three", "one/sub"};
        for (int i = 0; i < 40; ++i) {
            seen.push_back(std::make_unique<Batches>());
            const auto start = i % 2 ? DirectoryWatcher::Start::inBackground
                                     : DirectoryWatcher::Start::now;
            watchers.push_back(std::make_unique<DirectoryWatcher>(
                QUrl::fromLocalFile(path(roots[i % roots.size()])), latency,
                seen.back()->handler(), nullptr, start));
        }
        // A tag view's watcher, which has no root of its own.
        seen.push_back(std::make_unique<Batches>());
        watchers.push_back(std::make_unique<DirectoryWatcher>(QUrl(), latency,
                                                              seen.back()->handler()));
        watchers.back()->addFolder(path("three"));
        // Previews of one file.
        int written = 0;
        std::vector<std::unique_ptr<FileWatcher>> files;
        for (int i = 0; i < 5; ++i) {
            files.push_back(std::make_unique<FileWatcher>([&written](FileWatcher::Change change) {
                written += change == FileWatcher::Change::written ? 1 : 0;
            }));
            QVERIFY(files.back()->watch(path("one/file.txt")));
        }
        for (const auto &watcher : watchers) {
            auto started = watcher->started();
            QTRY_VERIFY(started.isFinished());
            QVERIFY(watcher->isComplete());
        }
        QCOMPARE(inotifyInstances(), before + 1);

        for (const QString &root : roots)
            touch(path(root) + QStringLiteral("/new"));
        touch(path("one/file.txt"));
        for (size_t i = 0; i + 1 < watchers.size(); ++i)
            QTRY_VERIFY2(seen[i]->anyContains(path(roots[int(i) % roots.size()])),
                         qPrintable(QString::number(i)));
        QTRY_VERIFY(seen.back()->anyContains(path("three")));
        QTRY_COMPARE(written, 5);

        watchers.clear();
        QCOMPARE(inotifyInstances(), before + 1); // the previews still watch
        files.clear();
        QCOMPARE(inotifyInstances(), before);
        QVERIFY(!InotifyDispatcher::shared().isOpen());
    }

    // inotify has one watch per inode: when two holders share it, letting go of it for one (a
    // watcher stopped, a row collapsed, a folder reached under another name) leaves it for the
    // other, with every event that one asked for. The second watcher is always made after the
    // first, so its watches are asked for on inodes the first watches already.
    void aSharedWatchOutlivesOneHolder_data()
    {
        QTest::addColumn<QString>("kept");     // root of the watcher that stays
        QTest::addColumn<QString>("other");    // root of the watcher that lets go
        QTest::addColumn<QString>("expanded"); // a folder the other one shows besides
        QTest::addColumn<QString>("letGo");    // "stop" or "collapse" (the expanded folder)
        QTest::addColumn<QString>("changed");  // a file made after the other let go
        QTest::addColumn<QString>("heard");    // the folder the kept watcher reports
        QTest::addColumn<QString>("otherHeard"); // what the other reports first; "-": nothing

        QTest::newRow("one folder, the other stops")
            << "one" << "one" << "" << "stop" << "one/new" << "one" << "one";
        QTest::newRow("root of one, expanded row of the other, collapsed")
            << "one/sub" << "one" << "one/sub" << "collapse" << "one/sub/new" << "one/sub"
            << "one/sub";
        QTest::newRow("root of one, above the other's root")
            << "" << "one/sub" << "" << "stop" << "made-here" << "" << "-";
        QTest::newRow("one folder through a link, the other stops")
            << "link" << "one" << "" << "stop" << "one/new" << "link" << "one";
        QTest::newRow("one folder through a link, shown by the other, collapsed")
            << "one" << "two" << "link" << "collapse" << "one/new" << "one" << "link";
    }

    void aSharedWatchOutlivesOneHolder()
    {
        QFETCH(QString, kept);
        QFETCH(QString, other);
        QFETCH(QString, expanded);
        QFETCH(QString, letGo);
        QFETCH(QString, changed);
        QFETCH(QString, heard);
        QFETCH(QString, otherHeard);
        Batches keptSeen;
        Batches otherSeen;
        DirectoryWatcher keeper(QUrl::fromLocalFile(path(kept)), latency, keptSeen.handler());
        DirectoryWatcher leaver(QUrl::fromLocalFile(path(other)), latency, otherSeen.handler());
        if (!expanded.isEmpty())
            leaver.addFolder(path(expanded));
        QVERIFY(InotifyDispatcher::shared().isOpen());

        // Both hear a change there while both hold the watch.
        touch(path(changed) + QStringLiteral("-before"));
        QTRY_VERIFY(keptSeen.anyContains(path(heard)));
        if (otherHeard != QLatin1String("-"))
            QTRY_VERIFY(otherSeen.anyContains(path(otherHeard)));

        if (letGo == QLatin1String("stop"))
            leaver.stop();
        else
            leaver.removeFolder(path(expanded));
        keptSeen.batches.clear();
        otherSeen.batches.clear();
        touch(path(changed));
        QTRY_VERIFY(keptSeen.anyContains(path(heard)));
        if (!expanded.isEmpty())
            QVERIFY(!otherSeen.anyContains(path(expanded)));
    }

    // Two previews of one file: closing one leaves the other following the file's writes, and a
    // folder watch on the same inode hears only what a folder watch asks for.
    void aFileWatchSharedWithAnotherFollowsTheFile()
    {
        int first = 0;
        int second = 0;
        auto one = std::make_unique<FileWatcher>([&first](FileWatcher::Change) { ++first; });
        FileWatcher two([&second](FileWatcher::Change change) {
            second += change == FileWatcher::Change::written ? 1 : 0;
        });
        QVERIFY(one->watch(path("one/file.txt")));
        QVERIFY(two.watch(path("one/file.txt")));
        touch(path("one/file.txt"));
        QTRY_COMPARE(first, 1);
        QTRY_COMPARE(second, 1);
        one.reset();
        touch(path("one/file.txt"));
        QTRY_COMPARE(second, 2);
        QVERIFY(two.isWatching());

        // Replaced by a rename: the watch ends for its holder and the next watch takes the new
        // file.
        bool replaced = false;
        FileWatcher three([&replaced](FileWatcher::Change change) {
            replaced = replaced || change == FileWatcher::Change::replaced;
        });
        QVERIFY(three.watch(path("one/file.txt")));
        touch(path("one/other.txt"));
        QCOMPARE(::rename(QFile::encodeName(path("one/other.txt")).constData(),
                          QFile::encodeName(path("one/file.txt")).constData()),
                 0);
        QTRY_VERIFY(replaced);
        QVERIFY(!three.isWatching());
        QVERIFY(three.watch(path("one/file.txt")));
    }
};

TOVREL_TEST_MAIN(tst_InotifyDispatcher)
#include "tst_InotifyDispatcher.moc"
