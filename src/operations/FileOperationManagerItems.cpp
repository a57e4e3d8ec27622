// New folder, new file and rename, with the undo steps of new items and of renames.

#include "FileOperationManager.h"

#include "model/FileNaming.h"
#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/ItemCreation.h"
#include "platform/KnownItem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "platform/UniqueDescriptor.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cerrno>

namespace
{

QString untitledFolderName()
{
    return QStringLiteral("名称未設定フォルダ");
}

QString untitledFileName()
{
    return QStringLiteral("名称未設定.txt");
}

QString creationActionName(bool isDirectory)
{
    return isDirectory ? QStringLiteral("新規フォルダ") : QStringLiteral("新規ファイル");
}

QString renameActionName()
{
    return QStringLiteral("名前の変更");
}

QString parentPathOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString childPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name)
                                             : QString(folder + QLatin1Char('/') + name);
}

struct Creation
{
    QUrl url;
    int error = 0; // errno, 0 when the item was made
    FileIdentity made;
    KnownItem::Folder folder; // the folder it was made in, as it was then
};

// Makes the new item `name` in the open folder `folder`. Returns 0 or the errno.
int makeIn(int folder, const QString &name, bool isDirectory, FileIdentity *made)
{
    return isDirectory ? ItemCreation::makeFolder(folder, name, made)
                       : ItemCreation::makeEmptyFile(folder, name, made);
}

// Makes the item under the first free untitled name, in the folder `folder` names when it is
// given, held from then on. Another program may take that name between the test and the
// creation; the exclusive creation then fails and the next free name is tried, so nothing that
// stands there is touched.
Creation createUntitled(const QString &folder, const QString &name, bool isDirectory)
{
    const QUrl wanted = QUrl::fromLocalFile(childPath(folder, name));
    Creation made;
    made.url = wanted;
    const UniqueDescriptor held(KnownItem::openAsGiven(folder, &made.folder));
    if (!held.isValid()) {
        made.error = errno;
        return made;
    }
    const auto takenThere = [&held](const QUrl &url) {
        return FileIdentity::of(held.get(), FileSystem::encodePath(nameOf(url.toLocalFile()))
                                                .constData())
            .has_value();
    };
    for (int attempt = 0; attempt < 64; ++attempt) {
        made.url = FileNaming::uniqueURL(wanted, isDirectory, FileNaming::Style::numbered,
                                         takenThere);
        made.error = makeIn(held.get(), nameOf(made.url.toLocalFile()), isDirectory, &made.made);
        if (made.error != EEXIST)
            break;
    }
    return made;
}

// What the Redo of a new item did.
struct Remade
{
    int error = 0;              // errno, 0 when the item was made again
    bool folderChanged = false; // another folder (or a link) stands where it was made
};

// Makes a new item again under its name in the very folder it was made in the first time, held
// from there on: reached without following a link and judged by what was opened.
Remade makeAgainIn(const KnownItem::Folder &folder, const QString &name, bool isDirectory,
                   FileIdentity *made)
{
    const UniqueDescriptor held(KnownItem::openFolder(folder));
    if (!held.isValid()) {
        const int error = errno;
        return {error, KnownItem::isFolderChanged(error)};
    }
    return {makeIn(held.get(), name, isDirectory, made)};
}

// What a rename did on disk.
struct Renamed
{
    int error = 0;         // errno of the failure, 0 when renamed
    bool other = false;    // another item had the name: nothing was renamed
    FileIdentity identity; // the item under its new name
};

// Renames `source` to `destination` without replacing anything there; with `expected` (an undo or
// redo of a rename), only while `source` is that item. Blocks.
Renamed renameOnDisk(const QString &source, const QString &destination,
                     const std::optional<FileIdentity> &expected)
{
    Renamed renamed;
    // Only the item examined goes, and an undo or redo only the item renamed before.
    const KnownItem::Move moved = KnownItem::rename(source, destination, expected);
    renamed.other = moved.other && !moved.renamed;
    renamed.error = moved.error;
    renamed.identity = moved.moved;
    return renamed;
}

