#include "RegularFile.h"

#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (::stat(native.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    auto descriptor = std::make_shared<const Descriptor>(fd);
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
