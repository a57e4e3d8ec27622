// Symbolic links to the selected items, made beside them.

#include "FileOperationManager.h"

#include "model/FileNaming.h"
#include "model/FileTransfer.h"
#include "platform/FileError.h"
#include "platform/ItemCreation.h"
#include "platform/Text.h"

#include <QCoroFuture>
#include <QFileInfo>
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
        const QFileInfo info(targetPath);
        const bool isDirectory = FileTransfer::isDirectory(QUrl::fromLocalFile(targetPath));
        const QUrl wanted = QUrl::fromLocalFile(info.path() + u'/'
                                                + linkName(info.fileName(), isDirectory));
        const QUrl link = numberedName(wanted, isDirectory);
        // The link holds the target's absolute path: it keeps working wherever it is moved.
        const int error = ItemCreation::makeSymbolicLink(link.toLocalFile(), targetPath);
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
