#include "FileError.h"

#include <cerrno>
#include <cstring>

bool FileError::isPermissionDenied() const
{
    return code == EACCES || code == EPERM;
}

bool FileError::isNotFound() const
{
    return code == ENOENT;
}

QString FileError::description() const
{
    return QString::fromLocal8Bit(std::strerror(code));
}
