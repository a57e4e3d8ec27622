// What the outline asks of the pane: cell contents, header clicks turned into the shared sort,
// selection changes, and the re-sort of the rows for a new sort.

#include "FileBrowserViewController.h"

#include "FileCellView.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "model/Preferences.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QHeaderView>
#include <QPointer>

void FileBrowserViewController::configureCell(FileCellView &cell, FileNode &node)
{
    const QUrl url = node.entry.url;
    std::optional<GitFileStatus> gitStatus;
    if (m_gitSnapshot)
        gitStatus = m_gitSnapshot->status(url);
    const FileColumn column = cell.column();
    const QList<Tag> tags = column == FileColumn::tags ? TagStore::shared()->tags(url) : QList<Tag>{};
    const std::optional<QString> folderColor = column == FileColumn::name && node.entry.isFolder
        ? TagStore::shared()->folderColor(url)
        : std::nullopt;
    const bool showsLocation = isTagView() && node.parent.lock() == m_root;
    cell.configure(node, gitStatus, tags, folderColor, showsLocation);
}

void FileBrowserViewController::sortIndicatorChanged(int section, Qt::SortOrder order)
{
    if (m_isApplyingSort || section < 0 || section >= allFileColumns().size())
        return;
    const auto key = fileSortKeyFromString(toString(allFileColumns().at(section)));
    if (!key)
        return;
    // Every pane, this one included, re-sorts when the setter posts its notification.
    Preferences::setSort(FileSort{*key, order == Qt::AscendingOrder});
}

void FileBrowserViewController::selectionDidChange()
{
    const qint64 count = m_outlineView->selectionModel()->selectedRows().size();
    if (count != m_state->selectedCount())
        m_state->setSelectedCount(count);
    updateFilePreview();
}

void FileBrowserViewController::resortRows(const FileSort &sort)
{
    ++m_resortGeneration; // an earlier background re-sort is out of date
    if (m_root->children && qsizetype(m_root->children->size()) >= backgroundSortThreshold) {
        runBackgroundResort(sort);
        return;
    }
    // The selection and the expanded rows follow their nodes through the re-sort.
    m_model->changeLayout([this, sort] { m_root->resort(sort); });
}

QCoro::Task<> FileBrowserViewController::runBackgroundResort(FileSort sort)
{
    const quint64 generation = m_resortGeneration;
    const FileNode::Pointer root = m_root;
    const std::vector<FileNode::Pointer> snapshot = *root->children;
    auto order = [entries = root->sortSnapshot(), sort] {
        return sort.sortedOrder(entries.size(),
                                [&entries](qsizetype i) -> const FileEntry & { return entries.at(i); });
    };
    auto work = ThreadPools::run(ThreadPools::userInitiated(), std::move(order));
    QPointer<FileBrowserViewController> self(this);
    const std::vector<qsizetype> sorted = co_await work;
    // Dropped when another sort came meanwhile, or the rows are no longer those that were
    // ordered (a navigation or a reload, which sort by the new order themselves).
    if (!self || generation != m_resortGeneration || m_root != root || !root->children
        || *root->children != snapshot)
        co_return;
    m_model->changeLayout([&] { root->reorderChildren(sorted, sort); });
}
