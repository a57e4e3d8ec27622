#pragma once

// The one service through which the panes change the file system. It owns the undo history of
// every file operation, which each browser window hands out as its own, and the questions the
// operations ask. An operation runs in a task on the main thread started by a pane, which passes
// its window (or null); every alert goes through present() with that window, so that it becomes
// a sheet on it when it can. No operation a pane calls fails with an exception: a failure ends in
// an alert. Main thread only.

#include "platform/AlertPresenter.h"
#include "platform/FileIdentity.h"
#include "platform/KnownItem.h"
#include "platform/Result.h"
#include "platform/ToolRunner.h"
#include "platform/Trash.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct FileError;
struct TransferError;
class UniqueDescriptor;
namespace BulkRenameJournal
{
struct Recovery;
}
class TransferProgress;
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

    // Where an item was before it went to the Trash, its place inside the Trash, and what tells
    // it apart there from a later item of the same name (its identity and the original path its
    // record in the Trash holds): only that very item is ever put back.
    struct TrashPair
    {
        QUrl original;
        QUrl trashed;
        Trash::Identity identity;
        QByteArray recordedPath;
        KnownItem::Folder folder = {}; // the folder it went from (see Trash::Moved)
        bool operator==(const TrashPair &) const = default;
    };

    // An item an operation made, moved or put back, as its undo and redo know it again: where it
    // was put and what it is, so that they take away or move only that very item, never another
    // that has its name by then.
    struct PlacedItem
    {
        QUrl url;
        FileIdentity identity;
        bool operator==(const PlacedItem &) const = default;
    };

    // Made on first use and kept for the life of the process.
    static FileOperationManager *shared();

    // The undo history of all file operations; every registration names the manager as target.
    UndoManager *undoManager() const { return m_undoManager; }

    // Shows the alert as a sheet on `window` when it is visible and shows no other sheet, else
    // application-modal; resolves with the response and the suppression checkbox's state.
    QFuture<AlertPresenter::Response> present(const AlertPresenter::Alert &alert, QWidget *window);

    // The folder a question before a transfer named, as it was when the question came up: hand
    // `folder` to transfer, and keep this value until the transfer has ended. The folder stays
    // open meanwhile, so that what tells it apart holds (a drive that hands out its numbers as it
    // reads keeps the number of a folder held open).
    struct AskedFolder
    {
        KnownItem::Folder folder;
        std::shared_ptr<const UniqueDescriptor> held;
    };

    // Asks before a copy or move of `count` items between panes; the folder the question names
    // when the user goes ahead, nothing when not. That folder is opened before the question
    // shows (on a pool): someone who may write beside it can rename it away while the question
    // waits and put one of theirs in its place, and the transfer must go into the very folder
    // the user was asked about, or nowhere. A folder that cannot be opened ends it there with
    // the transfer's alert about the folder, and nothing is asked. Ticking "don't ask again" and
    // going ahead turns the confirmPaneTransfer setting off.
    QCoro::Task<std::optional<AskedFolder>> confirmTransfer(int count, const QUrl &destination,
                                                            TransferMode mode, QWidget *window);

    // Removes, in the background, what copies cut short left behind (the process killed, the
    // power cut, a destination that became read-only): their hidden items recorded in the
    // application's data folder and, when `folder` is given, those in that folder. An item a copy
    // of this or another running process still writes stays. At launch, and before each
    // transfer, compress or expand for its folder. Resolves with how many items went.
    static QFuture<int> removeAbandonedCopies(const QString &folder = QString());

    // Copies or moves the items into the folder `to`, asking about name conflicts over `window`,
    // with a row in the operations panel and one undo step for the whole transfer. Returns the
    // URLs of the new items in source order; every failure ends in an alert, a cancel or stop
    // ends quietly, and nothing is ever replaced without the user's word. A copy claims its name
    // ("name のコピー" into the item's own folder, else the item's name, or "name 2" after "keep
    // both") only as it lands, moving on to the next name of its series where another copy or
    // program took that one meanwhile; a move refuses a name taken by then. `expected`, given
    // by a Redo, holds what the history knows of each item: for a move, the item itself, and an
    // item whose name leads to another item by then is not moved, with an alert; for a copy, the
    // copy the transfer made before, which the new copy takes the place of. `into`, given by a
    // Redo, is the step the undo of the transfer goes into.
    // The folder `to` is opened when the transfer begins, before any other of its work, and every
    // item goes into that very folder, whatever `to` leads to meanwhile; the URLs returned name
    // the items where they stand (under the folder's own path where someone renamed it away
    // meanwhile). A folder that cannot be opened then ends the transfer with one alert about the
    // folder. `folder`, given by a Redo (the folder the first transfer went into) or after a
    // question (the folder it named, see confirmTransfer): only that very folder is opened
    // (KnownItem::openFolder), and another one in its place refuses the transfer with an alert.
    QCoro::Task<QList<QUrl>> transfer(const QList<QUrl> &items, const QUrl &to, TransferMode mode,
                                      QWidget *window, const QList<FileIdentity> &expected = {},
                                      const UndoManager::Step &into = {},
                                      const std::optional<KnownItem::Folder> &folder = std::nullopt);

    // Trash and permanent deletion -------------------------------------------------------------
    // Moves the items to the Trash as one undoable step ("ゴミ箱に入れる"). An item that cannot go
    // stops the rest, with an alert over `window`; the items that went before it can be undone.
    QCoro::Task<> moveToTrash(QList<QUrl> items, QWidget *window);
    // Deletes the items at once, without the Trash and without undo, once the user has confirmed
    // it; one after another, with a row in the operations panel. Stops at the first item that
    // cannot be removed, with an alert, and leaves the items after it in place.
    QCoro::Task<> deletePermanently(QList<QUrl> items, QWidget *window);

