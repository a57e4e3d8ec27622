// Compress and expand with the zip tools, and the undo step shared by every operation that creates
// new items (archives, unpacked items, symbolic links).

#include "FileOperation.h"
#include "FileOperationManager.h"
#include "OperationsPanel.h"

#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "platform/WorkFolder.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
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
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// An expansion works in a hidden folder of its own beside the archive (the UUID keeps runs
// apart), held from the moment it is made: in a folder others may write, its name can lead to
// one of the user's own folders by the time the work is done. Inside it are a link to the
// archive under a plain name, as unzip is handed it, and the folder the archive is unpacked into.
// unzip reads its archive argument as a wildcard pattern: "[x].zip" would unpack the neighbouring
// "x.zip", "photos*.zip" several archives at once; the link's name holds none of those characters.
const QString archiveLink = QStringLiteral("archive.zip");
const QString unpackingFolder = QStringLiteral("content");

QString workFolderPath(const QString &besideArchive)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return joined(besideArchive, QStringLiteral(".tovrel-expand-") + id);
}

struct Prepared
{
    std::shared_ptr<WorkFolder> work; // null when it could not be made
    int error = 0;                    // errno of the preparation, 0 when ready
};

// Makes the work folder, the link and the unpacking folder (so that an archive with nothing in
// it still unpacks into one).
Prepared prepareExpansion(const QString &path, const QString &archivePath)
{
    Prepared prepared;
    prepared.work = WorkFolder::make(path, &prepared.error);
    if (prepared.work) {
        prepared.error = prepared.work->makeFolder(unpackingFolder);
        if (prepared.error == 0)
            prepared.error = prepared.work->makeSymbolicLink(archiveLink, archivePath);
    }
    return prepared;
}

struct Placement
{
    QUrl destination;
    int error = 0;   // errno of the move, 0 when the unpacked item is in place
    int cleanUp = 0; // errno of the work folder's removal, 0 when it is gone
};

// Moves what was unpacked to its place in `folder`: a lone top-level item under its own name,
// several (or none) inside the unpacking folder itself, named after the archive; both numbered
// when taken (by `freeName`). The Finder's folder records are left out. What is left of the work
// folder goes.
Placement placeUnpacked(WorkFolder &work, const QString &folder, const QString &baseName,
                        QUrl (*freeName)(const QUrl &, bool))
{
    work.removeItem(unpackingFolder + QStringLiteral("/__MACOSX"));
    QStringList names = work.names(unpackingFolder);
    names.removeAll(QStringLiteral(".DS_Store"));
    QString source;
    Placement placement;
    if (names.size() == 1) {
        source = unpackingFolder + u'/' + names.first();
        placement.destination = freeName(QUrl::fromLocalFile(joined(folder, names.first())),
                                         work.isFolder(source));
    } else {
        source = unpackingFolder;
        placement.destination = freeName(QUrl::fromLocalFile(joined(folder, baseName)), true);
    }
    // Never replaces: an item that took the name meanwhile makes the move fail instead.
    placement.error = work.moveOut(source, placement.destination.toLocalFile());
    placement.cleanUp = work.remove();
    return placement;
}
} // namespace

