#include "ByteNames.h"
#include "FileEntries.h"
#include "PaneRows.h"
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "model/DirectoryReader.h"
#include "model/FileClipboard.h"
#include "model/Preferences.h"
#include "operations/OperationsPanel.h"
#include "pane/BreadcrumbButton.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileCellView.h"
#include "pane/FileColumn.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneMessageView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/SelectedRows.h"
#include "model/AppDefaults.h"
#include "platform/ActionRouter.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/ThreadPools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QPromise>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// A made-up listing of `count` files of one byte in `folder`, the i-th named `nameOf(i)`.
QList<FileEntry> oneByteFiles(const QTemporaryDir &folder, int count, const std::function<QString(int)> &nameOf)
{
    QList<FileEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i) {
        FileEntry entry = fileEntry(folder.filePath(nameOf(i)));
        entry.size = 1;
        entries.append(entry);
    }
    return entries;
}

using ReadResult = FileBrowserViewController::ReadResult;

// Hands out reads that finish only when the test says so.
struct LatchedReader
{
    struct Read
    {
        QUrl url;
        std::shared_ptr<QPromise<ReadResult>> promise;
    };
    QList<Read> reads;

    // A read still open ends with an error, as a real read always ends with a result.
    ~LatchedReader()
    {
        for (qsizetype i = 0; i < reads.size(); ++i) {
            if (!reads.at(i).promise->future().isFinished())
                finish(i, ECANCELED);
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

    // Finishes read `index` with what the folder holds now, or with `error`.
    void finish(qsizetype index, std::optional<int> error = std::nullopt)
    {
        Read &read = reads[index];
        if (error) {
            read.promise->addResult(ReadResult(FileError(*error, read.url.toLocalFile())));
        } else {
            read.promise->addResult(ReadResult(DirectoryReader::read(read.url, false)));
        }
        read.promise->finish();
    }

    // Finishes read `index` with a listing taken earlier.
    void finish(qsizetype index, const ReadResult &listed)
    {
        reads[index].promise->addResult(listed);
        reads[index].promise->finish();
    }

    // Finishes every read still open with what its folder holds now; true, for QTRY_VERIFY.
    bool finishOpenReads()
    {
        for (qsizetype index = 0; index < reads.size(); ++index) {
            if (!reads.at(index).promise->future().isFinished())
                finish(index);
        }
        return true;
    }
};

// Reads that are over before the pane awaits them, as the read of a folder that is gone can be.
FileBrowserViewController::FolderReader readsEndingAtOnce()
{
    return [](const QUrl &folder, bool includeHidden) {
        try {
            return QtFuture::makeReadyFuture(ReadResult(DirectoryReader::read(folder, includeHidden)));
        } catch (const FileError &error) {
            return QtFuture::makeReadyFuture(ReadResult(error));
        }
    };
}

QStringList topNames(const FileBrowserViewController &pane)
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->node(model->index(row, 0))->entry.name);
    return names;
}

// Every row the list shows, in order, as its path below the pane's folder; on the way, each row's
// index must lead to its node and back, and to the row above it.
QStringList shownRows(const FileBrowserViewController &pane, const QModelIndex &parent = {},
                      const QString &prefix = {})
{
    QStringList rows;
    const FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        const FileNode *node = model->node(index);
        if (!node || model->indexOf(node) != index || model->parent(index) != parent)
            return rows << QStringLiteral("(row %1 of %2 is wrong)").arg(row).arg(prefix);
        const QString path = prefix + node->entry.name;
        rows.append(path);
        if (pane.outlineView()->isExpanded(index))
            rows += shownRows(pane, index, path + u'/');
    }
    return rows;
}

// The rows the list itself lays out, from the first down, as paths below the pane's folder.
QStringList rowsLaidOut(const FileBrowserViewController &pane)
{
    QStringList rows;
    const FileOutlineModel *model = pane.outlineModel();
    for (QModelIndex index = model->index(0, 0); index.isValid() && rows.size() <= 1000;
         index = pane.outlineView()->indexBelow(index)) {
        QString path = model->node(index)->entry.name;
        for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
            path = model->node(up)->entry.name + u'/' + path;
        rows.append(path);
    }
    return rows;
}

QStringList selectedNames(const FileBrowserViewController &pane)
{
    QStringList names;
    for (FileNode *node : pane.selectedNodes())
        names.append(node->entry.name);
    return names;
}

