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
#include "platform/ItemCreation.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"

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

// Removes an item this run made (a partial archive, the unpacking folder) when it is there; a
// failure is not the user's concern, the operation has failed or is done already.
void removeIfPresent(const QString &path)
{
    if (FileSystem::itemExists(path))
        CopyEngine::removeItem(path);
}

QFuture<void> removeMadeItems(const QStringList &paths)
{
    return ThreadPools::run(ThreadPools::userInitiated(), [paths] {
        for (const QString &path : paths)
            removeIfPresent(path);
    });
}

// The names an unpacked archive holds at its top, without the Finder's folder records. A folder
// that cannot be listed holds nothing.
QStringList unpackedNames(const QString &folder)
{
    QStringList names;
    try {
        for (const FileSystem::ListedItem &item : FileSystem::list(folder)) {
            if (item.name != QLatin1String(".DS_Store"))
                names.append(item.name);
        }
    } catch (const FileError &) {
        names.clear();
    }
    return names;
}

// Where one expansion works, beside the archive; the UUID keeps runs apart.
struct ExpansionPlaces
{
    QString folder;  // the hidden folder the archive is unpacked into
    QString archive; // a link to the archive under a plain name, as unzip is handed it
};

ExpansionPlaces expansionPlaces(const QString &besideArchive)
{
    const QString folder =
        joined(besideArchive, QStringLiteral(".tovrel-expand-")
                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return {folder, folder + QStringLiteral(".zip")};
}

// Makes the unpacking folder (so that an archive with nothing in it still unpacks into one) and
// the link. unzip reads its archive argument as a wildcard pattern: "[x].zip" would unpack the
// neighbouring "x.zip", "photos*.zip" several archives at once. The link's name holds none of
// those characters. Returns 0 or the errno.
int prepareExpansion(const ExpansionPlaces &places, const QString &archivePath)
{
    if (const int error = ItemCreation::makeFolder(places.folder))
        return error;
    return ItemCreation::makeSymbolicLink(places.archive, archivePath);
}

struct Placement
{
    QUrl destination;
    int error = 0; // errno of the move, 0 when the unpacked item is in place
};

// Moves what was unpacked into `unpacked` to its place in `folder`: a lone top-level item under
// its own name, several (or none) inside the unpacking folder itself, named after the archive;
// both numbered when taken (by `freeName`). What is left of the unpacking folder goes.
Placement placeUnpacked(const QString &unpacked, const QString &folder, const QString &baseName,
                        QUrl (*freeName)(const QUrl &, bool))
{
    removeIfPresent(joined(unpacked, QStringLiteral("__MACOSX")));
    const QStringList names = unpackedNames(unpacked);
    QString source;
    Placement placement;
    if (names.size() == 1) {
        source = joined(unpacked, names.first());
        const bool isDirectory = FileTransfer::isDirectory(QUrl::fromLocalFile(source));
        placement.destination =
            freeName(QUrl::fromLocalFile(joined(folder, names.first())), isDirectory);
    } else {
        source = unpacked;
        placement.destination = freeName(QUrl::fromLocalFile(joined(folder, baseName)), true);
    }
    // Never replaces: an item that took the name meanwhile makes the move fail instead.
    placement.error = CopyEngine::renameNoReplace(source, placement.destination.toLocalFile());
    removeIfPresent(unpacked);
    return placement;
}
} // namespace

QCoro::Task<ToolRunner::Result> FileOperationManager::runTool(
    QString program, QStringList arguments, QString directory,
    std::shared_ptr<TransferProgress> progress)
{
    auto running = ThreadPools::run(ThreadPools::userInitiated(),
                                    [program, arguments, directory, progress] {
        ToolRunner::Options options;
        options.workingDirectory = directory;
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
    auto running = runTool(zipTool, arguments, folder, operation->progressHandle());
    const ToolRunner::Result run = co_await running;

    std::optional<QUrl> result;
    if (run.succeeded()) {
        result = QUrl::fromLocalFile(archive);
        registerTrashUndo({*result}, QStringLiteral("圧縮"));
    } else {
        auto removing = removeMadeItems({archive});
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
    const ExpansionPlaces places = expansionPlaces(folder);

    auto *operation = new FileOperation(FileOperation::Kind::expand, 1);
    OperationsPanelController::shared()->start(operation);

    auto preparing = ThreadPools::run(ThreadPools::userInitiated(), [places, archivePath] {
        return prepareExpansion(places, archivePath);
    });
    const int prepared = co_await preparing;

    ToolRunner::Result run;
    if (prepared == 0) {
        // unzip drops "../" and leading "/" from the names it unpacks, so nothing lands outside
        // the folder. The link's path is absolute: never an option.
        const QStringList arguments{QStringLiteral("-q"), places.archive, QStringLiteral("-d"),
                                    places.folder};
        auto running = runTool(unzipTool, arguments, QString(), operation->progressHandle());
        run = co_await running;
    }
    // Status 1 is a warning only (an empty archive, a "../" taken off a name, a repeated name
    // left alone): what could be unpacked is there.
    const bool unpacked = run.exitedWith(0) || run.exitedWith(1);

    std::optional<QUrl> result;
    if (!unpacked) {
        auto removing = removeMadeItems({places.archive, places.folder});
        co_await removing;
        if (run.outcome != ToolRunner::Outcome::cancelled) {
            auto telling = present(plainAlert(QStringLiteral("「") + FileSystem::displayName(archiveName)
                                              + QStringLiteral("」を展開できませんでした。")),
                                   owner);
            co_await telling;
        }
        OperationsPanelController::shared()->finish(operation);
        operation->deleteLater();
        co_return std::nullopt;
    }

    auto placing = ThreadPools::run(ThreadPools::userInitiated(), [places, folder, baseName] {
        removeIfPresent(places.archive);
        return placeUnpacked(places.folder, folder, baseName, &numberedName);
    });
    const Placement placement = co_await placing;
    if (placement.error == 0) {
        result = placement.destination;
        registerTrashUndo({placement.destination}, QStringLiteral("展開"));
    } else {
        auto telling = present(errorAlert(FileError(placement.error,
                                                    placement.destination.toLocalFile())),
                               owner);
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
