/*
 * Checks that a FileSelectionModel over a FileOutlineModel holds on to the selected items, not to
 * their row numbers, when the rows are sorted, filtered or read again. The tests build a small
 * FileNode tree, give it to the model, select rows, change the tree through the model and then
 * compare the selected names in shown order. The number of selection ranges is compared too where
 * it matters, since kept rows that are neighbours should form one range. The tree is built before
 * the selection model exists, so only the later change is under test.
 */
#include "FileEntries.h"
#include "TestEnvironment.h"

#include "pane/FileOutlineModel.h"
#include "pane/FileSelectionModel.h"
#include "pane/SelectedRows.h"

#include <QSignalSpy>

namespace
{

// Makes fresh entries on every call. A second call with the same names stands for a folder read
// again, and the existing nodes have to be matched to the new entries.
QList<FileEntry> files(const QStringList &names)
{
    QList<FileEntry> entries;
    for (const QString &name : names)
        entries.append(fileEntry(QStringLiteral("/r/") + name));
    return entries;
}

const QStringList tenNames = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"};

// The names come in the order of the rows on screen, not in the order of selecting, so a
// comparison checks both which items are selected and where they stand.
QStringList selectedNames(const QItemSelectionModel &selection, const FileOutlineModel &model)
{
    QStringList names;
    for (const QModelIndex &row : SelectedRows::inShownOrder(&selection))
        names.append(model.node(row)->entry.name);
    return names;
}

// Selects one row per call, so a run of neighbours is not handed over as one range. Without a
// Clear flag the calls add up, which lets a test select at the top level first and then inside a
// folder.
void selectRows(QItemSelectionModel &selection, const FileOutlineModel &model, const QList<int> &rows,
                const QModelIndex &parent = {})
{
    for (int row : rows) {
        selection.select(model.index(row, 0, parent),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

} // namespace

// The pane's selection goes through sorts, filters and re-read folders by the items it shows.
class tst_FileSelectionModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void itemsStaySelectedThroughLayoutChanges_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("ranges");

        // Reversed, f5 to f2 stand at rows 4 to 7, still without a gap.
        QTest::newRow("a reversed sort keeps a run as one range")
            << QList<int>{2, 3, 4, 5} << "reverse" << QStringList{"f5", "f4", "f3", "f2"} << 1;
        QTest::newRow("scattered rows stay scattered")
            << QList<int>{0, 4, 9} << "reverse" << QStringList{"f9", "f4", "f0"} << 3;
        // The filter shows f1, f3, f5, f7 and f9; the first three take rows 0 to 2, and f0, f2 and
        // f4 leave the selection.
        QTest::newRow("a filter keeps the rows it shows, now neighbours")
            << QList<int>{0, 1, 2, 3, 4, 5} << "odd" << QStringList{"f1", "f3", "f5"} << 1;
        QTest::newRow("an item gone drops out")
            << QList<int>{2, 3, 4} << "without f3" << QStringList{"f2", "f4"} << 1;
        // f4a comes between f4 and f5, so the selected rows are 3, 4, 6 and 7: two ranges with the
        // unselected newcomer between them.
        QTest::newRow("a new item splits a run")
            << QList<int>{3, 4, 5, 6} << "with f4a" << QStringList{"f3", "f4", "f5", "f6"} << 2;
        QTest::newRow("a new item where a gone one was is not taken for it")
            << QList<int>{2, 3, 4} << "f3 replaced by f3a" << QStringList{"f2", "f4"} << 2;
        QTest::newRow("nothing selected stays so")
            << QList<int>{} << "reverse" << QStringList{} << 0;
    }

    void itemsStaySelectedThroughLayoutChanges()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QString, change);

        FileOutlineModel model;
        const auto root = FileNode::make(fileEntry("/r", true));
        root->setChildren(files(tenNames), {});
        model.setRoot(root);
        FileSelectionModel selection(&model);
        selectRows(selection, model, selected);
        // f7 outlives each of the changes below, so the current item can be compared in every
        // case. NoUpdate keeps it out of the selection.
        const QModelIndex current = model.index(7, 0);
        selection.setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        const FileNode *currentNode = model.node(current);
        // Made after the selecting above, so that only signals from the change are counted.
        QSignalSpy changed(&selection, &QItemSelectionModel::selectionChanged);

