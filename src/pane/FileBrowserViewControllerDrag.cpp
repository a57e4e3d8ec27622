// Dragging rows out as files and dropping files onto the list: onto a folder row, onto a file
// row (its folder) or onto the background (the shown folder, or in a tag view the tag). The
// transfer and its questions are the file-operation service's.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "TagLocation.h"
#include "model/FileClipboard.h"
#include "model/FileTransfer.h"
#include "operations/FileOperationManager.h"
#include "platform/FileSystem.h"
#include "tags/TagStore.h"

#include <QDrag>
#include <QDropEvent>
#include <QMimeData>

namespace
{

// Whether `folder` is `item` or lies inside it, by the paths' texts.
bool isSelfOrInside(const QString &folder, const QString &item)
{
    return folder == item || folder.startsWith(item + u'/');
}

QString parentPath(const QUrl &url)
{
    QString path = FileSystem::parentUrl(url).path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The item's path with the links above it resolved. The item itself is taken as it is: a link
// is moved or copied as a link, so a link to a folder may go anywhere, even into that folder.
std::optional<QString> realPathOfItem(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || slash == path.size() - 1)
        return FileSystem::canonicalPath(path); // the root, or a path that names no item
    const std::optional<QString> parent =
        FileSystem::canonicalPath(slash == 0 ? QStringLiteral("/") : path.left(slash));
    if (!parent)
        return std::nullopt;
    return (*parent == u'/' ? QString() : *parent) + path.mid(slash);
}

DragOperations moveUnlessAllHere(const QList<QUrl> &urls, const QUrl &folder)
{
    for (const QUrl &url : urls) {
        if (parentPath(url) != folder.path())
            return DragOperation::move;
    }
    return DragOperation::none;
}

} // namespace

DragOperations FileBrowserViewController::dropOperation(DragOperations mask,
                                                        const QList<QUrl> &urls,
                                                        const QUrl &folder)
{
    // Never onto itself or into a folder inside it. The texts alone miss a folder reached
    // through a link into the item's own subtree, whose copy would grow into itself.
    const std::optional<QString> realFolder = FileSystem::canonicalPath(folder.toLocalFile());
    for (const QUrl &url : urls) {
        if (isSelfOrInside(folder.path(), url.path()))
            return DragOperation::none;
        if (!realFolder)
            continue;
        const std::optional<QString> realItem = realPathOfItem(url);
        if (realItem && isSelfOrInside(*realFolder, *realItem))
            return DragOperation::none;
    }
    if (mask == DragOperations(DragOperation::copy))
        return DragOperation::copy;
    if (mask == DragOperations(DragOperation::generic))
        return urls.isEmpty() ? DragOperations(DragOperation::none) : moveUnlessAllHere(urls, folder);
    if (mask & DragOperation::move) {
        bool sameVolume = true;
        for (const QUrl &url : urls)
            sameVolume = sameVolume && FileTransfer::isSameVolume(url, folder);
        if (sameVolume)
            return urls.isEmpty() ? DragOperations(DragOperation::none) : moveUnlessAllHere(urls, folder);
    }
    if (mask & DragOperation::copy)
        return DragOperation::copy;
    if ((mask & (DragOperation::generic | DragOperation::move)) && !urls.isEmpty())
        return moveUnlessAllHere(urls, folder);
    return DragOperation::none;
}

void FileBrowserViewController::installDragAndDrop()
{
    QPointer<FileBrowserViewController> self(this);
    m_outlineView->onStartDrag = [self](const QModelIndexList &rows) {
        if (self)
            self->startDrag(rows);
    };
    m_outlineView->onValidateDrop = [self](const QDropEvent *event, QModelIndex *target) {
        return self ? self->validateDrop(event, target) : Qt::IgnoreAction;
    };
    m_outlineView->onAcceptDrop = [self](const QDropEvent *event, const QModelIndex &target) {
        return self && self->acceptDrop(event, target);
    };
}

