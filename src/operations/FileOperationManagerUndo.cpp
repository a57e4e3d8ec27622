// Undo and redo of copies and moves, and the moving back of items that undo work shares with the
// other operations.

#include "FileOperationManager.h"

#include "model/FileTransfer.h"
#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/KnownItem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"
#include "platform/UniqueDescriptor.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace
{
QString actionName(FileOperationManager::TransferMode mode)
{
    return mode == FileOperationManager::TransferMode::copy ? QStringLiteral("コピー")
                                                            : QStringLiteral("移動");
}
} // namespace

QWidget *FileOperationManager::keyWindow()
{
    return QApplication::activeWindow();
}

void FileOperationManager::startUndoWork(std::function<QCoro::Task<>()> work)
{
    ++m_undoWorkRunning;
    m_undoWork.append(std::move(work));
    if (m_undoWork.size() > 1)
        return; // runs when the work before it is done
    // A task of its own that begins after the Undo or Redo command has returned: what the work
    // registers goes where its handler says (the Step it was handed), never into whichever step
    // happens to run then.
    QTimer::singleShot(0, this, [this] { runUndoWork(); });
}

QCoro::Task<> FileOperationManager::runUndoWork()
{
    // One after another: the Redo's work must find what its Undo's work did (which items came
    // back), and two Undo commands in a row must not move the same items at once.
    while (!m_undoWork.isEmpty()) {
        const std::function<QCoro::Task<>()> start = m_undoWork.first();
        auto work = start();
        co_await work;
        m_undoWork.removeFirst();
        --m_undoWorkRunning;
    }
}

void FileOperationManager::madeInPlaceOf(const FileIdentity &replaced, const FileIdentity &made)
{
    // In place of the item the chain has now, also where the caller knows an earlier one.
    const FileIdentity last = current(replaced);
    if (last.matches(made))
        return; // the very item (a move within one volume)
    // An item gone for good (the Trash emptied) leaves its number to the next new item: what was
    // made in its place is nothing to the item that has its number now.
    const std::pair key(made.device, made.inode);
    for (auto it = m_successors.find(key); it != m_successors.end() && it.key() == key;) {
        if (it->first.matches(made))
            it = m_successors.erase(it);
        else
            ++it;
    }
    m_successors.insert({last.device, last.inode}, {last, made});
}

FileIdentity FileOperationManager::current(const FileIdentity &recorded) const
{
    // Along the chain: an item made anew is replaced in its turn by the next Undo and Redo. Each
    // replaced item has one successor, and a number given out again drops the entry of the item
    // that had it, so the chain ends; the bound only guards that.
    FileIdentity item = recorded;
    for (qsizetype step = 0; step < m_successors.size(); ++step) {
        const std::pair key(item.device, item.inode);
        auto next = m_successors.constFind(key);
        while (next != m_successors.cend() && next.key() == key && !next->first.matches(item))
            ++next;
        if (next == m_successors.cend() || next.key() != key)
            break;
        item = next->second;
    }
    return item;
}

KnownItem::Folder FileOperationManager::current(KnownItem::Folder folder) const
{
    if (folder.identity)
        folder.identity = current(*folder.identity);
    return folder;
}

QList<FileOperationManager::PlacedItem>
FileOperationManager::current(QList<PlacedItem> items) const
{
    for (PlacedItem &item : items)
        item.identity = current(item.identity);
    return items;
}

void FileOperationManager::registerUndo(const TransferRecord &record,
                                        const UndoManager::Step &into)
{
    m_undoManager->registerStep(into, actionName(record.mode), this,
                                [this, record] { undoTransfer(record); });
}

void FileOperationManager::undoTransfer(const TransferRecord &record)
{
    const QUrl destination = record.destinationFolder;
    const KnownItem::Folder landedIn = record.landedIn;
    const TransferMode mode = record.mode;
    // The redo runs the transfer again, which asks its own questions and registers the undo of
    // what it did into the step the Redo builds. It repeats only what the work below did take
    // back: a move that could not go back, or a copy still in place, would otherwise be
    // transferred a second time.
    auto takenBack = std::make_shared<QList<PlacedItem>>();
    const UndoManager::ActionId redo
        = m_undoManager->registerUndo(this, [this, takenBack, destination, landedIn, mode] {
              const UndoManager::Step step = m_undoManager->reserveStep();
              startUndoWork([this, takenBack, destination, landedIn, mode, step] {
                  return repeatTransfer(takenBack, destination, landedIn, mode, step);
              });
          });
    m_undoManager->setActionName(actionName(mode));
    startUndoWork([this, record, takenBack, redo] {
        return takeBackTransfer(record, takenBack, redo);
    });
}

