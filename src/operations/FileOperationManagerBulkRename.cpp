// Bulk rename: FileOperationManager::bulkRename, its roll-back and its undo step.
//
// Every move is a rename inside one folder, made with renameNoReplace so that nothing is ever
// replaced: a name taken meanwhile fails with EEXIST instead of swallowing the item there. The
// moves are single system calls and run on the main thread.

#include "FileOperationManager.h"

#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QTimer>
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
                                                          QWidget *window)
{
    const QPointer<QWidget> owner(window);

    struct Change
    {
        QString path;
        QString newName;
    };
    QList<Change> changes;
    QStringList changedPaths;
    for (const RenamePair &pair : pairs) {
        const QString path = Text::standardizedPath(pair.url.toLocalFile());
        if (sameName(lastComponent(path), pair.newName))
            continue;
        changes.append({path, pair.newName});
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

    QList<RenamePlan> plans;
    std::optional<FileError> failure;

    // Phase 1: every item to a hidden name of its own, which frees all the old names at once.
    for (int position = 0; position < changes.size(); ++position) {
        const Change &change = changes.at(position);
        const QString folder = folderOf(change.path);
        const QString temp = joined(folder, bulkRenameTemporaryName(position));
        if (const int error = CopyEngine::renameNoReplace(change.path, temp); error != 0) {
            failure = FileError(error, change.path);
            break;
        }
        plans.append({QUrl::fromLocalFile(change.path), QUrl::fromLocalFile(temp),
                      QUrl::fromLocalFile(joined(folder, change.newName))});
    }

    // Phase 2: from the hidden names to the new ones. A name still taken (by an item outside the
    // rename, or by an earlier item given the same new name) fails with EEXIST.
    if (!failure) {
        for (RenamePlan &plan : plans) {
            const QString final = plan.final.toLocalFile();
            if (FileSystem::itemExists(final)) {
                failure = FileError(EEXIST, final);
                break;
            }
            if (const int error = CopyEngine::renameNoReplace(plan.temp.toLocalFile(), final);
                error != 0) {
                failure = FileError(error, final);
                break;
            }
            plan.atFinal = true;
        }
    }

    if (failure) {
        rollBack(plans);
        auto telling = present(errorAlert(*failure), owner.data());
        co_await telling;
        co_return QList<QUrl>();
    }

    QList<QUrl> finals;
    QList<RenamePair> undoList;
    for (const RenamePlan &plan : plans) {
        finals.append(plan.final);
        undoList.append({plan.final, lastComponent(plan.url.toLocalFile())});
    }
    // The tags travel through the temporary names as the items did: re-keying straight from old
    // to new would, in a swap, carry the first item's tags onto the second and then both onto one.
    TagStore *tags = TagStore::shared();
    for (const RenamePlan &plan : plans)
        tags->itemMoved(plan.url, plan.temp);
    for (const RenamePlan &plan : plans)
        tags->itemMoved(plan.temp, plan.final);

    registerBulkRenameUndo(undoList);
    co_return finals;
}

void FileOperationManager::rollBack(QList<RenamePlan> &plans)
{
    // Items that already took their new names give them up first, last one first, so that the
    // old names they may be sitting on are free when the others return.
    for (auto plan = plans.rbegin(); plan != plans.rend(); ++plan) {
        if (!plan->atFinal)
            continue;
        if (CopyEngine::renameNoReplace(plan->final.toLocalFile(), plan->temp.toLocalFile()) == 0)
            plan->atFinal = false;
    }
    for (const RenamePlan &plan : plans) {
        if (plan.atFinal) {
            // It could not leave its new name: keep the tag library in step with the disk.
            TagStore::shared()->itemMoved(plan.url, plan.final);
            continue;
        }
        if (FileSystem::itemExists(plan.temp.toLocalFile()))
            CopyEngine::renameNoReplace(plan.temp.toLocalFile(), plan.url.toLocalFile());
    }
}

void FileOperationManager::registerBulkRenameUndo(const QList<RenamePair> &undoList)
{
    // The reverse rename registers its own step when it is done. It must start after the Undo
    // command has returned, or that step would become a Redo action: starting on the next turn
    // of the event loop makes it a fresh Undo step, so the two directions alternate through Undo.
    m_undoManager->registerUndo(this, [this, undoList] {
        QTimer::singleShot(0, this, [this, undoList] { bulkRename(undoList, keyWindow()); });
    });
    m_undoManager->setActionName(QStringLiteral("名前の変更"));
}
