// Compress and expand with the zip tools, and the undo step shared by every operation that creates
// new items (archives, unpacked items, symbolic links).
//
// What either makes is made under a hidden name of the operation's own beside where it will stand
// (an archive in a StagedFile, what is unpacked in a WorkFolder) and takes its final name only
// when whole, never replacing anything: a name another run or another program took meanwhile
// moves it on to the next number. A failure takes away only what it made, by its own name.

#include "FileOperation.h"
#include "FileOperationManager.h"
#include "OperationsPanel.h"

#include "model/FileNaming.h"
#include "model/TransferError.h"
#include "model/TransferProgress.h"
#include "platform/CopyStaging.h"
#include "platform/FileError.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "platform/RegularFile.h"
#include "platform/StagedFile.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "platform/WorkFolder.h"

#include <QPointer>
#include <QWidget>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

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

// The alert of a run that could not begin: what it is about, and why.
AlertPresenter::Alert unpreparedAlert(const QString &title, int error, const QString &path)
{
    AlertPresenter::Alert alert = FileOperationManager::plainAlert(title);
    alert.message = error == WorkFolder::othersMayLink
        ? QStringLiteral("このドライブでは、どのユーザーもすべてのフォルダに書き込めて、シンボリック"
                         "リンクも作れます。展開の途中でほかのユーザーがリンクを置くと、展開する項目が"
                         "リンク先（このドライブの外にも）に書き込まれるおそれがあるため、展開しませんで"
                         "した。ほかのドライブに移してから展開してください。")
        : error == WorkFolder::cannotOpenMade
        ? QStringLiteral("このドライブでは、作成したフォルダを開くことができないため、展開しません"
                         "でした。ほかのドライブに移してから展開してください。")
        : FileError(error, path).description();
    return alert;
}

// An expansion works in a hidden folder of its own beside the archive (a WorkFolder: its name
// keeps runs apart and tells whose it is), held from the moment it is made: in a folder others
// may write, its name can lead to one of the user's own folders by the time the work is done. The
// archive is opened once, as a regular file, and handed to unzip as its descriptor 3: unzip reads
// its archive argument as a wildcard pattern ("[x].zip" would unpack the neighbouring "x.zip",
// "photos*.zip" several archives at once), and "/proc/self/fd/3" holds none of those characters;
// what is read is the file opened, whatever its name leads to meanwhile. Inside the work folder is
// the folder the archive is unpacked into.
const QString handedArchive = QStringLiteral("/proc/self/fd/3");
const QString unpackingFolder = QStringLiteral("content");

struct Prepared
{
    RegularFile archive;
    std::shared_ptr<WorkFolder> work; // null when it could not be made
    int error = 0;                    // errno of the preparation (or WorkFolder::othersMayLink)
    QString about;                    // the item the error is about
};

// Opens the archive, then makes the work folder and the unpacking folder (so that an archive with
// nothing in it still unpacks into one).
Prepared prepareExpansion(const QString &folder, const QString &archivePath)
{
    Prepared prepared;
    prepared.archive = RegularFile::open(archivePath);
    if (!prepared.archive.isOpen())
        return prepared; // unzip would find no archive either: told as its failure
    prepared.about = folder;
    prepared.work = WorkFolder::make(folder, &prepared.error);
    if (prepared.work) {
        prepared.about = prepared.work->path();
        prepared.error = prepared.work->makeFolder(unpackingFolder);
    }
    return prepared;
}

struct Placement
{
    QUrl destination;
    int error = 0;   // errno of the move, 0 when the unpacked item is in place
    int cleanUp = 0; // errno of the work folder's removal, 0 when it is gone
    // What was moved into place, as it was just before; for its undo.
    std::optional<FileIdentity> identity;
};