private:
    // The Undo of a move to the Trash: registers the redo (to the Trash again), then puts the
    // items back one after another; the redo covers only the items that came back.
    void undoTrash(const QList<TrashPair> &pairs);
    QCoro::Task<> putBackTrashed(QList<TrashPair> pairs,
                                 std::shared_ptr<QList<PlacedItem>> cameBack,
                                 UndoManager::ActionId redo);
    // The Redo: sends again to the Trash the items that came back, each only while its name
    // still leads to it, and registers the undo of that into `step`.
    QCoro::Task<> repeatTrash(std::shared_ptr<QList<PlacedItem>> items, UndoManager::Step step);

public:
    // The alert of a failed file-system call, and the manager's own plain failure alert.
    static AlertPresenter::Alert errorAlert(const FileError &error);
    static AlertPresenter::Alert errorAlert(const TransferError &error);
    static AlertPresenter::Alert plainAlert(const QString &message);

    // --- New folder, new file and rename (FileOperationManagerItems.cpp) ---
public:
    // Makes an empty folder "名称未設定フォルダ" (or "名称未設定フォルダ 2", 3, ... when taken) in
    // the folder `in`, undoable as "新規フォルダ"; nothing after a failure, which ends in an alert.
    QCoro::Task<std::optional<QUrl>> createFolder(const QUrl &in, QWidget *window);
    // The same for an empty file "名称未設定.txt" ("名称未設定 2.txt", ...), as "新規ファイル".
    QCoro::Task<std::optional<QUrl>> createFile(const QUrl &in, QWidget *window);
    // Gives the item the typed name, undoable as "名前の変更". Returns its new URL, the item's
    // own URL when the name does not change, or nothing after a refusal or failure (each with
    // its alert). Never replaces another item. The file system is reached on a pool.
    QCoro::Task<std::optional<QUrl>> rename(const QUrl &item, const QString &newName,
                                            QWidget *window);

