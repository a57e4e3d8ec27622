#include "ItemCreation.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ItemCreation
{

int makeFolder(const QString &path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return errno;
    return 0;
}

int makeEmptyFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The file exists once open() succeeded; a failing close() cannot undo that.
    ::close(fd);
    return 0;
}

int makeSymbolicLink(const QString &path, const QString &target)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0)
        return 0;
    return errno;
}

} // namespace ItemCreation
