#include "TestEnvironment.h"

#include "pane/SelectedRows.h"

#include <QItemSelectionModel>
#include <QStandardItemModel>

namespace
{

// a, b/ (b0, b1/ (x, y), b2), c, d/ (d0), e; three columns.
void fill(QStandardItemModel &model)
{
    model.setColumnCount(3);
    const auto row = [](const QString &name) {
        return QList<QStandardItem *>{new QStandardItem(name), new QStandardItem(name + ".1"),
                                      new QStandardItem(name + ".2")};
    };
    for (const char *name : {"a", "b", "c", "d", "e"})
        model.appendRow(row(QString::fromLatin1(name)));
    QStandardItem *b = model.item(1);
    for (const char *name : {"b0", "b1", "b2"})
        b->appendRow(row(QString::fromLatin1(name)));
    for (const char *name : {"x", "y"})
        b->child(1)->appendRow(row(QString::fromLatin1(name)));
    model.item(3)->appendRow(row(QStringLiteral("d0")));
}

// The row at "b/b1/x"; "" is the top level.
QModelIndex at(const QStandardItemModel &model, const QString &path)
{
    QModelIndex index;
    if (path.isEmpty())
        return index;
    for (const QString &name : path.split(u'/')) {
        const QModelIndexList found =
            model.match(model.index(0, 0, index), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        if (found.isEmpty())
            return {};
        index = found.first();
    }
    return index;
}

QString pathOf(const QModelIndex &index)
{
    QStringList names;
    for (QModelIndex up = index; up.isValid(); up = up.parent())
        names.prepend(up.data().toString());
    return names.join(u'/');
}

// "b:0-2" selects rows 0 to 2 of b across all columns, "c:2-2@0-0" only column 0 of the top
// level's row 2; a leading "-" deselects instead.
void apply(QItemSelectionModel &selection, const QStandardItemModel &model, QString spec)
{
    const bool deselect = spec.startsWith(u'-');
    if (deselect)
        spec.remove(0, 1);
    const QString folder = spec.section(u':', 0, 0);
    const QString rows = spec.section(u':', 1).section(u'@', 0, 0);
    const QString columns = spec.contains(u'@') ? spec.section(u'@', 1) : QStringLiteral("0-2");
    const QModelIndex parent = at(model, folder);
    const QModelIndex topLeft = model.index(rows.section(u'-', 0, 0).toInt(),
                                            columns.section(u'-', 0, 0).toInt(), parent);
    const QModelIndex bottomRight = model.index(rows.section(u'-', 1, 1).toInt(),
                                                columns.section(u'-', 1, 1).toInt(), parent);
    QVERIFY(topLeft.isValid() && bottomRight.isValid());
    selection.select(QItemSelection(topLeft, bottomRight),
                     deselect ? QItemSelectionModel::Deselect : QItemSelectionModel::Select);
}

} // namespace

// The whole rows of a selection in the order a tree shows them when every folder is expanded,
// each row once, whatever order and shape the ranges were selected in.
class tst_SelectedRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsInShownOrder_data()
    {
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("runs"); // runs of neighbouring rows of one folder, in that order

        QTest::newRow("nothing") << QStringList{} << QStringList{} << 0;
        QTest::newRow("one run of the top level")
            << QStringList{":0-4"} << QStringList{"a", "b", "c", "d", "e"} << 1;
        QTest::newRow("a run broken by the rows of expanded folders")
            << QStringList{":0-4", "b:0-2", "b/b1:0-1"}
            << QStringList{"a", "b", "b/b0", "b/b1", "b/b1/x", "b/b1/y", "b/b2", "c", "d", "e"}
            << 5;
        QTest::newRow("the deepest rows selected first")
            << QStringList{"b/b1:1-1", "d:0-0", ":1-1", "b:0-0"}
            << QStringList{"b", "b/b0", "b/b1/y", "d/d0"} << 4;
        QTest::newRow("rows of folders side by side, the later one first")
            << QStringList{":4-4", "d:0-0", "b:2-2"} << QStringList{"b/b2", "d/d0", "e"} << 3;
        QTest::newRow("a folder's last row and the row after the folder")
            << QStringList{":2-2", "b:2-2", "b/b1:1-1"} << QStringList{"b/b1/y", "b/b2", "c"}
            << 3;
        QTest::newRow("a row deselected from a run")
            << QStringList{":0-4", "-:2-2"} << QStringList{"a", "b", "d", "e"} << 2;
        QTest::newRow("runs that overlap, each row once")
            << QStringList{":0-2", ":1-3", "b:0-1", "b:1-2"}
            << QStringList{"a", "b", "b/b0", "b/b1", "b/b2", "c", "d"} << 3;
        QTest::newRow("a part of the columns is no whole row")
            << QStringList{":2-2@0-0", ":3-3@1-2"} << QStringList{} << 0;
        QTest::newRow("a row's columns selected in two ranges")
            << QStringList{":2-2@0-0", ":2-2@1-2", ":4-4@0-1"} << QStringList{"c"} << 1;
    }

    void rowsInShownOrder()
    {
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, expected);
        QFETCH(int, runs);
        QStandardItemModel model;
        fill(model);
        QItemSelectionModel selection(&model);
        for (const QString &range : std::as_const(ranges))
            apply(selection, model, range);

        QStringList paths;
        const QModelIndexList rows = SelectedRows::inShownOrder(&selection);
        for (const QModelIndex &row : rows) {
            QCOMPARE(row.column(), 0);
            paths.append(pathOf(row));
        }
        QCOMPARE(paths, expected);
        QCOMPARE(SelectedRows::count(&selection), expected.size());

        // The same rows as runs, each as long as the rows shown let it be.
        QStringList runPaths;
        const std::vector<SelectedRows::Run> ordered = SelectedRows::runsInShownOrder(&selection);
        for (const SelectedRows::Run &run : ordered) {
            QVERIFY(run.first <= run.last);
            for (int row = run.first; row <= run.last; ++row)
                runPaths.append(pathOf(model.index(row, 0, run.parent)));
        }
        QCOMPARE(runPaths, expected);
        QCOMPARE(int(ordered.size()), runs);
    }

    // Rows added one at a time make one range per run of neighbouring rows in one folder, so
    // that a selection rebuilt from many items stays as cheap to ask as the one it replaces.
    void appendJoinsRuns_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("ranges");

        QTest::newRow("neighbours") << QStringList{"a", "b", "c", "d"} << 1;
        QTest::newRow("a gap") << QStringList{"a", "b", "d", "e"} << 2;
        QTest::newRow("a nested row between neighbours")
            << QStringList{"a", "b", "b/b0", "c"} << 3;
        QTest::newRow("nested neighbours") << QStringList{"b/b0", "b/b1", "b/b2", "d/d0"} << 2;
        QTest::newRow("the same row number in two folders") << QStringList{"b/b0", "b/b1/x"} << 2;
    }

    void appendJoinsRuns()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, ranges);
        QStandardItemModel model;
        fill(model);
        QItemSelection built;
        for (const QString &row : std::as_const(rows))
            SelectedRows::append(built, at(model, row), 2);
        QCOMPARE(built.size(), ranges);

        QItemSelectionModel selection(&model);
        selection.select(built, QItemSelectionModel::ClearAndSelect);
        QStringList paths;
        for (const QModelIndex &row : SelectedRows::inShownOrder(&selection))
            paths.append(pathOf(row));
        QCOMPARE(paths, rows);
    }
};

TOVREL_TEST_MAIN(tst_SelectedRows)
#include "tst_SelectedRows.moc"
