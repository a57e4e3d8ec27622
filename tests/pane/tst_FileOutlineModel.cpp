#include "FileEntries.h"
#include "TestEnvironment.h"

#include "pane/FileOutlineModel.h"

namespace
{

// /r holds a, b, c/ (with c/inner) and d/.
FileNode::Pointer tree()
{
    const auto root = FileNode::make(fileEntry("/r", true));
    root->setChildren({fileEntry("/r/a"), fileEntry("/r/b"), fileEntry("/r/c", true), fileEntry("/r/d", true)}, {});
    root->children->at(2)->setChildren({fileEntry("/r/c/inner")}, {});
    return root;
}

FileNode *child(const FileNode::Pointer &node, int row)
{
    return node->children->at(size_t(row)).get();
}

// /r holds `folders` read folders d0000.. and as many files between them; each folder holds a
// file, a folder never read and a read folder with two files. More read folders than the
// model's table of folders holds before it grows, and grows again.
FileNode::Pointer wideTree(int folders)
{
    const auto root = FileNode::make(fileEntry("/r", true));
    QList<FileEntry> top;
    for (int i = 0; i < folders; ++i) {
        top.append(fileEntry(QStringLiteral("/r/d%1").arg(i, 4, 10, QLatin1Char('0')), true));
        top.append(fileEntry(QStringLiteral("/r/f%1").arg(i, 4, 10, QLatin1Char('0'))));
    }
    root->setChildren(top, {});
    for (const FileNode::Pointer &node : *root->children) {
        if (!node->entry.isFolder)
            continue;
        const QString path = node->entry.url.toLocalFile();
        node->setChildren(
            {fileEntry(path + "/a"), fileEntry(path + "/b", true), fileEntry(path + "/c", true)}, {});
        node->children->at(2)->setChildren({fileEntry(path + "/c/x"), fileEntry(path + "/c/y")},
                                           {});
    }
    return root;
}

// Walks the tree as the model should show it (`top`: the top level's rows) and checks every row
// the model gives against it: the node, the row, the parent, the way back from the node, and
// what a view reads of the row.
void compareRows(const FileOutlineModel &model, const std::vector<FileNode::Pointer> &rows,
                 const QModelIndex &parent = {})
{
    QCOMPARE(model.rowCount(parent), int(rows.size()));
    QList<int> folders;
    for (int row = 0; row < int(rows.size()); ++row) {
        if (rows[size_t(row)]->entry.isFolder)
            folders.append(row);
    }
    const std::vector<int> folderRows = model.folderRowsBelow(parent);
    QCOMPARE(QList<int>(folderRows.cbegin(), folderRows.cend()), folders);
    for (int row = 0; row < int(rows.size()); ++row) {
        const FileNode *expected = rows[size_t(row)].get();
        const QModelIndex index = model.index(row, 0, parent);
        QVERIFY2(index.isValid(), qPrintable(expected->entry.name));
        QCOMPARE(model.node(index), expected);
        QCOMPARE(model.parent(index), parent);
        QCOMPARE(model.indexOf(expected), index);
        QCOMPARE(model.data(index).toString(), expected->entry.name);
        QCOMPARE(model.hasChildren(index), expected->entry.isFolder);
        QCOMPARE(model.flags(index).testFlag(Qt::ItemNeverHasChildren), !expected->entry.isFolder);
        QCOMPARE(model.canFetchMore(index), expected->entry.isFolder && !expected->children);
        if (expected->children)
            compareRows(model, *expected->children, index);
        if (QTest::currentTestFailed())
            return;
    }
}

} // namespace

