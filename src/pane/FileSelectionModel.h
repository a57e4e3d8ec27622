#pragma once

// The selection of a pane's outline, kept through the model's layout changes (a sort, a name
// filter's key, items that came or went in a folder) by the items its rows show.
//
// Qt's own selection model keeps a persistent index for every selected cell across a layout
// change, and the model then moves each of them: with every row of a long folder selected, a key
// typed into the filter held the window for seconds. This one takes the selected rows before the
// change as runs per folder, read from its ranges, and has the model follow those folders'
// rows through the change (FileOutlineModel::followRows()): the model tells, as it numbers the
// rows anew, where each row's item was before, and the rows whose items were in a taken run are
// selected again as ranges of neighbouring rows. The items are never visited one by one: those
// of a long folder lie all over memory, and reaching each of them cost more than the change.
// Like Qt's, it says nothing of the change (no selectionChanged): the views draw everything
// again after a layout change, and the pane counts its selection then. Main thread only.

#include "model/FileNode.h"

#include <QItemSelectionModel>

#include <vector>

class FileOutlineModel;

class FileSelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    explicit FileSelectionModel(FileOutlineModel *model, QObject *parent = nullptr);

private:
    void takeSelectedItems();
    void selectTakenItems();

    FileOutlineModel *m_model;
    // The selected rows of a folder before the change, as runs (first row, last row) in row
    // order; the folder is kept alive through the change, which may drop it.
    struct TakenRuns
    {
        FileNode::Pointer folder;
        std::vector<std::pair<int, int>> runs;
    };
    std::vector<TakenRuns> m_taken;
};
