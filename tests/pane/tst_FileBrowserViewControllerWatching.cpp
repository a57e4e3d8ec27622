// A pane following the disk: changes made by other programs, the shown folder vanishing, and the
// display settings every pane shares. Changes are made by child processes on real folders and
// reach the pane through the real watcher.

#include "PaneRows.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/DirectoryReader.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "palette/FolderHistory.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace
{

using ReadResult = FileBrowserViewController::ReadResult;

// Runs a command the way another program changes the disk.
void elsewhere(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
}

void makeFile(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList namesBelow(const FileBrowserViewController &pane, const QModelIndex &parent = {})
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row)
        names.append(model->node(model->index(row, 0, parent))->entry.name);
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

QStringList childNames(const FileNode *node)
{
    QStringList names;
    if (node && node->children) {
        for (const FileNode::Pointer &child : *node->children)
            names.append(child->entry.name);
    }
    return names;
}

// Reads that end when the test says, with what the folder held when the test says so: a read
// can then be made to list the folder as it was before a change.
struct HeldReads
{
    struct Read
    {
        QUrl url;
        std::shared_ptr<QPromise<ReadResult>> promise;
    };
    QList<Read> reads;

    ~HeldReads()
    {
        for (const Read &read : std::as_const(reads)) {
            if (!read.promise->future().isFinished()) {
                read.promise->addResult(ReadResult(FileError(ECANCELED, read.url.toLocalFile())));
                read.promise->finish();
            }
        }
    }

    FileBrowserViewController::FolderReader reader()
    {
        return [this](const QUrl &url, bool) {
            auto promise = std::make_shared<QPromise<ReadResult>>();
            promise->start();
            reads.append({url, promise});
            return promise->future();
        };
    }

    void finish(qsizetype index, const QList<FileEntry> &entries)
    {
        reads[index].promise->addResult(ReadResult(entries));
        reads[index].promise->finish();
    }
};

} // namespace

