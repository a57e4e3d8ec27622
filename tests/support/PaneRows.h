#pragma once

// Finding a pane's rows by the names of their items.

#include "model/FileNode.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"

#include <QModelIndex>
#include <QString>

// The row below `parent` (the top level by default) whose item has this name; invalid when none.
inline QModelIndex rowNamed(const FileBrowserViewController &pane, const QString &name,
                            const QModelIndex &parent = {})
{
    FileOutlineModel *model = pane.outlineModel();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->node(index)->entry.name == name)
            return index;
    }
    return {};
}
