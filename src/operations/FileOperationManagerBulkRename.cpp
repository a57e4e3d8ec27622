// Bulk rename: FileOperationManager::bulkRename, its roll-back, its undo step and the finishing
// of runs an earlier process left half-done.
//
// Every move is a rename inside one folder, made with renameNoReplace so that nothing is ever
// replaced: a name taken meanwhile fails with EEXIST instead of swallowing the item there. The
// moves, the look at each item and the journal run on the user-initiated pool, a phase at a time,
// so that a slow or hung mount never freezes the window; the tags and the undo step are the main
// thread's. The plan is in a journal on disk from before the first move to after the last, so
// that no item is ever left under a hidden name nobody knows.

#include "BulkRenameJournal.h"
#include "FileOperationManager.h"

#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/KnownItem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <cerrno>
#include <optional>

namespace
{
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name)
                                             : QString(folder + QLatin1Char('/') + name);
}

bool sameName(const QString &a, const QString &b)
{
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// Whether one changed item lies inside another changed folder. Renaming the folder first would
// pull the inner item away from under its recorded location mid-way, so such a list is refused.
bool hasNestedItems(const QStringList &paths)
{
    for (const QString &outer : paths) {
        const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
        for (const QString &inner : paths) {
            if (inner.startsWith(prefix))
                return true;
        }
    }
    return false;
}
} // namespace

QString FileOperationManager::bulkRenameTemporaryName(int position)
{
    return QStringLiteral(".tovrel-rename-")
           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-')
           + QString::number(position);
}

QCoro::Task<QList<QUrl>> FileOperationManager::bulkRename(const QList<RenamePair> &pairs,
                                                          QWidget *window,
                                                          const UndoManager::Step &into)
{
    const QPointer<QWidget> owner(window);
    const UndoManager::Step undoStep = into;

    struct Change
    {
        QString path;
        QString newName;
        std::optional<FileIdentity> identity;
    };
    QList<Change> changes;
    QStringList changedPaths;
    for (const RenamePair &pair : pairs) {
        const QString path = Text::standardizedPath(pair.url.toLocalFile());
        if (sameName(lastComponent(path), pair.newName))
            continue;
        changes.append({path, pair.newName, pair.identity});
        changedPaths.append(path);
    }
    if (changes.isEmpty())
        co_return QList<QUrl>();

    if (hasNestedItems(changedPaths)) {
        auto telling = present(
            plainAlert(QStringLiteral("フォルダとその中の項目の名前を同時に変更することはできません。")),
            owner.data());
        co_await telling;
        co_return QList<QUrl>();
    }

    // The whole plan, kept on disk before the first item moves: a run cut short (the process
    // killed half-way) is finished or undone at the next start. Held while the run goes on, so
    // that no other start finishes it meanwhile.
    QList<RenamePlan> planned;
    planned.reserve(changes.size());
    for (int position = 0; position < changes.size(); ++position) {
        const Change &change = changes.at(position);
        const QString folder = folderOf(change.path);
        planned.append({QUrl::fromLocalFile(change.path),
                        QUrl::fromLocalFile(joined(folder, bulkRenameTemporaryName(position))),
                        QUrl::fromLocalFile(joined(folder, change.newName)), false,
                        change.identity});
    }
    auto writing = ThreadPools::run(ThreadPools::userInitiated(), [planned] {
        QList<BulkRenameJournal::Entry> entries;
        entries.reserve(planned.size());
        for (const RenamePlan &plan : planned) {
            const QString path = plan.url.toLocalFile();
            entries.append({folderOf(path), lastComponent(path),
                            lastComponent(plan.temp.toLocalFile()),
                            lastComponent(plan.final.toLocalFile()), FileIdentity::of(path)});
        }
        std::optional<BulkRenameJournal::Held> held = BulkRenameJournal::write(entries);
        return held ? std::make_shared<BulkRenameJournal::Held>(std::move(*held))
                    : std::shared_ptr<BulkRenameJournal::Held>();
    });
    const std::shared_ptr<BulkRenameJournal::Held> journal = co_await writing;
    if (!journal) {
        AlertPresenter::Alert alert = plainAlert(QStringLiteral("名前を変更できませんでした。"));
        alert.message = QStringLiteral("作業の記録を「")
                        + FileSystem::displayName(BulkRenameJournal::directory())
                        + QStringLiteral("」に保存できません。");
        auto telling = present(alert, owner.data());
        co_await telling;
        co_return QList<QUrl>();
    }

    // Phase 1: every item to a hidden name of its own, which frees all the old names at once.
    const std::function<void(const QString &)> step = m_bulkRenameStepHook;
    auto hiding = ThreadPools::run(ThreadPools::userInitiated(), [planned, step] {
        return hideItems(planned, step);
    });
    Moves moves = co_await hiding;
    if (!moves.failure && m_bulkRenameInterruption && m_bulkRenameInterruption()) {
        journal->release();
        co_return QList<QUrl>();
    }

    // Phase 2: from the hidden names to the new ones. A name still taken (by an item outside the
    // rename, or by an earlier item given the same new name) fails with EEXIST.
    if (!moves.failure) {
        auto naming = ThreadPools::run(ThreadPools::userInitiated(), [plans = moves.plans, step] {
            return nameItems(plans, step);
        });
        moves = co_await naming;
    }

    if (moves.failure) {
        // An item that could not return from its hidden name is left to the next start.
        auto undoing = ThreadPools::run(ThreadPools::userInitiated(),
                                        [plans = moves.plans, journal]() mutable {
                                            const bool nothingHidden = rollBack(plans);
                                            if (nothingHidden)
                                                journal->remove();
                                            else
                                                journal->release();
                                            return plans;
                                        });
        const QList<RenamePlan> left = co_await undoing;
        // Items that could not leave their new names: the tag library keeps in step with the
        // disk.
        for (const RenamePlan &plan : left) {
            if (plan.atFinal)
                TagStore::shared()->itemMoved(plan.url, plan.final);
        }
        auto telling = present(moves.other ? otherItemAlert(moves.failure->path,
                                                            QStringLiteral("名前を変更できませんでした。"))
                                           : errorAlert(*moves.failure),
                               owner.data());
        co_await telling;
        co_return QList<QUrl>();
    }
    // Before the tags move: a journal still there would have a later start move them again.
    auto removing =
        ThreadPools::run(ThreadPools::userInitiated(), [journal] { journal->remove(); });
    co_await removing;

    const QList<RenamePlan> &plans = moves.plans;
    QList<QUrl> finals;
    QList<RenamePair> undoList;
    for (const RenamePlan &plan : plans) {
        finals.append(plan.final);
        undoList.append({plan.final, lastComponent(plan.url.toLocalFile()), plan.moved});
    }
    // The tags travel through the temporary names as the items did: re-keying straight from old
    // to new would, in a swap, carry the first item's tags onto the second and then both onto one.
    TagStore *tags = TagStore::shared();
    for (const RenamePlan &plan : plans)
        tags->itemMoved(plan.url, plan.temp);
    for (const RenamePlan &plan : plans)
        tags->itemMoved(plan.temp, plan.final);

    registerBulkRenameUndo(undoList, undoStep);
    co_return finals;
}

