#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool makeFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    // The Trash keeps other people's eyes out: 0700, as freedesktop's Trash rules ask.
    return QDir().mkpath(path)
           && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

namespace Trash
{

bool ensureHomeTrash()
{
    // QFile::moveToTrash (Qt 6.4) puts the item into files/ and info/ under the current folder,
    // and reports success, when the data folder does not exist yet.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    return makeFolder(trash + QStringLiteral("/files"))
           && makeFolder(trash + QStringLiteral("/info"));
}

Result<QList<Moved>> recycle(const QStringList &paths)
{
    if (!ensureHomeTrash()) {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        return FileError(EACCES, data + QStringLiteral("/Trash"));
    }
    QList<Moved> moved;
    for (const QString &path : paths) {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return FileError(errno, path);
        QString inTrash;
        errno = 0;
        if (!QFile::moveToTrash(path, &inTrash) || inTrash.isEmpty()) {
            // Qt gives no reason; errno is that of its last call, which may have been about a
            // trash folder it merely looked for, so "not found" is only said of the item itself.
            int code = errno != 0 && errno != ENOENT ? errno : EIO;
            if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
                code = errno;
            return FileError(code, path);
        }
        moved.append({path, inTrash});
    }
    return moved;
}

QString infoPath(const QString &trashedPath)
{
    const QFileInfo item(trashedPath);
    const QDir files = item.dir();
    if (item.fileName().isEmpty() || files.dirName() != QStringLiteral("files"))
        return QString();
    QDir trash = files;
    if (!trash.cdUp())
        return QString();
    // Only the Trash folders the freedesktop rules define: the home Trash, $topdir/.Trash/$uid
    // and $topdir/.Trash-$uid. A "files" folder anywhere else is the user's own.
    const QString uid = QString::number(::getuid());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString trashPath = trash.absolutePath();
    const bool isTrash = (!data.isEmpty()
                          && QDir::cleanPath(trashPath)
                                 == QDir::cleanPath(data + QStringLiteral("/Trash")))
                         || trash.dirName() == QStringLiteral(".Trash-") + uid
                         || (trash.dirName() == uid
                             && QFileInfo(trashPath).dir().dirName() == QStringLiteral(".Trash"));
    if (!isTrash)
        return QString();
    return trashPath + QStringLiteral("/info/") + item.fileName() + QStringLiteral(".trashinfo");
}

void forget(const QString &trashedPath)
{
    const QString info = infoPath(trashedPath);
    if (info.isEmpty())
        return;
    struct stat status;
    // Still there: the record still describes it.
    if (::lstat(QFile::encodeName(trashedPath).constData(), &status) == 0)
        return;
    if (::lstat(QFile::encodeName(info).constData(), &status) == 0 && S_ISREG(status.st_mode))
        ::unlink(QFile::encodeName(info).constData());
}

} // namespace Trash
