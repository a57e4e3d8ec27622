#pragma once

// The one service through which the panes change the file system. It owns the undo history of
// every file operation, which each browser window hands out as its own, and the questions the
// operations ask. An operation runs in a task on the main thread started by a pane, which passes
// its window (or null); every alert goes through present() with that window, so that it becomes
// a sheet on it when it can. No operation a pane calls fails with an exception: a failure ends in
// an alert. Main thread only.

#include "platform/AlertPresenter.h"
#include "platform/Result.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

struct FileError;
struct TransferError;
class UndoManager;
class QWidget;

class FileOperationManager final : public QObject
{
    Q_OBJECT

public:
    enum class TransferMode
    {
        copy,
        move,
    };

    // Where an item was before it went to the Trash, and its place inside the Trash.
    struct TrashPair
    {
        QUrl original;
        QUrl trashed;
        bool operator==(const TrashPair &) const = default;
    };

    // Made on first use and kept for the life of the process.
    static FileOperationManager *shared();

    // The undo history of all file operations; every registration names the manager as target.
    UndoManager *undoManager() const { return m_undoManager; }

    // Shows the alert as a sheet on `window` when it is visible and shows no other sheet, else
    // application-modal; resolves with the response and the suppression checkbox's state.
    QFuture<AlertPresenter::Response> present(const AlertPresenter::Alert &alert, QWidget *window);

    // Asks before a copy or move of `count` items between panes; true to go ahead. Ticking
    // "don't ask again" and going ahead turns the confirmPaneTransfer setting off.
    QCoro::Task<bool> confirmTransfer(int count, const QUrl &destination, TransferMode mode,
                                      QWidget *window);

    // Copies or moves the items into the folder `to`, asking about name conflicts over `window`,
    // with a row in the operations panel and one undo step for the whole transfer. Returns the
    // URLs of the new items in source order; every failure ends in an alert, a cancel or stop
    // ends quietly, and nothing is ever replaced without the user's word.
    QCoro::Task<QList<QUrl>> transfer(const QList<QUrl> &items, const QUrl &to, TransferMode mode,
                                      QWidget *window);

    // The alert of a failed file-system call, and the manager's own plain failure alert.
    static AlertPresenter::Alert errorAlert(const FileError &error);
    static AlertPresenter::Alert errorAlert(const TransferError &error);
    static AlertPresenter::Alert plainAlert(const QString &message);

private:
    friend class tst_FileOperationManager;
    friend class tst_FileTransferOperation;

    enum class ConflictChoice
    {
        keepBoth,
        replace,
        skip,
        stop,
    };
    struct ConflictAnswer
    {
        ConflictChoice choice = ConflictChoice::stop;
        bool applyToAll = false;
    };

    // One item a transfer placed: where it came from and the URL of the new item.
    struct TransferPair
    {
        QUrl source;
        QUrl destination;
        bool operator==(const TransferPair &) const = default;
    };
    // The undo record of one copy or move.
    struct TransferRecord
    {
        TransferMode mode = TransferMode::copy;
        QUrl destinationFolder;
        QList<TransferPair> pairs;     // in processing order
        QList<TrashPair> replaced;     // existing items the user chose to replace, now trashed
    };

    FileOperationManager();

    // Registers the one undo step of a finished transfer ("コピー" or "移動").
    void registerUndo(const TransferRecord &record);
    // The handler of that undo step. Taking a transfer back lives with the rest of the undo
    // work; until it is there the step hands its record to transferUndoHook when one is set.
    void undoTransfer(const TransferRecord &record);
    std::function<void(const TransferRecord &)> transferUndoHook;

    // The message when `destination` is one of the sources or lies inside one, else empty.
    static QString refusal(const QList<QUrl> &sources, const QUrl &destination, TransferMode mode);
    // A free name in the target's folder: "name のコピー", "name のコピー 2", ... (a copy into
    // the item's own folder) or "name", "name 2", ... (keep both). Links count as taken.
    static QUrl copyName(const QUrl &target, bool isDirectory);
    static QUrl numberedName(const QUrl &target, bool isDirectory);

    // The transfer's question about a name already taken in the destination; `remaining` counts
    // the items still to handle, this one included.
    QCoro::Task<ConflictAnswer> askConflict(const QString &name, int remaining, QWidget *window);
    // Asks before deleting without the Trash; true to delete.
    QCoro::Task<bool> confirmDeletion(const QList<QUrl> &items, QWidget *window);
    // Moves the items to the Trash in one call and pairs each with its new place, in input order;
    // an item the Trash does not report is left out.
    QCoro::Task<Result<QList<TrashPair>>> recycle(const QList<QUrl> &items);

    static AlertPresenter::Alert conflictAlert(const QString &name, int remaining);
    static ConflictAnswer conflictAnswer(const AlertPresenter::Response &response,
                                         bool checkboxShown);
    static AlertPresenter::Alert transferAlert(int count, const QUrl &destination,
                                               TransferMode mode, const QString &home);
    static AlertPresenter::Alert deletionAlert(const QList<QUrl> &items);
    // Pairs each input with the first reported move whose source is the same item.
    static QList<TrashPair> matchTrashed(const QList<QUrl> &items,
                                         const QList<std::pair<QUrl, QUrl>> &reported);

    UndoManager *m_undoManager;

    // Bulk rename ------------------------------------------------------------------------------
public:
    // An item and the whole last component (extension included) it is to get in its own folder.
    struct RenamePair
    {
        QUrl url;
        QString newName;
        bool operator==(const RenamePair &) const = default;
    };

    // Gives each listed item its new name in its own folder, through hidden temporary names, so
    // that the new names may be any permutation of the old ones (swaps, shifted numbers, a change
    // of letter case alone). Pairs whose name does not change are skipped. All or nothing: after
    // any failure every item carries its old name again and the error's alert is shown over
    // `window`. On success the items' tags follow them and one undo step "名前の変更" is
    // registered. Returns the new locations in input order; empty when nothing changed or the
    // rename failed.
    QCoro::Task<QList<QUrl>> bulkRename(const QList<RenamePair> &pairs, QWidget *window);

private:
    friend class tst_BulkRenameExecution;

    // One changed item of a bulk rename on its way: where it was, its hidden temporary place in
    // the same folder and where it is going.
    struct RenamePlan
    {
        QUrl url;
        QUrl temp;
        QUrl final;
        bool atFinal = false;
    };

    // ".tovrel-rename-<UUID>-<position>": hidden, unique per item, in the item's own folder.
    static QString bulkRenameTemporaryName(int position);
    // Puts every item of `plans` back at its old place: first the ones that reached their new
    // names return to their temporary names, then every temporary name goes back to the old one.
    static void rollBack(QList<RenamePlan> &plans);
    void registerBulkRenameUndo(const QList<RenamePair> &undoList);
};
