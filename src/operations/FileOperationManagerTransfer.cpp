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
#include "tags/TagStore.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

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

bool exists(const QUrl &url)
{
    return FileSystem::itemExists(url.toLocalFile());
}

// What one background copy or move ended with.
struct WorkerOutcome
{
    std::optional<TransferError> error;
    QUrl landed;                    // where the item stands now
    FileIdentity made;              // what stands there
    KnownItem::Folder sourceFolder; // the folder the source left
};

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

QUrl FileOperationManager::numberedName(const QUrl &target, bool isDirectory)
{
    return FileNaming::uniqueURL(target, isDirectory, FileNaming::Style::numbered, exists);
}

QFuture<int> FileOperationManager::removeAbandonedCopies(const QString &folder)
{
    return ThreadPools::run(ThreadPools::utility(),
                            [folder] { return CopyEngine::removeAbandonedCopies(folder); });
}

QCoro::Task<QList<QUrl>> FileOperationManager::transfer(const QList<QUrl> &items, const QUrl &to,
                                                        TransferMode mode, QWidget *window,
                                                        const QList<FileIdentity> &expected,
                                                        const UndoManager::Step &into)
{
    // Copies of everything the caller handed in: the caller's lists may change while we wait.
    QList<QUrl> sources;
    sources.reserve(items.size());
    for (const QUrl &item : items)
        sources.append(standardized(item));
    const QUrl destination = standardized(to);
    const QList<FileIdentity> identities = expected;
    const UndoManager::Step step = into;
    const QPointer<QWidget> owner(window);

    if (sources.isEmpty())
        co_return QList<QUrl>();

    QString refused = refusal(sources, destination, mode);
    if (refused.isEmpty()) {
        // The paths differ, yet the destination may still lie inside a source on the disk,
        // reached through a link or a bind mount: such a copy would never end.
        auto inside = ThreadPools::run(ThreadPools::userInitiated(), [sources, destination] {
            for (const QUrl &source : sources) {
                if (FileTransfer::isWithin(destination, source))
                    return source;
            }
            return QUrl();
        });
        const QUrl container = co_await inside;
        if (!container.isEmpty())
            refused = intoItselfMessage(container, mode);
    }
    if (!refused.isEmpty()) {
        auto telling = present(plainAlert(refused), owner);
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

    auto volumeTest = ThreadPools::run(ThreadPools::userInitiated(), [sources, destination] {
        for (const QUrl &source : sources) {
            if (!FileTransfer::isSameVolume(source, destination))
                return false;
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
    std::optional<ConflictChoice> remembered;
    const QString destinationPath = pathOf(destination);
    const qsizetype count = sources.size();

    for (qsizetype index = 0; index < count; ++index) {
        if (progress->isCancelled())
            break;
        const QUrl source = sources.at(index);
        const QString sourcePath = pathOf(source);
        const bool isDirectory = FileTransfer::isDirectory(source);
        QUrl target = QUrl::fromLocalFile(destinationPath == QStringLiteral("/")
                                              ? QString(QLatin1Char('/') + nameOf(source))
                                              : QString(destinationPath + QLatin1Char('/')
                                                        + nameOf(source)));
        // The names a copy may take, claimed only as it lands: a name that another copy (the
        // same paste again) or another program took while this one ran moves it on to the next
        // one and never throws its work away. A move keeps the one name it was given, as its
        // rename within a volume does: where that is taken by then it refuses, and the user's
        // item stays where it was.
        FileNaming::Series names{nameOf(source), isDirectory, FileNaming::Style::numbered, 1};

        if (parentPathOf(sourcePath) == destinationPath) {
            // Moving an item into its own folder changes nothing; copying it there duplicates.
            if (mode == TransferMode::move)
                continue;
            names.style = FileNaming::Style::copy;
        } else if (exists(target)) {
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
                if (mode == TransferMode::move)
                    target = numberedName(target, isDirectory);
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
                // A named list: the trash call reads it again after its own wait.
                const QList<QUrl> existing{target};
                auto trashing = recycle(existing);
                const TrashOutcome trashed = co_await trashing;
                if (trashed.failure) {
                    auto telling = present(errorAlert(*trashed.failure), owner);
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
                                                                    destination, names, mode,
                                                                    sameVolume, identity] {
            WorkerOutcome outcome;
            // Where an undo moves the item back to: the folder it leaves, as it is now.
            if (mode == TransferMode::move)
                outcome.sourceFolder
                    = KnownItem::folderOf(pathOf(source)).value_or(KnownItem::Folder{});
            try {
                if (mode == TransferMode::move) {
                    outcome.made = FileTransfer::moveItem(source, target, sameVolume, *progress,
                                                          identity);
                    outcome.landed = target;
                } else {
                    const FileTransfer::Copied copied =
                        FileTransfer::copyInto(source, destination, names, *progress);
                    outcome.landed = copied.url;
                    outcome.made = copied.identity;
                }
            } catch (const TransferError &error) {
                outcome.error = error;
            } catch (const std::exception &) {
                outcome.error = TransferError(TransferError::Kind::Posix, EIO, pathOf(source));
            }
            return outcome;
        });
        const WorkerOutcome outcome = co_await work;

        if (!outcome.error) {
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
            record.pairs.append({source, target, outcome.error->sourceWhole,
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