QCoro::Task<> FileOperationManager::repeatTransfer(std::shared_ptr<QList<PlacedItem>> sources,
                                                   QUrl destination, KnownItem::Folder landedIn,
                                                   TransferMode mode, UndoManager::Step step)
{
    if (sources->isEmpty())
        co_return;
    // A move again takes only the items that came back; a copy copies again what the sources'
    // names hold, as the first one did, and its copies stand in for the ones taken away.
    QList<QUrl> items;
    QList<FileIdentity> identities;
    for (const PlacedItem &source : std::as_const(*sources)) {
        items.append(source.url);
        identities.append(current(source.identity));
    }
    // Into the very folder the items went into the first time (or the one a Redo before this one
    // made in its place), or nowhere.
    auto transferring
        = transfer(items, destination, mode, keyWindow(), identities, step, current(landedIn));
    co_await transferring;
}

QCoro::Task<> FileOperationManager::takeBackTransfer(TransferRecord record,
                                                     std::shared_ptr<QList<PlacedItem>> takenBack,
                                                     UndoManager::ActionId redo)
{
    QList<bool> done(record.pairs.size(), false);
    // What the Redo is to know of each item: for a move, what stands at the source's place then;
    // for a copy, the copy taken away, which the Redo's copy stands in for.
    QList<FileIdentity> back(record.pairs.size());
    if (record.mode == TransferMode::move) {
        // Last first, the reverse of the order they were moved in.
        for (qsizetype i = record.pairs.size() - 1; i >= 0; --i) {
            const TransferPair pair = record.pairs.at(i);
            if (pair.sourceKept) {
                // Only copied, the source never left: the copy goes, as a copy's undo does.
                auto removing = takeAwayCreated({pair.destination, pair.identity});
                const Removal removal = co_await removing;
                done[i] = removal.gone;
                continue;
            }
            auto moving = moveBack(pair);
            const std::optional<FileIdentity> moved = co_await moving;
            done[i] = moved.has_value();
            back[i] = moved.value_or(FileIdentity{});
        }
    } else {
        // The copies go to the Trash, not away for good. One at a time: a copy that another
        // program removed meanwhile must not keep the others where they are.
        for (qsizetype i = 0; i < record.pairs.size(); ++i) {
            const TransferPair &pair = record.pairs.at(i);
            auto removing = takeAwayCreated({pair.destination, pair.identity});
            const Removal removal = co_await removing;
            done[i] = removal.gone;
            back[i] = pair.identity;
        }
    }
    for (const TrashPair &pair : std::as_const(record.replaced)) {
        auto moving = putBack(pair);
        co_await moving;
    }
    for (qsizetype i = 0; i < record.pairs.size(); ++i) {
        if (done.at(i))
            takenBack->append({record.pairs.at(i).source, back.at(i)});
    }
    if (takenBack->isEmpty())
        m_undoManager->removeAction(redo);
}

QCoro::Task<std::optional<FileIdentity>> FileOperationManager::moveBack(TransferPair pair)
{
    pair.identity = current(pair.identity);
    const QUrl from = pair.destination;
    const QUrl to = pair.source;
    struct Outcome
    {
        std::optional<TransferError> failure;
        bool other = false;
        bool folderChanged = false;
        FileIdentity back; // what stands at the source's place after the move back
    };
    auto work = ThreadPools::run(ThreadPools::userInitiated(), [pair, from, to] {
        Outcome outcome;
        // Only the item the move put there goes back, and only into the very folder it came
        // from, opened once and judged by what was opened: that folder replaced since by a link
        // to another place, or renamed away by someone who may write beside it and another put in
        // its place, is refused, never written into. The rename, or the copy where the item
        // crossed volumes, goes into that descriptor, so nothing can be swapped in between.
        const UniqueDescriptor into(KnownItem::openFolder(pair.sourceFolder));
        if (!into.isValid()) {
            const int error = errno;
            outcome.folderChanged = KnownItem::isFolderChanged(error);
            if (!outcome.folderChanged)
                outcome.failure = TransferError(TransferError::Kind::Posix, error,
                                                pair.sourceFolder.path);
            return outcome;
        }
        const KnownItem::Move moved = KnownItem::rename(from.toLocalFile(), to.toLocalFile(),
                                                        pair.identity, into.get());
        if (moved.renamed || moved.other) {
            outcome.other = moved.other;
            outcome.back = moved.moved;
            return outcome;
        }
        if (moved.error != EXDEV) {
            outcome.failure = moved.error == EEXIST
                                  ? TransferError(TransferError::Kind::FileExists, EEXIST,
                                                  to.toLocalFile())
                                  : TransferError(TransferError::Kind::Posix, moved.error,
                                                  from.toLocalFile());
            return outcome;
        }
        // It crossed volumes: copied back into the folder it came from, then removed here, while
        // it is still the item moved.
        TransferProgress progress; // nobody reads it: no panel row for a move back
        try {
            const QString folder = pair.sourceFolder.path;
            const QUrl back = QUrl::fromLocalFile(
                (folder.endsWith(u'/') ? folder : folder + u'/')
                + to.toLocalFile().section(u'/', -1));
            // Refuses an item standing at `to`: it is reported, never replaced.
            outcome.back = FileTransfer::moveItem(from, back, false, progress, pair.identity,
                                                  into.get());
        } catch (const TransferError &error) {
            outcome.other = error.kind == TransferError::Kind::OtherItem;
            if (!outcome.other)
                outcome.failure = error;
        } catch (const std::exception &) {
            outcome.failure = TransferError(TransferError::Kind::Posix, EIO, from.toLocalFile());
        }
        return outcome;
    });
    const Outcome outcome = co_await work;
    if (!outcome.failure && !outcome.other && !outcome.folderChanged) {
        // Moved back across volumes, it is a copy: the steps before the move look for that.
        madeInPlaceOf(pair.identity, outcome.back);
        TagStore::shared()->itemMoved(from, to);
        co_return outcome.back;
    }
    auto telling = present(outcome.other ? otherItemAlert(from.toLocalFile(),
                                                          QStringLiteral("元の場所に戻せませんでした。"))
                           : outcome.folderChanged
                               ? folderChangedAlert(to.toLocalFile(), pair.sourceFolder.path)
                               : errorAlert(*outcome.failure),
                           keyWindow());
    co_await telling;
    co_return std::nullopt;
}

