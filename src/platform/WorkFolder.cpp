#include "WorkFolder.h"

#include "CopyEngine.h"
#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folder `inside` (a relative path; empty for `base` itself), opened beneath `base` one name at
// a time, following no link and never going up. -1 with errno when it cannot be reached.
int openBeneath(int base, const QByteArray &inside)
{
    int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
    for (const QByteArray &name : inside.split('/')) {
        if (fd < 0)
            return -1;
        if (name.isEmpty() || name == ".")
            continue;
        const int next = name == ".." ? -1 : ::openat(fd, name.constData(), folderFlags);
        const int error = name == ".." ? EINVAL : errno;
        ::close(fd);
        fd = next;
        errno = error;
    }
    return fd;
}

// The folder holding `inside`, opened beneath `base`, and the last name of `inside`.
int openParentBeneath(int base, const QString &inside, QByteArray *leaf)
{
    const QByteArray native = FileSystem::encodePath(inside);
    const qsizetype slash = native.lastIndexOf('/');
    *leaf = native.mid(slash + 1);
    if (leaf->isEmpty() || *leaf == "." || *leaf == "..") {
        errno = EINVAL;
        return -1;
    }
    return openBeneath(base, slash < 0 ? QByteArray() : native.left(slash));
}

} // namespace

WorkFolder::WorkFolder(const QString &path, int parent, const QByteArray &name)
    : m_path(path)
    , m_parent(parent)
    , m_name(name)
{
}

WorkFolder::~WorkFolder() = default;

std::unique_ptr<WorkFolder> WorkFolder::make(const QString &path, int *error)
{
    const QByteArray native = FileSystem::encodePath(path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray name = native.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || name == "." || name == "..") {
        *error = EINVAL;
        return nullptr;
    }
    const int parent =
        ::open(slash == 0 ? "/" : native.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        *error = errno;
        return nullptr;
    }
    std::unique_ptr<WorkFolder> folder(new WorkFolder(path, parent, name));
    if (::mkdirat(parent, name.constData(), 0700) != 0) {
        *error = errno;
        return nullptr;
    }
    // mkdir gives no descriptor: the name is opened right after. What opens must be a folder of
    // this user's that nobody else may write into, as the one made is; another item exchanged in
    // meanwhile is not worked in.
    folder->m_folder.reset(::openat(parent, name.constData(), folderFlags));
    struct stat held;
    if (!folder->m_folder.isValid() || ::fstat(folder->m_folder.get(), &held) != 0) {
        *error = errno == ELOOP || errno == ENOTDIR ? EEXIST : errno;
        return nullptr;
    }
    if (held.st_uid != ::geteuid() || (held.st_mode & (S_IWGRP | S_IWOTH))) {
        *error = EEXIST;
        return nullptr;
    }
    folder->m_device = held.st_dev;
    folder->m_inode = held.st_ino;
    return folder;
}

int WorkFolder::makeFolder(const QString &name)
{
    const QByteArray native = FileSystem::encodePath(name);
    if (::mkdirat(m_folder.get(), native.constData(), 0777) != 0)
        return errno;
    m_made.append(native);
    return 0;
}

int WorkFolder::makeSymbolicLink(const QString &name, const QString &target)
{
    const QByteArray native = FileSystem::encodePath(name);
    if (::symlinkat(FileSystem::encodePath(target).constData(), m_folder.get(), native.constData()) != 0)
        return errno;
    m_made.append(native);
    return 0;
}

QStringList WorkFolder::names(const QString &inside) const
{
    QStringList list;
    const int fd = openBeneath(m_folder.get(), FileSystem::encodePath(inside));
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return list;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            list.append(FileSystem::decodePath(name));
    }
    ::closedir(dir);
    return list;
}

bool WorkFolder::isFolder(const QString &inside) const
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    struct stat st;
    return parent.get() >= 0
        && ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode);
}

int WorkFolder::removeItem(const QString &inside)
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    if (parent.get() < 0)
        return errno;
    return CopyEngine::removeBeneath(parent.get(), leaf);
}

int WorkFolder::moveOut(const QString &inside, const QString &destination)
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    if (parent.get() < 0)
        return errno;
    if (::renameat2(parent.get(), leaf.constData(), AT_FDCWD,
                    FileSystem::encodePath(destination).constData(), RENAME_NOREPLACE)
        != 0)
        return errno;
    return 0;
}

int WorkFolder::remove()
{
    for (const QByteArray &name : std::as_const(m_made)) {
        const int error = CopyEngine::removeBeneath(m_folder.get(), name);
        if (error != 0 && error != ENOENT)
            return error;
    }
    m_made.clear();
    struct stat named;
    if (::fstatat(m_parent.get(), m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (named.st_dev != m_device || named.st_ino != m_inode)
        return EEXIST;
    // rmdir takes a name alone: an empty folder exchanged in at this very moment would go
    // instead, which whoever can exchange names here can remove on their own anyway.
    return ::unlinkat(m_parent.get(), m_name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
}
