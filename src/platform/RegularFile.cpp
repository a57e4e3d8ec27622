#include "RegularFile.h"

#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Reading a file never waits for a writer: the open of a FIFO put in the file's place returns at
// once (O_NONBLOCK), and a terminal never becomes the controlling one.
constexpr int readingFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Set once the kernel has said it has no openat2 (ENOSYS), or a system call filter refused it
// (EPERM, as container and sandbox filters that predate it answer), or by a test.
std::atomic<bool> &walksStepByStep()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// The kernel resolves the whole path and refuses any step that would leave the folder, so that
// nothing can be swapped between a check and the open.
int openWithKernel(int folder, const char *path, int flags)
{
    open_how how{};
    how.flags = quint64(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere ran while ".." was resolved; a few more tries, then refused.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return int(fd);
    }
    return -1;
}

// The same without openat2: one name at a time, no link followed, each folder on the way held
// open and examined as opened; ".." goes back to the folder held before, never above the first.
int openStepByStep(int folder, const QByteArray &path, int flags)
{
    const QList<QByteArray> names = path.split('/');
    std::vector<UniqueDescriptor> above; // the folders entered below `folder`, the innermost last
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        const bool last = i == names.size() - 1;
        const int at = above.empty() ? folder : above.back().get();
        if (!last && (name.isEmpty() || name == "."))
            continue;
        if (!last && name == "..") {
            if (above.empty()) {
                errno = EXDEV;
                return -1;
            }
            above.pop_back();
            continue;
        }
        if (last) {
            if (name.isEmpty() || name == "." || name == "..") {
                errno = EISDIR;
                return -1;
            }
            return ::openat(at, name.constData(), flags | O_NOFOLLOW);
        }
        UniqueDescriptor entered(::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (entered.get() < 0)
            return -1;
        if (::fstat(entered.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        above.push_back(std::move(entered));
    }
    errno = ENOENT;
    return -1;
}

int openInside(int folder, const QByteArray &path, int flags)
{
    if (!walksStepByStep()) {
        const int fd = openWithKernel(folder, path.constData(), flags);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
        walksStepByStep() = true;
    }
    return openStepByStep(folder, path, flags);
}

} // namespace

struct RegularFile::Descriptor
{
    explicit Descriptor(int opened)
        : fd(opened)
    {
    }
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

RegularFile RegularFile::open(const QString &path)
{
    const QByteArray native = FileSystem::encodePath(path);
    struct stat status;
    if (native.contains('\0') || ::stat(native.constData(), &status) != 0
        || !S_ISREG(status.st_mode))
        return {};
    return adopt(::open(native.constData(), readingFlags));
}

RegularFile RegularFile::openBeneath(const QString &folder, const QString &relativePath)
{
    const QByteArray base = FileSystem::encodePath(folder);
    const QByteArray path = FileSystem::encodePath(relativePath);
    // A NUL would end the name the kernel reads before the name the caller meant.
    if (base.isEmpty() || path.isEmpty() || path.startsWith('/') || base.contains('\0')
        || path.contains('\0'))
        return {};
    const UniqueDescriptor inside(::open(base.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (inside.get() < 0)
        return {};
    // Examined before it is opened for reading, so that no device is ever opened in the ordinary
    // case; the second open must then reach the same file.
    const UniqueDescriptor found(openInside(inside.get(), path, O_PATH | O_CLOEXEC));
    struct stat seen;
    if (found.get() < 0 || ::fstat(found.get(), &seen) != 0 || !S_ISREG(seen.st_mode))
        return {};
    RegularFile file = adopt(openInside(inside.get(), path, readingFlags));
    struct stat opened;
    if (!file.isOpen() || ::fstat(file.descriptor(), &opened) != 0 || opened.st_dev != seen.st_dev
        || opened.st_ino != seen.st_ino)
        return {};
    return file;
}

RegularFile RegularFile::adopt(int fd)
{
    if (fd < 0)
        return {};
    auto descriptor = std::make_shared<const Descriptor>(fd);
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Reading a regular file never waits for a writer; the flag was there for the open alone.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return {};
    RegularFile file;
    file.m_descriptor = std::move(descriptor);
    file.m_size = qint64(status.st_size);
    return file;
}

int RegularFile::descriptor() const
{
    return m_descriptor ? m_descriptor->fd : -1;
}

QString RegularFile::openedPath() const
{
    struct stat status;
    if (!m_descriptor || ::fstat(m_descriptor->fd, &status) != 0 || status.st_nlink == 0)
        return QString();
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_descriptor->fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target || target[0] != '/')
        return QString();
    return FileSystem::decodePath(target, qsizetype(length));
}

void RegularFile::setStepByStepForTesting(bool stepByStep)
{
    walksStepByStep() = stepByStep;
}

QString RegularFile::reopenablePath() const
{
    if (!m_descriptor)
        return QString();
    return QStringLiteral("/proc/self/fd/") + QString::number(m_descriptor->fd);
}

std::optional<RegularFile::Contents> RegularFile::read(qint64 limit) const
{
    if (!m_descriptor)
        return std::nullopt;
    const auto readAt = [this](char *buffer, qint64 length, qint64 offset) {
        ssize_t got;
        do
            got = ::pread(m_descriptor->fd, buffer, size_t(length), off_t(offset));
        while (got < 0 && errno == EINTR);
        return qint64(got);
    };
    Contents contents;
    // The size is a hint only: the file may have grown or shrunk since it was opened, and some
    // (those of /proc) say 0 whatever they hold.
    contents.bytes.resize(qsizetype(std::clamp<qint64>(m_size, 0, limit)));
    qint64 done = 0;
    for (;;) {
        if (done < contents.bytes.size()) {
            const qint64 got = readAt(contents.bytes.data() + done, contents.bytes.size() - done,
                                      done);
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break;
            done += got;
            continue;
        }
        // As far as the size said, or the limit: is there more?
        char next[4096];
        const qint64 got = readAt(next, sizeof next, done);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        if (done >= limit) {
            contents.cut = true;
            break;
        }
        const qint64 taken = std::min(got, limit - done);
        contents.bytes.resize(qsizetype(std::min(limit, std::max(done + taken, 2 * done))));
        std::memcpy(contents.bytes.data() + done, next, size_t(taken));
        done += taken;
    }
    contents.bytes.truncate(qsizetype(done));
    return contents;
}

std::optional<RegularFile::Contents> RegularFile::read(const QString &path, qint64 limit)
{
    return open(path).read(limit);
}
