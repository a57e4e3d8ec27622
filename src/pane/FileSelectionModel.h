#pragma once

// The selection of a pane's outline, kept through the model's layout changes (a sort, a name
// filter's key, items that came or went in a folder) by the items its rows show.
//
// Qt's own selection model keeps a persistent index for every selected cell across a layout
// change, and the model then moves each of them: with every row of a long folder selected, a key
// typed into the filter held the window for seconds. This one takes the selected items before the
// change, in one pass over its ranges, and selects the rows that still show them afterwards as
// ranges of neighbouring rows. Like Qt's, it says nothing of the change (no selectionChanged):
// the views draw everything again after a layout change, and the pane counts its selection then.
// Main thread only.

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
    // Kept alive through the change: a change may drop a node its rows showed.
    std::vector<FileNode::Pointer> m_taken;
};
