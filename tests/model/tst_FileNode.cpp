/*
 * Checks the tree of nodes behind a file listing: loading, reloading and sorting children, the
 * values filled in from the tag store and the folder size service, icons, and how a tree is
 * released. The tests build nodes from made-up paths below /r, so no such files need to exist.
 * They share process-wide state, namely the settings, the tag store, the folder size cache and the
 * counters of live nodes and tinted icons. For that reason init() resets the settings key and the
 * tags, and counters are compared with a value read beforehand instead of with fixed numbers.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/FileNode.h"
#include "model/FolderSizeService.h"
#include "platform/DefaultsStore.h"
#include "tags/TagStore.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace
{

// A file given no size gets 0, while a folder given none keeps it absent, which is how a folder of
// unknown size is told from an empty file.
FileEntry entry(const QString &path, bool folder = false, std::optional<qint64> size = std::nullopt)
{
    FileEntry e;
    e.url = QUrl::fromLocalFile(path);
    e.name = e.url.fileName();
    e.isFolder = folder;
    e.size = folder ? size : size.value_or(0);
    return e;
}

// The node's children must be loaded, since they are dereferenced without a check.
QStringList names(const FileNode::Pointer &node)
{
    QStringList result;
    for (const auto &child : *node->children)
        result.append(child->entry.name);
    return result;
}

} // namespace

class tst_FileNode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The tag file is removed
    // before the shared store is reset, so that the store made afterwards cannot read the tags of
    // an earlier test.
    void init()
    {
        AppDefaults::store()->remove("calculateFolderSizes");
        QFile::remove(TagStore::defaultPath());
        TagStore::resetSharedForTesting();
        TagStore::shared();
    }

    // Reading a folder again must not replace the nodes of items that are still there, or expanded
    // subfolders would collapse and pointers held elsewhere would go stale. The node for "a" moves
    // from row 0 to row 2 when the order is reversed, yet stays the same object with its own
    // child.
    void reloadKeepsNodesAndExpandedChildren()
    {
        const auto root = FileNode::make(entry("/r", true));
        const QList<FileEntry> entries = {entry("/r/b"), entry("/r/a", true), entry("/r/c")};
        root->setChildren(entries, {});
        QCOMPARE(names(root), QStringList({"a", "b", "c"}));
        const auto a = root->children->at(0);
        QCOMPARE(a->parent.lock(), root);
        a->setChildren({entry("/r/a/x")}, {});

        root->setChildren(entries, {FileSortKey::name, false});
        QCOMPARE(names(root), QStringList({"c", "b", "a"}));
        QCOMPARE(root->children->at(2), a); // same node object
        QVERIFY(a->children && a->children->size() == 1); // still expanded

        root->setChildren({}, {});
        // Loaded but empty differs from not loaded: the children exist and number zero.
        QVERIFY(root->children && root->children->empty());
    }

    // A long folder read again is matched a slice at a time while the old children still show;
    // the match only holds while those children stay as they were indexed.
    void adoptionInSlices_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("prepared");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("children reordered") << "resort" << false;
        QTest::newRow("children replaced") << "replace" << false;
    }

    // The steps have to come in this order: beginAdoption, index over the old children, prepared,
    // match over the new nodes, then adoptPrepared. Rows that disturb the old children in between
    // end at prepared(), because an index of rows that have since moved must not be used.
    void adoptionInSlices()
    {
        QFETCH(QString, between);
        QFETCH(bool, prepared);
        const auto root = FileNode::make(entry("/r", true));
        QList<FileEntry> entries;
        for (const char *name : {"a", "b", "c", "d", "e"})
            entries.append(entry(QStringLiteral("/r/") + QLatin1String(name)));
        root->setChildren(entries, {});
        // A copy of the pointers, not a reference: it keeps the old nodes alive and in their old
        // order for the comparison at the end.
        const std::vector<FileNode::Pointer> before = *root->children;

        // Read again: "c" went, "f" came, the others changed their size.
        QList<FileEntry> again;
        for (const char *name : {"a", "b", "d", "e", "f"}) {
            FileEntry e = entry(QStringLiteral("/r/") + QLatin1String(name));
            e.size = 7;
            again.append(e);
        }
        std::vector<FileNode::Pointer> detached = FileNode::makeOrdered(again, {}, {}, root);
        FileNode::Adoption adoption = root->beginAdoption();
        // Five children in steps of two give the ranges 0-2, 2-4 and 4-6. The last one reaches
        // past the end, so index() has to cope with that, and so does match() below.
        for (size_t from = 0; from < before.size(); from += 2)
            root->index(adoption, from, from + 2);
        if (between == "resort")
            root->resort({FileSortKey::name, false});
        else if (between == "replace")
            root->setChildren(entries, {});
        QCOMPARE(root->prepared(adoption), prepared);
        if (!prepared)
            return;
        for (size_t from = 0; from < detached.size(); from += 2)
            root->match(adoption, detached, from, from + 2);
        root->adoptPrepared(std::move(detached), adoption);

        QCOMPARE(names(root), QStringList({"a", "b", "d", "e", "f"}));
        // "c" stood at row 2 and is gone, so the rows from 2 on map to the old row plus one: new
        // row 2 is "d", old row 3. Row 4 is "f", which must be a new node and is checked
        // separately.
        for (int row : {0, 1, 2, 3})
            QCOMPARE(root->children->at(size_t(row)), before.at(size_t(row < 2 ? row : row + 1)));
        QVERIFY(std::none_of(before.cbegin(), before.cend(),
                             [&](const FileNode::Pointer &node) { return node == root->children->back(); }));
        // Reused nodes must still take over the newly read entry: the size was 0 before and is 7
        // now.
        for (const FileNode::Pointer &child : *root->children)
            QCOMPARE(child->entry.size, std::optional<qint64>(7));
    }

    // A sound shows as a sound also on a desktop whose icon theme has no icon for it, and every
    // drawn stand-in is sharp at the size a preview shows it. With a theme that has one, the
    // theme's generic sound icon is used.
    void soundsShowAsSounds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("themed");
        QTest::newRow("mp3, no theme") << "song.mp3" << false;
        QTest::newRow("flac, no theme") << "take.flac" << false;
        QTest::newRow("wav, no theme") << "tone.wav" << false;
        QTest::newRow("mp3, a theme with a sound icon") << "song.mp3" << true;
    }

    void soundsShowAsSounds()
    {
        QFETCH(QString, name);
        QFETCH(bool, themed);
        // Theme name and search paths belong to the whole process. The destructor puts them back
        // also when a failed check returns early, so later tests see the theme they started with.
        struct Restore
        {
            QString theme = QIcon::themeName();
            QStringList search = QIcon::themeSearchPaths();
            ~Restore()
            {
                QIcon::setThemeName(theme);
                QIcon::setThemeSearchPaths(search);
            }
        } restore;
        QTemporaryDir themes;
        // Both kinds of row use this private theme, so the icons installed on the machine do not
        // decide the result. The rows without a theme icon get the same theme with an empty
        // folder.
        const QString folder = themes.filePath(QStringLiteral("test/32x32/mimetypes"));
        QVERIFY(QDir().mkpath(folder));
        QFile index(themes.filePath(QStringLiteral("test/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=test\nDirectories=32x32/mimetypes\n\n"
                    "[32x32/mimetypes]\nSize=32\nType=Scalable\nMinSize=8\nMaxSize=256\n");
        // Closing writes out the buffered text before the theme is loaded from this file.
        index.close();
        QImage themedImage(256, 256, QImage::Format_ARGB32);
        themedImage.fill(QColor(0x12, 0x34, 0x56));
        if (themed)
            QVERIFY(themedImage.save(folder + QStringLiteral("/audio-x-generic.png")));
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("test"));

        const auto image = [](const QString &file) {
            FileEntry entry;
            entry.name = file;
            return FileNode::iconFor(entry).pixmap(96, 96).toImage().convertToFormat(
                QImage::Format_ARGB32);
        };
        const QImage sound = image(name);
        QVERIFY(!sound.isNull());
        if (themed) {
            // The theme image is one flat colour, so its middle pixel tells whether it was used,
            // whatever scaling took place.
            QCOMPARE(sound.pixelColor(48, 48), QColor(0x12, 0x34, 0x56));
            return;
        }
        // QIcon::pixmap may return less than the size asked for, so a full 96 x 96 shows that the
        // drawn icon has an image for that size. Comparing it with a text file's icon then shows
        // that it is not the general document picture.
        QCOMPARE(sound.size(), QSize(96, 96));
        const QImage document = image(QStringLiteral("notes.txt"));
        QCOMPARE(document.size(), QSize(96, 96));
        QVERIFY(sound != document);
    }

    // The path is the same, so the node is reused although the item is now a folder. Its cached
    // icon belongs to the old kind and has to be dropped with the change. An equal cacheKey means
    // the same icon was handed out again.
    void fileBecomingFolderDropsItsIcon()
    {
        const auto root = FileNode::make(entry("/r", true));
        root->setChildren({entry("/r/item.txt")}, {});
        const auto node = root->children->front();
        const qint64 fileIcon = node->icon().cacheKey();
        QCOMPARE(node->icon().cacheKey(), fileIcon); // cached
        root->setChildren({entry("/r/item.txt", true)}, {});
        QCOMPARE(root->children->front(), node);
        QVERIFY(node->entry.isFolder);
        QVERIFY(node->icon().cacheKey() != fileIcon);
    }

    void tagSortKeys()
    {
        TagStore *store = TagStore::shared();
        // Tree order: お気に入り (0), p (1), p/a (2), p/b (3), p/b/c (4).
        const auto p = store->createTag("p");
        store->createTag("p/a");
        store->createTag("p/b");
        const auto c = store->createTag("p/b/c");
        QVERIFY(p && c);
        // Confirms the tree positions that the keys below are built from.
        QCOMPARE(store->sortedTags().at(4).id, c->id);
        store->assign(c->id, {QUrl::fromLocalFile("/r/both")});
        store->assign(p->id, {QUrl::fromLocalFile("/r/both")});
        store->assign(c->id, {QUrl::fromLocalFile("/r/deep")});

        const auto root = FileNode::make(entry("/r", true));
        root->setChildren({entry("/r/both"), entry("/r/deep"), entry("/r/none")}, {});
        // "both" carries the tags at positions 1 and 4, and the lowest one makes the key.
        // Positions are padded to five digits so that comparing them as text gives the order of
        // the numbers.
        QCOMPARE(root->children->at(0)->entry.tagSortKey, std::optional<QString>("00001"));
        QCOMPARE(root->children->at(1)->entry.tagSortKey, std::optional<QString>("00004"));
        QCOMPARE(root->children->at(2)->entry.tagSortKey, std::nullopt);

        // A tag change is picked up by resort, which orders by the tags key. Unassigning p also
        // takes p/b/c off "both", which then sorts with the untagged items.
        store->unassign(p->id, {QUrl::fromLocalFile("/r/both")});
        store->assign(p->id, {QUrl::fromLocalFile("/r/none")});
        root->resort({FileSortKey::tags, true});
        // "none" now has p and the key 00001, "deep" still has 00004, and "both" has no tag left,
        // so it comes last despite its name.
        QCOMPARE(names(root), QStringList({"none", "deep", "both"}));
        QCOMPARE(root->children->at(2)->entry.tagSortKey, std::nullopt);
    }

    void folderSizesFromTheCache()
    {
        FolderSizeService &sizes = FolderSizeService::shared();
        // Replaces the walk through the disk with one that answers 42 at once, as /r/folder does
        // not exist. The answer still arrives through the event loop, hence the wait for the flag.
        sizes.setWalkForTesting([](QUrl) -> QCoro::Task<std::optional<qint64>> { co_return 42; });
        bool done = false;
        sizes.request({QUrl::fromLocalFile("/r/folder")}, this, [&](const QUrl &, qint64) { done = true; });
        QTRY_VERIFY(done);

        const auto root = FileNode::make(entry("/r", true));
        root->setChildren({entry("/r/folder", true), entry("/r/file", false, 7)}, {});
        // "file" sorts before "folder", so the folder is row 1. It was given no size; the 42 comes
        // from the cache while the children are set.
        QCOMPARE(root->children->at(1)->entry.size, std::optional<qint64>(42));
        QCOMPARE(root->children->at(0)->entry.size, std::optional<qint64>(7));

        AppDefaults::store()->setValue("calculateFolderSizes", false);
        const auto other = FileNode::make(entry("/r", true));
        other->setChildren({entry("/r/folder", true)}, {});
        QCOMPARE(other->children->front()->entry.size, std::nullopt);
        // The service outlives this test, so the cached 42 is taken out again.
        sizes.invalidate("/r/folder");
    }

    // The list holds the node itself and the folders below it whose children are loaded, the
    // parent first. "b" counts although it was loaded empty; "a" does not, as its children were
    // never set.
    void loadedFolders()
    {
        const auto root = FileNode::make(entry("/r", true));
        QVERIFY(root->loadedFolders().empty());
        root->resort({}); // nothing loaded: nothing to do
        QVERIFY(!root->children);

        root->setChildren({entry("/r/a", true), entry("/r/b", true)}, {});
        root->children->at(1)->setChildren({}, {});
        const auto loaded = root->loadedFolders();
        QCOMPARE(loaded.size(), size_t(2));
        QCOMPARE(loaded.at(0), root);
        QCOMPARE(loaded.at(1), root->children->at(1));
    }

    void tintedIconsAreCachedPerColour()
    {
        const auto node = FileNode::make(entry("/r/folder", true));
        // The counter runs on over the whole process, so only its growth says anything.
        const int before = FileNode::tintedIconsMade();
        const QIcon red = node->icon(QStringLiteral("#FF5F57"));
        node->icon(QStringLiteral("#FF5F57"));
        QCOMPARE(FileNode::tintedIconsMade(), before + 1);
        node->icon(QStringLiteral("#0A84FF"));
        QCOMPARE(FileNode::tintedIconsMade(), before + 2);
        // No colour means the plain icon, and the same cached one. The count further down shows
        // that this lookup made no tinted icon either.
        QCOMPARE(node->icon(std::nullopt).cacheKey(), node->icon().cacheKey());
        node->icon(QStringLiteral("#0A84FF"));
        QCOMPARE(FileNode::tintedIconsMade(), before + 2); // the pair was kept
    }

    void tintKeepsShapeAndBrightness()
    {
        // One opaque grey pixel and one fully clear pixel: the first shows that the colour is
        // applied, the second that the alpha is left alone.
        QImage base(2, 1, QImage::Format_ARGB32);
        base.setPixel(0, 0, qRgba(200, 200, 200, 255));
        base.setPixel(1, 0, qRgba(0, 0, 0, 0));
        const QImage tinted = FileNode::tint(base, QColor(255, 0, 0));
        const QRgb lit = tinted.pixel(0, 0);
        QCOMPARE(qAlpha(lit), 255);
        QVERIFY(qRed(lit) > qGreen(lit) && qRed(lit) > qBlue(lit)); // the colour's hue
        QCOMPARE(qAlpha(tinted.pixel(1, 0)), 0); // outside the shape stays clear
    }

    void lastReleaseOnAnotherThreadTearsDownOnTheMainThread()
    {
        auto node = FileNode::make(entry("/r", true));
        node->setChildren({entry("/r/a"), entry("/r/b")}, {});
        const int before = FileNode::liveNodes();
        // The pointer is moved into the task, so the worker holds the last reference and reset()
        // there lets go of the tree.
        auto done = QtConcurrent::run([n = std::move(node)]() mutable { n.reset(); });
        done.waitForFinished();
        // waitForFinished does not run this thread's event loop, so the count cannot have dropped
        // yet. QTRY_COMPARE runs it, and then the root and its two children go, three nodes in
        // all.
        QCOMPARE(FileNode::liveNodes(), before); // handed to the main thread, not yet run
        QTRY_COMPARE(FileNode::liveNodes(), before - 3);
    }

    // A very long folder is let go of a slice at a time, so that leaving it never holds the
    // window; all of it goes in the end, also what lies below a long folder within it.
    void longFoldersAreLetGoOfInSlices()
    {
        const int before = FileNode::liveNodes();
        auto root = FileNode::make(entry("/r", true));
        QList<FileEntry> entries;
        for (int i = 0; i < 50000; ++i)
            entries.append(entry(QStringLiteral("/r/f%1").arg(i), i == 7));
        root->setChildren(entries, {FileSortKey::size, true});
        QList<FileEntry> inner;
        for (int i = 0; i < 30000; ++i)
            inner.append(entry(QStringLiteral("/r/f7/g%1").arg(i)));
        // Searched by name because sorting by size moves "f7", the one folder among the files,
        // away from row 7.
        const auto folder = std::find_if(root->children->cbegin(), root->children->cend(),
                                         [](const auto &child) { return child->entry.name == "f7"; });
        QVERIFY(folder != root->children->cend());
        (*folder)->setChildren(inner, {FileSortKey::size, true});
        // One root, 50000 children and 30000 nodes below "f7" make 80001.
        QCOMPARE(FileNode::liveNodes(), before + 80001);

        root.reset();
        // Some nodes must be left right after the release; the rest go while QTRY_COMPARE runs the
        // event loop. The iterator to "f7" is no longer valid from here on.
        QVERIFY(FileNode::liveNodes() > before);
        QTRY_COMPARE(FileNode::liveNodes(), before);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileNode)
#include "tst_FileNode.moc"