private:
    friend class tst_FileOperationItems;

    // Moves the tags along with a rename that was made and registers (into `into`, a new action
    // when empty) the inverse rename, which renames only the item `renamed` back.
    void finishRename(const QUrl &from, const QUrl &to, const FileIdentity &renamed,
                      const UndoManager::Step &into);
    // The work of an Undo or Redo of a rename: renames `from` to `to` on a pool while `from` is
    // `expected`, and finishes it into `step`; a failure ends in an alert and leaves `step` empty.
    QCoro::Task<> renameAgain(QUrl from, QUrl to, FileIdentity expected, UndoManager::Step step);
    // The undo step of a new item: Undo puts it into the Trash, Redo makes it again. Each
    // withdraws its counterpart when it fails, with an alert. `made` is the identity of the item
    // made, filled in by the Redo that makes it; the item a Redo makes takes the place of the
    // one made before (`replaced`) for the steps after it. `folder` is the folder it was made
    // in: a Redo makes it again only in that very folder.
    UndoManager::ActionId registerCreationUndo(const QUrl &url, bool isDirectory,
                                               std::shared_ptr<FileIdentity> made,
                                               const KnownItem::Folder &folder);
    QCoro::Task<> trashCreatedItem(PlacedItem item, UndoManager::ActionId redo);
    QCoro::Task<> makeCreatedItemAgain(QUrl url, bool isDirectory, UndoManager::ActionId undo,
                                       FileIdentity replaced, std::shared_ptr<FileIdentity> made,
                                       KnownItem::Folder folder);
    // --- end of new folder, new file and rename ---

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
        // A move that could only copy: the source stayed whole, so undo removes the copy.
        bool sourceKept = false;
        // What stands at the destination: the copy made or the item moved.
        FileIdentity identity = {};
        // The folder the source left, which a move goes back into, and only that very folder.
        KnownItem::Folder sourceFolder = {};
        bool operator==(const TransferPair &) const = default;
    };
    // The undo record of one copy or move.
    struct TransferRecord
    {
        TransferMode mode = TransferMode::copy;
        QUrl destinationFolder;
        // The folder the items went into, which a Redo puts them into again, and only that
        // very folder.
        KnownItem::Folder landedIn;
        QList<TransferPair> pairs;     // in processing order
        QList<TrashPair> replaced;     // existing items the user chose to replace, now trashed
    };

    FileOperationManager();

    // Undo and redo of file operations ---------------------------------------------------------
    // An operation registers its undo when its work has ended, through
    // UndoManager::registerStep: one step of its own, also when another operation ends in the
    // same turn of the event loop.
    // Every undo handler leaves the file work to a main-thread task that starts once the command
    // has returned, one after another in the order of the commands. A handler that knows its
    // counterpart registers it at once (so Undo and Redo change at once); work that fails says
    // so and withdraws the counterpart for what did not change, so that no step is offered for
    // something that never happened. Where only the work learns the counterpart (a redone copy,
    // a reverse rename), the handler reserves its step and the work registers into it; a step
    // left empty goes. That work has no pane: its alerts go to the window that is key when they
    // come up.
    friend class tst_FileOperationUndo;
    friend class tst_FileOperationTrash;

    // Registers the one undo step of a finished transfer ("コピー" or "移動"): into `into`
    // when a Redo's transfer gives it, else as a new action.
    void registerUndo(const TransferRecord &record, const UndoManager::Step &into);
    // The handler of that step: registers the redo (the transfer once more), then moves the
    // items back (a move) or sends the copies to the Trash (a copy), and brings back from the
    // Trash what the transfer replaced.
    void undoTransfer(const TransferRecord &record);
    QCoro::Task<> takeBackTransfer(TransferRecord record,
                                   std::shared_ptr<QList<PlacedItem>> takenBack,
                                   UndoManager::ActionId redo);
    // `sources`: each source's place with, for a move, the item moved back there, for a copy,
    // the copy the Undo took away.
    QCoro::Task<> repeatTransfer(std::shared_ptr<QList<PlacedItem>> sources, QUrl destination,
                                 KnownItem::Folder landedIn, TransferMode mode,
                                 UndoManager::Step step);
    // Moves a moved item from where the move put it back to where it came from, only while that
    // place holds the item moved and into the very folder it left, reached without following a
    // link, never replacing anything there, and lets its tags follow. False after a failure,
    // which ends in an alert on the key window; callers go on with their next item. Returns what
    // stands at the source's place then: the item moved back, or its copy where it crossed
    // volumes.
    QCoro::Task<std::optional<FileIdentity>> moveBack(TransferPair pair);
    // Takes an item out of the Trash back to its original place, when the Trash still holds that
    // very item (a later item under the same name stays), only into the very folder it went
    // from, never replacing anything there. False after a failure, which ends in an alert on the
    // key window.
    QCoro::Task<bool> putBack(TrashPair pair);
    // What undo work that takes a created item away did with it.
    struct Removal
    {
        bool gone = false;              // in the Trash now, or gone already before
        std::optional<TrashPair> trashed; // where it went, when the Trash took it
    };
    // Undo work that takes an item it made away again: into the Trash, only while its name leads
    // to that very item. An item already gone is what the undo wants and passes without a word;
    // another item under its name stays, with an alert, as any other failure ends.
    QCoro::Task<Removal> takeAwayCreated(PlacedItem item);
    // The alert of undo or redo work that found another item under an item's name and left it:
    // `notDone` says what was not done ("ゴミ箱に入れませんでした").
    static AlertPresenter::Alert otherItemAlert(const QString &path, const QString &notDone);
    // The alert of undo work that finds the folder an item is to go back into (`folder`, links
    // resolved as they were) reached through a link now, or another folder in its place, and
    // puts nothing there.
    static AlertPresenter::Alert folderChangedAlert(const QString &path, const QString &folder);
    // Runs work of an Undo or Redo in a task of its own, after the command has returned, and
    // after the work of earlier commands: a Redo's work then sees what its Undo's work did. Work
    // that registers the counterpart only when it ends is handed the step its command builds
    // (UndoManager::reserveStep, taken in the handler) and registers through it.
    void startUndoWork(std::function<QCoro::Task<>()> work);
    QCoro::Task<> runUndoWork();
    // The window that alerts of undo work go to: the key window of the moment, if any.
    static QWidget *keyWindow();
    // Undo and redo work waiting or running, first the one running.
    QList<std::function<QCoro::Task<>()>> m_undoWork;
    int m_undoWorkRunning = 0;

    // Items of the history made anew in the place of an item the steps know: a Redo that makes a
    // new folder or file again or copies again (the Undo took the first one into the Trash), a
    // move across volumes done again or moved back (a copy, the item moved removed). The item made
    // is the chain's item from then on: a step recorded before, which knows the item it replaces,
    // acts on it, and only on it; another item under its name is still another item. Every step
    // that looks for its item at its place asks through current(). (An item in the Trash is put
    // back, never made anew: the Trash's own records need none of this.)
    void madeInPlaceOf(const FileIdentity &replaced, const FileIdentity &made);
    // The item that stands in for `recorded` now: the last one made in its place, else itself.
    FileIdentity current(const FileIdentity &recorded) const;
    QList<PlacedItem> current(QList<PlacedItem> items) const;
    // A folder recorded for a Redo (where items went, where an item was made), made anew since.
    KnownItem::Folder current(KnownItem::Folder folder) const;
    // Each item replaced, with the one made in its place, by the replaced item's device and inode
    // (a large move across volumes adds one per item).
    QMultiHash<std::pair<quint64, quint64>, std::pair<FileIdentity, FileIdentity>> m_successors;

    // The message when `destination` is one of the sources or lies inside one, else empty.
    static QString refusal(const QList<QUrl> &sources, const QUrl &destination, TransferMode mode);

    // The transfer's question about a name already taken in the destination; `remaining` counts
    // the items still to handle, this one included.
    QCoro::Task<ConflictAnswer> askConflict(const QString &name, int remaining, QWidget *window);
    // Asks before deleting without the Trash; true to delete.
    QCoro::Task<bool> confirmDeletion(const QList<QUrl> &items, QWidget *window);
    // What a move to the Trash did: each item that went, with its place in the Trash, in input
    // order, and the failure that stopped the rest, if any.
    struct TrashOutcome
    {
        QList<TrashPair> pairs;
        std::optional<FileError> failure;
        bool other = false; // the failure: another item has the name of the one expected
    };
    // Moves the items to the Trash in one call and pairs each with its new place, in input order;
    // an item the Trash does not report is left out.
    QCoro::Task<TrashOutcome> recycle(const QList<QUrl> &items);
    // The same for items known by their identity: each goes only while its name leads to it.
    QCoro::Task<TrashOutcome> recycle(const QList<PlacedItem> &items);
    // Registers the undo step of the items that went to the Trash (into `into`, a new action
    // when empty), and tells what stopped the rest over `window`.
    QCoro::Task<> finishTrash(TrashOutcome trashed, QWidget *window, UndoManager::Step into);

    static AlertPresenter::Alert conflictAlert(const QString &name, int remaining);
    static ConflictAnswer conflictAnswer(const AlertPresenter::Response &response,
                                         bool checkboxShown);
    static AlertPresenter::Alert transferAlert(int count, const QUrl &destination,
                                               TransferMode mode, const QString &home);
    static AlertPresenter::Alert deletionAlert(const QList<QUrl> &items);
    // Pairs each input with the first reported move whose source is the same item (each report
    // serves one input; the same spelling of the path comes before a canonically equivalent one,
    // which on Linux names another file).
    static QList<TrashPair> matchTrashed(const QList<QUrl> &items,
                                         const QList<TrashPair> &reported);

    UndoManager *m_undoManager;

    // Compress and expand (FileOperationManagerArchives.cpp) -----------------------------------
