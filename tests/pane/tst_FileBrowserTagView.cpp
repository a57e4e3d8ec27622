// Tag views in a pane: the items of a tag and of the tags below it, items that another program
// moved found again, and the pane's answer to changes of the tag library, without reading the
// view over and over.

#include "TestEnvironment.h"

#include "model/FileSort.h"
#include "model/Preferences.h"
#include "operations/InfoPanels.h"
#include "pane/FileBrowserDelegate.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileCellView.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/TagLocation.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/NotificationHub.h"
#include "platform/Trash.h"
#include "tags/TagStore.h"

#include <QAction>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

class RecordingDelegate : public FileBrowserDelegate
{
public:
    QList<QUrl> reported;
    void fileBrowserDidNavigateTo(FileBrowserViewController *, const QUrl &url) override
    {
        reported.append(url);
    }
    void fileBrowserOpenFolderInNewTab(FileBrowserViewController *, const QUrl &) override {}
};

QStringList rowNames(const FileBrowserViewController &pane)
{
    QStringList names;
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->node(model->index(row, 0))->entry.name);
    names.sort();
    return names;
}

} // namespace

class tst_FileBrowserTagView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The tag library lives apart from the tagged items: its saves are no change where they lie.
    std::unique_ptr<QTemporaryDir> m_library;
    std::unique_ptr<FileBrowserViewController> m_pane;
    RecordingDelegate m_delegate;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }

    void makeFiles(const QStringList &names)
    {
        for (const QString &name : names) {
            QFile file(path(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // A pane showing the tag's view, its first read applied.
    void openTagView(const QUuid &tag)
    {
        m_pane = std::make_unique<FileBrowserViewController>(TagLocation::url(tag));
        m_pane->setDelegate(&m_delegate);
        m_pane->resize(800, 500);
        m_pane->show();
        QTRY_VERIFY(!m_pane->state()->isLoading());
    }

    // Waits until every read the pane started since `readsBefore` has been applied.
    static bool settled(const FileBrowserViewController &pane, int readsBefore,
                        const QSignalSpy &applied)
    {
        return !pane.state()->isLoading() && applied.count() == pane.readsStarted() - readsBefore;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_library = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/library-XXXXXX");
        QVERIFY(m_library->isValid());
        qputenv("TOVREL_TAGS_PATH", QFile::encodeName(m_library->filePath(".tags.json")));
        TagStore::resetSharedForTesting();
        m_delegate.reported.clear();
    }

    void cleanup()
    {
        m_pane.reset();
        Preferences::setSort(FileSort{});
        TagStore::resetSharedForTesting();
        qunsetenv("TOVREL_TAGS_PATH");
        m_library.reset();
    }

    // The view of a tag lists what carries it or a tag below it, each item once, hidden items
    // too; deleted files and the items of other tags are left out. Each top-level row tells
    // where the item lives.
    void listsTheItemsOfATagAndTheTagsBelowIt_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("parent tag") << "Work" << QStringList{".hidden", "both.txt", "child.txt",
                                                             "parent.txt", "sub"};
        QTest::newRow("child tag") << "Work/Urgent" << QStringList{"both.txt", "child.txt"};
    }

    void listsTheItemsOfATagAndTheTagsBelowIt()
    {
        QFETCH(QString, tag);
        QFETCH(QStringList, expected);
        QVERIFY(QDir(m_dir->path()).mkpath("sub/deeper"));
        makeFiles({"parent.txt", "child.txt", "both.txt", "other.txt", "untagged.txt", ".hidden",
                   "gone.txt", "sub/deeper/inside.txt"});
        TagStore *store = TagStore::shared();
        const Tag work = *store->createTag("Work");
        const Tag urgent = *store->createTag("Work/Urgent");
        const Tag other = *store->createTag("Other");
        store->assign(work.id, {url("parent.txt"), url("both.txt"), url(".hidden"), url("sub"),
                                url("gone.txt")});
        store->assign(urgent.id, {url("child.txt"), url("both.txt")});
        store->assign(other.id, {url("other.txt")});
        QVERIFY(QFile::remove(path("gone.txt")));

        openTagView(store->tag(tag)->id);
        QCOMPARE(rowNames(*m_pane), expected);
        QCOMPARE(m_pane->root()->entry.name, "タグ: " + tag);
        QCOMPARE(m_pane->currentTag()->name, tag);

        const QModelIndex first = m_pane->outlineModel()->index(0, 0);
        FileCellView cell(FileColumn::name);
        m_pane->configureCell(cell, *m_pane->outlineModel()->node(first));
        QCOMPARE(cell.location,
                 FileCellView::locationText(m_pane->outlineModel()->node(first)->entry.url,
                                            QDir::homePath()));
        QVERIFY(cell.location->size() > 0);
    }

    // Another program renames, moves or removes a tagged item where it lies: the view follows
    // by itself, listing a renamed item under its new name with what it now holds. The move is
    // saved and posted once; the reads it causes find nothing more to move and post nothing.
    void followsItemsChangedByAnotherProgram_data()
    {
        QTest::addColumn<QStringList>("command"); // run in the items' folder
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("taggedNow"); // where the item carries its tag afterwards
        QTest::newRow("file renamed beside its old place")
            << QStringList{"mv", "-T", "a.txt", "renamed.txt"}
            << QStringList{"b.txt", "renamed.txt", "tagged"} << "renamed.txt";
        QTest::newRow("file moved into a folder beside it")
            << QStringList{"mv", "-T", "a.txt", "folder/a.txt"}
            << QStringList{"a.txt", "b.txt", "tagged"} << "folder/a.txt";
        QTest::newRow("file removed") << QStringList{"rm", "a.txt"}
                                      << QStringList{"b.txt", "tagged"} << "a.txt";
        QTest::newRow("folder renamed") << QStringList{"mv", "-T", "tagged", "tagged2"}
                                        << QStringList{"a.txt", "b.txt", "tagged2"} << "tagged2";
    }

    void followsItemsChangedByAnotherProgram()
    {
        QFETCH(QStringList, command);
        QFETCH(QStringList, expected);
        QFETCH(QString, taggedNow);
        QVERIFY(QDir(m_dir->path()).mkpath("folder"));
        QVERIFY(QDir(m_dir->path()).mkpath("tagged"));
        QVERIFY(QDir(m_dir->path()).mkpath("elsewhere"));
        makeFiles({"a.txt", "elsewhere/b.txt"});
        {
            QFile file(path("a.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("12345"), 5);
        }
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Moving");
        store->assign(tag.id, {url("a.txt"), url("elsewhere/b.txt"), url("tagged")});
        openTagView(tag.id);
        QCOMPARE(rowNames(*m_pane), (QStringList{"a.txt", "b.txt", "tagged"}));

        QSignalSpy posted(NotificationHub::shared(), &NotificationHub::tovrelTagsChanged);
        QProcess process;
        process.setWorkingDirectory(m_dir->path());
        process.start(command.first(), command.mid(1));
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);

        QTRY_VERIFY(store->hasTag(tag.id, url(taggedNow)));
        QTRY_COMPARE(rowNames(*m_pane), expected);
        const bool moved = command.first() == "mv";
        QTRY_COMPARE(posted.count(), moved ? 1 : 0);
        if (moved) {
            QVERIFY(!store->hasTag(tag.id, url(command.at(2))));
            // The row is the item where it is now, not the name it left.
            const auto rowOf = [this](const QUrl &item) -> std::optional<FileEntry> {
                FileOutlineModel *model = m_pane->outlineModel();
                for (int row = 0; row < model->rowCount(); ++row) {
                    const FileEntry &entry = model->node(model->index(row, 0))->entry;
                    if (entry.url == item)
                        return entry;
                }
                return std::nullopt;
            };
            QTRY_VERIFY(rowOf(url(taggedNow)));
            QVERIFY(!rowOf(url(command.at(2))));
            if (!rowOf(url(taggedNow))->isFolder)
                QCOMPARE(rowOf(url(taggedNow))->size, std::optional<qint64>(5));
        }

        // Once the view has followed, resolving again finds nothing to move.
        QTRY_VERIFY(!m_pane->state()->isLoading());
        QCoro::waitFor(store->resolveMovedItems());
        QCOMPARE(posted.count(), moved ? 1 : 0);
    }

    // A tagged file that is gone, and cannot be found again, is left out of the view after one
    // read: the attempt to find it posts no change, so nothing reads the view again.
    void anItemThatCannotBeFoundIsMissingOnce_data()
    {
        QTest::addColumn<bool>("hasBookmark");
        QTest::newRow("deleted file") << true;
        QTest::newRow("tagged where nothing was") << false;
    }

    void anItemThatCannotBeFoundIsMissingOnce()
    {
        QFETCH(bool, hasBookmark);
        makeFiles({"kept.txt", "b.txt"});
        if (hasBookmark)
            makeFiles({"lost.txt"});
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Lost");
        store->assign(tag.id, {url("kept.txt"), url("lost.txt")});
        QFile::remove(path("lost.txt"));
        openTagView(tag.id);
        QCOMPARE(rowNames(*m_pane), QStringList{"kept.txt"});

        QSignalSpy posted(NotificationHub::shared(), &NotificationHub::tovrelTagsChanged);
        QSignalSpy applied(m_pane.get(), &FileBrowserViewController::rootLoaded);
        const int readsBefore = m_pane->readsStarted();
        store->assign(tag.id, {url("b.txt")});
        QTRY_COMPARE(rowNames(*m_pane), (QStringList{"b.txt", "kept.txt"}));
        QTRY_VERIFY(settled(*m_pane, readsBefore, applied));
        QCoro::waitFor(store->resolveMovedItems());
        QCOMPARE(posted.count(), 1);
        QCOMPARE(m_pane->readsStarted() - readsBefore, 1);
        // The item keeps its tag: it is found when the file comes back.
        QVERIFY(store->hasTag(tag.id, url("lost.txt")));
    }

    // A tagged item that goes from the only place the view lists in is dropped; when it comes
    // back there (the Trash puts it back, a program makes it again), the view shows it again by
    // itself, as it dropped it.
    void anItemThatComesBackIsShownAgain_data()
    {
        QTest::addColumn<QString>("item"); // in a folder of its own
        QTest::addColumn<QString>("how");
        QTest::newRow("a file trashed and put back") << "solo/a.txt" << "trash";
        QTest::newRow("a folder trashed and put back") << "solo/folder" << "trash";
        QTest::newRow("a file removed and made again") << "solo/a.txt" << "remake";
    }

    void anItemThatComesBackIsShownAgain()
    {
        QFETCH(QString, item);
        QFETCH(QString, how);
        QVERIFY(QDir(m_dir->path()).mkpath("solo"));
        if (item.endsWith(".txt"))
            makeFiles({item});
        else
            QVERIFY(QDir(m_dir->path()).mkpath(item));
        makeFiles({"kept.txt"});
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Back");
        store->assign(tag.id, {url(item), url("kept.txt")});
        openTagView(tag.id);
        const QString name = QFileInfo(item).fileName();
        QCOMPARE(rowNames(*m_pane), (QStringList{name, "kept.txt"}));

        // Gone: dropped, and the read that dropped it applied in full.
        QSignalSpy applied(m_pane.get(), &FileBrowserViewController::rootLoaded);
        const int readsBefore = m_pane->readsStarted();
        std::optional<Trash::Moved> trashed;
        if (how == "trash") {
            const Trash::Outcome outcome = Trash::recycle(QStringList{path(item)});
            QVERIFY(!outcome.failure);
            QCOMPARE(outcome.moved.size(), 1);
            trashed = outcome.moved.first();
        } else {
            QVERIFY(QFile::remove(path(item)));
        }
        QTRY_COMPARE(rowNames(*m_pane), QStringList{"kept.txt"});
        QTRY_VERIFY(settled(*m_pane, readsBefore, applied));

        if (trashed)
            QVERIFY(!Trash::putBack(*trashed));
        else
            makeFiles({item});
        QTRY_COMPARE(rowNames(*m_pane), (QStringList{name, "kept.txt"}));
        QVERIFY(store->hasTag(tag.id, url(item)));
    }

    // Renaming the tag reports the view's location to the window (which retitles it) and the
    // chip follows; deleting it takes the pane home. Going back shows the deleted tag's chip and
    // an empty view that stays where it is.
    void aDeletedTagsViewShowsItsChip()
    {
        makeFiles({"a.txt"});
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Old");
        store->assign(tag.id, {url("a.txt")});
        openTagView(tag.id);
        const QUrl view = TagLocation::url(tag.id);

        m_delegate.reported.clear();
        QVERIFY(store->renameTag(tag.id, "Renamed"));
        QCOMPARE(m_delegate.reported, QList<QUrl>{view});
        QCOMPARE(m_pane->root()->entry.name, QStringLiteral("タグ: Renamed"));
        QCOMPARE(m_pane->pathBar()->tagChipText(), QStringLiteral("Renamed"));

        m_delegate.reported.clear();
        store->deleteTag(tag.id);
        const QUrl home = QUrl::fromLocalFile(QDir::homePath());
        QCOMPARE(m_pane->state()->history().current, home);
        QCOMPARE(m_delegate.reported, QList<QUrl>{home});
        QVERIFY(!m_pane->isTagView());

        m_pane->goBack();
        QCOMPARE(m_pane->state()->history().current, view);
        QTRY_VERIFY(!m_pane->state()->isLoading());
        QVERIFY(m_pane->isTagView());
        QVERIFY(!m_pane->currentTag());
        QCOMPARE(m_pane->pathBar()->face(), PathBarView::Face::tagChip);
        QCOMPARE(m_pane->pathBar()->tagChipText(), QStringLiteral("（削除されたタグ）"));
        QCOMPARE(m_pane->root()->entry.name, QStringLiteral("タグ: （削除済み）"));
        QCOMPARE(m_pane->outlineModel()->rowCount(), 0);
    }

    // "情報を見る" shows the selected items, else the pane's own folder; a tag view has none,
    // so with nothing selected the command is off there and its key beeps.
    void showInfoNeedsASelection_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("nothing selected") << false;
        QTest::newRow("an item selected") << true;
    }

    void showInfoNeedsASelection()
    {
        QFETCH(bool, selected);
        makeFiles({"a.txt"});
        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("Work");
        store->assign(tag.id, {url("a.txt")});
        openTagView(tag.id);
        QCOMPARE(rowNames(*m_pane), QStringList{"a.txt"});
        if (selected)
            m_pane->select({url("a.txt")});
        QTRY_COMPARE(m_pane->selectedNodes().size(), selected ? 1 : 0);
        InfoPanels::resetForTesting();
        const auto closePanels = qScopeGuard([] { InfoPanels::resetForTesting(); });
        Beep::resetCount();

        QAction info;
        ActionRouter::setActionName(&info, QStringLiteral("showInfo:"));
        QCOMPARE(ActionRouter::validate(&info, m_pane->outlineView()), selected);
        QCOMPARE(ActionRouter::send(&info, m_pane->outlineView()), selected);
        QCOMPARE(Beep::count(), selected ? 0 : 1);
        QCOMPARE(InfoPanels::panels().keys(),
                 selected ? QStringList{path("a.txt")} : QStringList());
    }

    // A folder sorted by tags is sorted again on every tag change, keeping the selection and
    // the name filter; sorted by name, its order stays.
    void aTagChangeResortsAListSortedByTags_data()
    {
        QTest::addColumn<FileSortKey>("key");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("by tags") << FileSortKey::tags << QString()
                                 << QStringList{"c.txt", "a.txt", "b.txt", "z.md"};
        QTest::newRow("by tags, filtered") << FileSortKey::tags << "txt"
                                           << QStringList{"c.txt", "a.txt", "b.txt"};
        QTest::newRow("by name") << FileSortKey::name << QString()
                                 << QStringList{"a.txt", "b.txt", "c.txt", "z.md"};
    }

    void aTagChangeResortsAListSortedByTags()
    {
        QFETCH(FileSortKey, key);
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        makeFiles({"a.txt", "b.txt", "c.txt", "z.md"});
        FileSort sort;
        sort.key = key;
        sort.ascending = true;
        Preferences::setSort(sort);
        m_pane = std::make_unique<FileBrowserViewController>(QUrl::fromLocalFile(m_dir->path()));
        m_pane->resize(800, 500);
        m_pane->show();
        QTRY_COMPARE(m_pane->outlineModel()->rowCount(), 4);
        if (!filter.isEmpty()) {
            QSignalSpy filtered(m_pane.get(), &FileBrowserViewController::filterApplied);
            m_pane->beginFilter();
            m_pane->state()->setFilterText(filter);
            m_pane->applyFilter();
            QTRY_VERIFY(!filtered.isEmpty());
            QCOMPARE(m_pane->outlineModel()->rowCount(), 3);
        }
        m_pane->select({url("b.txt")});

        TagStore *store = TagStore::shared();
        const Tag tag = *store->createTag("First");
        store->assign(tag.id, {url("c.txt")});

        QStringList order;
        FileOutlineModel *model = m_pane->outlineModel();
        for (int row = 0; row < model->rowCount(); ++row)
            order.append(model->node(model->index(row, 0))->entry.name);
        QCOMPARE(order, expected);
        QCOMPARE(m_pane->selectedURLs(), QList<QUrl>{url("b.txt")});
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileBrowserTagView)
#include "tst_FileBrowserTagView.moc"
