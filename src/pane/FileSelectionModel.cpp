#include "FileSelectionModel.h"

#include "FileOutlineModel.h"
#include "SelectedRows.h"

#include <QSignalBlocker>

#include <algorithm>
#include <functional>

FileSelectionModel::FileSelectionModel(FileOutlineModel *model, QObject *parent)
    : QItemSelectionModel(nullptr, parent)
    , m_model(model)
{
    // Connected before the base class connects its own (in setModel()), so that it finds the
    // selection already empty and keeps nothing itself.
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this,
            &FileSelectionModel::takeSelectedItems);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FileSelectionModel::selectTakenItems);
    setModel(model);
}

void FileSelectionModel::takeSelectedItems()
{
    m_taken.clear();
    if (!hasSelection())
        return;
    // Straight from the folders' rows: asking the model for an index per row would cost more
    // than the rest of the change.
    const auto spans = SelectedRows::byFolder(this);
    for (auto folder = spans.cbegin(); folder != spans.cend(); ++folder) {
        const std::vector<FileNode::Pointer> *rows = m_model->rowsBelow(folder.key());
        if (!rows)
            continue;
        for (const auto &[top, bottom] : folder.value()) {
            for (int row = top; row <= bottom && size_t(row) < rows->size(); ++row)
                m_taken.push_back((*rows)[size_t(row)]);
        }
    }
    const QSignalBlocker quiet(this);
    clearSelection(); // the current row stays: it is one persistent index
}

void FileSelectionModel::selectTakenItems()
{
    if (m_taken.empty())
        return;
    struct Row
    {
        const FileNode *folder;
        QModelIndex index;
    };
    std::vector<Row> rows;
    rows.reserve(m_taken.size());
    for (const FileNode::Pointer &node : m_taken) {
        if (const QModelIndex index = m_model->indexOf(node.get()); index.isValid())
            rows.push_back({node->parent.lock().get(), index});
    }
    // Grouped by folder, in row order: each run of neighbouring rows becomes one range.
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        return a.folder != b.folder ? std::less<>()(a.folder, b.folder) : a.index.row() < b.index.row();
    });
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1].folder == rows[first].folder
               && rows[last + 1].index.row() == rows[last].index.row() + 1)
            ++last;
        selection.append(QItemSelectionRange(rows[first].index,
                                             rows[last].index.siblingAtColumn(lastColumn)));
        first = last + 1;
    }
    FileNode::releaseLater(std::move(m_taken));
    m_taken = {};
    const QSignalBlocker quiet(this);
    select(selection, QItemSelectionModel::Select);
    // Taken as made before the change, as Qt's own does: a click that extends the selection
    // from its anchor afterwards (a Current command) replaces only what it selects itself.
    select(QItemSelection(), QItemSelectionModel::Select);
}