public:
    // Packs the items into one zip archive in the first item's folder: "name.zip" for one item,
    // "アーカイブ.zip" for several, numbered when taken ("アーカイブ 2.zip") at the moment the
    // finished archive takes it, so that runs side by side never share a name and nothing is
    // replaced. Links are stored as links. Undoable as "圧縮". Returns the archive under the name
    // it took, or nothing when there was nothing to pack, the tool failed (an alert, and nothing of
    // the run is left) or the user cancelled.
    QCoro::Task<std::optional<QUrl>> compress(QList<QUrl> items, QWidget *window);
    // Unpacks one zip archive beside itself: a lone top-level item keeps its own name, several
    // go into a folder named after the archive; both numbered when taken. Undoable as "展開".
    // Returns the new item, or nothing after a failure (an alert that says why where it can;
    // nothing unpacked and no work folder is left) or a cancel.
    QCoro::Task<std::optional<QUrl>> expand(QUrl archive, QWidget *window);

private:
    friend class tst_FileOperationArchives;
    friend class tst_FileOperationLinks;

    // Runs an archive tool on a pool where `options` say (its working folder), stopping it when
    // the operation's row is cancelled.
    QCoro::Task<ToolRunner::Result> runTool(QString program, QStringList arguments,
                                              ToolRunner::Options options,
                                              std::shared_ptr<TransferProgress> progress);
    // The undo step of items an operation created (into `into`, a new action when empty): Undo
    // puts them into the Trash and registers putting them back as its Redo, which registers
    // this again as its Undo; each only for the items it did move.
    void registerTrashUndo(const QList<PlacedItem> &items, const QString &name,
                           const UndoManager::Step &into = {});
    QCoro::Task<> trashCreatedItems(QList<PlacedItem> items, QString name,
                                    UndoManager::Step step);
    QCoro::Task<> restoreCreatedItems(QList<TrashPair> pairs, QString name,
                                      UndoManager::Step step);
    // --- end of compress and expand ---

    // Symbolic links (FileOperationManagerLinks.cpp) --------------------------------------------
