#include "FileSystem.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{

FileSystem::ItemStatus fromStat(const struct stat &st)
{
    FileSystem::ItemStatus s;
    s.isSymbolicLink = S_ISLNK(st.st_mode);
    s.isDirectory = S_ISDIR(st.st_mode);
    s.targetIsDirectory = s.isDirectory;
    s.size = st.st_size;
    s.modifiedSeconds = st.st_mtim.tv_sec;
    s.modifiedNanoseconds = static_cast<qint32>(st.st_mtim.tv_nsec);
    s.device = st.st_dev;
    s.inode = st.st_ino;
    return s;
}

// RAII for a directory stream.
struct DirCloser
{
    void operator()(DIR *dir) const { closedir(dir); }
};

} // namespace

namespace FileSystem
{

std::optional<ItemStatus> status(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    ItemStatus s = fromStat(st);
    if (s.isSymbolicLink) {
        struct stat target;
        s.targetIsDirectory = ::stat(native.constData(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    return s;
}

bool itemExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QList<ListedItem> list(const QString &folderPath)
{
    const QByteArray native = QFile::encodeName(folderPath);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(errno, folderPath);
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw FileError(error, folderPath);
    }

    // Names first (one pass over the stream), then the status of each item: for large folders the
    // stat calls, which dominate, run on several threads.
    std::vector<QByteArray> names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        throw FileError(errno, folderPath);

    QList<ListedItem> items(qsizetype(names.size()));
    auto examine = [&](size_t start, size_t end) {
        for (size_t i = start; i < end; ++i) {
            ListedItem &item = items[qsizetype(i)];
            const char *name = names[i].constData();
            item.name = QFile::decodeName(names[i]);
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                ItemStatus s = fromStat(st);
                if (s.isSymbolicLink) {
                    struct stat target;
                    s.targetIsDirectory =
                        ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
                }
                item.status = s;
            }
        }
    };
    constexpr size_t chunk = 1024;
    if (names.size() <= 4 * chunk) {
        examine(0, names.size());
    } else {
        std::vector<size_t> starts;
        for (size_t start = 0; start < names.size(); start += chunk)
            starts.push_back(start);
        QtConcurrent::blockingMap(starts, [&](size_t start) {
            examine(start, std::min(names.size(), start + chunk));
        });
    }
    return items;
}

std::optional<qint64> availableCapacity(const QString &path)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

} // namespace FileSystem
