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
    const TrashOutcome trashed = co_await trashing;
    auto finishing = finishTrash(trashed, owner, UndoManager::Step());
    co_await finishing;
}

QCoro::Task<> FileOperationManager::finishTrash(TrashOutcome trashed, QWidget *window,
                                                UndoManager::Step into)
{
    const QPointer<QWidget> owner(window);
    // What went can be taken back, also when an item after it stopped the rest.
    if (!trashed.pairs.isEmpty()) {
        const QList<TrashPair> pairs = trashed.pairs;
        m_undoManager->registerStep(into, trashActionName(), this,
                                    [this, pairs] { undoTrash(pairs); });
    }
    if (trashed.failure) {
        auto telling = present(trashed.other ? otherItemAlert(trashed.failure->path,
                                                              QStringLiteral("ゴミ箱に入れませんでした。"))
                                             : errorAlert(*trashed.failure),
                               owner);
        co_await telling;
    }
}

void FileOperationManager::undoTrash(const QList<TrashPair> &pairs)
{
    // Redo sends the items to the Trash again from where they were put back. Only those: an item
    // that stayed in the Trash has no place to be trashed from, and whatever stands there now is
    // not it. Filled in by the work below, which runs before the redo's work.
    auto cameBack = std::make_shared<QList<PlacedItem>>();
    const UndoManager::ActionId redo = m_undoManager->registerUndo(this, [this, cameBack] {
        const UndoManager::Step step = m_undoManager->reserveStep();
        startUndoWork([this, cameBack, step] { return repeatTrash(cameBack, step); });
    });
    m_undoManager->setActionName(trashActionName());
    startUndoWork([this, pairs, cameBack, redo] { return putBackTrashed(pairs, cameBack, redo); });
}

QCoro::Task<> FileOperationManager::repeatTrash(std::shared_ptr<QList<PlacedItem>> items,
                                                UndoManager::Step step)
{
    if (items->isEmpty())
        co_return;
    // Each only while its name leads to the item that came back: another program may have put
    // another item there since.
    auto trashing = recycle(*items);
    const TrashOutcome trashed = co_await trashing;
    auto finishing = finishTrash(trashed, keyWindow(), step);
    co_await finishing;
}

QCoro::Task<> FileOperationManager::putBackTrashed(QList<TrashPair> pairs,
                                                   std::shared_ptr<QList<PlacedItem>> cameBack,
                                                   UndoManager::ActionId redo)
{
    for (const TrashPair &pair : std::as_const(pairs)) {
        auto moving = putBack(pair);
        if (co_await moving)
            cameBack->append({pair.original, pair.identity});
    }
    if (cameBack->isEmpty())
        m_undoManager->removeAction(redo);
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