Qt::DropAction FileBrowserViewController::validateDrop(const QDropEvent *event, QModelIndex *target)
{
    *target = QModelIndex();
    const QList<QUrl> urls = FileClipboard::fileURLs(event->mimeData());
    if (urls.isEmpty())
        return Qt::IgnoreAction;
    QModelIndex index = m_outlineView->indexAt(event->position().toPoint()).siblingAtColumn(0);
    FileNode *node = m_model->node(index);
    if (node && !node->entry.isFolder) {
        // A file row stands for the folder that holds it.
        index = index.parent();
        node = index.isValid() ? m_model->node(index) : nullptr;
    }
    // Always onto a folder row or the whole list, never between rows.
    *target = node ? index : QModelIndex();
    if (!node && isTagView()) {
        // The files are tagged, not moved.
        for (Qt::DropAction action : {Qt::LinkAction, Qt::CopyAction, Qt::MoveAction}) {
            if (event->possibleActions() & action)
                return action;
        }
        return Qt::IgnoreAction;
    }
    const QUrl folder = node ? node->entry.url : m_root->entry.url;
    const DragOperations mask =
        DragOperationMapping::sourceMask(event->possibleActions(), event->modifiers());
    return DragOperationMapping::dropAction(dropOperation(mask, urls, folder));
}

bool FileBrowserViewController::acceptDrop(const QDropEvent *event, const QModelIndex &target)
{
    const QList<QUrl> urls = FileClipboard::fileURLs(event->mimeData());
    FileNode *node = target.isValid() ? m_model->node(target) : nullptr;
    if (!node) {
        if (const std::optional<QUuid> tag = TagLocation::tagID(m_state->history().current)) {
            if (urls.isEmpty() || !TagStore::shared()->tag(*tag))
                return false;
            TagStore::shared()->assign(*tag, urls);
            refreshAfterChange(urls, selectionBaseline());
            return true;
        }
    }
    FileNode::Pointer into = node ? node->shared_from_this() : m_root;
    const DragOperations mask =
        DragOperationMapping::sourceMask(event->possibleActions(), event->modifiers());
    const DragOperations operation = dropOperation(mask, urls, into->entry.url);
    if (operation == DragOperations(DragOperation::none))
        return false;
    runDrop(urls, into, operation == DragOperations(DragOperation::copy));
    return true;
}

QCoro::Task<> FileBrowserViewController::runDrop(QList<QUrl> urls, FileNode::Pointer into, bool copy)
{
    QPointer<FileBrowserViewController> self(this);
    // A move takes its sources away, also from this list when they were listed here.
    const SelectionBaseline since = selectionBaseline(copy ? QList<QUrl>() : urls);
    using Mode = FileOperationManager::TransferMode;
    auto transferring = FileOperationManager::shared()->transfer(
        urls, into->entry.url, copy ? Mode::copy : Mode::move, window());
    const QList<QUrl> made = co_await transferring;
    if (!self)
        co_return;
    if (into == self->m_root)
        self->refreshAfterChange(made, since);
    else if (self->isUnderRoot(into.get()))
        self->reread(into.get()); // read again, nothing selected
}

void FileBrowserViewController::startDrag(const QModelIndexList &rows)
{
    m_draggedURLs.clear();
    for (const QModelIndex &row : rows) {
        if (row.column() != 0)
            continue;
        if (FileNode *node = m_model->node(row))
            m_draggedURLs.append(node->entry.url);
    }
    if (m_draggedURLs.isEmpty())
        return;
    QPointer<FileBrowserViewController> self(this);
    auto *drag = new QDrag(m_outlineView);
    drag->setMimeData(FileClipboard::mimeData(m_draggedURLs));
    const Qt::DropAction result =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    if (self)
        draggingSessionEnded(DragOperationMapping::operation(result));
}

void FileBrowserViewController::draggingSessionEnded(DragOperations operation)
{
    // Only a source asked to delete trashes its items; whoever received a move has moved them.
    if ((operation & DragOperation::deleteItems) && !m_draggedURLs.isEmpty())
        runRemoval(m_draggedURLs, false);
    m_draggedURLs.clear();
}
