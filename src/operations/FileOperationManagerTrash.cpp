// Moving to the Trash with its undo, and deleting at once.

#include "FileOperation.h"
#include "FileOperationManager.h"
#include "OperationsPanel.h"

#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace
{
QString trashActionName()
{
    return QStringLiteral("ゴミ箱に入れる");
}
} // namespace

QCoro::Task<> FileOperationManager::moveToTrash(QList<QUrl> items, QWidget *window)
{
    const QPointer<QWidget> owner(window);
    if (items.isEmpty())
        co_return;
    auto trashing = recycle(items);
    const Result<QList<TrashPair>> trashed = co_await trashing;
    if (!trashed.isOk()) {
        auto telling = present(errorAlert(trashed.error()), owner);
        co_await telling;
        co_return;
    }
    if (trashed.value().isEmpty())
        co_return;
    const QList<TrashPair> pairs = trashed.value();
    m_undoManager->registerUndo(this, [this, pairs] { undoTrash(pairs); });
    m_undoManager->setActionName(trashActionName());
}

void FileOperationManager::undoTrash(const QList<TrashPair> &pairs)
{
    QList<QUrl> originals;
    originals.reserve(pairs.size());
    for (const TrashPair &pair : pairs)
        originals.append(pair.original);
    // Redo sends the items to the Trash again from where they were, also those that could not
    // be put back; that registers a fresh undo step with their new places in the Trash.
    m_undoManager->registerUndo(this, [this, originals] {
        startUndoWork([this, originals] { return repeatTrash(originals); });
    });
    m_undoManager->setActionName(trashActionName());
    startUndoWork([this, pairs] { return putBack(pairs); });
}

QCoro::Task<> FileOperationManager::repeatTrash(QList<QUrl> items)
{
    auto trashing = moveToTrash(items, keyWindow());
    co_await trashing;
}

QCoro::Task<> FileOperationManager::putBack(QList<TrashPair> pairs)
{
    for (const TrashPair &pair : std::as_const(pairs)) {
        auto moving = moveBack(pair.trashed, pair.original);
        co_await moving;
    }
}

QCoro::Task<> FileOperationManager::deletePermanently(QList<QUrl> items, QWidget *window)
{
    const QPointer<QWidget> owner(window);
    if (items.isEmpty())
        co_return;
    auto asking = confirmDeletion(items, owner);
    const bool confirmed = co_await asking;
    if (!confirmed)
        co_return;

    // The row has no byte counters and no working cancel: a removal cannot be taken back
    // halfway, so it runs to its end.
    auto *operation = new FileOperation(FileOperation::Kind::delete_, items.size());
    OperationsPanelController::shared()->start(operation);
    for (const QUrl &item : std::as_const(items)) {
        // Without a trailing slash: "link/" would name the folder the link points to, and the
        // folder's contents would go instead of the link.
        const QString path = Text::standardizedPath(item.toLocalFile());
        auto removing = ThreadPools::run(ThreadPools::userInitiated(), [path] {
            QString failedPath;
            const int code = CopyEngine::removeItem(path, &failedPath);
            if (code == 0)
                return std::optional<FileError>();
            return std::optional<FileError>(
                FileError(code, failedPath.isEmpty() ? path : failedPath));
        });
        const std::optional<FileError> failure = co_await removing;
        if (failure) {
            auto telling = present(errorAlert(*failure), owner);
            co_await telling;
            break;
        }
    }
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
}