// The error of a failed rename: it names the item, or the name in the way when that is what
// failed.
FileError renameError(const Renamed &renamed, const QString &source, const QString &destination)
{
    return FileError(renamed.error > 0 ? renamed.error : EIO,
                     renamed.error == EEXIST ? destination : source);
}

} // namespace

QCoro::Task<std::optional<QUrl>> FileOperationManager::createFolder(const QUrl &in, QWidget *window)
{
    const QPointer<QWidget> owner(window);
    const QString folder = Text::standardizedPath(in.toLocalFile());
    auto making = ThreadPools::run(ThreadPools::userInitiated(), [folder] {
        return createUntitled(folder, untitledFolderName(), true);
    });
    const Creation made = co_await making;
    if (made.error != 0) {
        auto telling = present(errorAlert(FileError(made.error, made.url.toLocalFile())), owner);
        co_await telling;
        co_return std::nullopt;
    }
    registerCreationUndo(made.url, true, std::make_shared<FileIdentity>(made.made), made.folder);
    co_return made.url;
}

QCoro::Task<std::optional<QUrl>> FileOperationManager::createFile(const QUrl &in, QWidget *window)
{
    const QPointer<QWidget> owner(window);
    const QString folder = Text::standardizedPath(in.toLocalFile());
    auto making = ThreadPools::run(ThreadPools::userInitiated(), [folder] {
        return createUntitled(folder, untitledFileName(), false);
    });
    const Creation made = co_await making;
    if (made.error != 0) {
        auto telling = present(plainAlert(QStringLiteral("「")
                                          + FileSystem::displayName(nameOf(made.url.toLocalFile()))
                                          + QStringLiteral("」を作成できませんでした。")),
                               owner);
        co_await telling;
        co_return std::nullopt;
    }
    registerCreationUndo(made.url, false, std::make_shared<FileIdentity>(made.made),
                         made.folder);
    co_return made.url;
}

QCoro::Task<std::optional<QUrl>> FileOperationManager::rename(const QUrl &item,
                                                              const QString &newName,
                                                              QWidget *window)
{
    const QPointer<QWidget> owner(window);
    const QUrl original = item;
    const QString name = newName;

    if (const std::optional<QString> message = FileNaming::validationError(name)) {
        auto telling = present(plainAlert(*message), owner);
        co_await telling;
        co_return std::nullopt;
    }

    const QString path = Text::standardizedPath(original.toLocalFile());
    const QUrl source = QUrl::fromLocalFile(path);
    const QUrl destination = QUrl::fromLocalFile(childPath(parentPathOf(path), name));

    // The same name, also in another Unicode normalization of it: nothing to do.
    if (Text::nfcKey(destination.toLocalFile()) == Text::nfcKey(path))
        co_return original;

    const AlertPresenter::Alert nameTaken = plainAlert(
        QStringLiteral("「") + FileSystem::displayName(name)
        + QStringLiteral("」という名前はすでに使われています。別の名前を選んでください。"));
    // The rename alone tells whether the name is taken: it never replaces anything, and on a
    // drive that ignores case another letter case of the item's own name is free unless another
    // item holds it.
    const QString to = destination.toLocalFile();
    auto work = ThreadPools::run(ThreadPools::userInitiated(), [path, to] {
        return renameOnDisk(path, to, std::nullopt);
    });
    const Renamed renamed = co_await work;
    if (!renamed.other && renamed.error == 0) {
        finishRename(source, destination, renamed.identity, UndoManager::Step());
        co_return destination;
    }
    auto telling = present(
        renamed.error == EEXIST
            ? nameTaken
            : renamed.other ? otherItemAlert(path, QStringLiteral("名前を変更できませんでした。"))
                            : errorAlert(renameError(renamed, path, to)),
        owner);
    co_await telling;
    co_return std::nullopt;
}

void FileOperationManager::finishRename(const QUrl &from, const QUrl &to,
                                        const FileIdentity &renamed,
                                        const UndoManager::Step &into)
{
    TagStore::shared()->itemMoved(from, to);
    // The inverse renames back only the item renamed here, in the undo work's turn (after what
    // Undo and Redo commands before it still do), and registers its own inverse into the step
    // its command builds: Undo and Redo take turns for as long as the renames succeed.
    m_undoManager->registerStep(into, renameActionName(), this, [this, from, to, renamed] {
        const UndoManager::Step step = m_undoManager->reserveStep();
        startUndoWork([this, from, to, renamed, step] {
            return renameAgain(to, from, renamed, step);
        });
    });
}

