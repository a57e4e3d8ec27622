#include "ItemCreation.h"

#include "FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ItemCreation
{

int makeFolder(const QString &path)
{
    if (::mkdir(FileSystem::encodePath(path).constData(), 0777) != 0)
        return errno;
    return 0;
}

int makeEmptyFile(const QString &path)
{
    const int fd = ::open(FileSystem::encodePath(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // The file exists once open() succeeded; a failing close() cannot undo that.
    ::close(fd);
    return 0;
}

int makeSymbolicLink(const QString &path, const QString &target)
{
    const QByteArray content = FileSystem::encodePath(target);
    if (::symlink(content.constData(), FileSystem::encodePath(path).constData()) == 0)
        return 0;
    return errno;
}

} // namespace ItemCreation
