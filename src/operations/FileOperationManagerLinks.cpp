// Symbolic links to the selected items, made beside them. Each link is made on a pool: the
// folder may be on a slow mount.

#include "FileOperationManager.h"

#include "model/FileNaming.h"
#include "model/FileTransfer.h"
#include "platform/FileError.h"
#include "platform/ItemCreation.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QCoroFuture>
#include <QPointer>
#include <QWidget>

QString FileOperationManager::linkName(const QString &targetName, bool isDirectory)
{
    const FileNaming::Split parts = FileNaming::split(targetName, isDirectory);
    if (parts.ext.isEmpty())
        return parts.base + QStringLiteral(" のリンク");
    return parts.base + QStringLiteral(" のリンク.") + parts.ext;
}

QCoro::Task<QList<QUrl>> FileOperationManager::makeSymbolicLinks(QList<QUrl> targets,
                                                                 QWidget *window)
{
    const QPointer<QWidget> owner(window);
    QList<QUrl> made;
    for (const QUrl &target : std::as_const(targets)) {
        const QString targetPath = Text::standardizedPath(target.toLocalFile());
        auto making = ThreadPools::run(ThreadPools::userInitiated(), [targetPath] {
            const qsizetype slash = targetPath.lastIndexOf(u'/');
            const QString folder = slash <= 0 ? QStringLiteral("/") : targetPath.left(slash);
            const bool isDirectory = FileTransfer::isDirectory(QUrl::fromLocalFile(targetPath));
            const QString name = linkName(targetPath.mid(slash + 1), isDirectory);
            const QUrl wanted = QUrl::fromLocalFile(
                folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name));
            const QUrl link = numberedName(wanted, isDirectory);
            // The link holds the target's absolute path: it keeps working wherever it is moved.
            return std::pair(link, ItemCreation::makeSymbolicLink(link.toLocalFile(), targetPath));
        });
        const std::pair<QUrl, int> outcome = co_await making;
        const auto &[link, error] = outcome;
        if (error == 0) {
            made.append(link);
            continue;
        }
        auto telling = present(errorAlert(FileError(error, link.toLocalFile())), owner);
        co_await telling;
    }
    registerTrashUndo(made, QStringLiteral("シンボリックリンクの作成"));
    co_return made;
}