QCoro::Task<> FileOperationManager::renameAgain(QUrl from, QUrl to, FileIdentity expected,
                                                UndoManager::Step step)
{
    const QString source = from.toLocalFile();
    const QString destination = to.toLocalFile();
    // The item of this chain: made anew by a Redo before this one, it is that new item.
    const FileIdentity item = current(expected);
    auto work = ThreadPools::run(ThreadPools::userInitiated(), [source, destination, item] {
        return renameOnDisk(source, destination, item);
    });
    const Renamed renamed = co_await work;
    if (!renamed.other && renamed.error == 0) {
        finishRename(from, to, renamed.identity, step);
        co_return;
    }
    auto telling = present(renamed.other
                               ? otherItemAlert(source, QStringLiteral("名前を戻せませんでした。"))
                               : errorAlert(renameError(renamed, source, destination)),
                           keyWindow());
    co_await telling;
}

UndoManager::ActionId FileOperationManager::registerCreationUndo(const QUrl &url,
                                                                bool isDirectory,
                                                                std::shared_ptr<FileIdentity> made,
                                                                const KnownItem::Folder &folder)
{
    // Made by the command's work: a step of its own. Made again by a Redo's handler: that Redo's
    // counterpart.
    const QString name = creationActionName(isDirectory);
    return m_undoManager->registerStep({}, name, this, [this, url, isDirectory, made, folder] {
        // Redo first, so the menus change before anything does on disk.
        const UndoManager::ActionId redo = m_undoManager->registerUndo(this, [this, url,
                                                                              isDirectory, made,
                                                                              folder] {
            // The item made again is another item: its identity comes when it is made.
            auto remade = std::make_shared<FileIdentity>();
            const UndoManager::ActionId undo
                = registerCreationUndo(url, isDirectory, remade, folder);
            startUndoWork([this, url, isDirectory, undo, made, remade, folder] {
                return makeCreatedItemAgain(url, isDirectory, undo, *made, remade, folder);
            });
        });
        m_undoManager->setActionName(creationActionName(isDirectory));
        // Read when the work starts: a Redo's work before it has filled it in by then.
        startUndoWork([this, url, redo, made] { return trashCreatedItem({url, *made}, redo); });
    });
}

QCoro::Task<> FileOperationManager::trashCreatedItem(PlacedItem item, UndoManager::ActionId redo)
{
    auto removing = takeAwayCreated(item);
    const Removal removal = co_await removing;
    if (!removal.gone)
        m_undoManager->removeAction(redo);
}

QCoro::Task<> FileOperationManager::makeCreatedItemAgain(QUrl url, bool isDirectory,
                                                         UndoManager::ActionId undo,
                                                         FileIdentity replaced,
                                                         std::shared_ptr<FileIdentity> made,
                                                         KnownItem::Folder folder)
{
    // Made again only where nothing stands: an item another program put at this path meanwhile
    // is neither replaced nor emptied. And only in the folder it was made in: another folder put
    // in that one's place gets nothing. It runs after the work of the Undo before it, which may
    // still have been taking the item away when Redo was chosen.
    const QString path = url.toLocalFile();
    folder = current(folder);
    auto making = ThreadPools::run(ThreadPools::userInitiated(), [folder, path, isDirectory] {
        FileIdentity identity;
        const Remade remade = makeAgainIn(folder, nameOf(path), isDirectory, &identity);
        return std::pair(remade, identity);
    });
    const auto [remade, identity] = co_await making;
    if (remade.error == 0) {
        *made = identity;
        madeInPlaceOf(replaced, identity);
        co_return;
    }
    m_undoManager->removeAction(undo);
    auto telling = present(remade.folderChanged ? folderChangedAlert(path, folder.path)
                                                : errorAlert(FileError(remade.error, path)),
                           keyWindow());
    co_await telling;
}
