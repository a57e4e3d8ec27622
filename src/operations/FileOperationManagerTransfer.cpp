// Copy and move: FileOperationManager::transfer and its undo record.

#include "FileOperation.h"
#include "FileOperationManager.h"
#include "OperationsPanel.h"

#include "model/FileNaming.h"
#include "model/FileTransfer.h"
#include "model/TransferError.h"
#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"
#include "platform/KnownItem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "platform/UniqueDescriptor.h"
#include "tags/TagStore.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <memory>
#include <optional>

namespace
{
using Mode = FileOperationManager::TransferMode;

QString verbOf(Mode mode)
{
    return mode == Mode::copy ? QStringLiteral("コピー") : QStringLiteral("移動");
}

QUrl standardized(const QUrl &url)
{
    return QUrl::fromLocalFile(Text::standardizedPath(url.toLocalFile()));
}

QString pathOf(const QUrl &url)
{
    return url.toLocalFile();
}

// The last component of a standardized path, taken from the text itself: every byte of the name
// stays as it is on disk.
QString nameOf(const QUrl &url)
{
    const QString path = url.toLocalFile();
    return path == QStringLiteral("/") ? path : path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The name as the user sees it in an alert or the panel.
QString shownNameOf(const QUrl &url)
{
    return FileSystem::displayName(nameOf(url));
}

QString intoItselfMessage(const QUrl &source, Mode mode)
{
    return QStringLiteral("「") + shownNameOf(source) + QStringLiteral("」をその中に") + verbOf(mode)
           + QStringLiteral("することはできません。");
}

QString parentPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Whether `path` lies strictly below `folder`; the slash keeps "/a/bc" from counting as
// inside "/a/b".
bool isInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// What one background copy or move ended with.
struct WorkerOutcome
{
    std::optional<TransferError> error;
    QUrl landed;                    // where the item stands now
    FileIdentity made;              // what stands there
    KnownItem::Folder sourceFolder; // the folder the source left
    // What the chain knew before, which `made` takes the place of: a move's source where the move
    // makes a new item (across volumes), a copy's first copy where a Redo copies again.
    std::optional<FileIdentity> replaced;
};

// The folder a transfer puts its items into, held open from the moment the transfer is given:
// every item goes into that very folder, whatever its path leads to meanwhile (in a folder others
// may write, someone can rename it away and put one of theirs in its place).
struct HeldFolder
{
    std::shared_ptr<const UniqueDescriptor> descriptor; // shared with the work on the pool
    KnownItem::Folder folder;
    int error = 0;   // errno of the open that failed
    QUrl container;  // the source the folder lies in, when it does
};

// An item's name in the folder held: what stands under it there now, if anything.
std::optional<FileIdentity> standingIn(const HeldFolder &held, const QString &name)
{
    return FileIdentity::of(held.descriptor->get(), FileSystem::encodePath(name).constData());
}

// Where an item put into the folder held stands now: under the path the transfer was given while
// that still leads to the folder, else under the folder's own path (renamed away meanwhile), so
// that its tags, its undo and the pane follow the item, not the name.
QUrl placeOf(const HeldFolder &held, const QString &givenFolder, const QUrl &item)
{
    const QString folder = KnownItem::pathNow(held.descriptor->get(), givenFolder);
    if (folder == givenFolder)
        return item;
    return QUrl::fromLocalFile((folder.endsWith(u'/') ? folder : folder + u'/') + nameOf(item));
}

} // namespace

AlertPresenter::Alert FileOperationManager::errorAlert(const TransferError &error)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = error.localizedDescription();
    // A move that failed says where the item now is: untouched where it was, or copied and
    // still there (whole or in part).
    if (error.copyKept) {
        alert.message = error.sourceWhole
                             ? QStringLiteral("移動先にコピーを作成しました。移動元の項目はそのまま残っています。")
                             : QStringLiteral("移動先にコピーを作成しました。移動元の項目は一部だけ残っています。");
    } else if (error.sourceStays) {
        alert.message = QStringLiteral("移動元の項目はそのまま残っています。");
    }
    alert.buttons = {{QStringLiteral("OK")}};
    return alert;
}