        if (change == "reverse") {
            model.changeLayout([&] { root->resort(FileSort{FileSortKey::name, false}); });
        } else if (change == "odd") {
            std::vector<FileNode::Pointer> odd;
            for (size_t row = 1; row < root->children->size(); row += 2)
                odd.push_back(root->children->at(row));
            // Only the shown rows change here: the pushed pointers are the same nodes, and root
            // keeps its ten children.
            model.setTopLevel(std::move(odd));
        } else if (change == "without f3") {
            QStringList names = tenNames;
            names.removeOne("f3");
            model.changeChildren(root.get(), [&] { root->setChildren(files(names), {}); });
        } else if (change == "f3 replaced by f3a") {
            // The new item takes the row the gone one had.
            QStringList names = tenNames;
            names.replace(3, "f3a");
            model.changeChildren(root.get(), [&] { root->setChildren(files(names), {}); });
        } else {
            // Takes every change not named above, so a new data row needs its own branch or it
            // runs as "with f4a".
            QStringList names = tenNames;
            names.append("f4a");
            model.changeChildren(root.get(), [&] { root->setChildren(files(names), {}); });
        }

        QTEST(selectedNames(selection, model), "expected");
        // The cast matches the int column, as QTEST needs both sides to have the same type.
        QTEST(int(selection.selection().size()), "ranges");
        QCOMPARE(changed.count(), 0); // like Qt's own: the views draw the whole change anyway
        // Compares node pointers, so an item that stays must keep its very node when its folder is
        // filled again.
        QCOMPARE(model.node(selection.currentIndex()), currentNode);
    }

    // The kept rows count as selected before: selecting on from an anchor afterwards (a shift
    // click, a drag) adds to them rather than taking their place.
    void extendingAfterTheChangeKeepsTheRows()
    {
        FileOutlineModel model;
        const auto root = FileNode::make(fileEntry("/r", true));
        root->setChildren(files(tenNames), {});
        model.setRoot(root);
        FileSelectionModel selection(&model);
        selectRows(selection, model, {0, 1});

        model.changeLayout([&] { root->resort(FileSort{FileSortKey::name, false}); });
        // f0 and f1 now stand at rows 9 and 8, and rows 2 and 3 are f7 and f6. SelectCurrent
        // replaces what Qt still holds as the current selection, so kept rows left there would be
        // lost. It has no Rows flag, hence the span to the last column.
        selection.select(QItemSelection(model.index(2, 0), model.index(3, model.columnCount() - 1)),
                         QItemSelectionModel::SelectCurrent);

        QCOMPARE(selectedNames(selection, model), (QStringList{"f7", "f6", "f1", "f0"}));
    }

    // A folder read again leaves the rows of the other folders as they were, selected or not;
    // its own selected items follow their new rows.
    void aFolderReadAgainLeavesTheOthersAlone()
    {
        FileOutlineModel model;
        const auto root = FileNode::make(fileEntry("/r", true));
        root->setChildren({fileEntry("/r/a"), fileEntry("/r/b", true), fileEntry("/r/c")}, {});
        FileNode *folder = root->children->at(1).get();
        folder->setChildren({fileEntry("/r/b/x"), fileEntry("/r/b/y"), fileEntry("/r/b/z")}, {});
        model.setRoot(root);
        FileSelectionModel selection(&model);
        selectRows(selection, model, {0, 2});
        // Row 1 inside b is y; b itself stays unselected.
        selectRows(selection, model, {1}, model.index(1, 0));

        model.changeChildren(folder, [&] {
            folder->setChildren({fileEntry("/r/b/w"), fileEntry("/r/b/x"), fileEntry("/r/b/y"),
                                 fileEntry("/r/b/z")},
                                {});
        });

        QCOMPARE(selectedNames(selection, model), (QStringList{"a", "y", "c"}));
        // w pushes y from row 1 to row 2.
        QVERIFY(selection.isSelected(model.index(2, 0, model.index(1, 0))));
    }

    // Rows inside an expanded folder keep their folder: each folder's run is its own range.
    void rowsInsideFoldersKeepTheirFolder()
    {
        FileOutlineModel model;
        const auto root = FileNode::make(fileEntry("/r", true));
        root->setChildren({fileEntry("/r/a"), fileEntry("/r/b", true), fileEntry("/r/c")}, {});
        root->children->at(1)->setChildren({fileEntry("/r/b/x"), fileEntry("/r/b/y"), fileEntry("/r/b/z")}, {});
        model.setRoot(root);
        FileSelectionModel selection(&model);
        const QModelIndex folder = model.index(1, 0);
        selectRows(selection, model, {0, 2});
        selectRows(selection, model, {0, 1, 2}, folder);
        QCOMPARE(selectedNames(selection, model), (QStringList{"a", "x", "y", "z", "c"}));

        // The resort reaches the children of b as well, so both levels turn round: c, b with z, y,
        // x, then a.
        model.changeLayout([&] { root->resort(FileSort{FileSortKey::name, false}); });

        QCOMPARE(selectedNames(selection, model), (QStringList{"c", "z", "y", "x", "a"}));
        // c and a have b between them; b's rows are one run.
        QCOMPARE(selection.selection().size(), 3);
    }
};

TOVREL_TEST_GUI_MAIN(tst_FileSelectionModel)
#include "tst_FileSelectionModel.moc"
