#pragma once

// Opening a pane's own text fields by name, as their commands do.

#include "pane/FileBrowserViewController.h"
#include "pane/FilterBarView.h"
#include "pane/PathBarView.h"

#include <QLineEdit>
#include <QString>

// "rename" (the selected row's name), "path" or "filter": the field the command opens; null for
// another name, or when the command opened none.
inline QLineEdit *openPaneField(FileBrowserViewController *pane, const QString &field)
{
    if (field == QLatin1String("rename")) {
        pane->renameSelection();
        return pane->renameField();
    }
    if (field == QLatin1String("path")) {
        pane->beginEditingPath();
        return pane->pathBar()->pathField();
    }
    if (field == QLatin1String("filter")) {
        pane->beginFilter();
        return pane->filterBar()->field();
    }
    return nullptr;
}
