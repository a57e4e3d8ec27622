// Compress and expand with the zip tools, and the undo step shared by every operation that creates
// new items (archives, unpacked items, symbolic links).

#include "FileOperation.h"
#include "FileOperationManager.h"
#include "OperationsPanel.h"

#include "model/FileTransfer.h"
#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"

#include <QFileInfo>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace
{
const QString zipTool = QStringLiteral("/usr/bin/zip");
const QString unzipTool = QStringLiteral("/usr/bin/unzip");

QString standardizedPath(const QUrl &url)
{
    return Text::standardizedPath(url.toLocalFile());
}

QString parentPathOf(const QString &path)
{
    const QString parent = QFileInfo(path).path();
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

QString nameOf(const QString &path)
{
    return QFileInfo(path).fileName();
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// Removes an item this run made (a partial archive, the unpacking folder) on a pool; a failure is
// not the user's concern, the operation has failed already.
QFuture<int> removeMadeItem(const QString &path)
{
    return ThreadPools::run(ThreadPools::userInitiated(), [path] {
        return FileSystem::itemExists(path) ? CopyEngine::removeItem(path) : 0;
    });
}

// The hidden folder a run unpacks into, beside the archive; the UUID keeps runs apart.
QString expansionFolder(const QString &folder)
{
    return joined(folder, QStringLiteral(".tovrel-expand-")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

// The names an unpacked archive holds at its top, without the Finder's folder records.
QStringList unpackedNames(const QString &folder)
{
    QStringList names;
    for (const FileSystem::ListedItem &item : FileSystem::list(folder)) {
        if (item.name != QLatin1String(".DS_Store"))
            names.append(item.name);
    }
    return names;
}
} // namespace

QCoro::Task<ToolRunner::Outcome> FileOperationManager::runTool(
    QString program, QStringList arguments, QString directory,
    std::shared_ptr<TransferProgress> progress)
{
    auto running = ThreadPools::run(ThreadPools::userInitiated(),
                                    [program, arguments, directory, progress] {
        return ToolRunner::run(program, arguments, directory,
                               [progress] { return progress->isCancelled(); });
    });
    const ToolRunner::Outcome outcome = co_await running;
    co_return outcome;
}

QCoro::Task<std::optional<QUrl>> FileOperationManager::compress(QList<QUrl> items,
                                                                QWidget *window)
{
    const QPointer<QWidget> owner(window);
    if (items.isEmpty())
        co_return std::nullopt;

    QStringList paths;
    paths.reserve(items.size());
    for (const QUrl &item : std::as_const(items))
        paths.append(standardizedPath(item));
    const QString folder = parentPathOf(paths.first());
    const QString wanted = paths.size() == 1 ? nameOf(paths.first()) + QStringLiteral(".zip")
                                             : QStringLiteral("アーカイブ.zip");
    const QString archive = numberedName(QUrl::fromLocalFile(joined(folder, wanted)), false)
                                .toLocalFile();

    auto *operation = new FileOperation(FileOperation::Kind::compress, paths.size());
    OperationsPanelController::shared()->start(operation);

    // Run in the archive's folder, so that the items there are stored by their names; items of
    // other folders go by their full paths. "--" ends the options: a name such as "-T" stays a
    // name. -y keeps links as links instead of packing what they point to.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"),
                          archive, QStringLiteral("--")};
    for (const QString &path : std::as_const(paths))
        arguments.append(parentPathOf(path) == folder ? nameOf(path) : path);
    auto running = runTool(zipTool, arguments, folder, operation->progressHandle());
    const ToolRunner::Outcome outcome = co_await running;

    std::optional<QUrl> result;
    if (outcome == ToolRunner::Outcome::succeeded) {
        result = QUrl::fromLocalFile(archive);
        registerTrashUndo({*result}, QStringLiteral("圧縮"));
    } else {
        auto removing = removeMadeItem(archive);
        co_await removing;
        if (outcome == ToolRunner::Outcome::failed) {
            auto telling = present(plainAlert(QStringLiteral("圧縮できませんでした。")), owner);
            co_await telling;
        }
    }
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
    co_return result;
}

QCoro::Task<std::optional<QUrl>> FileOperationManager::expand(QUrl archive, QWidget *window)
{
    const QPointer<QWidget> owner(window);
    const QString archivePath = standardizedPath(archive);
    const QString folder = parentPathOf(archivePath);
    const QString archiveName = nameOf(archivePath);
    QString baseName = QFileInfo(archivePath).completeBaseName();
    if (baseName.isEmpty()) // ".zip" itself: no name would be left
        baseName = archiveName;
    const QString temporary = expansionFolder(folder);

    auto *operation = new FileOperation(FileOperation::Kind::expand, 1);
    OperationsPanelController::shared()->start(operation);

    // unzip makes the folder itself; it drops "../" and leading "/" from the names it unpacks,
    // so nothing lands outside that folder. The archive's path is absolute: never an option.
    const QStringList arguments{QStringLiteral("-q"), archivePath, QStringLiteral("-d"),
                                temporary};
    auto running = runTool(unzipTool, arguments, QString(), operation->progressHandle());
    const ToolRunner::Outcome outcome = co_await running;

    std::optional<QUrl> result;
    if (outcome != ToolRunner::Outcome::succeeded) {
        auto removing = removeMadeItem(temporary);
        co_await removing;
        if (outcome == ToolRunner::Outcome::failed) {
            auto telling = present(plainAlert(QStringLiteral("「") + archiveName
                                              + QStringLiteral("」を展開できませんでした。")),
                                   owner);
            co_await telling;
        }
        OperationsPanelController::shared()->finish(operation);
        operation->deleteLater();
        co_return std::nullopt;
    }

    auto dropping = removeMadeItem(joined(temporary, QStringLiteral("__MACOSX")));
    co_await dropping;
    const QStringList names = unpackedNames(temporary);
    QString source;
    QUrl destination;
    if (names.size() == 1) {
        source = joined(temporary, names.first());
        const bool isDirectory = FileTransfer::isDirectory(QUrl::fromLocalFile(source));
        destination = numberedName(QUrl::fromLocalFile(joined(folder, names.first())),
                                   isDirectory);
    } else {
        source = temporary;
        destination = numberedName(QUrl::fromLocalFile(joined(folder, baseName)), true);
    }
    const QString destinationPath = destination.toLocalFile();
    // Never replaces: an item that took the name meanwhile makes the move fail instead.
    const int moveError = CopyEngine::renameNoReplace(source, destinationPath);
    auto cleaning = removeMadeItem(temporary);
    co_await cleaning;
    if (moveError == 0) {
        result = destination;
        registerTrashUndo({destination}, QStringLiteral("展開"));
    } else {
        auto telling = present(errorAlert(FileError(moveError, destinationPath)), owner);
        co_await telling;
    }
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
    co_return result;
}

// Undo of created items -----------------------------------------------------------------------

void FileOperationManager::registerTrashUndo(const QList<QUrl> &items, const QString &name)
{
    if (items.isEmpty())
        return;
    // The handler registers nothing itself: what it registers later comes from its task, after
    // the command has returned, and is a new undo step. So Undo alternates between taking the
    // items away and putting them back, and Redo is never offered.
    m_undoManager->registerUndo(this, [this, items, name] {
        startUndoWork([this, items, name] { return trashCreatedItems(items, name); });
    });
    m_undoManager->setActionName(name);
}

QCoro::Task<> FileOperationManager::trashCreatedItems(QList<QUrl> items, QString name)
{
    // One at a time, so that an item that cannot go keeps none of the others back.
    QList<TrashPair> pairs;
    for (const QUrl &item : std::as_const(items)) {
        auto removing = takeAwayCreated(item);
        const Removal removal = co_await removing;
        if (removal.trashed)
            pairs.append(*removal.trashed);
    }
    // Putting back is offered for what went to the Trash, and only for that.
    if (pairs.isEmpty())
        co_return;
    m_undoManager->registerUndo(this, [this, pairs, name] {
        startUndoWork([this, pairs, name] { return restoreCreatedItems(pairs, name); });
    });
    m_undoManager->setActionName(name);
}

QCoro::Task<> FileOperationManager::restoreCreatedItems(QList<TrashPair> pairs, QString name)
{
    // An item whose place is taken meanwhile stays in the Trash, with an alert; taking the items
    // away again is offered only for those that came back.
    QList<QUrl> restored;
    for (const TrashPair &pair : std::as_const(pairs)) {
        auto moving = putBack(pair);
        if (co_await moving)
            restored.append(pair.original);
    }
    registerTrashUndo(restored, name);
}