public:
    // Makes beside each target a link to its absolute path, named "name のリンク.ext" (numbered
    // when taken), undoable as one step "シンボリックリンクの作成" that puts the links (never the
    // targets) into the Trash. A link that cannot be made gets an alert and the others are still
    // made. Returns the links made, in target order.
    QCoro::Task<QList<QUrl>> makeSymbolicLinks(QList<QUrl> targets, QWidget *window);

private:
    // "report.pdf" gives "report のリンク.pdf", a folder "Photos" gives "Photos のリンク".
    static QString linkName(const QString &targetName, bool isDirectory);
    // --- end of symbolic links ---

    // Bulk rename ------------------------------------------------------------------------------
public:
    // An item and the whole last component (extension included) it is to get in its own folder.
    struct RenamePair
    {
        QUrl url;
        QString newName;
        // When given (the undo of a rename), the item is renamed only while it is this one.
        std::optional<FileIdentity> identity = {};
        bool operator==(const RenamePair &) const = default;
    };

    // Gives each listed item its new name in its own folder, through hidden temporary names, so
    // that the new names may be any permutation of the old ones (swaps, shifted numbers, a change
    // of letter case alone). Pairs whose name does not change are skipped. All or nothing: after
    // any failure every item carries its old name again and the error's alert is shown over
    // `window`. On success the items' tags follow them and one undo step "名前の変更" is
    // registered (into `into` for the reverse rename of an Undo or Redo). Returns the new
    // locations in input order; empty when nothing changed or the rename failed.
    QCoro::Task<QList<QUrl>> bulkRename(const QList<RenamePair> &pairs, QWidget *window,
                                        const UndoManager::Step &into = {});

    // A bulk rename keeps its plan in a journal (BulkRenameJournal) from before its first step to
    // after its last. At launch this finishes the runs an earlier process left half-done: each
    // item still under its hidden name, and found to be the item the run moved, goes to its new
    // name when that is free, else back to its old one, and tags follow the items that took
    // their new names. Items that can go neither way are named in an alert on the key window;
    // their journal stays for the next start. Hidden items the journal cannot vouch for, and
    // journals that cannot be read (set aside), are told once. The journals are taken when
    // called; the moves run in the background.
    QCoro::Task<> finishInterruptedBulkRenames();
    static AlertPresenter::Alert interruptedRenamesAlert(const BulkRenameJournal::Recovery &left);

    // For tests: asked between the two phases of every bulk rename; true ends the run there as
    // the end of the process would (no roll-back, the journal stays).
    void setBulkRenameInterruptionForTesting(std::function<bool()> interruption)
    {
        m_bulkRenameInterruption = std::move(interruption);
    }
    // For tests: called with the item's present path before each move of every bulk rename that
    // starts from now on, on the thread that makes the move (as a slow mount would hold it).
    void setBulkRenameStepHookForTesting(std::function<void(const QString &path)> hook)
    {
        m_bulkRenameStepHook = std::move(hook);
    }

