// Selecting what a file operation made: the pending selection is armed with the items and a
// deadline, the folders holding them are read again, and every applied read selects what it can
// find among the rows shown. No timer runs: the deadline is looked at when a read arrives, against
// the moment that read was asked for.
//
// This is the one place that decides whether an operation's result takes the selection: only
// while the listing shown and the items selected are what they were as the operation began, and
// the user has chosen no rows on the list since (SelectionBaseline). A change of either since
// then stays, by whatever door it came: the decision reads the pane's state, and the list's
// count of the user's choices for the one change that leaves no trace in it, a choice of the
// rows that were selected already.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "SelectedRows.h"
#include "SelectionKeys.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <QItemSelection>

namespace
{

// An item's key in a baseline: the path as the list spells it (the same item keeps it through
// reads and re-sorts; a renamed or moved one does not).
QString baselineKey(const QUrl &url)
{
    return url.isLocalFile() ? Text::standardizedPath(url.toLocalFile()) : url.toString();
}

// The pane as it is now, with `consumed` the keys of the items the operation takes away.
SelectionBaseline baselineOf(const FileBrowserViewController &pane, QSet<QString> consumed)
{
    SelectionBaseline baseline;
    baseline.listing = pane.root();
    baseline.consumed = std::move(consumed);
    baseline.choices = pane.outlineView()->userChoices();
    pane.anySelectedNode([&baseline](const FileNode *node) {
        const QString key = baselineKey(node->entry.url);
        if (baseline.consumed.contains(key))
            baseline.carried.insert(key);
        else
            baseline.selected.insert(key);
        return false;
    });
    return baseline;
}

} // namespace

SelectionBaseline FileBrowserViewController::selectionBaseline(const QList<QUrl> &consumed) const
{
    QSet<QString> keys;
    for (const QUrl &url : consumed)
        keys.insert(baselineKey(url));
    return baselineOf(*this, std::move(keys));
}

bool FileBrowserViewController::isUnchangedSince(const SelectionBaseline &baseline) const
{
    if (baseline.listing.lock() != m_root)
        return false;
    if (m_outlineView->userChoices() != baseline.choices)
        return hasChosenJustTheCarried(baseline);
    // Mostly told by the count alone.
    if (baseline.consumed.isEmpty() && selectedNodeCount() != baseline.selected.size())
        return false;
    qsizetype kept = 0;
    const bool other = anySelectedNode([&baseline, &kept](const FileNode *node) {
        const QString key = baselineKey(node->entry.url);
        if (baseline.consumed.contains(key))
            return false;
        if (!baseline.selected.contains(key))
            return true;
        ++kept;
        return false;
    });
    return !other && kept == baseline.selected.size();
}

bool FileBrowserViewController::hasChosenJustTheCarried(const SelectionBaseline &baseline) const
{
    // A choice since stays, also one of the very rows selected then; but one of just the selected
    // items the operation carries off (the row being renamed) is a choice of its result.
    if (baseline.carried.isEmpty())
        return false;
    QSet<QString> unselected = baseline.carried;
    const bool other = anySelectedNode([&baseline, &unselected](const FileNode *node) {
        const QString key = baselineKey(node->entry.url);
        if (!baseline.carried.contains(key))
            return true;
        unselected.remove(key);
        return false;
    });
    if (other)
        return false;
    if (unselected.isEmpty())
        return true;
    // The operation may have taken their rows away already; a row still listed and not selected
    // is one the user left out.
    for (const FileNode::Pointer &folder : m_root->loadedFolders()) {
        for (const FileNode::Pointer &child : *folder->children) {
            if (unselected.contains(baselineKey(child->entry.url)))
                return false;
        }
    }
    return true;
}

void FileBrowserViewController::refreshAfterChange(const QList<QUrl> &selecting,
                                                   const SelectionBaseline &since,
                                                   const std::optional<QUrl> &rename)
{
    // A pane changed since leaves what it selects (or a navigation's items still to come) alone.
    if (isUnchangedSince(since)) {
        m_pendingSelection = selecting;
        m_pendingRename = rename;
        m_pendingSelectionDeadline = Clock::now().addSecs(refreshSelectionSeconds);
        m_pendingSelectionSince = since;
    }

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
            // A read running now may have listed the folder before the items landed: it selects
            // what it lists, and the folder is read once more after it.
            reread(folder.get());
        }
    }
    // The top level not read yet, or the items landed elsewhere: read the top level again.
    if (!matched)
        reread(m_root.get());
}

void FileBrowserViewController::applyPendingSelection(const QDateTime &asked)
{
    if (m_pendingSelection.isEmpty())
        return;
    // Too late, or the pane has changed since the operation began: that change stays. Late is
    // by the moment the read was asked for: a long folder read under load, or read once more
    // after a read that listed it before the items landed, may end well after the deadline, and
    // still brings the items the pane was waiting for.
    if (asked >= m_pendingSelectionDeadline
        || !isUnchangedSince(m_pendingSelectionSince)) {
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
    if (found.size() == keys.size()) {
        m_pendingSelection.clear();
    } else {
        // The rest, once listed, joins this selection as long as nothing else changes it.
        m_pendingSelectionSince = baselineOf(*this, m_pendingSelectionSince.consumed);
    }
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
