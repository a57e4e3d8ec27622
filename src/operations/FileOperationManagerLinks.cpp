// Symbolic links to the selected items, made beside them. Each link is made on a pool: the
// folder may be on a slow mount.

#include "FileOperationManager.h"

#include "model/FileNaming.h"
#include "model/FileTransfer.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/ItemCreation.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QCoroFuture>
#include <QPointer>
#include <QWidget>

#include <tuple>

QString FileOperationManager::linkName(const QString &targetName, bool isDirectory)
{
    return FileNaming::seriesName(targetName, isDirectory, FileNaming::Style::link, 1);
}

QCoro::Task<QList<QUrl>> FileOperationManager::makeSymbolicLinks(QList<QUrl> targets,
                                                                 QWidget *window)
{
    const QPointer<QWidget> owner(window);
    QList<QUrl> made;
    QList<PlacedItem> undoable;
    for (const QUrl &target : std::as_const(targets)) {
        const QString targetPath = Text::standardizedPath(target.toLocalFile());
        auto making = ThreadPools::run(ThreadPools::userInitiated(), [targetPath] {
            const bool isDirectory = FileTransfer::isDirectory(QUrl::fromLocalFile(targetPath));
            // "name のリンク", numbered when taken, its base shortened where the name would not
            // fit: every target gets a link, whatever the length of its own name.
            const QUrl link = FileNaming::uniqueURL(
                QUrl::fromLocalFile(targetPath), isDirectory, FileNaming::Style::link,
                [](const QUrl &url) { return FileSystem::itemExists(url.toLocalFile()); });
            // The link holds the target's absolute path: it keeps working wherever it is moved.
            FileIdentity identity;
            const int error = ItemCreation::makeSymbolicLink(link.toLocalFile(), targetPath,
                                                             &identity);
            return std::tuple(link, error, identity);
        });
        const std::tuple<QUrl, int, FileIdentity> outcome = co_await making;
        const auto &[link, error, identity] = outcome;
        if (error == 0) {
            made.append(link);
            undoable.append({link, identity});
            continue;
        }
        auto telling = present(errorAlert(FileError(error, link.toLocalFile())), owner);
        co_await telling;
    }
    registerTrashUndo(undoable, QStringLiteral("シンボリックリンクの作成"));
    co_return made;
}
