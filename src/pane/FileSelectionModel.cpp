#include "FileSelectionModel.h"

#include "FileOutlineModel.h"
#include "SelectedRows.h"

#include <QSignalBlocker>

#include <algorithm>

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
    // The selected rows of each folder as runs, read from the selection's ranges: the items
    // themselves are not visited, as a long selection's items lie all over memory.
    const auto spans = SelectedRows::byFolder(this);
    std::vector<const FileNode *> folders;
    for (auto folder = spans.cbegin(); folder != spans.cend(); ++folder) {
        FileNode *node = folder.key().isValid() ? m_model->node(folder.key()) : m_model->root().get();
        if (!node || !m_model->rowsBelow(folder.key()))
            continue;
        folders.push_back(node);
        m_taken.push_back({node->shared_from_this(), folder.value()});
    }
    m_model->followRows(folders);
    const QSignalBlocker quiet(this);
    clearSelection(); // the current row stays: it is one persistent index
}

void FileSelectionModel::selectTakenItems()
{
    if (m_taken.empty())
        return;
    QItemSelection selection;
    const int lastColumn = m_model->columnCount() - 1;
    for (const TakenRuns &taken : std::as_const(m_taken)) {
        const FileNode *folder = taken.folder.get();
        QModelIndex parent;
        if (folder != m_model->root().get()) {
            parent = m_model->indexOf(folder);
            if (!parent.isValid())
                continue; // the folder went, or is no longer shown
        }
        const int rowCount = m_model->rowCount(parent);
        std::vector<std::pair<int, int>> runs;
        const auto add = [&runs](int row) {
            if (!runs.empty() && runs.back().second + 1 == row)
                runs.back().second = row;
            else
                runs.emplace_back(row, row);
        };
        if (const std::optional<std::vector<int>> previous = m_model->previousRows(folder)) {
            // Each row now whose item showed in a taken run before; the runs are in row order.
            const auto &spans = taken.runs;
            for (int row = 0; row < int(previous->size()) && row < rowCount; ++row) {
                const int was = (*previous)[size_t(row)];
                if (was < 0)
                    continue;
                const auto after = std::upper_bound(
                    spans.cbegin(), spans.cend(), was,
                    [](int value, const std::pair<int, int> &span) { return value < span.first; });
                if (after != spans.cbegin() && was <= std::prev(after)->second)
                    add(row);
            }
        } else {
            // The change left this folder's rows as they were.
            for (const auto &[top, bottom] : taken.runs) {
                if (top <= std::min(bottom, rowCount - 1))
                    runs.emplace_back(top, std::min(bottom, rowCount - 1));
            }
        }
        for (const auto &[top, bottom] : runs) {
            selection.append(QItemSelectionRange(m_model->index(top, 0, parent),
                                                 m_model->index(bottom, lastColumn, parent)));
        }
    }
    m_taken.clear();
    const QSignalBlocker quiet(this);
    select(selection, QItemSelectionModel::Select);
    // Taken as made before the change, as Qt's own does: a click that extends the selection
    // from its anchor afterwards (a Current command) replaces only what it selects itself.
    select(QItemSelection(), QItemSelectionModel::Select);
}