QCoro::Task<ToolRunner::Result> FileOperationManager::runTool(
    QString program, QStringList arguments, ToolRunner::Options options,
    std::shared_ptr<TransferProgress> progress)
{
    auto running = ThreadPools::run(ThreadPools::userInitiated(),
                                    [program, arguments, options, progress]() mutable {
        options.cancelled = [progress] { return progress->isCancelled(); };
        return ToolRunner::run(program, arguments, options);
    });
    ToolRunner::Result result = co_await running;
    co_return result;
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

    auto *operation = new FileOperation(FileOperation::Kind::compress, paths.size());
    OperationsPanelController::shared()->start(operation);

    auto naming = ThreadPools::run(ThreadPools::userInitiated(), [folder, wanted] {
        return numberedName(QUrl::fromLocalFile(joined(folder, wanted)), false).toLocalFile();
    });
    const QString archive = co_await naming;

    // Run in the archive's folder, so that the items there are stored by their names; items of
    // other folders go by their full paths. "--" ends the options: a name such as "-T" stays a
    // name. -y keeps links as links instead of packing what they point to.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"),
                          archive, QStringLiteral("--")};
    for (const QString &path : std::as_const(paths))
        arguments.append(parentPathOf(path) == folder ? nameOf(path) : path);
    ToolRunner::Options inFolder;
    inFolder.workingDirectory = folder;
    auto running = runTool(zipTool, arguments, inFolder, operation->progressHandle());
    const ToolRunner::Result run = co_await running;

    std::optional<QUrl> result;
    if (run.succeeded()) {
        result = QUrl::fromLocalFile(archive);
        auto examining = placedNow(*result);
        const PlacedItem archived = co_await examining;
        registerTrashUndo({archived}, QStringLiteral("圧縮"));
    } else {
        // What a failed run of zip may leave under the archive's name is one file (zip writes
        // it elsewhere and renames it into place), never held here. So only a file goes, in one
        // unlink: a folder another user moves under that name meanwhile stays with all it holds.
        // (A file of ours they move there would go, which in such a folder they can remove
        // themselves.) A failure is not the user's concern, the operation has failed already.
        auto removing = ThreadPools::run(ThreadPools::userInitiated(),
                                         [archive] { CopyEngine::removeFile(archive); });
        co_await removing;
        if (run.outcome != ToolRunner::Outcome::cancelled) {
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
    const qsizetype lastDot = archiveName.lastIndexOf(u'.');
    // ".zip" alone keeps its whole name: nothing would be left.
    const QString baseName = lastDot > 0 ? archiveName.left(lastDot) : archiveName;
    const QString workPath = workFolderPath(folder);

    auto *operation = new FileOperation(FileOperation::Kind::expand, 1);
    OperationsPanelController::shared()->start(operation);

    auto preparing = ThreadPools::run(ThreadPools::userInitiated(), [workPath, archivePath] {
        return prepareExpansion(workPath, archivePath);
    });
    const Prepared prepared = co_await preparing;
    const std::shared_ptr<WorkFolder> work = prepared.work;

    ToolRunner::Result run;
    if (prepared.error == 0) {
        // Started inside the work folder itself, whatever its name leads to meanwhile. unzip
        // drops "../" and leading "/" from the names it unpacks, so nothing lands outside the
        // unpacking folder. The plain names are never options.
        ToolRunner::Options inside;
        inside.workingFolder = work->descriptor();
        const QStringList arguments{QStringLiteral("-q"), archiveLink, QStringLiteral("-d"),
                                    unpackingFolder};
        auto running = runTool(unzipTool, arguments, inside, operation->progressHandle());
        run = co_await running;
    }
    // Status 1 is a warning only (an empty archive, a "../" taken off a name, a repeated name
    // left alone): what could be unpacked is there.
    const bool unpacked = run.exitedWith(0) || run.exitedWith(1);

    std::optional<QUrl> result;
    int cleanUp = 0;
    if (!unpacked) {
        if (work) {
            auto removing = ThreadPools::run(ThreadPools::userInitiated(),
                                             [work] { return work->remove(); });
            cleanUp = co_await removing;
        }
        if (run.outcome != ToolRunner::Outcome::cancelled) {
            auto telling = present(plainAlert(QStringLiteral("「") + FileSystem::displayName(archiveName)
                                              + QStringLiteral("」を展開できませんでした。")),
                                   owner);
            co_await telling;
        }
    } else {
        auto placing = ThreadPools::run(ThreadPools::userInitiated(), [work, folder, baseName] {
            return placeUnpacked(*work, folder, baseName, &numberedName);
        });
        const Placement placement = co_await placing;
        cleanUp = placement.cleanUp;
        if (placement.error == 0) {
            result = placement.destination;
            auto examining = placedNow(placement.destination);
            const PlacedItem expanded = co_await examining;
            registerTrashUndo({expanded}, QStringLiteral("展開"));
        } else {
            auto telling = present(errorAlert(FileError(placement.error,
                                                        placement.destination.toLocalFile())),
                                   owner);
            co_await telling;
        }
    }
    // The work folder stays when its name no longer leads to it (what stands there is left as
    // it is) or when it could not be emptied: the user is told where.
    if (cleanUp != 0) {
        auto telling = present(errorAlert(FileError(cleanUp, work->path())), owner);
        co_await telling;
    }
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
    co_return result;
}

// Undo of created items -----------------------------------------------------------------------

QCoro::Task<FileOperationManager::PlacedItem> FileOperationManager::placedNow(QUrl url)
{
    auto examining = ThreadPools::run(ThreadPools::userInitiated(), [url] {
        return FileIdentity::of(url.toLocalFile()).value_or(FileIdentity{});
    });
    const FileIdentity identity = co_await examining;
    co_return PlacedItem{url, identity};
}

void FileOperationManager::registerTrashUndo(const QList<PlacedItem> &items, const QString &name)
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

QCoro::Task<> FileOperationManager::trashCreatedItems(QList<PlacedItem> items, QString name)
{
    // One at a time, so that an item that cannot go keeps none of the others back.
    QList<TrashPair> pairs;
    for (const PlacedItem &item : std::as_const(items)) {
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
    // away again is offered only for those that came back, as the very items that came back.
    QList<PlacedItem> restored;
    for (const TrashPair &pair : std::as_const(pairs)) {
        auto moving = putBack(pair);
        if (co_await moving)
            restored.append({pair.original, pair.identity});
    }
    registerTrashUndo(restored, name);
}