class tst_FileBrowserViewControllerWatching : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Preferences::setSort(FileSort{});
        AppDefaults::store()->remove(QStringLiteral("showHiddenFiles"));
        AppDefaults::store()->remove(QStringLiteral("calculateFolderSizes"));
    }

    // The shown folder deleted or moved away by another program: the pane shows the nearest folder
    // above it that still exists, which takes the vanished folder's place in the history instead
    // of being added to it.
    void vanishedFolderGivesWayToNearestAncestor_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // relative to the temporary folder
        QTest::addColumn<QString>("expected");

        QTest::newRow("shown folder deleted") << "rm" << QStringList{"-r", "a/b/c"} << "a/b";
        QTest::newRow("its parent deleted with it") << "rm" << QStringList{"-r", "a/b"} << "a";
        QTest::newRow("shown folder moved away") << "mv" << QStringList{"a/b/c", "moved"} << "a/b";
        QTest::newRow("its parent renamed") << "mv" << QStringList{"a/b", "a/renamed"} << "a";
    }

    void vanishedFolderGivesWayToNearestAncestor()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("a/b/c/d")));
        QVERIFY(QDir().mkpath(dir.filePath("start")));
        QTemporaryDir data;
        FolderHistory visits(data.filePath(QStringLiteral("history.sqlite")));
        FolderHistory::setSharedForTesting(&visits);
        const auto restore = qScopeGuard([] { FolderHistory::setSharedForTesting(nullptr); });

        FileBrowserViewController pane(QUrl::fromLocalFile(dir.filePath("start")));
        pane.navigate(QUrl::fromLocalFile(dir.filePath("a/b/c")), std::nullopt, true);
        QTRY_COMPARE(namesBelow(pane), QStringList{"d"});
        const QList<QUrl> backStack = pane.state()->history().backStack;
        QCOMPARE(backStack, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("start"))});

        for (QString &argument : arguments) {
            if (!argument.startsWith(u'-'))
                argument = dir.filePath(argument);
        }
        elsewhere(program, arguments);

        const QUrl ancestor = QUrl::fromLocalFile(dir.filePath(expected));
        QTRY_COMPARE(pane.state()->history().current, ancestor);
        QCOMPARE(pane.state()->history().backStack, backStack);
        QVERIFY(pane.state()->history().forwardStack.isEmpty());
        const QList<FolderHistory::Entry> visited = QCoro::waitFor(visits.entries());
        QCOMPARE(visited.size(), 1);
        QCOMPARE(visited.first().path, dir.filePath("a/b/c"));
        QTRY_VERIFY(!pane.state()->isLoading());
        QVERIFY(!pane.state()->error());
        QCOMPARE(pane.root()->entry.url, ancestor);
    }

    // The shown folder removed by another program and made again: the pane, which moved up to
    // the nearest folder left, shows it again in the same place in the history, and follows
    // what is made in it. So also when it comes back a level at a time, or before the removal
    // was looked at. A pane the user took elsewhere meanwhile stays where it was taken.
    void vanishedFolderComesBackWhenMadeAgain_data()
    {
        QTest::addColumn<QString>("removal");       // a shell command in the temporary folder
        QTest::addColumn<QString>("shownMeanwhile"); // empty: not waited for
        QTest::addColumn<QString>("userGoesTo");     // empty: the user goes nowhere
        QTest::addColumn<QStringList>("remaking");  // each handled before the next
        QTest::addColumn<QString>("expected");

        QTest::newRow("made again") << "rm -r a/b/c" << "a/b" << QString()
                                    << QStringList{"mkdir a/b/c"} << "a/b/c";
        QTest::newRow("made again with its parent")
            << "rm -r a/b" << "a" << QString() << QStringList{"mkdir -p a/b/c"} << "a/b/c";
        QTest::newRow("made again a level at a time")
            << "rm -r a/b" << "a" << QString() << QStringList{"mkdir a/b", "mkdir a/b/c"}
            << "a/b/c";
        QTest::newRow("removed and made again at once")
            << "rm -r a/b/c && mkdir a/b/c" << QString() << QString() << QStringList() << "a/b/c";
        QTest::newRow("the user chose the folder shown")
            << "rm -r a/b/c" << "a/b" << "a/b" << QStringList{"mkdir a/b/c"} << "a/b";
    }

    void vanishedFolderComesBackWhenMadeAgain()
    {
        QFETCH(QString, removal);
        QFETCH(QString, shownMeanwhile);
        QFETCH(QString, userGoesTo);
        QFETCH(QStringList, remaking);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("a/b/c/d")));
        QVERIFY(QDir().mkpath(dir.filePath("start")));
        const auto inDir = [&dir](const QString &command) {
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.start("sh", {"-c", command});
            QVERIFY(process.waitForFinished());
            QCOMPARE(process.exitCode(), 0);
        };

        FileBrowserViewController pane(QUrl::fromLocalFile(dir.filePath("start")));
        pane.navigate(QUrl::fromLocalFile(dir.filePath("a/b/c")), std::nullopt, true);
        QTRY_COMPARE(namesBelow(pane), QStringList{"d"});
        QList<QUrl> backStack = pane.state()->history().backStack;

        // Run to its end before the pane hears of it: the removal and any making again reach
        // the pane as one batch.
        QSignalSpy handledRemoval(&pane, &FileBrowserViewController::fileSystemEventsHandled);
        inDir(removal);
        QTRY_VERIFY(!handledRemoval.isEmpty());
        if (!shownMeanwhile.isEmpty()) {
            QTRY_COMPARE(pane.state()->history().current,
                         QUrl::fromLocalFile(dir.filePath(shownMeanwhile)));
            QTRY_VERIFY(!pane.state()->isLoading());
        }
        if (!userGoesTo.isEmpty()) {
            pane.navigate(QUrl::fromLocalFile(dir.filePath(userGoesTo)), std::nullopt, true);
            backStack = pane.state()->history().backStack;
            QTRY_VERIFY(!pane.state()->isLoading());
        }
        for (const QString &step : std::as_const(remaking)) {
            QSignalSpy handled(&pane, &FileBrowserViewController::fileSystemEventsHandled);
            inDir(step);
            QTRY_VERIFY(!handled.isEmpty());
        }

        const QUrl shown = QUrl::fromLocalFile(dir.filePath(expected));
        QTRY_COMPARE(pane.state()->history().current, shown);
        QTRY_COMPARE(pane.root()->entry.url, shown);
        QCOMPARE(pane.state()->history().backStack, backStack);
        QTRY_VERIFY(!pane.state()->isLoading());
        QVERIFY(!pane.state()->error());
        // Listed as it is now, and watched, the folder made again included.
        const QStringList listed = expected == "a/b" ? QStringList{"c"} : QStringList();
        QTRY_COMPARE(namesBelow(pane), listed);
        makeFile(dir.filePath(expected + "/new.txt"));
        QTRY_COMPARE(namesBelow(pane), listed + QStringList{"new.txt"});
    }

    // A loaded folder follows changes made inside it whether its row is expanded or collapsed;
    // the folders that did not change are not read again, and the cached sizes of the changed
    // folder and of every folder above it are dropped: the changed folder's row counts again.
    void changeInsideALoadedSubfolder_data()
    {
        QTest::addColumn<bool>("collapse");
        QTest::newRow("expanded") << false;
        QTest::newRow("collapsed") << true;
    }

    void changeInsideALoadedSubfolder()
    {
        QFETCH(bool, collapse);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        QVERIFY(QDir().mkpath(dir.filePath("other")));
        makeFile(dir.filePath("sub/x.txt"));
        FolderSizeService &sizes = FolderSizeService::shared();
        QStringList walked;
        sizes.setWalkForTesting([&walked](QUrl url) -> QCoro::Task<std::optional<qint64>> {
            walked.append(url.fileName());
            co_return 7;
        });
        const auto restore = qScopeGuard([&sizes] { sizes.setWalkForTesting({}); });
        QList<QUrl> reads;
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()),
                                       [&reads](const QUrl &url, bool hidden) {
                                           reads.append(url);
                                           return DirectoryReader::readInBackground(url, hidden);
                                       });
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"other", "sub"}));
        pane.outlineView()->expand(rowNamed(pane, "sub"));
        QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "sub")), QStringList{"x.txt"});
        if (collapse)
            pane.outlineView()->collapse(rowNamed(pane, "sub"));
        const QUrl sub = QUrl::fromLocalFile(dir.filePath("sub"));
        const QUrl other = QUrl::fromLocalFile(dir.filePath("other"));
        const QUrl shown = QUrl::fromLocalFile(dir.path());
        sizes.request({shown}, this, {});
        QCOMPARE(sizes.cachedSize(sub), 7);
        QCOMPARE(sizes.cachedSize(other), 7);
        QCOMPARE(sizes.cachedSize(shown), 7);
        reads.clear();
        walked.clear();

        elsewhere("touch", {dir.filePath("sub/new.txt")});

        const FileNode *node = pane.outlineModel()->node(rowNamed(pane, "sub"));
        QTRY_COMPARE(childNames(node), (QStringList{"new.txt", "x.txt"}));
        QVERIFY(std::all_of(reads.cbegin(), reads.cend(),
                            [&sub](const QUrl &url) { return url == sub; }));
        // The row of the changed folder is counted again; what no row shows waits to be asked.
        QTRY_COMPARE(walked, QStringList{"sub"});
        QVERIFY(!sizes.cachedSize(shown));
        QCOMPARE(sizes.cachedSize(other), 7);

        pane.outlineView()->expand(rowNamed(pane, "sub"));
        QCOMPARE(namesBelow(pane, rowNamed(pane, "sub")), (QStringList{"new.txt", "x.txt"}));
    }

    // A subfolder reached through a symbolic link follows changes made in the folder it points
    // to, whichever path the change was made through.
    void changeInsideALinkedFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("real")));
        QVERIFY(QDir().mkpath(dir.filePath("shown")));
        QVERIFY(QFile::link(dir.filePath("real"), dir.filePath("shown/link")));
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.filePath("shown")));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), QStringList{"link"});
        pane.outlineView()->expand(rowNamed(pane, "link"));
        QTRY_VERIFY(pane.outlineModel()->node(rowNamed(pane, "link"))->children);

        elsewhere("touch", {dir.filePath("real/new.txt")});
        QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "link")), QStringList{"new.txt"});
    }

    // The folder is watched before it is listed, and a change reported while its listing runs
    // reads it once more afterwards: that listing may have been taken before the change.
    void changeWhileTheFolderIsBeingRead_data()
    {
        QTest::addColumn<QString>("folder"); // "" for the shown folder
        QTest::newRow("shown folder") << QString();
        QTest::newRow("subfolder being expanded") << "sub";
    }

    void changeWhileTheFolderIsBeingRead()
    {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        makeFile(dir.filePath("sub/x.txt"));
        HeldReads held;
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()), held.reader());
        pane.resize(700, 400);
        pane.show();
        QModelIndex parent;
        if (!folder.isEmpty()) {
            held.finish(0, DirectoryReader::read(QUrl::fromLocalFile(dir.path()), false));
            QTRY_COMPARE(namesBelow(pane), QStringList{"sub"});
            pane.outlineView()->expand(rowNamed(pane, "sub"));
            QTRY_COMPARE(held.reads.size(), 2);
            parent = rowNamed(pane, "sub");
        }
        const QUrl read = held.reads.last().url;
        QCOMPARE(read, QUrl::fromLocalFile(folder.isEmpty() ? dir.path() : dir.filePath(folder)));
        const QList<FileEntry> before = DirectoryReader::read(read, false);
        const qsizetype started = held.reads.size();
        QSignalSpy handled(&pane, &FileBrowserViewController::fileSystemEventsHandled);

        elsewhere("touch", {QDir(read.toLocalFile()).filePath("new.txt")});
        QTRY_VERIFY(!handled.isEmpty());
        QCOMPARE(held.reads.size(), started); // no second read of the folder at the same time

        held.finish(started - 1, before); // the listing taken before the change
        QTRY_COMPARE(held.reads.size(), started + 1);
        QCOMPARE(held.reads.last().url, read);
        held.finish(started, DirectoryReader::read(read, false));
        QTRY_VERIFY(namesBelow(pane, parent).contains("new.txt"));
    }

    // An expanded tree removed by another program, made again and removed again, many times:
    // each batch of changes reads again only the folders still in the tree, however the reads
    // of the same batch changed it. A listing that is done before it is awaited (a small folder
    // on a quick disk) is applied at once, before the batch visits its next folder: reading the
    // shown folder first then drops the removed folder and everything below it, which the batch
    // had also been told about.
    void expandedTreeRemovedOverAndOver_data()
    {
        QTest::addColumn<QString>("program"); // how the tree leaves the shown folder
        QTest::addColumn<bool>("readAtOnce");

        QTest::newRow("moved away, read at once") << "mv" << true;
        QTest::newRow("removed, read at once") << "rm" << true;
        QTest::newRow("moved away, read in the background") << "mv" << false;
        QTest::newRow("removed, read in the background") << "rm" << false;
    }

    void expandedTreeRemovedOverAndOver()
    {
        QFETCH(QString, program);
        QFETCH(bool, readAtOnce);
        QTemporaryDir dir;
        const QString shown = dir.filePath("shown");
        const QString away = dir.filePath("away");
        QVERIFY(QDir().mkpath(away));
        const auto makeTree = [&shown] {
            QVERIFY(QDir().mkpath(shown + "/A/B/C"));
            for (const char *folder : {"/A", "/A/B", "/A/B/C"}) {
                for (const char *file : {"/1.txt", "/2.txt", "/3.txt"})
                    makeFile(shown + folder + file);
            }
        };
        makeTree();
        makeFile(shown + "/kept.txt");

        QList<QUrl> reads;
        FileBrowserViewController::FolderReader reader;
        if (readAtOnce) {
            reader = [&reads](const QUrl &url, bool hidden) {
                reads.append(url);
                ReadResult result;
                try {
                    result = DirectoryReader::read(url, hidden);
                } catch (const FileError &error) {
                    result = error;
                }
                return QtFuture::makeReadyFuture(result);
            };
        }
        FileBrowserViewController pane(QUrl::fromLocalFile(shown), reader);
        pane.resize(700, 400);
        pane.show();

        constexpr int cycles = 12;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            if (cycle > 0)
                makeTree();
            QTRY_COMPARE(namesBelow(pane), (QStringList{"A", "kept.txt"}));
            QModelIndex folder;
            for (const char *name : {"A", "B", "C"}) {
                folder = rowNamed(pane, name, folder);
                QVERIFY(folder.isValid());
                pane.outlineView()->expand(folder);
                QTRY_VERIFY(namesBelow(pane, folder).contains("3.txt"));
            }
            reads.clear();

            if (program == "mv")
                elsewhere("mv", {shown + "/A", away + "/A" + QString::number(cycle)});
            else
                elsewhere("rm", {"-rf", shown + "/A"});

            QTRY_COMPARE(namesBelow(pane), QStringList{"kept.txt"});
            QVERIFY(!pane.state()->error());
            QCOMPARE(pane.root()->entry.url, QUrl::fromLocalFile(shown));
            if (readAtOnce && program == "mv") {
                // The shown folder's read, applied first, took the moved folder out of the tree:
                // nothing below it is read again.
                QCOMPARE(reads, QList<QUrl>{QUrl::fromLocalFile(shown)});
            }
        }
    }

    // A change of a setting that shapes no listing (the preview, a tag colour) reads no folder
    // again and keeps the selection and the expanded rows; only the rows are drawn again.
    void otherSettingsReadNothing()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("sub")));
        makeFile(dir.filePath("sub/x.txt"));
        makeFile(dir.filePath("file.txt"));
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"file.txt", "sub"}));
        pane.outlineView()->expand(rowNamed(pane, "sub"));
        QTRY_COMPARE(namesBelow(pane, rowNamed(pane, "sub")), QStringList{"x.txt"});
        pane.select({QUrl::fromLocalFile(dir.filePath("file.txt"))});
        const int reads = pane.readsStarted();

        AppDefaults::store()->setBool(QStringLiteral("markdownPreview"), false);
        Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();
        AppDefaults::store()->remove(QStringLiteral("markdownPreview"));
        Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();

        QCOMPARE(pane.readsStarted(), reads);
        QCOMPARE(pane.selectedNodes().size(), 1);
        QCOMPARE(pane.selectedNodes().first()->entry.name, QStringLiteral("file.txt"));
        QVERIFY(pane.outlineView()->isExpanded(rowNamed(pane, "sub")));
    }

    // Showing hidden files reads the shown folder and the expanded folders again; a loaded but
    // collapsed folder forgets its rows and is read when it is next expanded.
    void showingHiddenFiles()
    {
        QTemporaryDir dir;
        for (const char *folder : {"open", "shut"}) {
            QVERIFY(QDir().mkpath(dir.filePath(folder)));
            makeFile(dir.filePath(QString(folder) + "/.hidden"));
            makeFile(dir.filePath(QString(folder) + "/shown"));
        }
        makeFile(dir.filePath(".top"));
        FileBrowserViewController pane(QUrl::fromLocalFile(dir.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(namesBelow(pane), (QStringList{"open", "shut"}));
        for (const char *folder : {"open", "shut"}) {
            pane.outlineView()->expand(rowNamed(pane, folder));
            QTRY_COMPARE(namesBelow(pane, rowNamed(pane, folder)), QStringList{"shown"});
        }
        pane.outlineView()->collapse(rowNamed(pane, "shut"));

        AppDefaults::store()->setBool(QStringLiteral("showHiddenFiles"), true);
        Q_EMIT NotificationHub::shared()->tovrelDisplayPreferencesChanged();

        QTRY_COMPARE(sorted(namesBelow(pane)), (QStringList{".top", "open", "shut"}));
        QTRY_COMPARE(sorted(namesBelow(pane, rowNamed(pane, "open"))),
                     (QStringList{".hidden", "shown"}));
        QVERIFY(!pane.outlineModel()->node(rowNamed(pane, "shut"))->children);
        pane.outlineView()->expand(rowNamed(pane, "shut"));
        QTRY_COMPARE(sorted(namesBelow(pane, rowNamed(pane, "shut"))),
                     (QStringList{".hidden", "shown"}));
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerWatching)
#include "tst_FileBrowserViewControllerWatching.moc"
