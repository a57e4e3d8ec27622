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

#include <utility>

struct FileError;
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

    // The alert of a failed file-system call, and the manager's own plain failure alert.
    static AlertPresenter::Alert errorAlert(const FileError &error);
    static AlertPresenter::Alert plainAlert(const QString &message);

private:
    friend class tst_FileOperationManager;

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

    FileOperationManager();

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
};
