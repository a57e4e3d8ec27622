// Undo and redo of copies and moves, and the moving back of items that undo work shares with the
// other operations.

#include "FileOperationManager.h"

#include "model/FileTransfer.h"
#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/ThreadPools.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace
{
QString actionName(FileOperationManager::TransferMode mode)
{
    return mode == FileOperationManager::TransferMode::copy ? QStringLiteral("コピー")
                                                            : QStringLiteral("移動");
}

QUrl parentOf(const QUrl &url)
{
    return QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).path());
}
} // namespace

QWidget *FileOperationManager::keyWindow()
{
    return QApplication::activeWindow();
}

void FileOperationManager::startUndoWork(std::function<QCoro::Task<>()> work)
{
    ++m_undoWorkRunning;
    // A task of its own that begins after the Undo or Redo command has returned: what the work
    // registers then is a new action, not part of the step being undone or redone.
    QTimer::singleShot(0, this, [this, work = std::move(work)] { trackUndoWork(work()); });
}

QCoro::Task<> FileOperationManager::trackUndoWork(QCoro::Task<> work)
{
    co_await work;
    --m_undoWorkRunning;
}

void FileOperationManager::registerUndo(const TransferRecord &record)
{
    m_undoManager->registerUndo(this, [this, record] { undoTransfer(record); });
    m_undoManager->setActionName(actionName(record.mode));
}

void FileOperationManager::undoTransfer(const TransferRecord &record)
{
    QList<QUrl> sources;
    sources.reserve(record.pairs.size());
    for (const TransferPair &pair : record.pairs)
        sources.append(pair.source);
    const QUrl destination = record.destinationFolder;
    const TransferMode mode = record.mode;
    // The redo runs the transfer again, which asks its own questions and registers a fresh undo
    // step for what it did.
    m_undoManager->registerUndo(this, [this, sources, destination, mode] {
        startUndoWork([this, sources, destination, mode] {
            return repeatTransfer(sources, destination, mode);
        });
    });
    m_undoManager->setActionName(actionName(mode));
    startUndoWork([this, record] { return takeBackTransfer(record); });
}

QCoro::Task<> FileOperationManager::repeatTransfer(QList<QUrl> sources, QUrl destination,
                                                   TransferMode mode)
{
    auto transferring = transfer(sources, destination, mode, keyWindow());
    co_await transferring;
}

QCoro::Task<> FileOperationManager::takeBackTransfer(TransferRecord record)
{
    if (record.mode == TransferMode::move) {
        // Last first, the reverse of the order they were moved in.
        for (qsizetype i = record.pairs.size() - 1; i >= 0; --i) {
            const TransferPair pair = record.pairs.at(i);
            if (pair.sourceKept) {
                // Only copied, the source never left: the copy goes, as a copy's undo does.
                const QList<QUrl> copy{pair.destination};
                auto trashing = recycle(copy);
                co_await trashing;
                continue;
            }
            auto moving = moveBack(pair.destination, pair.source);
            co_await moving;
        }
    } else {
        // The copies go to the Trash, not away for good. One at a time: a copy that another
        // program removed meanwhile must not keep the others where they are. Failures are
        // not the user's concern here (the copy is gone either way) and show nothing.
        for (const TransferPair &pair : std::as_const(record.pairs)) {
            const QList<QUrl> copy{pair.destination};
            auto trashing = recycle(copy);
            co_await trashing;
        }
    }
    for (const TrashPair &pair : std::as_const(record.replaced)) {
        auto moving = moveBack(pair.trashed, pair.original);
        co_await moving;
    }
}

QCoro::Task<> FileOperationManager::moveBack(QUrl from, QUrl to, bool reportsFailure)
{
    auto work = ThreadPools::run(ThreadPools::userInitiated(), [from, to] {
        std::optional<TransferError> failure;
        const bool sameVolume = FileTransfer::isSameVolume(from, parentOf(to));
        TransferProgress progress; // nobody reads it: no panel row for a move back
        try {
            // Refuses an item standing at `to`: it is reported, never replaced.
            FileTransfer::moveItem(from, to, sameVolume, progress);
        } catch (const TransferError &error) {
            failure = error;
        } catch (const std::exception &) {
            failure = TransferError(TransferError::Kind::Posix, EIO, from.toLocalFile());
        }
        if (!failure)
            Trash::forget(from.toLocalFile());
        return failure;
    });
    const std::optional<TransferError> failure = co_await work;
    if (!failure) {
        TagStore::shared()->itemMoved(from, to);
        co_return;
    }
    if (!reportsFailure)
        co_return;
    auto telling = present(errorAlert(*failure), keyWindow());
    co_await telling;
}
