/*
 * Makes a symbolic link with one system call, encoding both paths as Qt encodes file names.
 */
#include "SymbolicLink.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace SymbolicLink
{

int make(const QString &path, const QString &target)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0)
        return 0;
    return errno;
}

} // namespace SymbolicLink
