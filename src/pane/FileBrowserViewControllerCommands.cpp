// The clipboard and file commands of a pane and the rule that enables them. The commands only
// gather the selection or the clipboard's files and hand them to the file-operation service,
// which asks, shows progress, reports failures and registers undo; the pane then selects what
// came back.

#include "FileBrowserViewController.h"

#include "model/FileClipboard.h"
#include "operations/FileOperationManager.h"
#include "platform/ActionRouter.h"
#include "platform/FileSystem.h"

namespace
{
using Mode = FileOperationManager::TransferMode;
} // namespace

bool FileBrowserViewController::isEditingText() const
{
    return ActionRouter::isEditingText(this);
}

std::optional<bool> FileBrowserViewController::validateFileMenuItem(const QString &action) const
{
    static const QStringList onSelection{"copy:",      "cut:",       "moveToTrash:",
                                         "deleteImmediately:", "duplicate:", "renameSelection:"};
    static const QStringList pasting{"paste:", "moveHere:"};
    static const QStringList creating{"newFolder:", "newFile:"};
    if (action == QLatin1String("renameSelection:") && m_renamingNode)
        return false; // one name at a time, also once its field has lost the focus
    if (onSelection.contains(action))
        return !isEditingText() && selectedNodeCount() > 0;
    if (action == QLatin1String("toggleQuickLook:"))
        return !isEditingText() && canToggleQuickLook();
    if (pasting.contains(action))
        return !isEditingText() && !isTagView() && !m_state->error() && FileClipboard::hasFiles();
    if (creating.contains(action))
        return !isEditingText() && !isTagView() && !m_state->error();
    return std::nullopt;
}

void FileBrowserViewController::copy()
{
    FileClipboard::setFileURLs(selectedURLs(), false);
}

void FileBrowserViewController::cut()
{
    // Nothing moves until a paste.
    FileClipboard::setFileURLs(selectedURLs(), true);
}

void FileBrowserViewController::paste()
{
    pasteFiles(FileClipboard::holdsCut());
}

void FileBrowserViewController::moveHere()
{
    pasteFiles(true);
}

void FileBrowserViewController::pasteFiles(bool move)
{
    const QList<QUrl> urls = FileClipboard::fileURLs();
    if (urls.isEmpty())
        return;
    // The clipboard as it is now: a cut, this program's or another's, is emptied once pasted
    // unless something else has been written there since.
    const std::optional<quint64> cutMarker =
        FileClipboard::holdsCut() ? std::optional<quint64>(FileClipboard::changeCount())
                                  : std::nullopt;
    runPaste(urls, move, cutMarker);
}

QCoro::Task<> FileBrowserViewController::runPaste(QList<QUrl> urls, bool move,
                                                  std::optional<quint64> cutMarker)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline(move ? urls : QList<QUrl>());
    const QUrl destination = m_state->history().current;
    auto transferring = FileOperationManager::shared()->transfer(urls, destination,
                                                                 move ? Mode::move : Mode::copy,
                                                                 window());
    const QList<QUrl> made = co_await transferring;
    // A cut is pasted once; but the user may have put something else on the clipboard while the
    // transfer ran (its questions can wait for a long time): that stays.
    if (move && cutMarker && !made.isEmpty())
        FileClipboard::finishCut(*cutMarker);
    if (self)
        self->refreshAfterChange(made, since);
}

void FileBrowserViewController::duplicate()
{
    // One copy into its own folder per item, folder by folder.
    QList<QList<QUrl>> groups;
    QHash<QString, qsizetype> groupOf;
    for (const QUrl &url : selectedURLs()) {
        const QString folder = FileSystem::parentUrl(url).toLocalFile();
        auto found = groupOf.constFind(folder);
        if (found == groupOf.constEnd()) {
            found = groupOf.insert(folder, groups.size());
            groups.append(QList<QUrl>());
        }
        groups[*found].append(url);
    }
    if (!groups.isEmpty())
        runDuplicate(groups);
}

QCoro::Task<> FileBrowserViewController::runDuplicate(QList<QList<QUrl>> groups)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline();
    QPointer<QWidget> owner(window());
    QList<QUrl> made;
    for (const QList<QUrl> &group : std::as_const(groups)) {
        auto copying = FileOperationManager::shared()->transfer(
            group, FileSystem::parentUrl(group.first()), Mode::copy, owner.data());
        made += co_await copying;
    }
    if (self)
        self->refreshAfterChange(made, since);
}

void FileBrowserViewController::newFolder()
{
    runNewItem(true);
}

void FileBrowserViewController::newFile()
{
    runNewItem(false);
}

QCoro::Task<> FileBrowserViewController::runNewItem(bool folder)
{
    QPointer<FileBrowserViewController> self(this);
    const SelectionBaseline since = selectionBaseline();
    const QUrl in = m_state->history().current;
    FileOperationManager *manager = FileOperationManager::shared();
    auto creating = folder ? manager->createFolder(in, window())
                           : manager->createFile(in, window());
    const std::optional<QUrl> made = co_await creating;
    // Without an item the service has said why.
    if (made && self)
        self->refreshAfterChange({*made}, since, *made);
}

void FileBrowserViewController::moveToTrash()
{
    const QList<QUrl> urls = selectedURLs();
    if (!urls.isEmpty())
        runRemoval(urls, false);
}

void FileBrowserViewController::deleteImmediately()
{
    const QList<QUrl> urls = selectedURLs();
    if (!urls.isEmpty())
        runRemoval(urls, true);
}

QCoro::Task<> FileBrowserViewController::runRemoval(QList<QUrl> urls, bool permanently)
{
    // The list drops the items through the folder watcher; nothing else is selected.
    FileOperationManager *manager = FileOperationManager::shared();
    auto removing = permanently ? manager->deletePermanently(urls, window())
                                : manager->moveToTrash(urls, window());
    co_await removing;
}