void touch(const QString &path, qint64 size, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    file.close();
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

class tst_FileBrowserViewController : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ByteNames::Cleanup m_bytes; // before m_dir goes
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(path("a/b/c")));
        QVERIFY(QDir().mkpath(path("a/sub")));
        QVERIFY(QDir().mkpath(path("other")));
        QVERIFY(QDir().mkpath(path("sorted")));
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-10);
        touch(path("sorted/b.png"), 10, base.addDays(3));
        touch(path("sorted/a.txt"), 30, base.addDays(1));
        touch(path("sorted/c.md"), 20, base.addDays(2));
        touch(path("other/x.txt"), 1, base);
        // Sizes and dates of every width the columns show.
        QVERIFY(QDir().mkpath(path("values")));
        const QDateTime now = QDateTime::currentDateTime();
        touch(path("values/today.txt"), 290, QDateTime(now.date(), QTime(12, 34)));
        touch(path("values/bytes.txt"), 75, QDateTime(now.date().addDays(-2), QTime(23, 58)));
        touch(path("values/long.txt"), 999'499, QDateTime(QDate(2023, 11, 28), QTime(22, 58)));
        for (const auto &[name, size] : {std::pair{"huge.bin", Q_INT64_C(999'994'000'000)},
                                         std::pair{"large.bin", Q_INT64_C(888'800'000)}}) {
            QFile sparse(path(QStringLiteral("values/") + QLatin1String(name)));
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(size));
            sparse.close();
            QVERIFY(sparse.open(QIODevice::ReadWrite));
            QVERIFY(sparse.setFileTime(QDateTime(QDate(2024, 8, 8), QTime(18, 8)),
                                       QFileDevice::FileModificationTime));
        }
        m_bytes.path = FileSystem::encodePath(path("bytes"));
        QVERIFY(ByteNames::makeFolder(m_bytes.path));
        QVERIFY(ByteNames::fillFolder(m_bytes.path));
    }

    void init()
    {
        Preferences::setSort(FileSort{});
    }

    // The first read's result arrives after a second navigation started: it is dropped whole.
    void twoQuickNavigations()
    {
        LatchedReader latch;
        FileBrowserViewController pane(url("a"), latch.reader());
        QCOMPARE(latch.reads.size(), 1);
        QVERIFY(pane.state()->isLoading());
        pane.navigate(url("other"), std::nullopt, true);
        QCOMPARE(latch.reads.size(), 2);
        QSignalSpy loaded(&pane, &FileBrowserViewController::rootLoaded);

        latch.finish(0); // the stale read of "a"
        QTest::qWait(50);
        QCOMPARE(loaded.size(), 0);
        QVERIFY(pane.state()->isLoading());
        QCOMPARE(pane.state()->itemCount(), 0);
        QVERIFY(topNames(pane).isEmpty());

        latch.finish(1);
        QTRY_COMPARE(loaded.size(), 1);
        QVERIFY(!pane.state()->isLoading());
        QCOMPARE(topNames(pane), QStringList{"x.txt"});
        QCOMPARE(pane.state()->itemCount(), 1);
    }

    // An operation lands while the folder's read runs, a read that listed the folder before the
    // item was made: the folder is read once more after that read, never beside it, so that the
    // earlier listing is never the last one applied.
    void anItemLandingWhileTheFolderIsReadIsListed()
    {
        QVERIFY(QDir().mkpath(path("landing")));
        touch(path("landing/a.txt"), 1, QDateTime::currentDateTimeUtc());
        const ReadResult listedBefore(DirectoryReader::read(url("landing"), false));
        touch(path("landing/made.txt"), 1, QDateTime::currentDateTimeUtc());

        LatchedReader latch;
        FileBrowserViewController pane(url("landing"), latch.reader());
        QCOMPARE(latch.reads.size(), 1);
        pane.refreshAfterChange({url("landing/made.txt")}, pane.selectionBaseline());
        // Whatever read began after the landing ends first; the first read, with its earlier
        // listing, last.
        QSignalSpy loaded(&pane, &FileBrowserViewController::rootLoaded);
        for (qsizetype read = 1; read < latch.reads.size(); ++read)
            latch.finish(read);
        QTRY_COMPARE(loaded.size(), latch.reads.size() - 1);
        const qsizetype ended = latch.reads.size();
        latch.finish(0, listedBefore);
        QTRY_COMPARE(loaded.size(), ended);
        QTRY_VERIFY(latch.finishOpenReads() && topNames(pane).contains("made.txt"));
        QCOMPARE(topNames(pane), (QStringList{"a.txt", "made.txt"}));
        QCOMPARE(pane.selectedNodes().size(), 1);
        QCOMPARE(pane.selectedNodes().front()->entry.name, QStringLiteral("made.txt"));
    }

    // A long folder's first read has listed it and orders the listing in the background when a
    // change lands: the listing lacks it, so the folder is read once more after that read, for
    // an item made by the pane's own operation as for another program's change the watcher
    // reports.
    void aChangeLandingWhileALongListingIsOrderedIsListed_data()
    {
        QTest::addColumn<bool>("byOperation"); // the pane's operation made it, and selects it
        QTest::addColumn<QString>("renamed");  // the item whose renaming lands; none: a new item
        QTest::newRow("an item of the pane's operation") << true << QString();
        QTest::newRow("another program's item") << false << QString();
        QTest::newRow("another program's rename") << false << QStringLiteral("f0005");
    }

    void aChangeLandingWhileALongListingIsOrderedIsListed()
    {
        QFETCH(bool, byOperation);
        QFETCH(QString, renamed);
        QTemporaryDir folder;
        QTemporaryDir elsewhere; // on the same drive: an item moved in lands in one step
        const int count = 2100; // beyond the pane's threshold for ordering in the background
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            touch(folder.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))), 1, base);

        FileBrowserViewController pane(QUrl::fromLocalFile(folder.path()));
        // The first read has listed the folder (its watch in place first); its ordering waits.
        ThreadPools::userInitiated()->waitForDone();
        PoolGate ordering(ThreadPools::userInitiated());
        QSignalSpy handled(&pane, &FileBrowserViewController::fileSystemEventsHandled);
        const QString made = folder.filePath("made.txt");
        const QString from = renamed.isEmpty() ? elsewhere.filePath("made.txt")
                                               : folder.filePath(renamed);
        if (renamed.isEmpty())
            touch(from, 1, base);
        QCOMPARE(std::rename(QFile::encodeName(from).constData(),
                             QFile::encodeName(made).constData()),
                 0);
        // The watcher's one batch is answered, after the read's result has come back.
        QTRY_COMPARE(handled.size(), 1);
        if (byOperation)
            pane.refreshAfterChange({QUrl::fromLocalFile(made)}, pane.selectionBaseline());
        QVERIFY(pane.state()->isLoading());
        ordering.release();

        QTRY_VERIFY(topNames(pane).contains("made.txt"));
        QCOMPARE(topNames(pane).size(), renamed.isEmpty() ? count + 1 : count);
        QVERIFY(!topNames(pane).contains(renamed));
        QCOMPARE(selectedNames(pane), byOperation ? QStringList{"made.txt"} : QStringList());
    }

    // Ctrl+V into a long folder whose first read is held back: the paste lands before that read
    // ends, and the read ends after the time a paste's items wait to appear, whether it listed the
    // folder before or after the landing. The pasted item is listed and selected all the same:
    // the reads that bring it were asked for while the pane waited for it.
    void aPasteLandingDuringAFirstReadIsListedAndSelected_data()
    {
        QTest::addColumn<bool>("listedBefore"); // the held read listed the folder before the paste
        QTest::newRow("listed after the landing") << false;
        QTest::newRow("listed before the landing") << true;
    }

    void aPasteLandingDuringAFirstReadIsListedAndSelected()
    {
        QFETCH(bool, listedBefore);
        QTemporaryDir folder;
        QTemporaryDir elsewhere;
        const int count = 2100; // beyond the pane's threshold for ordering in the background
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            touch(folder.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))), 1, base);
        touch(elsewhere.filePath("a.txt"), 1, base);
        const ReadResult before(DirectoryReader::read(QUrl::fromLocalFile(folder.path()), false));
        FileClipboard::setFileURLs({QUrl::fromLocalFile(elsewhere.filePath("a.txt"))}, false);
        // The operations panel stays away: a panel shown takes the window's keys on this platform.
        OperationsPanelController *operations = OperationsPanelController::shared();
        const int showDelay = operations->showDelay();
        operations->setShowDelayForTesting(std::numeric_limits<int>::max());
        QDateTime now = QDateTime::currentDateTimeUtc();
        Clock::setForTesting([&now] { return now; });
        const auto restore = qScopeGuard([operations, showDelay] {
            operations->setShowDelayForTesting(showDelay);
            Clock::setForTesting({});
            QApplication::clipboard()->clear();
        });

        // The window's keys, as the menu bar gives them.
        QWidget window;
        MenuModel menus;
        menus.addMenu(QStringLiteral("編集"))
            ->addItem(QStringLiteral("ペースト"), QStringLiteral("paste:"), QStringLiteral("v"),
                      KeyEquivalent::command);
        menus.addShortcuts(&window);
        LatchedReader latch;
        auto *pane = new FileBrowserViewController(QUrl::fromLocalFile(folder.path()),
                                                   latch.reader(), &window);
        (new QVBoxLayout(&window))->addWidget(pane);
        window.resize(900, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        pane->outlineView()->setFocus();
        QTRY_VERIFY(pane->outlineView()->hasFocus());

        QTest::keyClick(pane->outlineView(), Qt::Key_V, Qt::ControlModifier);
        const QUrl pasted = QUrl::fromLocalFile(folder.filePath("a.txt"));
        QTRY_COMPARE(pane->pendingSelection(), QList<QUrl>{pasted}); // landed
        QVERIFY(QFileInfo::exists(pasted.toLocalFile()));
        QCOMPARE(latch.reads.size(), 1);
        QVERIFY(pane->state()->isLoading());

        now = now.addSecs(FileBrowserViewController::refreshSelectionSeconds + 1);
        if (listedBefore)
            latch.finish(0, before);
        QTRY_VERIFY(latch.finishOpenReads() && selectedNames(*pane) == QStringList{"a.txt"});
        QCOMPARE(topNames(*pane).size(), count + 1);
        QCOMPARE(pane->state()->selectedCount(), 1);
    }

    void subfolderReadEndingAfterNavigationChangesNothing()
    {
        LatchedReader latch;
        FileBrowserViewController pane(url("a"), latch.reader());
        latch.finish(0);
        QTRY_COMPARE(topNames(pane), (QStringList{"b", "sub"}));
        FileNode::Pointer b = pane.root()->children->front();
        pane.load(b.get());
        pane.load(b.get()); // a second request while the first runs starts nothing
        QCOMPARE(latch.reads.size(), 2);

        pane.navigate(url("other"), std::nullopt, true);
        latch.finish(2);
        QTRY_COMPARE(topNames(pane), QStringList{"x.txt"});
        QSignalSpy folders(&pane, &FileBrowserViewController::folderLoaded);
        latch.finish(1); // the subfolder of the tree that was replaced
        QTest::qWait(50);
        QCOMPARE(folders.size(), 0);
        QVERIFY(!b->children);
        QCOMPARE(topNames(pane), QStringList{"x.txt"});
        QCOMPARE(pane.state()->itemCount(), 1);
    }

    // A subfolder that cannot be read shows no rows and is not read again on every expansion;
    // an explicit reload reads it again.
    void unreadableSubfolderIsReadOnceUntilReloaded()
    {
        LatchedReader latch;
        FileBrowserViewController pane(url("a"), latch.reader());
        pane.resize(600, 400);
        pane.show();
        latch.finish(0);
        QTRY_COMPARE(topNames(pane), (QStringList{"b", "sub"}));
        const QModelIndex b = pane.outlineModel()->index(0, 0);
        pane.outlineView()->expand(b);
        QTRY_COMPARE(latch.reads.size(), 2);
        latch.finish(1, EACCES);
        QSignalSpy folders(&pane, &FileBrowserViewController::folderLoaded);
        QTRY_COMPARE(folders.size(), 1);
        FileNode *node = pane.outlineModel()->node(b);
        QVERIFY(node->children && node->children->empty());
        QVERIFY(!pane.state()->error()); // only the top level shows a message
        QVERIFY(pane.messageHost()->isHidden());

        pane.outlineView()->collapse(b);
        pane.outlineView()->expand(b);
        QCoreApplication::processEvents();
        QCOMPARE(pane.outlineModel()->rowCount(b), 0);
        QCOMPARE(latch.reads.size(), 2);

        AppDefaults::store()->setBool("showHiddenFiles", true);
        pane.displayPreferencesChanged();
        AppDefaults::store()->remove("showHiddenFiles");
        QVERIFY(latch.reads.size() > 2);
        QVERIFY(std::any_of(latch.reads.begin() + 2, latch.reads.end(),
                            [&](const LatchedReader::Read &read) { return read.url == url("a/b"); }));
        pane.displayPreferencesChanged();
    }

    // A read that is over as soon as it starts (a folder that is gone reads as fast as that): the
    // list reads a folder it expands while it lays out its rows, and the folder's rows must not
    // come in the middle of that. The rows the list lays out stay those of the tree, and a
    // collapse takes away just the rows below the folder.
    void readEndingAtOnceWhileTheListExpands_data()
    {
        QTest::addColumn<QList<int>>("keys"); // on "two"
        QTest::addColumn<QStringList>("expected");
        const QStringList collapsed{"one", "three", "two"};
        const QStringList open{"one", "three", "two", "two/file", "two/inner"};
        const QStringList all{"one", "three", "two", "two/file", "two/inner", "two/inner/deep"};
        QTest::newRow("right") << QList<int>{Qt::Key_Right} << open;
        QTest::newRow("right, left") << QList<int>{Qt::Key_Right, Qt::Key_Left} << collapsed;
        QTest::newRow("all below") << QList<int>{Qt::Key_Asterisk} << open;
        QTest::newRow("right, all below") << QList<int>{Qt::Key_Right, Qt::Key_Asterisk} << all;
        QTest::newRow("right, all below, left")
            << QList<int>{Qt::Key_Right, Qt::Key_Asterisk, Qt::Key_Left} << collapsed;
    }

    void readEndingAtOnceWhileTheListExpands()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, expected);
        QTemporaryDir top;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const char *folder : {"one", "two/inner/deep", "three"})
            QVERIFY(QDir().mkpath(top.filePath(folder)));
        for (const char *file : {"one/file", "two/file", "two/inner/deep/file", "three/file"})
            touch(top.filePath(file), 1, base);
        FileBrowserViewController pane(QUrl::fromLocalFile(top.path()), readsEndingAtOnce());
        pane.resize(600, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_COMPARE(topNames(pane), (QStringList{"one", "three", "two"}));
        FileOutlineView *list = pane.outlineView();
        list->setFocus();
        list->setCurrentIndex(rowNamed(pane, "two")); // selected: a read reveals the selection
        for (const int key : std::as_const(keys)) {
            QTest::keyClick(list, Qt::Key(key));
            QCOMPARE(rowsLaidOut(pane), shownRows(pane));
            QCoreApplication::processEvents(); // the turns between two keys
            QCOMPARE(rowsLaidOut(pane), shownRows(pane));
        }
        QTRY_COMPARE(shownRows(pane), expected);
        QCOMPARE(rowsLaidOut(pane), expected);
    }

    // The same over a few hundred keys drawn at random (with a fixed seed): the list's own keys
    // that expand, collapse and move, and going up a folder and back, each read ending at once.
    // After each key and the turns that follow, the rows the list lays out are those of the tree.
    void randomKeysOverReadsEndingAtOnce()
    {
        QTemporaryDir top;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        QVERIFY(QDir().mkpath(top.filePath("in")));
        for (int i = 0; i < 12; ++i) {
            const QString folder =
                top.filePath(QStringLiteral("in/t%1").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(QDir().mkpath(folder));
            for (int j = 0; j < i % 4; ++j)
                QVERIFY(QDir().mkpath(folder + QStringLiteral("/s%1/deep/er").arg(j)));
            touch(folder + "/file", 1, base);
        }
        FileBrowserViewController pane(QUrl::fromLocalFile(top.filePath("in")), readsEndingAtOnce());
        pane.resize(600, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_COMPARE(topNames(pane).size(), 12);
        FileOutlineView *list = pane.outlineView();
        list->setFocus();
        constexpr int upAndBack = 0; // what Ctrl+Up asks of the pane, and back again
        const int keys[] = {Qt::Key_Asterisk, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up,
                            Qt::Key_Down,     Qt::Key_Down,  Qt::Key_Home,  Qt::Key_End,  upAndBack};
        const QUrl shown = QUrl::fromLocalFile(top.filePath("in"));
        std::mt19937 random(20);
        for (int step = 0; step < 300; ++step) {
            const int key = keys[random() % std::size(keys)];
            if (key != upAndBack)
                QTest::keyClick(list, Qt::Key(key));
            else if (pane.root()->entry.url == shown)
                pane.goToParent();
            else
                pane.goBack();
            QCoreApplication::processEvents();
            QVERIFY2(rowsLaidOut(pane) == shownRows(pane),
                     qPrintable(QStringLiteral("key %1 (%2)").arg(step).arg(key, 0, 16)));
        }
    }

    void goingBackSelectsTheChildOnlyFromTheDirectParent()
    {
        FileBrowserViewController pane(url("a/b/c"));
        QSignalSpy loaded(&pane, &FileBrowserViewController::rootLoaded);
        QTRY_COMPARE(loaded.size(), 1);
        pane.navigate(url("a"), std::nullopt, true);
        QTRY_COMPARE(loaded.size(), 2);
        pane.navigate(url("a/b"), std::nullopt, true);
        QTRY_COMPARE(loaded.size(), 3);

        pane.goBack(); // from a/b to a: b is selected once listed
        QCOMPARE(pane.state()->history().current, url("a"));
        QTRY_COMPARE(selectedNames(pane), QStringList{"b"});
        QCOMPARE(pane.state()->selectedCount(), 1);

        pane.goBack(); // from a to a/b/c: not a step to the parent
        QTRY_COMPARE(loaded.size(), 5);
        QCOMPARE(pane.state()->history().current, url("a/b/c"));
        QVERIFY(selectedNames(pane).isEmpty());

        const NavigationHistory before = pane.state()->history();
        pane.goBack(); // empty back stack: nothing at all
        QCOMPARE(pane.state()->history(), before);
        QCOMPARE(loaded.size(), 5);

        pane.goToParent(); // the folder left is selected in its parent
        QTRY_COMPARE(pane.state()->history().current, url("a/b"));
        QTRY_COMPARE(selectedNames(pane), QStringList{"c"});
    }

    void rootAndTagViewHaveNoParent()
    {
        FileBrowserViewController root(QUrl::fromLocalFile("/"));
        QVERIFY(!root.canGoToParent());
        FileBrowserViewController tag(QUrl("tovrel-tag:///6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QVERIFY(!tag.canGoToParent());
        QVERIFY(tag.isTagView());
        QVERIFY(!tag.state()->availableCapacity());
    }

    void headerClickSortsEveryPane_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected"); // after one click, in the other pane
        QTest::addColumn<bool>("ascending");
        // Sorting starts by name, ascending: a click on the name column reverses it.
        QTest::newRow("name") << int(FileColumn::name) << QStringList{"c.md", "b.png", "a.txt"} << false;
        QTest::newRow("date") << int(FileColumn::dateModified) << QStringList{"a.txt", "c.md", "b.png"} << true;
        QTest::newRow("size") << int(FileColumn::size) << QStringList{"b.png", "c.md", "a.txt"} << true;
        QTest::newRow("kind") << int(FileColumn::kind)
                              << QStringList{"a.txt", "b.png", "c.md"} << true;
        QTest::newRow("tags (none: by name)") << int(FileColumn::tags)
                                              << QStringList{"a.txt", "b.png", "c.md"} << true;
    }

    void headerClickSortsEveryPane()
    {
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        QFETCH(bool, ascending);
        if (column == int(FileColumn::kind)) {
            // The kinds' own order decides; work it out as the model would.
            QList<FileEntry> entries = DirectoryReader::read(url("sorted"), false);
            expected.clear();
            for (const FileEntry &e : FileSort{FileSortKey::kind, true}.sorted(entries))
                expected.append(e.name);
        }
        FileBrowserViewController clicked(url("sorted"));
        FileBrowserViewController other(url("sorted"));
        clicked.resize(900, 300);
        clicked.show();
        QTRY_COMPARE(topNames(other).size(), 3);
        QTRY_COMPARE(topNames(clicked).size(), 3);
        QHeaderView *header = clicked.outlineView()->header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
        const FileSort sort = Preferences::sort();
        QCOMPARE(toString(sort.key), toString(allFileColumns().at(column)));
        QCOMPARE(sort.ascending, ascending);
        QCOMPARE(topNames(other), expected);
        QCOMPARE(topNames(clicked), expected);
        QCOMPARE(other.outlineView()->header()->sortIndicatorSection(), column);

        // A second click reverses the order in every pane.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 20, header->height() / 2));
        QCOMPARE(Preferences::sort().ascending, !ascending);
        std::reverse(expected.begin(), expected.end());
        if (column != int(FileColumn::tags)) // equal tag keys tie-break by name ascending
            QCOMPARE(topNames(other), expected);
    }

    // A pane with many folders read and expanded (past the sizes where the outline's table of
    // folders grows) is re-sorted, filtered and shown afresh: every row stays where the disk and
    // the sort put it.
    void manyExpandedFoldersKeepTheirRows()
    {
        QTemporaryDir top;
        const int count = 80;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        QStringList folders;
        for (int i = 0; i < count; ++i) {
            folders.append(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(QDir().mkpath(top.filePath(folders.last() + "/inner")));
            touch(top.filePath(folders.last() + "/f.txt"), 1, base);
            touch(top.filePath(folders.last() + "/inner/x.txt"), 1, base);
        }
        // What the list shows of `shown` with every folder expanded.
        const auto expected = [](QStringList shown, bool ascending) {
            if (!ascending)
                std::reverse(shown.begin(), shown.end());
            QStringList rows;
            for (const QString &folder : std::as_const(shown)) {
                QStringList below{folder + "/f.txt", folder + "/inner", folder + "/inner/x.txt"};
                if (!ascending)
                    below = QStringList{folder + "/inner", folder + "/inner/x.txt", folder + "/f.txt"};
                rows << folder << below;
            }
            return rows;
        };

        FileBrowserViewController pane(QUrl::fromLocalFile(top.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(topNames(pane), folders);
        FileOutlineView *list = pane.outlineView();
        for (const QString &folder : std::as_const(folders)) {
            list->expand(rowNamed(pane, folder));
            QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, folder)), 2);
            const QModelIndex inner = rowNamed(pane, "inner", rowNamed(pane, folder));
            list->expand(inner);
            QTRY_COMPARE(pane.outlineModel()->rowCount(inner), 1);
        }
        QCOMPARE(shownRows(pane), expected(folders, true));

        Preferences::setSort(FileSort{FileSortKey::name, false});
        QCOMPARE(shownRows(pane), expected(folders, false));

        QSignalSpy filtered(&pane, &FileBrowserViewController::filterApplied);
        pane.beginFilter();
        pane.state()->setFilterText("d01");
        pane.applyFilter();
        QTRY_VERIFY(!filtered.isEmpty());
        const QStringList matching = folders.filter("d01");
        QCOMPARE(shownRows(pane), expected(matching, false));
        Preferences::setSort(FileSort{});
        QCOMPARE(shownRows(pane), expected(matching, true));
        // The rows the filter left out come back collapsed.
        pane.endFilter(true, false);
        QStringList all;
        for (const QString &folder : std::as_const(folders))
            all << (matching.contains(folder) ? expected({folder}, true) : QStringList{folder});
        QCOMPARE(shownRows(pane), all);

        // Shown afresh from the folder above and back: a new tree, read again.
        pane.goToParent();
        QTRY_VERIFY(rowNamed(pane, QFileInfo(top.path()).fileName()).isValid());
        pane.goBack();
        QTRY_COMPARE(topNames(pane), folders);
        QCOMPARE(shownRows(pane), folders);
    }

    // A long folder is re-sorted off the main thread; its rows, the selection with them, end in
    // the order of the last sort chosen, even when a second sort comes before the first is done.
    void longFolderResortsInTheBackground()
    {
        QTemporaryDir folder;
        const int count = 2100; // beyond the pane's threshold for sorting in the background
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i) {
            touch(folder.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))),
                  (i * 7919) % count, base.addSecs(i));
        }
        FileBrowserViewController pane(QUrl::fromLocalFile(folder.path()));
        QTRY_COMPARE(topNames(pane).size(), count);
        QCOMPARE(topNames(pane).first(), QStringLiteral("f0000"));
        pane.outlineView()->setCurrentIndex(pane.outlineModel()->index(5, 0));
        QCOMPARE(selectedNames(pane), QStringList{"f0005"});

        Preferences::setSort(FileSort{FileSortKey::size, false});
        Preferences::setSort(FileSort{FileSortKey::dateModified, false});
        // The newest file first, the oldest last.
        QTRY_COMPARE(topNames(pane).first(), QStringLiteral("f2099"));
        QCOMPARE(topNames(pane).last(), QStringLiteral("f0000"));
        QCOMPARE(selectedNames(pane), QStringList{"f0005"});
        // The out-of-date size order never lands afterwards.
        QTest::qWait(200);
        QCOMPARE(topNames(pane).first(), QStringLiteral("f2099"));
        QCOMPARE(topNames(pane).size(), count);
    }

    // A long folder's rows, read for the first time (at the top or in an expanded folder), each
    // know their place and whether they are folders: every row is found where it is, only its
    // folders open, and a folder among them shows its own rows.
    void longFolderRowsKnowTheirPlace_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("top level") << false;
        QTest::newRow("expanded folder") << true;
    }

    void longFolderRowsKnowTheirPlace()
    {
        QFETCH(bool, nested);
        QTemporaryDir top;
        const QString longPath = nested ? top.filePath("long") : top.path();
        QVERIFY(QDir().mkpath(longPath));
        const int count = 2100; // beyond the pane's threshold for sorting in the background
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        QSet<QString> folders;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0'));
            if (i % 97 == 3) {
                QVERIFY(QDir(longPath).mkdir(name));
                folders.insert(name);
            } else {
                touch(QDir(longPath).filePath(name), 1, base);
            }
        }
        touch(QDir(longPath).filePath(QStringLiteral("e0003/inner.txt")), 1, base);

        FileBrowserViewController pane(QUrl::fromLocalFile(top.path()));
        pane.resize(700, 400);
        pane.show();
        FileOutlineModel *model = pane.outlineModel();
        QModelIndex parent;
        if (nested) {
            QTRY_VERIFY(rowNamed(pane, "long").isValid());
            pane.outlineView()->expand(rowNamed(pane, "long"));
            parent = rowNamed(pane, "long");
        }
        QTRY_COMPARE(model->rowCount(parent), count);
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const FileNode *node = model->node(index);
            QCOMPARE(model->indexOf(node), index);
            const bool isFolder = folders.contains(node->entry.name);
            QCOMPARE(model->hasChildren(index), isFolder);
            QCOMPARE(bool(model->flags(index) & Qt::ItemNeverHasChildren), !isFolder);
        }
        const QModelIndex folder = rowNamed(pane, "e0003", parent);
        pane.outlineView()->expand(folder);
        QTRY_COMPARE(model->rowCount(folder), 1);
        QVERIFY(pane.outlineView()->isExpanded(folder));
        pane.outlineView()->expand(rowNamed(pane, "e0004", parent));
        QVERIFY(!pane.outlineView()->isExpanded(rowNamed(pane, "e0004", parent)));
    }

    // A long folder read again after a change keeps the nodes of the items still there (their
    // rows stay selected and expanded) with their new facts, whichever sort it is read under,
    // and drops what is gone.
    void longFolderReadAgainKeepsItsNodes_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("by name") << int(FileSortKey::name);
        QTest::newRow("by size") << int(FileSortKey::size);
    }

    void longFolderReadAgainKeepsItsNodes()
    {
        QFETCH(int, key);
        Preferences::setSort(FileSort{FileSortKey(key), true});
        QTemporaryDir folder;
        const int count = 2100; // beyond the pane's threshold for sorting in the background
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < count; ++i)
            touch(folder.filePath(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'))), i % 7, base);
        QVERIFY(QDir(folder.path()).mkdir("sub"));
        touch(folder.filePath("sub/inner.txt"), 1, base);

        FileBrowserViewController pane(QUrl::fromLocalFile(folder.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(topNames(pane).size(), count + 1);
        pane.outlineView()->expand(rowNamed(pane, "sub"));
        QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "sub")), 1);
        pane.outlineView()->setCurrentIndex(rowNamed(pane, "f0005"));
        FileNode *selected = pane.outlineModel()->node(rowNamed(pane, "f0005"));
        FileNode *grown = pane.outlineModel()->node(rowNamed(pane, "f0007"));
        FileNode *sub = pane.outlineModel()->node(rowNamed(pane, "sub"));

        touch(folder.filePath("f0007"), 5000, base);
        QVERIFY(QFile::remove(folder.filePath("f0009")));
        touch(folder.filePath("new.txt"), 1, base);
        QVERIFY(QFile::remove(folder.filePath("f0011"))); // a file that becomes a folder
        QVERIFY(QDir(folder.path()).mkdir("f0011"));
        QTRY_VERIFY(topNames(pane).contains("new.txt"));
        QTRY_COMPARE(pane.outlineModel()->node(rowNamed(pane, "f0007"))->entry.size, std::optional<qint64>(5000));
        QTRY_VERIFY(pane.outlineModel()->node(rowNamed(pane, "f0011"))->entry.isFolder);
        QVERIFY(pane.outlineModel()->hasChildren(rowNamed(pane, "f0011")));
        QVERIFY(!(pane.outlineModel()->flags(rowNamed(pane, "f0011")) & Qt::ItemNeverHasChildren));
        QVERIFY(!pane.outlineModel()->hasChildren(rowNamed(pane, "f0012")));
        const QModelIndex inner = pane.outlineModel()->index(0, 0, rowNamed(pane, "sub"));
        QCOMPARE(pane.outlineModel()->indexOf(pane.outlineModel()->node(inner)), inner);

        QCOMPARE(topNames(pane).size(), count + 1);
        QVERIFY(!topNames(pane).contains("f0009"));
        QCOMPARE(pane.outlineModel()->node(rowNamed(pane, "f0005")), selected);
        QCOMPARE(pane.outlineModel()->node(rowNamed(pane, "f0007")), grown);
        QCOMPARE(pane.outlineModel()->node(rowNamed(pane, "sub")), sub);
        QCOMPARE(selectedNames(pane), QStringList{"f0005"});
        QVERIFY(pane.outlineView()->isExpanded(rowNamed(pane, "sub")));
        QCOMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "sub")), 1);
        // The rows follow the sort with the new facts: the grown file is the largest.
        if (FileSortKey(key) == FileSortKey::size)
            QCOMPARE(topNames(pane).last(), QStringLiteral("f0007"));
    }

    // A long selection is read from its runs of rows: selecting every row of a long folder and
    // drawing it, then validating the File menu's items, gathers nothing; reading the selected
    // items as a menu does gathers them once, in their order on screen. (How long each takes,
    // ordering the rows by their place on screen once took seconds, is bench_pane's to measure.)
    void longSelectionIsReadFromItsRuns()
    {
        QTemporaryDir folder;
        const int count = 5000; // what is gathered is counted, not timed: no need for more
        const QList<FileEntry> entries = oneByteFiles(folder, count, [](int i) {
            return QStringLiteral("f%1").arg(i, 5, 10, QLatin1Char('0'));
        });
        FileBrowserViewController pane(
            QUrl::fromLocalFile(folder.path()),
            [&entries](const QUrl &, bool) { return QtFuture::makeReadyFuture(ReadResult(entries)); });
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(pane.state()->itemCount(), count);
        pane.outlineView()->viewport()->repaint();

        QAction copy;
        ActionRouter::setActionName(&copy, QStringLiteral("copy:"));
        QList<qsizetype> gathered;
        SelectedRows::setGatherHookForTesting(
            [&gathered](qsizetype rows) { gathered.append(rows); });
        const auto unhook = qScopeGuard([] { SelectedRows::setGatherHookForTesting({}); });
        pane.outlineView()->selectAll();
        pane.window()->repaint();
        QCOMPARE(pane.state()->selectedCount(), count);
        for (int item = 0; item < 12; ++item)
            QVERIFY(ActionRouter::validate(&copy, pane.outlineView()));
        QCOMPARE(gathered, QList<qsizetype>());
        const QList<FileNode *> nodes = pane.selectedNodes();
        QCOMPARE(gathered, QList<qsizetype>{count});
        QCOMPARE(nodes.size(), count);
        QCOMPARE(nodes.first()->entry.name, QStringLiteral("f00000"));
        QCOMPARE(nodes.last()->entry.name, QStringLiteral("f04999"));
    }

    // Menu validation answers from the selection's count and its first items: with every row of
    // a long folder selected, validating the path and archive commands as often as opening the
    // menus and the palette does never gathers the selection, which took a quarter of a second
    // for each (bench_pane measures the validation of every menu item).
    void longSelectionValidatesWithoutGathering_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("archiveLast"); // the last item is a zip archive
        QTest::addColumn<bool>("enabled");
        QTest::newRow("copyPath:") << "copyPath:" << false << true;
        QTest::newRow("copyTildePath:") << "copyTildePath:" << false << true;
        QTest::newRow("copyShellQuotedPath:") << "copyShellQuotedPath:" << false << true;
        QTest::newRow("expandArchive:, no archive") << "expandArchive:" << false << false;
        QTest::newRow("expandArchive:, the last item an archive") << "expandArchive:" << true << true;
    }

    void longSelectionValidatesWithoutGathering()
    {
        QFETCH(QString, action);
        QFETCH(bool, archiveLast);
        QFETCH(bool, enabled);
        QTemporaryDir folder;
        const int count = 5000;
        const QList<FileEntry> entries = oneByteFiles(folder, count, [&](int i) {
            return archiveLast && i == count - 1 ? QStringLiteral("zz.ZIP")
                                                 : QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'));
        });
        FileBrowserViewController pane(
            QUrl::fromLocalFile(folder.path()),
            [&entries](const QUrl &, bool) { return QtFuture::makeReadyFuture(ReadResult(entries)); });
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(pane.state()->itemCount(), count);
        pane.outlineView()->selectAll();
        QCOMPARE(pane.state()->selectedCount(), count);

        QAction item;
        ActionRouter::setActionName(&item, action);
        QList<qsizetype> gathered;
        SelectedRows::setGatherHookForTesting(
            [&gathered](qsizetype rows) { gathered.append(rows); });
        const auto unhook = qScopeGuard([] { SelectedRows::setGatherHookForTesting({}); });
        for (int opening = 0; opening < 10; ++opening)
            QCOMPARE(ActionRouter::validate(&item, pane.outlineView()), enabled);
        QCOMPARE(gathered, QList<qsizetype>());
    }

    // A folder read again selects again what was selected in one range per run of rows, not one
    // per row: every later question to the selection goes through its ranges.
    void rereadKeepsASelectionInRuns()
    {
        QTemporaryDir folder;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < 300; ++i)
            touch(folder.filePath(QStringLiteral("f%1").arg(i, 3, 10, QLatin1Char('0'))), 1, base);
        FileBrowserViewController pane(QUrl::fromLocalFile(folder.path()));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(topNames(pane).size(), 300);
        pane.outlineView()->selectAll();
        pane.outlineView()->selectionModel()->select(
            rowNamed(pane, "f100"), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);

        touch(folder.filePath("zz.txt"), 1, base);
        QTRY_VERIFY(topNames(pane).contains("zz.txt"));
        QCOMPARE(pane.state()->selectedCount(), 299);
        QCOMPARE(pane.outlineView()->selectionModel()->selection().size(), 2);
        const QStringList selected = selectedNames(pane);
        QCOMPARE(selected.size(), 299);
        QCOMPARE(selected.first(), QStringLiteral("f000"));
        QCOMPARE(selected.at(100), QStringLiteral("f101"));
        QCOMPARE(selected.last(), QStringLiteral("f299"));
    }

    // A folder read again keeps the rows that were selected, and selects no other row that shows
    // the same item: a folder and a link to it, both expanded, list the same file twice.
    void rereadSelectsNoOtherRowOfTheSameItem_data()
    {
        QTest::addColumn<QString>("selectedUnder"); // the expanded row whose file is selected
        QTest::addColumn<QString>("landsIn");       // where a new file appears, below the shown folder
        QTest::newRow("under the folder, the shown folder read again") << "real" << "";
        QTest::newRow("under the link, the shown folder read again") << "link-folder" << "";
        QTest::newRow("under the link, the folder read again") << "link-folder" << "real";
    }

    void rereadSelectsNoOtherRowOfTheSameItem()
    {
        QFETCH(QString, selectedUnder);
        QFETCH(QString, landsIn);
        QTemporaryDir dir;
        const QString shown = dir.filePath("shown");
        QVERIFY(QDir().mkpath(shown + "/real"));
        touch(shown + "/real/inner.txt", 1, QDateTime::currentDateTimeUtc());
        QVERIFY(QFile::link("real", shown + "/link-folder"));

        FileBrowserViewController pane(QUrl::fromLocalFile(shown));
        pane.resize(700, 400);
        pane.show();
        QTRY_COMPARE(topNames(pane).size(), 2);
        for (const char *folder : {"real", "link-folder"})
            pane.outlineView()->expand(rowNamed(pane, folder));
        QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "real")), 1);
        QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "link-folder")), 1);
        pane.outlineView()->selectionModel()->select(
            pane.outlineModel()->index(0, 0, rowNamed(pane, selectedUnder)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(pane.state()->selectedCount(), 1);

        const QString folder = landsIn.isEmpty() ? shown : shown + u'/' + landsIn;
        touch(folder + "/appeared.txt", 1, QDateTime::currentDateTimeUtc());
        if (landsIn.isEmpty()) {
            QTRY_COMPARE(topNames(pane).size(), 3);
        } else {
            QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "real")), 2);
            QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "link-folder")), 2);
        }
        QStringList selected;
        for (FileNode *node : pane.selectedNodes())
            selected.append(node->entry.url.toLocalFile());
        QCOMPARE(selected, QStringList{shown + u'/' + selectedUnder + "/inner.txt"});
        QCOMPARE(pane.state()->selectedCount(), 1);
        const QModelIndex current = pane.outlineView()->currentIndex();
        QCOMPARE(pane.outlineModel()->node(current)->entry.url.toLocalFile(), selected.first());
    }

    // A selected link stays selected as the link, never as its target: after a reload of its
    // folder, after a file operation that made it, and when going up out of a folder entered
    // through it. Items are compared by their real folder and their own name.
    void selectionKeepsLinksApart_data()
    {
        QTest::addColumn<QString>("shown");    // the folder the pane shows first
        QTest::addColumn<QString>("item");     // what is selected, as the pane lists it
        QTest::addColumn<QString>("action");   // "reload", "parent" or "operation"

        QTest::newRow("file, reload") << "shown" << "shown/plain.txt" << "reload";
        QTest::newRow("link to a file, reload") << "shown" << "shown/link-file" << "reload";
        QTest::newRow("link to a folder, reload") << "shown" << "shown/link-folder" << "reload";
        QTest::newRow("item under a linked folder, reload")
            << "shown/link-folder" << "shown/link-folder/inner-link" << "reload";
        QTest::newRow("link to a folder, go to parent")
            << "shown/link-folder" << "shown/link-folder" << "parent";
        QTest::newRow("item under a linked folder, go to parent")
            << "shown/link-folder/deeper" << "shown/link-folder/deeper" << "parent";
        QTest::newRow("file, made by an operation") << "shown" << "shown/made.txt" << "operation";
        QTest::newRow("link to a file, made by an operation")
            << "shown" << "shown/made-link" << "operation";
        QTest::newRow("item under a linked folder, made by an operation")
            << "shown/link-folder" << "shown/link-folder/made-link" << "operation";
    }

    void selectionKeepsLinksApart()
    {
        QFETCH(QString, shown);
        QFETCH(QString, item);
        QFETCH(QString, action);
        // shown/: plain.txt, target.txt, link-file -> target.txt, real/, link-folder -> real
        // real/: inner.txt, inner-link -> inner.txt, deeper/inside.txt
        QTemporaryDir dir;
        const auto at = [&dir](const QString &name) { return dir.filePath(name); };
        QVERIFY(QDir().mkpath(at("shown/real/deeper")));
        for (const char *name : {"shown/plain.txt", "shown/target.txt", "shown/real/inner.txt",
                                 "shown/real/deeper/inside.txt"})
            touch(at(name), 1, QDateTime::currentDateTimeUtc());
        QVERIFY(QFile::link("target.txt", at("shown/link-file")));
        QVERIFY(QFile::link("real", at("shown/link-folder")));
        QVERIFY(QFile::link("inner.txt", at("shown/real/inner-link")));

        FileBrowserViewController pane(QUrl::fromLocalFile(at(shown)));
        pane.resize(700, 400);
        pane.show();
        QTRY_VERIFY(!topNames(pane).isEmpty());
        const QString itemName = QFileInfo(at(item)).fileName();

        if (action == "reload") {
            // Selected by hand, then a new file appears and the folder is read again.
            const int row = int(topNames(pane).indexOf(itemName));
            QVERIFY(row >= 0);
            pane.outlineView()->selectionModel()->select(
                pane.outlineModel()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            touch(at(shown + "/appeared.txt"), 1, QDateTime::currentDateTimeUtc());
            QTRY_VERIFY(topNames(pane).contains("appeared.txt"));
        } else if (action == "parent") {
            pane.goToParent();
            QTRY_COMPARE(pane.state()->history().current.toLocalFile(),
                         QFileInfo(at(shown)).path());
            QTRY_VERIFY(!pane.selectedNodes().isEmpty());
        } else {
            const QString folder = QFileInfo(at(item)).path();
            if (itemName.endsWith(".txt"))
                touch(at(item), 1, QDateTime::currentDateTimeUtc());
            else
                QVERIFY(QFile::link(QFileInfo(folder).fileName() == "shown" ? "target.txt"
                                                                             : "inner.txt",
                                    at(item)));
            pane.refreshAfterChange({QUrl::fromLocalFile(at(item))}, pane.selectionBaseline());
            QTRY_VERIFY(topNames(pane).contains(itemName));
            QTRY_VERIFY(!pane.selectedNodes().isEmpty());
        }
        QStringList selected;
        for (FileNode *node : pane.selectedNodes())
            selected.append(node->entry.url.toLocalFile());
        QCOMPARE(selected, QStringList{at(item)});
        QCOMPARE(pane.state()->selectedCount(), 1);
    }

    // The name column can be made narrower by hand down to its own minimum, not to the smaller
    // one of the other columns.
    void nameColumnMinimum_data()
    {
        QTest::addColumn<int>("wanted");   // the width the drag aims at
        QTest::addColumn<int>("expected"); // the section's width, cell spacing of 10 included
        QTest::newRow("below its minimum") << 60 << 130;
        QTest::newRow("far below it") << 10 << 130;
        QTest::newRow("above it") << 200 << 200;
    }

    void nameColumnMinimum()
    {
        QFETCH(int, wanted);
        QFETCH(int, expected);
        FileBrowserViewController pane(url("sorted"));
        pane.resize(1000, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QHeaderView *header = pane.outlineView()->header();
        const int name = int(FileColumn::name);
        QTRY_VERIFY(header->sectionSize(name) > 200);
        const int start = header->sectionViewportPosition(name);
        const int edge = start + header->sectionSize(name) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
        QTest::mouseMove(header->viewport(), QPoint(edge - 40, y));
        QTest::mouseMove(header->viewport(), QPoint(start + wanted - 1, y));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(start + wanted - 1, y));
        QCOMPARE(header->sectionSize(name), expected);
    }

    // The name column takes the list's room first: the other columns keep their widths while the
    // name column has its first 330 (320 and the spacing), then give way down to their minimums
    // (60, or what a date or a size needs whole in the list's font, and the spacing), then leave
    // the list from the right, so that the columns always fill the list exactly and it never
    // scrolls sideways, also once it needs a vertical scroll bar. The columns left out stay chosen
    // in the header's menu and come back when the list widens.
    void columnsGiveWayToTheName_data()
    {
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<int>("paneHeight");
        QTest::addColumn<QString>("others"); // "own": their own widths, "between", "minimum"
        QTest::newRow("wide") << 1200 << 300 << "own";
        QTest::newRow("half of a window") << 800 << 300 << "between";
        QTest::newRow("narrow") << 420 << 300 << "minimum";
        // A vertical scroll bar takes the room of one more column.
        QTest::newRow("narrow, with a vertical scroll bar") << 470 << 130 << "minimum";
        QTest::newRow("too narrow for all") << 300 << 300 << "minimum";
        QTest::newRow("a third of a window") << 260 << 300 << "minimum";
    }

    void columnsGiveWayToTheName()
    {
        QFETCH(int, paneWidth);
        QFETCH(int, paneHeight);
        QFETCH(QString, others);
        FileBrowserViewController pane(url("sorted"));
        pane.resize(paneWidth, paneHeight);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(rowNamed(pane, "c.md").isValid());
        FileOutlineView *list = pane.outlineView();
        QHeaderView *header = list->header();
        const int name = int(FileColumn::name);
        const QList<int> own{0, 160, 90, 150, 160};

        const auto shownWidth = [header] {
            int total = 0;
            for (int section = 0; section < header->count(); ++section) {
                if (!header->isSectionHidden(section))
                    total += header->sectionSize(section);
            }
            return total;
        };
        const auto leftOutNow = [&] {
            QStringList names;
            for (FileColumn column : allFileColumns()) {
                if (header->isSectionHidden(int(column)))
                    names.append(toString(column));
            }
            return names;
        };
        // Each column's minimum with its spacing, and the columns that leave a list of the
        // present width for want of room: from the right, until the rest fit beside the names.
        const auto minimumOf = [list](int section) {
            return std::max(50, FileCellView::valueWidth(allFileColumns().at(section), list->font()))
                + 10;
        };
        const auto leftOutOf = [&](int width) {
            QList<int> kept;
            int least = 130;
            for (int visual = 0; visual < header->count(); ++visual) {
                if (const int section = header->logicalIndex(visual); section != name) {
                    kept.append(section);
                    least += minimumOf(section);
                }
            }
            while (!kept.isEmpty() && least > width)
                least -= minimumOf(kept.takeLast());
            QStringList names;
            for (FileColumn column : allFileColumns()) {
                if (int(column) != name && !kept.contains(int(column)))
                    names.append(toString(column));
            }
            return names;
        };
        QTRY_VERIFY(list->viewport()->width() > 0 && shownWidth() == list->viewport()->width());
        QTRY_COMPARE(list->verticalScrollBar()->isVisible(), paneHeight < 200);
        QTRY_COMPARE(leftOutNow(), leftOutOf(list->viewport()->width()));
        const QStringList leftOut = leftOutNow();
        if (paneWidth < 400)
            QVERIFY(!leftOut.isEmpty());
        if (paneHeight < 200) // the scroll bar's room is what makes one leave
            QCOMPARE(leftOutOf(list->viewport()->width() + list->verticalScrollBar()->width()).size(),
                     leftOut.size() - 1);
        QCOMPARE(list->verticalScrollBar()->isVisible(), paneHeight < 200);
        QCOMPARE(shownWidth(), list->viewport()->width());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
        for (int section = 1; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const int size = header->sectionSize(section);
            if (others == "own")
                QCOMPARE(size, own.at(section));
            else if (others == "minimum")
                QCOMPARE(size, minimumOf(section));
            else
                QVERIFY2(size > minimumOf(section) && size < own.at(section),
                         qPrintable(QString::number(size)));
        }
        if (others == "between")
            QVERIFY(qAbs(header->sectionSize(name) - 330) <= 4);
        QVERIFY(header->sectionSize(name) >= 130);
        // Left out for want of room is not hidden by the user.
        for (FileColumn column : allFileColumns())
            QVERIFY(pane.isColumnShown(column));

        // Wide again: every column is back at its own width.
        pane.resize(1200, paneHeight);
        QTRY_COMPARE(leftOutNow(), QStringList());
        for (int section = 1; section < header->count(); ++section)
            QTRY_COMPARE(header->sectionSize(section), own.at(section));
        pane.resize(paneWidth, paneHeight);
        QTRY_COMPARE(leftOutNow(), leftOut);

        list->setFocus();
        list->setCurrentIndex(rowNamed(pane, "b.png"));
        QTest::keyClick(list, Qt::Key_Right);
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(list->horizontalScrollBar()->value(), 0);
    }

    // However narrow the list, a date or a size is shown whole, with its unit: a column gives
    // way no further than its widest value needs, and below that the rightmost columns leave
    // the list, from the right. The name column keeps its own minimum.
    void valuesAreNeverCut_data()
    {
        QTest::addColumn<int>("paneWidth");
        for (const int width : {1400, 900, 700, 620, 560, 480, 420, 380, 340, 300, 260, 200})
            QTest::addRow("%d wide", width) << width;
    }

    void valuesAreNeverCut()
    {
        QFETCH(int, paneWidth);
        FileBrowserViewController pane(url("values"));
        pane.resize(paneWidth, 400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(rowNamed(pane, "huge.bin").isValid());
        FileOutlineView *list = pane.outlineView();
        QHeaderView *header = list->header();
        const auto shownWidth = [header] {
            int total = 0;
            for (int section = 0; section < header->count(); ++section) {
                if (!header->isSectionHidden(section))
                    total += header->sectionSize(section);
            }
            return total;
        };
        QTRY_COMPARE(shownWidth(), list->viewport()->width());

        // Left out: a run at the right end, in the order the columns stand.
        bool leftOut = false;
        for (int visual = 0; visual < header->count(); ++visual) {
            const bool hidden = header->isSectionHidden(header->logicalIndex(visual));
            QVERIFY2(!leftOut || hidden, qPrintable(QStringLiteral("column %1").arg(visual)));
            leftOut = leftOut || hidden;
        }
        QVERIFY(!header->isSectionHidden(int(FileColumn::name)));
        QVERIFY(header->sectionSize(int(FileColumn::name)) >= 130);

        // What each shown date and size cell draws: the cell keeps 5 on either side of it, and 2
        // either side of its text.
        const QFontMetrics metrics(list->font());
        FileOutlineModel *model = pane.outlineModel();
        int checked = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            const FileEntry &entry = model->node(model->index(row, 0))->entry;
            for (const FileColumn column : {FileColumn::dateModified, FileColumn::size}) {
                if (header->isSectionHidden(int(column)))
                    continue;
                const QString text = FileCellView::plainText(column, entry);
                const int room = header->sectionSize(int(column)) - 5 - 5 - 2 - 2;
                // As the cell shortens it: to the fraction of a pixel.
                QVERIFY2(metrics.elidedText(text, Qt::ElideRight, room) == text,
                         qPrintable(QStringLiteral("%1 in %2").arg(text).arg(room)));
                ++checked;
            }
        }
        if (paneWidth >= 700)
            QCOMPARE(checked, 2 * model->rowCount());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // A pane squeezed narrow saves the widths the user gave, not the squeezed ones: a pane opened
    // wide shows them.
    void squeezedWidthsAreNotSaved()
    {
        const int kind = int(FileColumn::kind);
        const int size = int(FileColumn::size);
        const auto saved = [] {
            return AppDefaults::store()
                ->dataValue(FileBrowserViewController::columnAutosaveName)
                .value_or(QByteArray());
        };
        {
            FileBrowserViewController narrow(url("sorted"));
            narrow.resize(420, 300);
            narrow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&narrow));
            QHeaderView *header = narrow.outlineView()->header();
            QTRY_COMPARE(header->sectionSize(kind), 60);
            QByteArray before = saved();
            header->resizeSection(kind, 200); // as a drag of its edge does
            QTRY_VERIFY(saved() != before);
            QTRY_COMPARE(header->sectionSize(kind), 60); // given way again
            before = saved();
            header->resizeSection(size, 100);
            QTRY_VERIFY(saved() != before);
        }
        FileBrowserViewController wide(url("sorted"));
        wide.resize(1400, 300);
        wide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wide));
        QHeaderView *header = wide.outlineView()->header();
        QTRY_COMPARE(header->sectionSize(kind), 200);
        QCOMPARE(header->sectionSize(size), 100);
        QCOMPARE(header->sectionSize(int(FileColumn::dateModified)), 160);
        // Back to the first widths for the other tests.
        const QByteArray before = saved();
        header->resizeSection(kind, 150);
        header->resizeSection(size, 90);
        QTRY_VERIFY(saved() != before);
    }

    // The message over the list is as wide as its text needs, up to 420, and is never cut.
    void messageWidth_data()
    {
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<QString>("message"); // empty: the message of the missing folder itself
        QTest::newRow("missing folder") << 900 << QString();
        QTest::newRow("long message wraps at 420")
            << 900
            << QString("「long」を開けませんでした。\n"
                       "このフォルダを読むうちに、思いがけないエラーが起きました。"
                       "時間をおいてもう一度試すか、"
                       "フォルダがあるディスクの接続を確かめてください。");
        QTest::newRow("narrow list") << 260 << QString();
    }

    void messageWidth()
    {
        QFETCH(int, paneWidth);
        QFETCH(QString, message);
        FileBrowserViewController pane(url("real"));
        pane.resize(paneWidth, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        QTRY_VERIFY(!pane.messageHost()->isHidden());
        if (!message.isEmpty())
            pane.state()->setError(PaneError{message, false});
        auto *view = qobject_cast<PaneMessageView *>(pane.messageHost());
        QVERIFY(view);
        const QLabel *label = view->messageLabel();
        QTRY_COMPARE(label->text(), pane.state()->error()->message);
        QCoreApplication::sendPostedEvents(); // layout requests

        const QString text = label->text();
        const QFontMetrics metrics(label->font());
        int natural = 0;
        for (const QString &line : text.split(u'\n'))
            natural = std::max(natural, metrics.horizontalAdvance(line));
        const int room = view->layout()->contentsRect().width();
        const int width = label->contentsRect().width();
        QVERIFY2(width <= 420, QByteArray::number(width));
        QVERIFY2(width >= std::min({natural, 420, room}) - 1,
                 QByteArray(QByteArray::number(width) + " for " + QByteArray::number(natural)));
        const QRect needed = metrics.boundingRect(QRect(0, 0, width, 100000),
                                                  Qt::AlignHCenter | Qt::TextWordWrap, text);
        QVERIFY2(label->contentsRect().height() >= needed.height(),
                 QByteArray(QByteArray::number(label->contentsRect().height()) + " for "
                                + QByteArray::number(needed.height())));
        const QRect placed(label->mapTo(view, QPoint(0, 0)), label->size());
        QVERIFY(view->rect().contains(placed));
        QVERIFY2(std::abs(placed.center().x() - view->rect().center().x()) <= 1,
                 QByteArray(QByteArray::number(placed.left()) + " + "
                            + QByteArray::number(placed.width()) + " in "
                            + QByteArray::number(view->width())));
    }

    void paneErrorNamesTheRoot()
    {
        const PaneError error = FileBrowserViewController::paneError(FileError(EACCES, "/"),
                                                                     QUrl::fromLocalFile("/"));
        QCOMPARE(error.message, QString("「/」を開くアクセス権がありません。\nこのフォルダは所有者以外が読めない設定になっています。"));
        QVERIFY(!error.needsPermission);
    }

    // The read happens as an unprivileged user, in a copy of this program hosting a pane.
    void messageOfAnUnreadableLocation_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("readable by its owner only")
            << "locked" << "「locked」を開くアクセス権がありません。\nこのフォルダは所有者以外が読めない設定になっています。";
        QTest::newRow("deleted before its read") << "gone" << "「gone」が見つかりません。";
        QTest::newRow("not a folder")
            << "file.txt" << QString("「file.txt」を開けませんでした。\n" + FileError(ENOTDIR, {}).description());
    }

    void messageOfAnUnreadableLocation()
    {
        QFETCH(QString, target);
        QFETCH(QString, expected);
        if (!TestEnvironment::canRunAsNobody())
            QSKIP("needs root to drop to another user");
        QTemporaryDir shared(QStringLiteral("/tmp/tovrel-pane-XXXXXX"));
        QVERIFY(shared.isValid());
        ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
        QVERIFY(QDir().mkpath(shared.filePath("locked")));
        ::chmod(QFile::encodeName(shared.filePath("locked")).constData(), 0700);
        touch(shared.filePath("file.txt"), 1, QDateTime::currentDateTimeUtc());
        const QString program = shared.filePath("pane");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        ::chmod(QFile::encodeName(program).constData(), 0755);

        QByteArray output;
        QCOMPARE(TestEnvironment::runAsNobody(program, {"--show", shared.filePath(target)}, &output), 0);
        const qsizetype start = output.indexOf("MESSAGE:");
        QVERIFY2(start >= 0, output.constData());
        const QByteArray encoded = output.mid(start + 8, output.indexOf('\n', start) - start - 8);
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(encoded)), expected);
        QVERIFY(output.contains("SHOWN:1"));
        QVERIFY(output.contains("LOCK:0"));
    }

    // A folder holding names that are not UTF-8 beside the valid twin a lossy decoding would
    // confuse them with: each is its own row, shown with its bytes escaped, and its path leads
    // to its own file.
    void namesOfAnyBytesAreListedAsThemselves_data() { ByteNames::addRows(); }

    void namesOfAnyBytesAreListedAsThemselves()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray folder = FileSystem::encodePath(path("bytes"));
        const QList<QByteArray> before = ByteNames::namesOnDisk(folder);
        FileBrowserViewController pane(url("bytes"));
        QTRY_COMPARE(topNames(pane).size(), ByteNames::all().size());

        FileOutlineModel *model = pane.outlineModel();
        int found = -1;
        for (int row = 0; row < model->rowCount(); ++row) {
            const FileNode *node = model->node(model->index(row, 0));
            if (FileSystem::encodePath(node->entry.url.toLocalFile()) == folder + '/' + name) {
                QCOMPARE(found, -1);
                found = row;
            }
        }
        QVERIFY(found >= 0);
        const QModelIndex index = model->index(found, 0);
        const FileNode *node = model->node(index);
        QCOMPARE(FileSystem::encodePath(node->entry.name), name);
        QCOMPARE(model->data(index, Qt::DisplayRole).toString(), shown);
        QFile file;
        const QByteArray nodePath = FileSystem::encodePath(node->entry.url.toLocalFile());
        const int fd = ::open(nodePath.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QVERIFY(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.readAll(), name); // each file holds its own name
        QCOMPARE(ByteNames::namesOnDisk(folder), before);
    }

    // Going up from a folder whose name is not UTF-8, and its breadcrumbs, reach that folder
    // itself (QUrl::adjusted would have made a name of three U+FFFD of each byte).
    void parentAndBreadcrumbsOfAnyBytes_data() { ByteNames::addRows(); }

    void parentAndBreadcrumbsOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray folder = FileSystem::encodePath(path("nested")) + '/' + name + ".d";
        QVERIFY(ByteNames::makeFolder(folder + "/inner"));
        const ByteNames::Cleanup cleanup{folder};
        const QUrl inner = QUrl::fromLocalFile(FileSystem::decodePath(folder + "/inner"));

        const QList<QUrl> crumbs = PathBarView::components(inner);
        QVERIFY(crumbs.size() >= 2);
        QCOMPARE(FileSystem::encodePath(crumbs.last().toLocalFile()), folder + "/inner");
        QCOMPARE(FileSystem::encodePath(crumbs.at(crumbs.size() - 2).toLocalFile()), folder);
        QCOMPARE(BreadcrumbButton::name(crumbs.at(crumbs.size() - 2)), shown + QStringLiteral(".d"));

        FileBrowserViewController pane(inner);
        QTRY_VERIFY(!pane.state()->isLoading());
        pane.goToParent();
        QCOMPARE(FileSystem::encodePath(pane.state()->history().current.toLocalFile()), folder);
        QTRY_COMPARE(selectedNames(pane), QStringList{QStringLiteral("inner")});
        QVERIFY(!pane.state()->error());
    }
};

// `--show DIR` hosts a pane on DIR and prints the message it shows (base64), whether the message
// is shown, and whether it carries the lock symbol.
int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--show") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        FileBrowserViewController pane(QUrl::fromLocalFile(QFile::decodeName(argv[2])));
        QObject::connect(&pane, &FileBrowserViewController::rootLoaded, &app, [&] {
            const QString message = pane.state()->error() ? pane.state()->error()->message : QString();
            auto *view = qobject_cast<PaneMessageView *>(pane.messageHost());
            std::printf("MESSAGE:%s\nSHOWN:%d\nLOCK:%d\n", message.toUtf8().toBase64().constData(),
                        int(!pane.messageHost()->isHidden()), int(view && view->showsLockSymbol()));
            std::fflush(stdout);
            app.quit();
        });
        return app.exec();
    }
    TestEnvironment::setUp();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_FileBrowserViewController tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_FileBrowserViewController.moc"