private:
    friend class tst_BulkRenameExecution;
    std::function<bool()> m_bulkRenameInterruption;
    std::function<void(const QString &path)> m_bulkRenameStepHook;

    // One changed item of a bulk rename on its way: where it was, its hidden temporary place in
    // the same folder and where it is going.
    struct RenamePlan
    {
        QUrl url;
        QUrl temp;
        QUrl final;
        bool atFinal = false;
        std::optional<FileIdentity> expected = {}; // see RenamePair::identity
        FileIdentity moved = {};                    // the item that went to its hidden name
    };

    // ".tovrel-rename-<UUID>-<position>": hidden, unique per item, in the item's own folder.
    static QString bulkRenameTemporaryName(int position);

    // The phases of a bulk rename, run on a pool: values in, values out.
    struct Moves
    {
        QList<RenamePlan> plans; // the items that left their old names, in order
        std::optional<FileError> failure;
        bool other = false; // the failure: another item has the name of the one expected
    };
    // Every item to its hidden name, up to the first that cannot go.
    static Moves hideItems(const QList<RenamePlan> &planned,
                           const std::function<void(const QString &)> &step);
    // Every hidden item to its new name, up to the first that cannot go (atFinal set on the ones
    // that went).
    static Moves nameItems(QList<RenamePlan> plans,
                           const std::function<void(const QString &)> &step);
    // Puts every item of `plans` back at its old place: first the ones that reached their new
    // names return to their temporary names, then every temporary name goes back to the old one.
    // False when an item is left under its temporary name; an item that could not leave its new
    // name keeps atFinal.
    static bool rollBack(QList<RenamePlan> &plans);
    void registerBulkRenameUndo(const QList<RenamePair> &undoList,
                                const UndoManager::Step &into);
    QCoro::Task<> reverseBulkRename(QList<RenamePair> pairs, UndoManager::Step step);
};
