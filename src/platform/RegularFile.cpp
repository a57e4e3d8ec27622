#include "RegularFile.h"

#include "Beneath.h"
#include "FileSystem.h"
#include "UniqueDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Reading a file never waits for a writer: the open of a FIFO put in the file's place returns at
// once (O_NONBLOCK), and a terminal never becomes the controlling one.
constexpr int readingFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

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
    const UniqueDescriptor found(
        Beneath::open(inside.get(), path, O_PATH | O_CLOEXEC, Beneath::Links::followInside));
    struct stat seen;
    if (found.get() < 0 || ::fstat(found.get(), &seen) != 0 || !S_ISREG(seen.st_mode))
        return {};
    RegularFile file = adopt(
        Beneath::open(inside.get(), path, readingFlags, Beneath::Links::followInside));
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
