#include "CopyEngine.h"

#include "FileSystem.h"

#include <QByteArray>
#include <QFile>

#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

// copy_file_range is asked for this much at a time: large enough that a copy within one file
// system can share extents and that a 1 GiB file costs few calls, small enough that cancelling
// and progress stay responsive.
constexpr size_t rangeChunk = 16u << 20;
constexpr size_t bufferSize = 1u << 20;

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes now and reports the result (a delayed write error surfaces here on some file systems).
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

QByteArray childPath(const QByteArray &parent, const char *name)
{
    QByteArray path = parent;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

QByteArray lastComponent(const QByteArray &path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

bool isUnsupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Reads a whole list or value of extended attributes, growing the buffer when it changed between
// the size query and the read.
template <typename Call>
ssize_t readAttributeBuffer(std::vector<char> &buffer, Call call)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return -1;
        buffer.resize(size_t(size) + 1);
        const ssize_t read = call(buffer.data(), buffer.size());
        if (read >= 0)
            return read;
        if (errno != ERANGE)
            return -1;
    }
    errno = ERANGE;
    return -1;
}

class Copier
{
public:
    explicit Copier(CopyEngine::Observer &observer)
        : m_observer(observer)
        , m_isRoot(::geteuid() == 0)
    {
    }

    bool copyEntry(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                   int destinationDir, const char *destinationName,
                   const QByteArray &destinationPath)
    {
        struct stat st;
        if (::fstatat(sourceDir, sourceName, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, sourcePath);
        if (S_ISDIR(st.st_mode))
            return copyFolder(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                              destinationPath, st);
        if (S_ISSOCK(st.st_mode))
            return proceed(); // a socket belongs to the process serving it; there is nothing to copy
        m_observer.itemStarted(QFile::decodeName(lastComponent(sourcePath)));
        if (!proceed())
            return false;
        bool ok;
        if (S_ISREG(st.st_mode))
            ok = copyFile(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                          destinationPath, st);
        else if (S_ISLNK(st.st_mode))
            ok = copyLink(sourceDir, sourceName, sourcePath, destinationDir, destinationName,
                          destinationPath, st);
        else
            ok = copySpecial(destinationDir, destinationName, destinationPath, st);
        if (!ok)
            return false;
        m_observer.itemFinished();
        return proceed();
    }

    // Removes what this copy created, newest first, and only where the item at the path is still
    // the one it created.
    void removeCreated()
    {
        for (const Created &item : m_created) {
            if (item.isDirectory && isStillOurs(item))
                ::chmod(item.path.constData(), 0700); // so its entries can be removed
        }
        for (auto it = m_created.rbegin(); it != m_created.rend(); ++it) {
            if (!isStillOurs(*it))
                continue;
            if (it->isDirectory)
                ::rmdir(it->path.constData()); // fails, as it should, when foreign items are inside
            else
                ::unlink(it->path.constData());
        }
        m_created.clear();
    }

    bool wasCancelled() const { return m_cancelled; }
    int error() const { return m_error; }
    const QByteArray &errorPath() const { return m_errorPath; }

private:
    struct Created
    {
        QByteArray path;
        dev_t device;
        ino_t inode;
        bool isDirectory;
    };

    bool fail(int error, const QByteArray &path)
    {
        if (m_error == 0 && !m_cancelled) {
            m_error = error != 0 ? error : EIO;
            m_errorPath = path;
        }
        return false;
    }

    bool proceed()
    {
        if (m_cancelled || m_observer.cancelled()) {
            m_cancelled = true;
            return false;
        }
        return true;
    }

    void remember(const QByteArray &path, const struct stat &st)
    {
        m_created.push_back({path, st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
    }

    static bool isStillOurs(const Created &item)
    {
        struct stat st;
        return ::lstat(item.path.constData(), &st) == 0 && st.st_dev == item.device
            && st.st_ino == item.inode;
    }

    bool copyFile(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                  int destinationDir, const char *destinationName,
                  const QByteArray &destinationPath, const struct stat &st)
    {
        Descriptor in(::openat(sourceDir, sourceName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.isValid())
            return fail(errno, sourcePath);
        Descriptor out(::openat(destinationDir, destinationName,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.isValid())
            return fail(errno, destinationPath);
        struct stat created;
        if (::fstat(out.get(), &created) != 0)
            return fail(errno, destinationPath);
        remember(destinationPath, created);

        if (!copyData(in.get(), out.get(), sourcePath, destinationPath))
            return false;
        if (!copyMetadata(in.get(), out.get(), sourcePath, destinationPath, st))
            return false;
        if (const int error = out.close())
            return fail(error, destinationPath);
        return true;
    }

    bool copyData(int in, int out, const QByteArray &sourcePath, const QByteArray &destinationPath)
    {
        qint64 copied = 0;
        bool useRange = true;
        std::vector<char> buffer;
        for (;;) {
            ssize_t count;
            if (useRange) {
                count = ::copy_file_range(in, nullptr, out, nullptr, rangeChunk, 0);
                if (count < 0) {
                    const int error = errno;
                    if (error == EINTR)
                        continue;
                    // Refused between these two files (another file system, an old kernel, a
                    // special file): the offsets have not moved, so plain reads carry on.
                    if (error == EXDEV || error == ENOSYS || error == EINVAL || error == EPERM
                        || error == EBADF || isUnsupported(error)) {
                        useRange = false;
                        continue;
                    }
                    return fail(error, destinationPath);
                }
                if (count == 0 && copied == 0) {
                    // Some files (procfs and the like) report no size to copy_file_range yet
                    // have contents that read() delivers; for a truly empty file this costs one
                    // read.
                    useRange = false;
                    continue;
                }
            } else {
                if (buffer.empty())
                    buffer.resize(bufferSize);
                count = ::read(in, buffer.data(), buffer.size());
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    return fail(errno, sourcePath);
                }
                for (ssize_t written = 0; written < count;) {
                    const ssize_t n = ::write(out, buffer.data() + written, size_t(count - written));
                    if (n < 0) {
                        if (errno == EINTR)
                            continue;
                        return fail(errno, destinationPath);
                    }
                    written += n;
                }
            }
            if (count == 0)
                return true;
            copied += count;
            m_observer.dataCopied(copied);
            if (!proceed())
                return false;
        }
    }

    bool copyAttributes(int in, int out, const QByteArray &sourcePath,
                        const QByteArray &destinationPath)
    {
        std::vector<char> names;
        const ssize_t length = readAttributeBuffer(names, [in](char *data, size_t size) {
            return ::flistxattr(in, data, size);
        });
        if (length < 0)
            return isUnsupported(errno) ? true : fail(errno, sourcePath);
        std::vector<char> value;
        for (ssize_t offset = 0; offset < length;) {
            const char *name = names.data() + offset;
            offset += ssize_t(std::strlen(name)) + 1;
            const ssize_t size = readAttributeBuffer(value, [in, name](char *data, size_t s) {
                return ::fgetxattr(in, name, data, s);
            });
            if (size < 0) {
                if (errno == ENODATA)
                    continue; // removed since it was listed
                return fail(errno, sourcePath);
            }
            if (::fsetxattr(out, name, value.data(), size_t(size), 0) != 0) {
                const int error = errno;
                // The destination cannot hold this attribute at all (a file system without
                // xattrs or ACLs), or it is a privileged namespace an ordinary user cannot set.
                const bool privileged = std::strncmp(name, "trusted.", 8) == 0
                    || std::strncmp(name, "security.", 9) == 0;
                if (isUnsupported(error) || ((error == EPERM || error == EACCES) && privileged))
                    continue;
                return fail(error, destinationPath);
            }
        }
        return true;
    }

    // Owner first (it clears set-id bits), then attributes (an access ACL rewrites the group bits),
    // then the mode, then times, which every other change would disturb.
    bool copyMetadata(int in, int out, const QByteArray &sourcePath,
                      const QByteArray &destinationPath, const struct stat &st)
    {
        if (::fchown(out, st.st_uid, st.st_gid) != 0) {
            if (errno != EPERM || m_isRoot)
                return fail(errno, destinationPath);
            (void)::fchown(out, uid_t(-1), st.st_gid); // keep the group where we belong to it
        }
        if (!copyAttributes(in, out, sourcePath, destinationPath))
            return false;
        if (::fchmod(out, st.st_mode & 07777) != 0)
            return fail(errno, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    bool copyLink(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                  int destinationDir, const char *destinationName,
                  const QByteArray &destinationPath, const struct stat &st)
    {
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t length;
        for (;;) {
            length = ::readlinkat(sourceDir, sourceName, target.data(), size_t(target.size()));
            if (length < 0)
                return fail(errno, sourcePath);
            if (length < target.size())
                break;
            target.resize(target.size() * 2);
        }
        target.truncate(length);
        if (::symlinkat(target.constData(), destinationDir, destinationName) != 0)
            return fail(errno, destinationPath);
        struct stat created;
        if (::fstatat(destinationDir, destinationName, &created, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        remember(destinationPath, created);
        if (::fchownat(destinationDir, destinationName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW)
                != 0
            && (errno != EPERM || m_isRoot))
            return fail(errno, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(destinationDir, destinationName, times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    bool copySpecial(int destinationDir, const char *destinationName,
                     const QByteArray &destinationPath, const struct stat &st)
    {
        if (::mknodat(destinationDir, destinationName, (st.st_mode & S_IFMT) | 0600, st.st_rdev)
            != 0)
            return fail(errno, destinationPath);
        struct stat created;
        if (::fstatat(destinationDir, destinationName, &created, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        remember(destinationPath, created);
        if (::fchownat(destinationDir, destinationName, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW)
                != 0
            && (errno != EPERM || m_isRoot))
            return fail(errno, destinationPath);
        if (::fchmodat(destinationDir, destinationName, st.st_mode & 07777, 0) != 0)
            return fail(errno, destinationPath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(destinationDir, destinationName, times, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        return true;
    }

    bool copyFolder(int sourceDir, const char *sourceName, const QByteArray &sourcePath,
                    int destinationDir, const char *destinationName,
                    const QByteArray &destinationPath, const struct stat &st)
    {
        Descriptor sourceFd(
            ::openat(sourceDir, sourceName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sourceFd.isValid())
            return fail(errno, sourcePath);
        // Private while it fills; the real mode comes last, so a read-only folder can be filled.
        if (::mkdirat(destinationDir, destinationName, 0700) != 0)
            return fail(errno, destinationPath);
        struct stat created;
        if (::fstatat(destinationDir, destinationName, &created, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno, destinationPath);
        remember(destinationPath, created);
        Descriptor out(::openat(destinationDir, destinationName,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened;
        if (!out.isValid() || ::fstat(out.get(), &opened) != 0)
            return fail(errno, destinationPath);
        if (opened.st_dev != created.st_dev || opened.st_ino != created.st_ino)
            return fail(EEXIST, destinationPath); // replaced under us: not ours to fill
        if (!proceed())
            return false;

        Dir dir(::fdopendir(sourceFd.get()));
        if (!dir)
            return fail(errno, sourcePath);
        const int in = sourceFd.release();
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0)
                    return fail(errno, sourcePath);
                break;
            }
            if (isDotOrDotDot(entry->d_name))
                continue;
            if (!copyEntry(in, entry->d_name, childPath(sourcePath, entry->d_name), out.get(),
                           entry->d_name, childPath(destinationPath, entry->d_name)))
                return false;
        }
        if (!copyMetadata(in, out.get(), sourcePath, destinationPath, st))
            return false;
        return proceed();
    }

    CopyEngine::Observer &m_observer;
    const bool m_isRoot;
    std::vector<Created> m_created;
    bool m_cancelled = false;
    int m_error = 0;
    QByteArray m_errorPath;
};

int removeAt(int dirFd, const char *name, const QByteArray &path, QByteArray *failedPath)
{
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *failedPath = path;
        return errno;
    }
    if (S_ISDIR(st.st_mode)) {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            *failedPath = path;
            return errno;
        }
        Dir dir(::fdopendir(fd));
        if (!dir) {
            const int error = errno;
            ::close(fd);
            *failedPath = path;
            return error;
        }
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(dir.get());
            if (!entry) {
                if (errno != 0) {
                    *failedPath = path;
                    return errno;
                }
                break;
            }
            if (isDotOrDotDot(entry->d_name))
                continue;
            if (const int error =
                    removeAt(fd, entry->d_name, childPath(path, entry->d_name), failedPath))
                return error;
        }
    }
    if (::unlinkat(dirFd, name, S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        *failedPath = path;
        return errno;
    }
    return 0;
}

qint64 walk(int fd)
{
    Dir dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return 0;
    }
    qint64 total = 0;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (isDotOrDotDot(entry->d_name))
            continue;
        unsigned char type = entry->d_type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            haveStat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG && haveStat) {
            total += st.st_size;
        } else if (type == DT_DIR) {
            const int child =
                ::openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                total += walk(child); // an unreadable subfolder adds nothing
        }
    }
    return total;
}

} // namespace

namespace CopyEngine
{

Report copyItem(const QString &source, const QString &destination, Observer &observer)
{
    const QByteArray sourcePath = QFile::encodeName(source);
    const QByteArray destinationPath = QFile::encodeName(destination);
    struct stat st;
    if (::lstat(destinationPath.constData(), &st) == 0)
        return {Outcome::DestinationExists, EEXIST, destination};

    Copier copier(observer);
    bool ok = copier.copyEntry(AT_FDCWD, sourcePath.constData(), sourcePath, AT_FDCWD,
                               destinationPath.constData(), destinationPath);
    const bool cancelled = copier.wasCancelled() || observer.cancelled();
    if (ok && !cancelled)
        return {};
    copier.removeCreated();
    if (cancelled)
        return {Outcome::Cancelled, ECANCELED, source};
    // Something appeared at the destination between the check and the exclusive create.
    if (copier.error() == EEXIST && copier.errorPath() == destinationPath)
        return {Outcome::DestinationExists, EEXIST, destination};
    return {Outcome::Failed, copier.error(), QFile::decodeName(copier.errorPath())};
}

int renameNoReplace(const QString &source, const QString &destination)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                    QFile::encodeName(destination).constData(), RENAME_NOREPLACE)
        != 0)
        return errno;
    return 0;
}

int removeItem(const QString &path, QString *failedPath)
{
    const QByteArray native = FileSystem::encodePath(path);
    QByteArray failed;
    const int error = removeAt(AT_FDCWD, native.constData(), native, &failed);
    if (error != 0 && failedPath)
        *failedPath = FileSystem::decodePath(failed);
    return error;
}

std::optional<qint64> knownSize(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return std::nullopt;
    if (!S_ISDIR(st.st_mode))
        return qint64(st.st_size);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    return walk(fd);
}

qint64 totalSize(const QString &path)
{
    return knownSize(path).value_or(0);
}

std::optional<Identity> identity(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino)};
}

} // namespace CopyEngine