// The model keeps each node's row in the node and whether a row is a folder in the index; both
// must stay true to the tree as rows are replaced, filtered and re-sorted.
class tst_FileOutlineModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The nodes a change drops live on while the views are told of the change (they may still
    // point at them), and go afterwards: a few at once, many over later turns.
    void droppedNodesOutliveTheChange_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("a few") << 3;
        QTest::newRow("many") << 20000;
    }

    void droppedNodesOutliveTheChange()
    {
        QFETCH(int, count);
        FileOutlineModel model;
        const auto root = FileNode::make(fileEntry("/r", true));
        QList<FileEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.append(fileEntry(QStringLiteral("/r/f%1").arg(i)));
        root->setChildren(entries, {});
        model.setRoot(root);
        const int before = FileNode::liveNodes();
        int whileTold = -1;
        connect(&model, &QAbstractItemModel::layoutChanged, this,
                [&whileTold] { whileTold = FileNode::liveNodes(); });

        model.changeChildren(root.get(), [&] { root->children = std::vector<FileNode::Pointer>{}; });

        QCOMPARE(whileTold, before);
        QTRY_COMPARE(FileNode::liveNodes(), before - count);
        QCOMPARE(model.rowCount(), 0);
    }

    void indexesFindTheirNodesBothWays()
    {
        FileOutlineModel model;
        const auto root = tree();
        model.setRoot(root);
        for (int row = 0; row < 4; ++row) {
            const QModelIndex index = model.index(row, 0);
            QCOMPARE(model.node(index), child(root, row));
            QCOMPARE(model.indexOf(child(root, row)), index);
            QCOMPARE(model.hasChildren(index), row >= 2);
        }
        FileNode *inner = child(root->children->at(2), 0);
        const QModelIndex innerIndex = model.index(0, 0, model.index(2, 0));
        QCOMPARE(model.indexOf(inner), innerIndex);
        QCOMPARE(model.parent(innerIndex), model.index(2, 0));
    }

    // Nodes the model no longer shows keep their old row number; it must not be believed.
    void nodesNoLongerShownHaveNoIndex()
    {
        FileOutlineModel model;
        const auto root = tree();
        model.setRoot(root);
        const FileNode::Pointer c = root->children->at(2);
        const FileNode::Pointer inner = c->children->at(0);
        const FileNode::Pointer a = root->children->at(0);

        // A filter that shows d and c only: a is hidden, c and d take rows 1 and 0.
        model.setTopLevel(std::vector<FileNode::Pointer>{root->children->at(3), c});
        QVERIFY(!model.indexOf(a.get()).isValid());
        QCOMPARE(model.indexOf(c.get()).row(), 1);
        QCOMPARE(model.indexOf(inner.get()).parent(), model.indexOf(c.get()));
        model.setTopLevel(std::nullopt);
        QCOMPARE(model.indexOf(a.get()).row(), 0);

        // c is read again without its inner item, then the top level without c: neither the
        // dropped item nor anything below the dropped folder has an index.
        model.changeChildren(c.get(), [&] { c->setChildren({}, {}); });
        QVERIFY(!model.indexOf(inner.get()).isValid());
        c->setChildren({fileEntry("/r/c/inner")}, {}); // c keeps children the model never showed
        model.changeChildren(root.get(), [&] { root->setChildren({fileEntry("/r/a"), fileEntry("/r/d", true)}, {}); });
        QVERIFY(!model.indexOf(c.get()).isValid());
        QVERIFY(!model.indexOf(c->children->at(0).get()).isValid());
        QCOMPARE(model.rowCount(), 2);
    }

    // A file replaced by a folder of the same name keeps its node; its row must now say folder,
    // the same whichever way its index is made.
    void aFileBecomingAFolderShowsAsOne()
    {
        FileOutlineModel model;
        const auto root = tree();
        model.setRoot(root);
        FileNode *b = child(root, 1);
        QVERIFY(!model.hasChildren(model.indexOf(b)));
        model.changeChildren(root.get(), [&] {
            root->setChildren({fileEntry("/r/a"), fileEntry("/r/b", true), fileEntry("/r/c", true), fileEntry("/r/d", true)}, {});
        });
        QCOMPARE(child(root, 1), b);
        QVERIFY(model.hasChildren(model.indexOf(b)));
        QCOMPARE(model.indexOf(b), model.index(1, 0));
        QVERIFY(model.canFetchMore(model.indexOf(b)));
        QCOMPARE(model.folderRowsBelow({}), (std::vector<int>{1, 2, 3}));
    }

    // Every change that numbers the whole tree again (a new root, a re-sort, a filter's rows)
    // must leave every row of every read folder where the tree has it, however many folders
    // are read.
    void everyRowIsRightAfterRenumberingTheTree_data()
    {
        QTest::addColumn<int>("folders");
        QTest::newRow("70 folders") << 70;
        QTest::newRow("400 folders") << 400;
    }

    void everyRowIsRightAfterRenumberingTheTree()
    {
        QFETCH(int, folders);
        FileOutlineModel model;
        const auto root = wideTree(folders);
        model.setRoot(root);
        compareRows(model, *root->children);
        QVERIFY(!QTest::currentTestFailed());

        // Re-sorted by name descending: every folder's rows turn around.
        const QPersistentModelIndex first = model.index(0, 0);
        model.changeLayout([&] { root->resort({FileSortKey::name, false}); });
        QCOMPARE(root->children->front()->entry.name,
                 QStringLiteral("f%1").arg(folders - 1, 4, 10, QLatin1Char('0')));
        compareRows(model, *root->children);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(first.row(), 2 * folders - 1);

        // A filter that shows every third folder and every file.
        std::vector<FileNode::Pointer> shown;
        for (size_t i = 0; i < root->children->size(); ++i) {
            const FileNode::Pointer &node = (*root->children)[i];
            if (!node->entry.isFolder || i % 3 == 0)
                shown.push_back(node);
        }
        model.setTopLevel(shown);
        compareRows(model, shown);
        QVERIFY(!QTest::currentTestFailed());

        // Re-sorted under the filter: the filter's rows take the new order.
        model.changeLayout([&] { root->resort({FileSortKey::name, true}); });
        std::reverse(shown.begin(), shown.end());
        QCOMPARE(*model.topLevel(), shown);
        compareRows(model, shown);
        QVERIFY(!QTest::currentTestFailed());

        model.setTopLevel(std::nullopt);
        compareRows(model, *root->children);
        QVERIFY(!QTest::currentTestFailed());

        // Rooted at a folder below, then at another whole tree.
        const FileNode::Pointer below = root->children->front();
        model.setRoot(below);
        compareRows(model, *below->children);
        QVERIFY(!QTest::currentTestFailed());
        const auto other = wideTree(folders + 1);
        model.setRoot(other);
        compareRows(model, *other->children);
    }

    void reorderedRowsKeepTheirPersistentIndexes()
    {
        FileOutlineModel model;
        const auto root = tree();
        model.setRoot(root);
        const QPersistentModelIndex a = model.index(0, 0);
        const QPersistentModelIndex c = model.index(2, 0);
        model.changeLayout([&] { root->resort({FileSortKey::name, false}); });
        QCOMPARE(model.node(a), child(root, 3));
        QCOMPARE(a.row(), 3);
        QCOMPARE(c.row(), 1);
        QVERIFY(model.hasChildren(c));
        QVERIFY(!model.hasChildren(a));
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileOutlineModel)
#include "tst_FileOutlineModel.moc"
