// New folder, new file and rename, with the undo steps of new items and of renames.

#include "FileOperationManager.h"

#include "model/FileNaming.h"
#include "model/FileTransfer.h"
#include "platform/CopyEngine.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/ItemCreation.h"
#include "platform/KnownItem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUuid>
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

// Taken by anything lstat can see: a symbolic link, also a broken one, holds its name.
bool taken(const QUrl &url)
{
    return FileSystem::itemExists(url.toLocalFile());
}

struct Creation
{
    QUrl url;
    int error = 0; // errno, 0 when the item was made
    FileIdentity made;
};

// Makes the item under the first free untitled name. Another program may take that name between
// the test and the creation; the exclusive creation then fails and the next free name is tried,
// so nothing that stands there is touched.
Creation createUntitled(const QString &folder, const QString &name, bool isDirectory)
{
    const QUrl wanted = QUrl::fromLocalFile(childPath(folder, name));
    Creation made;
    for (int attempt = 0; attempt < 64; ++attempt) {
        made.url = FileNaming::uniqueURL(wanted, isDirectory, FileNaming::Style::numbered, taken);
        const QString path = made.url.toLocalFile();
        made.error = isDirectory ? ItemCreation::makeFolder(path, &made.made)
                                 : ItemCreation::makeEmptyFile(path, &made.made);
        if (made.error != EEXIST)
            break;
    }
    return made;
}

// Renames an item to a name under which it already answers (another letter case on a volume
// that ignores case) by way of a hidden name in the same folder: a rename straight onto a name
// that exists is refused. When the second step finds the name held by another entry (a hard link
// of the item) the item goes back to its old name. Returns 0 or the errno.
int renameThroughTemporary(const QString &source, const QString &destination)
{
    const QString temporary = childPath(parentPathOf(destination),
                                        QStringLiteral(".tovrel-rename-")
                                            + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (const int error = CopyEngine::renameNoReplace(source, temporary))
        return error;
    const int error = CopyEngine::renameNoReplace(temporary, destination);
    if (error != 0)
        CopyEngine::renameNoReplace(temporary, source);
    return error;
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
    registerCreationUndo(made.url, true, std::make_shared<FileIdentity>(made.made));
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
    registerCreationUndo(made.url, false, std::make_shared<FileIdentity>(made.made));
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

    if (taken(destination) && !FileTransfer::isSameFile(source, destination)) {
        auto telling = present(plainAlert(QStringLiteral("「") + FileSystem::displayName(name)
                                          + QStringLiteral("」という名前はすでに使われています。"
                                                           "別の名前を選んでください。")),
                               owner);
        co_await telling;
        co_return std::nullopt;
    }

    std::optional<FileError> failure;
    try {
        performRename(source, destination);
    } catch (const FileError &error) {
        failure = error;
    }
    if (failure) {
        auto telling = present(errorAlert(*failure), owner);
        co_await telling;
        co_return std::nullopt;
    }
    co_return destination;
}

void FileOperationManager::performRename(const QUrl &from, const QUrl &to,
                                         const std::optional<FileIdentity> &expected)
{
    const QString source = from.toLocalFile();
    const QString destination = to.toLocalFile();
    int error = 0;
    FileIdentity renamed;
    if (taken(to) && FileTransfer::isSameFile(from, to)) {
        // Plain rename(2) would replace whatever stands at the destination; these never do.
        error = renameThroughTemporary(source, destination);
        renamed = FileIdentity::of(destination).value_or(FileIdentity{});
    } else {
        // Only the item examined goes, and an undo or redo only the item renamed before.
        const KnownItem::Move moved = KnownItem::rename(source, destination, expected);
        if (moved.other && !moved.renamed)
            throw OtherItem{source};
        error = moved.error;
        renamed = moved.moved;
    }
    // The alert names the item, or the name that is in the way when that is what failed.
    if (error != 0)
        throw FileError(error > 0 ? error : EIO, error == EEXIST ? destination : source);

    TagStore::shared()->itemMoved(from, to);

    // The inverse renames through this method again, so it registers its own inverse: Undo and
    // Redo alternate for as long as the renames succeed.
    m_undoManager->registerUndo(this, [this, from, to, renamed] {
        std::optional<AlertPresenter::Alert> alert;
        try {
            performRename(to, from, renamed);
        } catch (const FileError &failure) {
            alert = errorAlert(failure);
        } catch (const OtherItem &other) {
            alert = otherItemAlert(other.path, QStringLiteral("名前を戻せませんでした。"));
        }
        if (alert)
            QTimer::singleShot(0, this, [this, alert = *alert] { present(alert, keyWindow()); });
    });
    m_undoManager->setActionName(renameActionName());
}

UndoManager::ActionId FileOperationManager::registerCreationUndo(const QUrl &url,
                                                                bool isDirectory,
                                                                std::shared_ptr<FileIdentity> made)
{
    const UndoManager::ActionId id = m_undoManager->registerUndo(this, [this, url, isDirectory,
                                                                        made] {
        // Redo first, so the menus change before anything does on disk.
        const UndoManager::ActionId redo = m_undoManager->registerUndo(this, [this, url,
                                                                              isDirectory] {
            // The item made again is another item: its identity comes when it is made.
            auto remade = std::make_shared<FileIdentity>();
            const UndoManager::ActionId undo = registerCreationUndo(url, isDirectory, remade);
            startUndoWork([this, url, isDirectory, undo, remade] {
                return makeCreatedItemAgain(url, isDirectory, undo, remade);
            });
        });
        m_undoManager->setActionName(creationActionName(isDirectory));
        // Read when the work starts: a Redo's work before it has filled it in by then.
        startUndoWork([this, url, redo, made] { return trashCreatedItem({url, *made}, redo); });
    });
    m_undoManager->setActionName(creationActionName(isDirectory));
    return id;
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
                                                         std::shared_ptr<FileIdentity> made)
{
    // Made again only where nothing stands: an item another program put at this path meanwhile
    // is neither replaced nor emptied. It runs after the work of the Undo before it, which may
    // still have been taking the item away when Redo was chosen.
    const QString path = url.toLocalFile();
    const int error = isDirectory ? ItemCreation::makeFolder(path, made.get())
                                  : ItemCreation::makeEmptyFile(path, made.get());
    if (error == 0)
        co_return;
    m_undoManager->removeAction(undo);
    auto telling = present(errorAlert(FileError(error, path)), keyWindow());
    co_await telling;
}