FileOperationManager::Moves
FileOperationManager::hideItems(const QList<RenamePlan> &planned,
                                const std::function<void(const QString &)> &step)
{
    Moves moves;
    moves.plans.reserve(planned.size());
    for (const RenamePlan &plan : planned) {
        const QString path = plan.url.toLocalFile();
        if (step)
            step(path);
        // The undo of a rename takes only the items it renamed: another item put under one of
        // their names since stops the run, which then puts the others back.
        const KnownItem::Move moved = KnownItem::rename(path, plan.temp.toLocalFile(),
                                                        plan.expected);
        if (!moved.renamed) {
            moves.failure = FileError(moved.error != 0 ? moved.error : EEXIST, path);
            moves.other = moved.other;
            break;
        }
        moves.plans.append(plan);
        moves.plans.last().moved = moved.moved;
    }
    return moves;
}

FileOperationManager::Moves
FileOperationManager::nameItems(QList<RenamePlan> plans,
                                const std::function<void(const QString &)> &step)
{
    Moves moves;
    for (RenamePlan &plan : plans) {
        const QString final = plan.final.toLocalFile();
        if (step)
            step(plan.temp.toLocalFile());
        if (FileSystem::itemExists(final)) {
            moves.failure = FileError(EEXIST, final);
            break;
        }
        if (const int error = CopyEngine::renameNoReplace(plan.temp.toLocalFile(), final);
            error != 0) {
            moves.failure = FileError(error, final);
            break;
        }
        plan.atFinal = true;
    }
    moves.plans = std::move(plans);
    return moves;
}

bool FileOperationManager::rollBack(QList<RenamePlan> &plans)
{
    // Items that already took their new names give them up first, last one first, so that the
    // old names they may be sitting on are free when the others return.
    for (auto plan = plans.rbegin(); plan != plans.rend(); ++plan) {
        if (!plan->atFinal)
            continue;
        if (CopyEngine::renameNoReplace(plan->final.toLocalFile(), plan->temp.toLocalFile()) == 0)
            plan->atFinal = false;
    }
    bool nothingHidden = true;
    for (const RenamePlan &plan : plans) {
        if (plan.atFinal)
            continue;
        if (FileSystem::itemExists(plan.temp.toLocalFile())
            && CopyEngine::renameNoReplace(plan.temp.toLocalFile(), plan.url.toLocalFile()) != 0)
            nothingHidden = false;
    }
    return nothingHidden;
}