AlertPresenter::Alert FileOperationManager::folderChangedAlert(const QString &path,
                                                               const QString &folder)
{
    return plainAlert(QStringLiteral("「") + FileSystem::displayName(path.section(u'/', -1))
                      + QStringLiteral("」があったフォルダ「") + FileSystem::displayName(folder)
                      + QStringLiteral("」が別のフォルダやリンクなどに置き換えられているため、"
                                       "元に戻せません。"));
}

AlertPresenter::Alert FileOperationManager::otherItemAlert(const QString &path,
                                                           const QString &notDone)
{
    return plainAlert(QStringLiteral("「")
                      + FileSystem::displayName(path.section(u'/', -1))
                      + QStringLiteral("」は別の項目に置き換えられているため、") + notDone);
}

QCoro::Task<bool> FileOperationManager::putBack(TrashPair pair)
{
    const Trash::Moved item{Text::standardizedPath(pair.original.toLocalFile()),
                            pair.trashed.toLocalFile(), pair.identity, pair.recordedPath,
                            pair.folder};
    auto work = ThreadPools::run(ThreadPools::userInitiated(),
                                 [item] { return Trash::putBack(item); });
    const std::optional<Trash::PutBackFailure> failure = co_await work;
    if (!failure) {
        TagStore::shared()->itemMoved(pair.trashed, pair.original);
        co_return true;
    }
    const QString name = FileSystem::displayName(item.original.section(u'/', -1));
    const AlertPresenter::Alert alert
        = failure->notInTrash
              ? plainAlert(QStringLiteral("「") + name
                           + QStringLiteral("」はゴミ箱に見つからないため、元に戻せません。"))
          : failure->unconfirmed
              ? plainAlert(QStringLiteral("「") + name
                           + QStringLiteral("」がゴミ箱に入れた項目と同じか確かめられないため、"
                                            "元に戻せません。"))
          : failure->folderChanged ? folderChangedAlert(item.original, failure->error.path)
                                   : errorAlert(failure->error);
    auto telling = present(alert, keyWindow());
    co_await telling;
    co_return false;
}

QCoro::Task<FileOperationManager::Removal> FileOperationManager::takeAwayCreated(PlacedItem item)
{
    const QList<PlacedItem> items{item};
    auto trashing = recycle(items);
    const TrashOutcome trashed = co_await trashing;
    if (!trashed.failure)
        co_return Removal{true, trashed.pairs.isEmpty() ? std::nullopt
                                                         : std::optional(trashed.pairs.first())};
    // Removed by another program meanwhile: it is gone, as the undo wants.
    if (trashed.failure->isNotFound())
        co_return Removal{true, std::nullopt};
    // Another item has its name now: that one is not the undo's to take away.
    auto telling = present(trashed.other
                               ? otherItemAlert(item.url.toLocalFile(),
                                                QStringLiteral("ゴミ箱に入れませんでした。"))
                               : errorAlert(*trashed.failure),
                           keyWindow());
    co_await telling;
    co_return Removal{};
}
