// Inline rename: the name cell of one row becomes a text field with the base name selected; Return,
// Tab or leaving the field confirm, Escape cancels, and the file-operation service renames (it
// checks the name, shows why it refuses and registers Undo). While the name is edited the list is
// not read again under the field: file-system events wait and get their whole handling once the
// edit has ended (a folder read asked for otherwise still lands: one that no longer lists the item
// ends the edit with its row). The renamed item is read and sorted into its place only after the
// event that ended the edit (a press in the list among them) has been handled.

#include "FileBrowserViewController.h"

#include "FileCellDelegate.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "model/FileNaming.h"
#include "operations/FileOperationManager.h"
#include "platform/FileSystem.h"

#include <QItemSelectionModel>
#include <QLineEdit>

namespace
{

// Whether the row can be seen: every folder above it is expanded.
bool isRowShown(const QTreeView *view, const QModelIndex &index)
{
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (!view->isExpanded(up))
            return false;
    }
    return true;
}

} // namespace

QLineEdit *FileBrowserViewController::renameField() const
{
    return m_renameField;
}

void FileBrowserViewController::renameSelection()
{
    const QList<FileNode *> nodes = selectedNodes();
    if (nodes.size() >= 2)
        bulkRename();
    else if (nodes.size() == 1)
        beginRename(nodes.first());
}

void FileBrowserViewController::beginRename(FileNode *node)
{
    if (!node || m_renamingNode)
        return;
    const QModelIndex index = m_model->indexOf(node, int(FileColumn::name));
    if (!index.isValid() || !isRowShown(m_outlineView, index))
        return; // inside a collapsed folder, or left out by the name filter

    QItemSelectionModel *selection = m_outlineView->selectionModel();
    selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_outlineView->scrollTo(index);

    m_renamingNode = node;
    m_renamingHold = node->shared_from_this();
    m_model->setEditableNode(node);
    m_outlineView->edit(index);
    auto *field = qobject_cast<QLineEdit *>(m_outlineView->indexWidget(index));
    if (!field) {
        m_renamingNode = nullptr;
        m_renamingHold.reset();
        m_model->setEditableNode(nullptr);
        return;
    }
    m_renameField = field;
    const quint64 generation = ++m_renameGeneration;
    // The rename begins with the edit: whatever the list shows or selects from here on (the
    // click that ends the edit among them) stays when the renamed item comes back.
    m_renameSince = selectionBaseline({node->entry.url});

    // The edit's connections end with the edit, and with the pane: after
    // ~FileBrowserViewController, Qt's teardown of the widgets still moves the focus out of the
    // field (which closes it) and destroys it, and none of that may reach the pane.
    auto *edit = new QObject(&m_lifetime);
    m_renameConnections = edit;
    // The outline closes the field first (this connection is made after its own), then the pane
    // reads what was typed; the field is deleted only later.
    connect(m_cellDelegate, &QAbstractItemDelegate::closeEditor, edit,
            [this](QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
                editorClosed(editor, hint == QAbstractItemDelegate::RevertModelCache);
            });
    // The rows going away take the field with them unasked: a navigation, a new top level, or a
    // read that no longer lists the item.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, edit, [this] { abandonRename(); });
    connect(field, &QObject::destroyed, edit, [this, generation] {
        if (generation == m_renameGeneration)
            abandonRename();
    });

    field->setFocus(Qt::OtherFocusReason);
    // The base name is selected: for report.final.txt, report.final; for a folder, or a name
    // without a base or an extension (.profile, README), the whole name.
    const FileNaming::Split parts =
        FileNaming::split(field->text(), node->entry.isFolder);
    field->setSelection(0, int(parts.base.size()));
}

void FileBrowserViewController::editorClosed(QWidget *editor, bool cancelled)
{
    if (!m_renamingNode || editor != m_renameField)
        return;
    finishRename(m_renameField->text(), cancelled);
}

void FileBrowserViewController::finishRename(const QString &typed, bool cancelled)
{
    // From here on the watcher's batches are handled at once again.
    const FileNode::Pointer node = std::exchange(m_renamingHold, nullptr);
    m_renamingNode = nullptr;
    m_renameField.clear();
    ++m_renameGeneration;
    endRenameConnections();
    m_model->setEditableNode(nullptr);
    m_outlineView->editEnded();

    // The field holds the name as it is shown ("\xFF" for a byte that is not UTF-8, "\\" for a
    // backslash that could read as such an escape): what is typed is read the same way, so that
    // keeping the text keeps the name's own bytes.
    const QString newName = FileSystem::pathFromDisplayName(typed);
    if (cancelled || newName == node->entry.name) {
        m_outlineView->viewport()->update();
        flushDeferredRefresh();
        Q_EMIT renameFinished();
        return;
    }
    runRename(node, newName, std::exchange(m_renameSince, {}));
}

QCoro::Task<> FileBrowserViewController::runRename(FileNode::Pointer node, QString newName,
                                                   SelectionBaseline since)
{
    QPointer<FileBrowserViewController> self(this);
    auto renaming = FileOperationManager::shared()->rename(node->entry.url, newName, window());
    const std::optional<QUrl> renamed = co_await renaming;
    // The edit may have ended as a press took the focus, before that press is handled, and the
    // rename is done by now: the rows stay where they are until it has been, so that the press
    // acts on the row it went down on. Only then is the new name read and sorted into place
    // (a small folder's read can be over before it is awaited).
    if (!self || !co_await self->nextSlice())
        co_return;
    if (renamed) {
        // The item is selected under its new name once its folder has been read again.
        self->refreshAfterChange({*renamed}, since);
    } else {
        // The service has said why; the row keeps the old name.
        self->m_outlineView->viewport()->update();
    }
    self->flushDeferredRefresh();
    Q_EMIT self->renameFinished();
}

void FileBrowserViewController::abandonRename()
{
    if (!m_renamingNode)
        return;
    m_renamingNode = nullptr;
    m_renamingHold.reset();
    m_renameField.clear();
    ++m_renameGeneration;
    endRenameConnections();
    m_model->setEditableNode(nullptr);
    m_outlineView->editEnded();
    flushDeferredRefresh();
}

void FileBrowserViewController::endRenameConnections()
{
    // Later: this runs inside one of them.
    if (m_renameConnections)
        m_renameConnections->deleteLater();
    m_renameConnections.clear();
}

void FileBrowserViewController::flushDeferredRefresh()
{
    // The batches that came during the edit are replayed as the watcher would have delivered
    // them, so they also drop stale folder sizes, follow a vanished folder and refresh git.
    const QStringList paths = std::exchange(m_deferredEventPaths, {});
    if (!paths.isEmpty())
        handleFileSystemEvents(paths);
}