QString FileOperationManager::refusal(const QList<QUrl> &sources, const QUrl &destination,
                                      TransferMode mode)
{
    const QString target = pathOf(destination);
    for (const QUrl &source : sources) {
        const QString path = pathOf(source);
        if (target == path || isInside(target, path))
            return intoItselfMessage(source, mode);
    }
    return QString();
}

QFuture<int> FileOperationManager::removeAbandonedCopies(const QString &folder)
{
    return ThreadPools::run(ThreadPools::utility(),
                            [folder] { return CopyEngine::removeAbandonedCopies(folder); });
}

QCoro::Task<QList<QUrl>> FileOperationManager::transfer(const QList<QUrl> &items, const QUrl &to,
                                                        TransferMode mode, QWidget *window,
                                                        const QList<FileIdentity> &expected,
                                                        const UndoManager::Step &into,
                                                        const std::optional<KnownItem::Folder> &folder)
{
    // Copies of everything the caller handed in: the caller's lists may change while we wait.
    QList<QUrl> sources;
    sources.reserve(items.size());
    for (const QUrl &item : items)
        sources.append(standardized(item));
    const QUrl destination = standardized(to);
    const QList<FileIdentity> identities = expected;
    const UndoManager::Step step = into;
    const std::optional<KnownItem::Folder> recorded = folder;
    const QPointer<QWidget> owner(window);

    if (sources.isEmpty())
        co_return QList<QUrl>();

    const QString refused = refusal(sources, destination, mode);
    if (!refused.isEmpty()) {
        auto telling = present(plainAlert(refused), owner);
        co_await telling;
        co_return QList<QUrl>();
    }

    // The destination is held from here on, before any other work of the transfer: a Redo's is
    // the very folder the first transfer went into, or nothing. The paths differ, yet the
    // destination may still lie inside a source on the disk, reached through a link or a bind
    // mount: such a copy would never end.
    auto opening = ThreadPools::run(ThreadPools::userInitiated(), [sources, destination,
                                                                   recorded] {
        HeldFolder held;
        KnownItem::Folder given;
        const int descriptor = recorded ? KnownItem::openFolder(*recorded)
                                        : KnownItem::openAsGiven(pathOf(destination), &given);
        if (descriptor < 0) {
            held.error = errno;
            return held;
        }
        held.descriptor = std::make_shared<const UniqueDescriptor>(descriptor);
        held.folder = recorded ? *recorded : given;
        for (const QUrl &source : sources) {
            if (FileTransfer::isWithin(destination, source)) {
                held.container = source;
                break;
            }
        }
        return held;
    });
    const HeldFolder held = co_await opening;
    if (!held.descriptor) {
        // Said of the folder, not of the items that never began: it is gone, or no folder, or
        // (for a Redo) another folder stands in its place.
        const QString destinationPath = pathOf(destination);
        // A Redo's folder is where the item was before its Undo; a question's is the one the
        // user was asked about, which nothing has gone into yet.
        const bool replaced = recorded && KnownItem::isFolderChanged(held.error);
        const AlertPresenter::Alert alert
            = replaced && step
                  ? folderChangedAlert((destinationPath.endsWith(u'/') ? destinationPath
                                                                       : destinationPath + u'/')
                                           + nameOf(sources.first()),
                                       recorded->path)
              : replaced
                  ? plainAlert(QStringLiteral("「") + FileSystem::displayName(recorded->path)
                               + QStringLiteral("」は確認の後で別のフォルダやリンクなどに置き換えら"
                                                "れたため、")
                               + (mode == TransferMode::copy ? QStringLiteral("コピーしませんでした。")
                                                             : QStringLiteral("移動しませんでした。")))
                  : errorAlert(TransferError(TransferError::Kind::Posix, held.error,
                                             destinationPath));
        auto telling = present(alert, owner);
        co_await telling;
        co_return QList<QUrl>();
    }
    if (!held.container.isEmpty()) {
        auto telling = present(plainAlert(intoItselfMessage(held.container, mode)), owner);
        co_await telling;
        co_return QList<QUrl>();
    }

    // What an earlier copy into this folder left when it was cut short goes, beside this run:
    // never an item that a running copy still writes.
    removeAbandonedCopies(pathOf(destination));

    auto *operation = new FileOperation(mode == TransferMode::copy ? FileOperation::Kind::copy
                                                                   : FileOperation::Kind::move,
                                        sources.size());
    OperationsPanelController::shared()->start(operation);
    const std::shared_ptr<TransferProgress> progress = operation->progressHandle();

    const std::optional<quint64> heldDevice
        = held.folder.identity ? std::optional(held.folder.identity->device) : std::nullopt;
    auto volumeTest = ThreadPools::run(ThreadPools::userInitiated(), [sources, destination,
                                                                      heldDevice] {
        for (const QUrl &source : sources) {
            if (heldDevice) {
                const std::optional<CopyEngine::Identity> item = CopyEngine::identity(pathOf(source));
                if (!item || item->device != *heldDevice)
                    return false;
            } else if (!FileTransfer::isSameVolume(source, destination)) {
                return false;
            }
        }
        return true;
    });
    const bool sameVolume = co_await volumeTest;

    // A move within one volume is a rename and copies no bytes: no size walk, no total.
    if (mode == TransferMode::copy || !sameVolume) {
        auto sizing = ThreadPools::run(ThreadPools::userInitiated(),
                                       [sources] { return FileTransfer::totalSize(sources); });
        const qint64 total = co_await sizing;
        operation->setTotalBytes(total);
    }

    QTimer pump;
    pump.setInterval(100);
    QObject::connect(&pump, &QTimer::timeout, operation, [operation] {
        operation->syncFromProgress();
    });
    pump.start();

    TransferRecord record;
    record.mode = mode;
    record.destinationFolder = destination;
    record.landedIn = held.folder;
    std::optional<ConflictChoice> remembered;
    const QString destinationPath = pathOf(destination);
    const qsizetype count = sources.size();

    for (qsizetype index = 0; index < count; ++index) {
        if (progress->isCancelled())
            break;
        const QUrl source = sources.at(index);
        const QString sourcePath = pathOf(source);
        QUrl target = QUrl::fromLocalFile(destinationPath == QStringLiteral("/")
                                              ? QString(QLatin1Char('/') + nameOf(source))
                                              : QString(destinationPath + QLatin1Char('/')
                                                        + nameOf(source)));
        const bool intoItsOwnFolder = parentPathOf(sourcePath) == destinationPath;
        // Moving an item into its own folder changes nothing.
        if (intoItsOwnFolder && mode == TransferMode::move)
            continue;
        // What the item is, and what has its name in the folder held (not in whatever the path
        // leads to by now).
        auto looking = ThreadPools::run(ThreadPools::userInitiated(), [source, held,
                                                                       intoItsOwnFolder] {
            return std::pair(FileTransfer::isDirectory(source),
                             intoItsOwnFolder ? std::nullopt : standingIn(held, nameOf(source)));
        });
        const auto [isDirectory, standing] = co_await looking;
        // The names a copy may take, claimed only as it lands: a name that another copy (the
        // same paste again) or another program took while this one ran moves it on to the next
        // one and never throws its work away. A move keeps the one name it was given, as its
        // rename within a volume does: where that is taken by then it refuses, and the user's
        // item stays where it was.
        FileNaming::Series names{nameOf(source), isDirectory, FileNaming::Style::numbered, 1};

        if (intoItsOwnFolder) {
            // Copying an item into its own folder duplicates it.
            names.style = FileNaming::Style::copy;
        } else if (standing) {
            ConflictChoice choice;
            if (remembered) {
                choice = *remembered;
            } else {
                // The alert shows the name itself.
                const QString conflicting = nameOf(target);
                auto asking = askConflict(conflicting, int(count - index), owner);
                const ConflictAnswer answer = co_await asking;
                choice = answer.choice;
                remembered = answer.applyToAll ? std::optional(answer.choice) : std::nullopt;
            }
            if (choice == ConflictChoice::skip)
                continue;
            if (choice == ConflictChoice::stop)
                break;
            if (choice == ConflictChoice::keepBoth) {
                names.first = 2;
                if (mode == TransferMode::move) {
                    // A free name in the folder held ("name 2", ...), links counting as taken;
                    // a copy claims a name of its series only as it lands.
                    auto numbering = ThreadPools::run(ThreadPools::userInitiated(),
                                                      [held, target, isDirectory] {
                        return FileNaming::uniqueURL(
                            target, isDirectory, FileNaming::Style::numbered,
                            [&held](const QUrl &name) {
                                return standingIn(held, nameOf(name)).has_value();
                            });
                    });
                    target = co_await numbering;
                }
            } else {
                if (isInside(sourcePath, pathOf(target))) {
                    auto telling = present(
                        plainAlert(QStringLiteral("「") + shownNameOf(target) + QStringLiteral("」は")
                                   + verbOf(mode)
                                   + QStringLiteral("元を含んでいるため置き換えできません。")),
                        owner);
                    co_await telling;
                    continue;
                }
                // Only the item the question was about, while its name leads to it: never one
                // that stands under the name in a folder put in the held one's place since. A
                // named list: the trash call reads it again after its own wait.
                const QList<PlacedItem> existing{{target, *standing}};
                auto trashing = recycle(existing);
                const TrashOutcome trashed = co_await trashing;
                if (trashed.failure) {
                    auto telling = present(trashed.other
                                               ? otherItemAlert(pathOf(target),
                                                                QStringLiteral("ゴミ箱に入れませんでした。"))
                                               : errorAlert(*trashed.failure),
                                           owner);
                    co_await telling;
                    continue;
                }
                if (!trashed.pairs.isEmpty())
                    record.replaced.append(trashed.pairs.first());
            }
        }

        progress->beginItem(shownNameOf(source));
        const std::optional<FileIdentity> identity
            = index < identities.size() ? std::optional(identities.at(index)) : std::nullopt;
        auto work = ThreadPools::run(ThreadPools::userInitiated(), [progress, source, target,
                                                                    destination, destinationPath,
                                                                    names, mode, sameVolume,
                                                                    identity, held] {
            WorkerOutcome outcome;
            // Where an undo moves the item back to: the folder it leaves, as it is now.
            if (mode == TransferMode::move)
                outcome.sourceFolder
                    = KnownItem::folderOf(pathOf(source)).value_or(KnownItem::Folder{});
            outcome.replaced = identity;
            if (mode == TransferMode::move && !sameVolume && !identity)
                outcome.replaced = FileIdentity::of(pathOf(source));
            const int heldFolder = held.descriptor->get();
            try {
                if (mode == TransferMode::move) {
                    outcome.made = FileTransfer::moveItem(source, target, sameVolume, *progress,
                                                          identity, heldFolder);
                    outcome.landed = target;
                } else {
                    const FileTransfer::Copied copied =
                        FileTransfer::copyInto(source, destination, names, *progress, heldFolder);
                    outcome.landed = copied.url;
                    outcome.made = copied.identity;
                }
            } catch (const TransferError &error) {
                outcome.error = error;
                // A move that only copied keeps its copy where it landed.
                if (error.copyKept)
                    outcome.landed = target;
            } catch (const std::exception &) {
                outcome.error = TransferError(TransferError::Kind::Posix, EIO, pathOf(source));
            }
            if (!outcome.landed.isEmpty())
                outcome.landed = placeOf(held, destinationPath, outcome.landed);
            return outcome;
        });
        const WorkerOutcome outcome = co_await work;

        if (!outcome.error) {
            if (outcome.replaced)
                madeInPlaceOf(*outcome.replaced, outcome.made);
            record.pairs.append({source, outcome.landed, false, outcome.made,
                                 outcome.sourceFolder});
            if (mode == TransferMode::move)
                TagStore::shared()->itemMoved(source, outcome.landed);
            continue;
        }
        // The copy of a move is complete but its source stayed: the new item belongs to the
        // result and to the undo step like any other. Where the source is whole, undo removes
        // the copy as for a copy; the tags stay with the source.
        if (outcome.error->copyKept)
            record.pairs.append({source, outcome.landed, outcome.error->sourceWhole,
                                 outcome.error->copy, outcome.sourceFolder});
        if (progress->isCancelled() || outcome.error->isCancellation())
            break;
        auto telling = present(errorAlert(*outcome.error), owner);
        co_await telling;
    }

    operation->syncFromProgress();
    if (!record.pairs.isEmpty() || !record.replaced.isEmpty())
        registerUndo(record, step);
    QList<QUrl> created;
    created.reserve(record.pairs.size());
    for (const TransferPair &pair : std::as_const(record.pairs))
        created.append(pair.destination);
    pump.stop();
    OperationsPanelController::shared()->finish(operation);
    operation->deleteLater();
    co_return created;
}