void FileOperationManager::registerBulkRenameUndo(const QList<RenamePair> &undoList,
                                                  const UndoManager::Step &into)
{
    // The reverse rename is a bulk rename of its own, all or nothing, which registers its own
    // reverse when it is done: into the step the Undo (or Redo) that started it builds, so that
    // Undo and Redo take turns. A reverse rename that fails leaves that step empty, and it goes.
    m_undoManager->registerStep(into, QStringLiteral("名前の変更"), this, [this, undoList] {
        const UndoManager::Step step = m_undoManager->reserveStep();
        startUndoWork([this, undoList, step] { return reverseBulkRename(undoList, step); });
    });
}

QCoro::Task<> FileOperationManager::reverseBulkRename(QList<RenamePair> pairs,
                                                      UndoManager::Step step)
{
    for (RenamePair &pair : pairs) {
        if (pair.identity)
            pair.identity = current(*pair.identity);
    }
    auto renaming = bulkRename(pairs, keyWindow(), step);
    co_await renaming;
}

QCoro::Task<> FileOperationManager::finishInterruptedBulkRenames()
{
    const QStringList journals = BulkRenameJournal::journals();
    if (journals.isEmpty())
        co_return;
    auto finishing = ThreadPools::run(ThreadPools::userInitiated(), [journals] {
        return BulkRenameJournal::recover(journals);
    });
    const BulkRenameJournal::Recovery recovery = co_await finishing;
    // Through the hidden names, as the run itself would have moved them: straight from old to
    // new, swapped items would carry each other's tags.
    TagStore *tags = TagStore::shared();
    for (const BulkRenameJournal::Entry &entry : recovery.renamed)
        tags->itemMoved(QUrl::fromLocalFile(entry.oldPath()),
                        QUrl::fromLocalFile(entry.temporaryPath()));
    for (const BulkRenameJournal::Entry &entry : recovery.renamed)
        tags->itemMoved(QUrl::fromLocalFile(entry.temporaryPath()),
                        QUrl::fromLocalFile(entry.newPath()));
    if (recovery.blocked.isEmpty() && recovery.unverified.isEmpty()
        && recovery.unreadable.isEmpty())
        co_return;
    auto telling = present(interruptedRenamesAlert(recovery), keyWindow());
    co_await telling;
}

AlertPresenter::Alert
FileOperationManager::interruptedRenamesAlert(const BulkRenameJournal::Recovery &left)
{
    constexpr qsizetype shown = 8;
    const auto listed = [](const QList<BulkRenameJournal::Entry> &entries) {
        QStringList lines;
        for (const BulkRenameJournal::Entry &entry : entries) {
            if (lines.size() == shown)
                break;
            lines.append(QStringLiteral("「") + FileSystem::displayName(entry.temporaryPath())
                         + QStringLiteral("」（元の名前「") + FileSystem::displayName(entry.oldName)
                         + QStringLiteral("」、新しい名前「") + FileSystem::displayName(entry.newName)
                         + QStringLiteral("」）"));
        }
        if (entries.size() > shown)
            lines.append(QStringLiteral("ほか ") + QString::number(entries.size() - shown)
                         + QStringLiteral(" 項目"));
        return lines.join(u'\n');
    };
    QStringList paragraphs;
    if (!left.blocked.isEmpty())
        paragraphs.append(QStringLiteral("次の項目は、元の名前にも新しい名前にも戻せないため、一時的な"
                                         "名前のまま残っています。次回の起動時にもう一度試します。\n")
                          + listed(left.blocked));
    if (!left.unverified.isEmpty())
        paragraphs.append(QStringLiteral("次の一時的な名前の項目は、名前を変更した項目と同じものか"
                                         "確かめられないため、そのままにしました。\n")
                          + listed(left.unverified));
    for (const BulkRenameJournal::Recovery::Unreadable &journal : left.unreadable) {
        QString text = QStringLiteral("作業の記録「") + FileSystem::displayName(journal.journal)
                       + QStringLiteral("」を読み取れませんでした。");
        if (!journal.keptAs.isEmpty())
            text += QStringLiteral("「") + FileSystem::displayName(journal.keptAs)
                    + QStringLiteral("」として残しました。");
        paragraphs.append(text);
    }
    AlertPresenter::Alert alert = plainAlert(QStringLiteral("中断された名前の変更を完了できませんでした。"));
    alert.message = paragraphs.join(QStringLiteral("\n\n"));
    return alert;
}
