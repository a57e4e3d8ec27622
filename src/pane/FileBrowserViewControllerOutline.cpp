// What the outline asks of the pane: cell contents, header clicks turned into the shared sort,
// selection changes, and the re-sort of the rows for a new sort.

#include "FileBrowserViewController.h"

#include "FileCellView.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "SelectedRows.h"
#include "model/Preferences.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QHeaderView>
#include <QPointer>

#include <QElapsedTimer>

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
    const qint64 count = SelectedRows::count(m_outlineView->selectionModel());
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
    const quint64 rows = m_model->topRowsVersion();
    QPointer<FileBrowserViewController> self(this);
    // Dropped when another sort came meanwhile, or the rows are no longer those being ordered
    // (a navigation or a reload, which sort by the new order themselves).
    auto outdated = [&] {
        return !self || generation != m_resortGeneration || m_root != root || !root->children
            || m_model->topRowsVersion() != rows;
    };

    // What the sort reads is copied a slice at a time, so that the window keeps responding
    // while a very long list is gone through.
    constexpr size_t slice = 32768;
    FileSort::Snapshot values = sort.snapshot();
    const size_t count = root->children->size();
    values.reserve(count);
    for (size_t start = 0; start < count; start += slice) {
        if (start > 0) {
            if (!co_await nextSlice() || outdated())
                co_return;
        }
        root->appendSortSnapshot(values, start, start + slice);
    }

    auto work = ThreadPools::run(ThreadPools::userInitiated(),
                                 [values = std::move(values), sort] { return sort.sortedOrder(values); });
    if (!co_await m_slices.finished(work) || outdated())
        co_return;
    const std::vector<qsizetype> sorted = work.result();
    m_model->changeLayout([&] { root->reorderChildren(sorted, sort); });
}
