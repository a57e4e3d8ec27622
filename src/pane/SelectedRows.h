#pragma once

// The whole rows of a tree view's selection, read from its ranges rather than row by row: a
// selection model answers for a row by going through every range it holds, and a view finds a
// row's place on screen by a search through its rows, so either way a selection of many rows
// would cost a time that grows with the square of its size. Each range lies in one folder;
// the ranges are merged per folder and put in the order shown by their place in the tree.
// Main thread, like the selection model.

#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QModelIndex>

#include <functional>
#include <utility>
#include <vector>

class QItemSelectionModel;

class SelectedRows
{
public:
    // Rows `first` to `last` below `parent`.
    struct Run
    {
        QModelIndex parent;
        int first = 0;
        int last = 0;
    };

    // The rows whose every column is selected, each once, in the order shown: the rows of an
    // expanded folder follow their folder. Column 0 of each.
    static QModelIndexList inShownOrder(const QItemSelectionModel *selection);
    // The same rows in the same order as runs of one folder's rows, for a reader that takes a
    // run at once (the items of a long selection) and needs no index for each row: a folder's
    // run is cut where the rows of an expanded folder among them come in.
    static std::vector<Run> runsInShownOrder(const QItemSelectionModel *selection);
    // How many rows inShownOrder() holds, without visiting them.
    static qsizetype count(const QItemSelectionModel *selection);
    // The same rows as spans (first row, last row) that neither overlap nor touch, in row order,
    // by folder: for a pass over the rows that needs no order between folders.
    static QHash<QModelIndex, std::vector<std::pair<int, int>>> byFolder(const QItemSelectionModel *selection);

    // Adds `row` (column 0) across its columns up to `lastColumn`, widening the last range when
    // the row follows it in the same folder, so that a run of rows is one range.
    static void append(QItemSelection &selection, const QModelIndex &row, int lastColumn);

    // The rows from the top level down to `index`: compared in order, they give the order of
    // the rows on screen.
    static QList<int> treePosition(QModelIndex index);

    // Test hook: called with how many rows each inShownOrder() or runsInShownOrder() gathered,
    // so that a test can tell what gathers a selection and what answers without; empty removes
    // it.
    static void setGatherHookForTesting(std::function<void(qsizetype rows)> hook);
};