// Moves what was unpacked to its place in `folder`: a lone top-level item under its own name,
// several (or none) inside the unpacking folder itself, named after the archive; both numbered
// when taken. The Finder's folder records are left out. What is left of the work folder goes.
Placement placeUnpacked(WorkFolder &work, const QString &folder, const QString &baseName)
{
    work.removeItem(unpackingFolder + QStringLiteral("/__MACOSX"));
    QStringList names = work.names(unpackingFolder);
    names.removeAll(QStringLiteral(".DS_Store"));
    QString source = unpackingFolder;
    QString wanted = baseName;
    bool isDirectory = true;
    if (names.size() == 1) {
        source = unpackingFolder + u'/' + names.first();
        wanted = names.first();
        isDirectory = work.isFolder(source);
    }
    Placement placement;
    const FileNaming::Landing landing = FileNaming::land(
        {wanted, isDirectory, FileNaming::Style::numbered}, [&](const QString &name) {
            return work.moveOut(source, name, &placement.identity);
        });
    placement.destination = QUrl::fromLocalFile(joined(folder, landing.name));
    placement.error = landing.error;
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

    // What an earlier run cut short left in this folder goes, beside this run: never what a
    // running one still writes.
    removeAbandonedCopies(folder);

    auto *operation = new FileOperation(FileOperation::Kind::compress, paths.size());
    OperationsPanelController::shared()->start(operation);

    // The archive is written into a file of this run's own, which takes its name only when whole.
    auto staging = ThreadPools::run(ThreadPools::userInitiated(), [folder] {
        int error = 0;
        std::shared_ptr<StagedFile> staged =
            StagedFile::make(folder, CopyStaging::Purpose::compression, &error);
        return std::pair(staged, error);
    });
    const std::pair<std::shared_ptr<StagedFile>, int> made = co_await staging;
    const std::shared_ptr<StagedFile> staged = made.first;

    ToolRunner::Result run;
    if (staged) {
        // Run in the archive's folder, so that the items there are stored by their names; items
        // of other folders go by their full paths. The archive "-" is zip's output, which is the
        // staged file. "--" ends the options: a name such as "-T" stays a name. -y keeps links as
        // links instead of packing what they point to.
        QStringList arguments{QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"),
                              QStringLiteral("-"), QStringLiteral("--")};
        for (const QString &path : std::as_const(paths))
            arguments.append(parentPathOf(path) == folder ? nameOf(path) : path);
        ToolRunner::Options inFolder;
        inFolder.workingDirectory = folder;
        inFolder.outputFile = staged->descriptor();
        auto running = runTool(zipTool, arguments, inFolder, operation->progressHandle());
        run = co_await running;
    }

    std::optional<QUrl> result;
    // Where the archive landed and what it is (FileIdentity), for its undo.
    FileNaming::Landing landing;
    landing.error = made.second;
    std::optional<FileIdentity> identity;
    if (run.succeeded()) {
        auto landed = ThreadPools::run(ThreadPools::userInitiated(), [staged, wanted] {
            const std::optional<FileIdentity> archive = staged->identity();
            const FileNaming::Landing took = FileNaming::land(
                {wanted, false, FileNaming::Style::numbered},
                [&](const QString &name) { return staged->land(name); });
            return std::pair(took, archive);
        });
        const auto took = co_await landed;
        landing = took.first;
        identity = took.second;
        if (landing.error == 0)
            result = QUrl::fromLocalFile(joined(folder, landing.name));
    }
    if (result) {
        registerTrashUndo({{*result, identity.value_or(FileIdentity{})}}, QStringLiteral("圧縮"));
    } else {
        // Only this run's own file goes, by its own name: whatever took a final name meanwhile
        // (another run's archive, another program's file) stays.
        if (staged) {
            auto removing = ThreadPools::run(ThreadPools::userInitiated(),
                                             [staged] { return staged->discard(); });
            co_await removing;
        }
        if (run.outcome != ToolRunner::Outcome::cancelled) {
            const QString title = QStringLiteral("圧縮できませんでした。");
            const QString about =
                landing.name.isEmpty() ? folder : joined(folder, landing.name);
            auto telling = present(landing.error != 0
                                       ? unpreparedAlert(title, landing.error, about)
                                       : plainAlert(title),
                                   owner);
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
    const QString failure = QStringLiteral("「") + FileSystem::displayName(archiveName)
        + QStringLiteral("」を展開できませんでした。");

    // What an earlier expansion cut short left here goes, beside this one: never what a running
    // one still works in.
    removeAbandonedCopies(folder);

    auto *operation = new FileOperation(FileOperation::Kind::expand, 1);
    OperationsPanelController::shared()->start(operation);

    auto preparing = ThreadPools::run(ThreadPools::userInitiated(), [folder, archivePath] {
        return prepareExpansion(folder, archivePath);
    });
    const Prepared prepared = co_await preparing;
    const std::shared_ptr<WorkFolder> work = prepared.work;

    ToolRunner::Result run;
    if (prepared.archive.isOpen() && prepared.error == 0) {
        // Started inside the work folder itself, whatever its name leads to meanwhile. unzip
        // drops "../" and leading "/" from the names it unpacks, so nothing lands outside the
        // unpacking folder. The plain names are never options.
        ToolRunner::Options inside;
        inside.workingFolder = work->descriptor();
        inside.handedFile = prepared.archive.descriptor();
        const QStringList arguments{QStringLiteral("-q"), handedArchive, QStringLiteral("-d"),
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
        if (prepared.error != 0) {
            auto telling =
                present(unpreparedAlert(failure, prepared.error, prepared.about), owner);
            co_await telling;
        } else if (run.outcome != ToolRunner::Outcome::cancelled) {
            auto telling = present(plainAlert(failure), owner);
            co_await telling;
        }
    } else {
        auto placing = ThreadPools::run(ThreadPools::userInitiated(), [work, folder, baseName] {
            return placeUnpacked(*work, folder, baseName);
        });
        const Placement placement = co_await placing;
        cleanUp = placement.cleanUp;
        if (placement.error == 0) {
            result = placement.destination;
            registerTrashUndo({{placement.destination,
                                placement.identity.value_or(FileIdentity{})}},
                              QStringLiteral("展開"));
        } else {
            auto telling = present(errorAlert(FileError(placement.error,
                                                        placement.destination.toLocalFile())),
                                   owner);
            co_await telling;
        }
    }
    // The work folder stays when its name no longer leads to it (what stands there is left as
    // it is) or when it could not be emptied: the user is told where. One that could not be
    // emptied is removed at a later start.
    if (cleanUp != 0) {
        auto telling = present(errorAlert(FileError(cleanUp, work->path())), owner);
        co_await telling;
    }
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
    co_return result;
}

// Undo of created items -----------------------------------------------------------------------

void FileOperationManager::registerTrashUndo(const QList<PlacedItem> &items, const QString &name,
                                             const UndoManager::Step &into)
{
    if (items.isEmpty())
        return;
    m_undoManager->registerStep(into, name, this, [this, items, name] {
        // Putting the items back is known only once they are in the Trash: it goes into the
        // step this Undo builds when the work is done.
        const UndoManager::Step step = m_undoManager->reserveStep();
        startUndoWork([this, items, name, step] { return trashCreatedItems(items, name, step); });
    });
}

QCoro::Task<> FileOperationManager::trashCreatedItems(QList<PlacedItem> items, QString name,
                                                      UndoManager::Step step)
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
    m_undoManager->registerStep(step, name, this, [this, pairs, name] {
        const UndoManager::Step again = m_undoManager->reserveStep();
        startUndoWork(
            [this, pairs, name, again] { return restoreCreatedItems(pairs, name, again); });
    });
}

QCoro::Task<> FileOperationManager::restoreCreatedItems(QList<TrashPair> pairs, QString name,
                                                        UndoManager::Step step)
{
    // An item whose place is taken meanwhile stays in the Trash, with an alert; taking the items
    // away again is offered only for those that came back, as the very items that came back.
    QList<PlacedItem> restored;
    for (const TrashPair &pair : std::as_const(pairs)) {
        auto moving = putBack(pair);
        if (co_await moving)
            restored.append({pair.original, pair.identity});
    }
    registerTrashUndo(restored, name, step);
}
