#include "Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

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

} // namespace Trash
