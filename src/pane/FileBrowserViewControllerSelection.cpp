// Selecting what a file operation made: the pending selection is armed with the items and a
// deadline, the folders holding them are read again, and every applied read selects what it can
// find among the rows shown. No timer runs: the deadline is looked at when a read arrives.
// A selection the user has made since the operation began (a click, a key, a context menu on
// another row) is never replaced: the pending selection then ends unapplied.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "SelectedRows.h"
#include "SelectionKeys.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <QItemSelection>

quint64 FileBrowserViewController::userSelections() const
{
    return m_outlineView->userSelections();
}

void FileBrowserViewController::refreshAfterChange(const QList<QUrl> &selecting,
                                                   quint64 userSelectionsBefore,
                                                   const std::optional<QUrl> &rename)
{
    m_pendingSelection = selecting;
    m_pendingRename = rename;
    m_pendingSelectionDeadline = Clock::now().addSecs(refreshSelectionSeconds);
    m_pendingSelectionSince = userSelectionsBefore;

    SelectionKeys keys;
    QSet<QString> holders;
    for (const QUrl &url : selecting) {
        if (url.isLocalFile())
            holders.insert(keys.folderKeyOf(FileSystem::parentUrl(url)));
    }
    const std::vector<FileNode::Pointer> loaded = m_root->loadedFolders();
    bool matched = false;
    for (const FileNode::Pointer &folder : loaded) {
        if (folder->entry.url.isLocalFile()
            && holders.contains(keys.folderKeyOf(folder->entry.url))) {
            matched = true;
            load(folder.get()); // nothing new while its read runs; the running read selects
        }
    }
    // The top level not read yet, or the items landed elsewhere: read the top level again.
    if (!matched)
        load(m_root.get());
}

void FileBrowserViewController::applyPendingSelection()
{
    if (m_pendingSelection.isEmpty())
        return;
    // Too late, or the user has chosen rows since the operation began: theirs stays.
    if (Clock::now() >= m_pendingSelectionDeadline
        || userSelections() != m_pendingSelectionSince) {
        m_pendingSelection.clear();
        m_pendingRename.reset();
        return;
    }
    SelectionKeys resolver;
    QSet<QString> keys;
    for (const QUrl &url : std::as_const(m_pendingSelection))
        keys.insert(resolver.keyOf(url));
    const std::optional<QString> renameKey =
        m_pendingRename ? std::optional<QString>(resolver.keyOf(*m_pendingRename)) : std::nullopt;

    // The rows shown: the top level and the rows of expanded folders, in row order.
    QItemSelection selection;
    QModelIndex first;
    QSet<QString> found;
    FileNode *renameTarget = nullptr;
    const int lastColumn = m_model->columnCount() - 1;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = m_model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            FileNode *node = m_model->node(index);
            if (!node)
                continue;
            const QString key = resolver.keyOf(node->entry.url);
            if (keys.contains(key)) {
                SelectedRows::append(selection, index, lastColumn);
                found.insert(key);
                if (!first.isValid())
                    first = index;
                if (renameKey && *renameKey == key && !renameTarget)
                    renameTarget = node;
            }
            if (node->children && m_outlineView->isExpanded(index))
                walk(index);
        }
    };
    walk(QModelIndex());
    if (selection.isEmpty())
        return; // still armed for the reads to come

    QItemSelectionModel *selectionModel = m_outlineView->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_outlineView->scrollTo(first);
    m_state->setSelectedCount(SelectedRows::count(selectionModel));
    if (found.size() == keys.size())
        m_pendingSelection.clear();
    if (renameTarget) {
        m_pendingRename.reset();
        beginRename(renameTarget);
    }
}

QList<QUrl> FileBrowserViewController::selectedURLs() const
{
    QList<QUrl> urls;
    for (const FileNode *node : selectedNodes())
        urls.append(node->entry.url);
    return urls;
}
