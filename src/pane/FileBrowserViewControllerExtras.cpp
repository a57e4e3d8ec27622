// The extras commands: the bulk-rename sheet, information panels, symbolic links, compressing
// and expanding zip archives. Each hands the selection to the file-operation service and selects
// what it produced.

#include "FileBrowserViewController.h"

#include "operations/BulkRenameView.h"
#include "operations/FileOperationManager.h"
#include "operations/InfoPanels.h"

#include <QDialog>

namespace
{
// An archive, for these commands, is a zip file by its name.
bool isArchive(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}
} // namespace

std::optional<bool> FileBrowserViewController::validateExtrasMenuItem(const QString &action) const
{
    static const QStringList onSelection{"bulkRename:", "makeSymbolicLink:", "compress:"};
    if (onSelection.contains(action))
        return !isEditingText() && selectedNodeCount() > 0;
    if (action == QLatin1String("expandArchive:")) {
        if (isEditingText())
            return false;
        return anySelectedNode([](const FileNode *node) { return isArchive(node->entry.name); });
    }
    if (action == QLatin1String("showInfo:")) {
        // The selected items, else the pane's own folder: a tag view has no folder to show.
        return !isEditingText()
            && (selectedNodeCount() > 0 || m_state->history().current.isLocalFile());
    }
    return std::nullopt;
}

void FileBrowserViewController::bulkRename()
{
    QList<BulkRename::Item> items;
    for (const FileNode *node : selectedNodes())
        items.append({node->entry.url, node->entry.isFolder});
    if (items.isEmpty())
        return;
    QPointer<FileBrowserViewController> self(this);
    // The renamed items leave their rows: they are not the change that keeps the selection.
    QList<QUrl> renaming;
    for (const BulkRename::Item &item : std::as_const(items))
        renaming.append(item.url);
    const SelectionBaseline since = selectionBaseline(renaming);
    m_bulkRenameSheet = BulkRenameView::beginSheet(items, window(), this,
                                                   [self, since](const QList<QUrl> &renamed) {
                                                       if (self)
                                                           self->refreshAfterChange(renamed,
                                                                                    since);
                                                   });
}

void FileBrowserViewController::endBulkRenameSheet()
{
    BulkRenameView::endSheet(qobject_cast<QDialog *>(m_bulkRenameSheet.data()));
}

void FileBrowserViewController::showInfo()
{
    QList<QUrl> urls = selectedURLs();
    if (urls.isEmpty())
        urls.append(m_state->history().current);
    InfoPanels::show(urls);
}

void FileBrowserViewController::makeSymbolicLink()
{
    const QList<QUrl> targets = selectedURLs();
    if (!targets.isEmpty())
        runMakeSymbolicLinks(targets);
}

QCoro::Task<> FileBrowserViewController::runMakeSymbolicLinks(QList<QUrl> targets)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline();
    auto linking = FileOperationManager::shared()->makeSymbolicLinks(targets, window());
    const QList<QUrl> links = co_await linking;
    if (self)
        self->refreshAfterChange(links, since);
}

void FileBrowserViewController::compress()
{
    const QList<QUrl> items = selectedURLs();
    if (!items.isEmpty())
        runCompress(items);
}

QCoro::Task<> FileBrowserViewController::runCompress(QList<QUrl> items)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline();
    auto packing = FileOperationManager::shared()->compress(items, window());
    const std::optional<QUrl> archive = co_await packing;
    // A failed or cancelled compression leaves the selection alone.
    if (archive && self)
        self->refreshAfterChange({*archive}, since);
}

void FileBrowserViewController::expandArchive()
{
    QList<QUrl> archives = selectedURLs();
    archives.removeIf([](const QUrl &url) { return !isArchive(url.fileName()); });
    runExpand(archives);
}

QCoro::Task<> FileBrowserViewController::runExpand(QList<QUrl> archives)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline();
    QPointer<QWidget> owner(window());
    QList<QUrl> expanded;
    // One after the other, never side by side.
    for (const QUrl &archive : std::as_const(archives)) {
        auto unpacking = FileOperationManager::shared()->expand(archive, owner.data());
        if (const std::optional<QUrl> item = co_await unpacking)
            expanded.append(*item);
    }
    if (self)
        self->refreshAfterChange(expanded, since);
}
