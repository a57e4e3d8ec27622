#include "FileSystem.h"

#include "Text.h"

#include <QByteArrayView>
#include <QUtf8StringView>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

namespace
{
constexpr char16_t escapedByteBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

bool isEscapedByte(char16_t unit)
{
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at `p` (end at `end`), or 0 when it is not one:
// overlong forms, encoded surrogates and code points above U+10FFFF are invalid, as in RFC 3629.
qsizetype validSequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = *p;
    qsizetype length;
    uchar low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p < length || p[1] < low || p[1] > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

bool startsWithByteOrderMark(const uchar *p, const uchar *end)
{
    return end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// Appends valid UTF-8; unlike QString::fromUtf8, it keeps a leading byte-order mark.
void appendValidUtf8(QString &decoded, const uchar *begin, const uchar *end)
{
    if (startsWithByteOrderMark(begin, end)) {
        decoded += QChar(0xFEFF);
        begin += 3;
    }
    decoded += QUtf8StringView(begin, end - begin).toString();
}
} // namespace

QByteArray encodePath(const QString &path)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(path.constData());
    const qsizetype size = path.size();
    qsizetype i = 0;
    while (i < size && !QChar::isSurrogate(units[i]))
        ++i;
    if (i == size)
        return path.toUtf8();

    QByteArray native;
    native.reserve(size * 3);
    native += QStringView(units, i).toUtf8();
    while (i < size) {
        const char16_t unit = units[i];
        if (isEscapedByte(unit)) {
            native += char(unit - escapedByteBase);
            ++i;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size
                   && QChar::isLowSurrogate(units[i + 1])) {
            native += QStringView(units + i, 2).toUtf8();
            i += 2;
        } else {
            // An unpaired surrogate that no decoded name holds: write U+FFFD as Qt would.
            native += QStringView(units + i, 1).toUtf8();
            ++i;
        }
    }
    return native;
}

QString decodePath(const char *native, qsizetype length)
{
    const uchar *p = reinterpret_cast<const uchar *>(native);
    const uchar *const end = p + length;
    const uchar *ascii = p;
    while (ascii != end && *ascii < 0x80)
        ++ascii;
    if (ascii == end)
        return QString::fromLatin1(native, length);
    if (!startsWithByteOrderMark(p, end) && QByteArrayView(native, length).isValidUtf8())
        return QString::fromUtf8(native, length);

    QString decoded;
    decoded.reserve(length);
    const uchar *run = p; // start of the current stretch of valid UTF-8
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const qsizetype sequence = validSequenceLength(p, end);
        if (sequence > 0) {
            p += sequence;
            continue;
        }
        appendValidUtf8(decoded, run, p);
        decoded += QChar(char16_t(escapedByteBase + *p));
        ++p;
        run = p;
    }
    appendValidUtf8(decoded, run, end);
    return decoded;
}

// Whether units[i] stands for an undecodable byte: an escaped byte that is not the second half
// of a surrogate pair.
static bool isEscapedByteAt(const QString &path, qsizetype i)
{
    return isEscapedByte(path.at(i).unicode()) && (i == 0 || !path.at(i - 1).isHighSurrogate());
}

bool hasUndecodableBytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapedByteAt(path, i))
            return true;
    }
    return false;
}

QString displayName(const QString &path)
{
    if (!hasUndecodableBytes(path))
        return path;
    QString shown;
    shown.reserve(path.size() + 8);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        if (isEscapedByteAt(path, i))
            shown += QStringLiteral("\\x") + QString::number(unit - escapedByteBase, 16).toUpper();
        else
            shown += QChar(unit);
    }
    return shown;
}

QString pathFromDisplayName(const QString &shown)
{
    if (!shown.contains(QLatin1String("\\x"), Qt::CaseInsensitive))
        return shown;
    const auto hexValue = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return int(u - u'0');
        if (u >= u'a' && u <= u'f')
            return int(u - u'a' + 10);
        if (u >= u'A' && u <= u'F')
            return int(u - u'A' + 10);
        return -1;
    };
    QString path;
    path.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == u'\\' && i + 3 < shown.size()
            && (shown.at(i + 1) == u'x' || shown.at(i + 1) == u'X')) {
            const int high = hexValue(shown.at(i + 2));
            const int low = hexValue(shown.at(i + 3));
            if (high >= 8 && low >= 0) {
                path += QChar(char16_t(escapedByteBase + high * 16 + low));
                i += 3;
                continue;
            }
        }
        path += shown.at(i);
    }
    return path;
}

QByteArray encodedFileUrl(const QString &path)
{
    // Unreserved characters and the path's own separators stay; every other byte is escaped.
    return QByteArrayLiteral("file://")
           + encodePath(path).toPercentEncoding(QByteArrayLiteral("/!$&'()*+,;=:@~"));
}

QString pathFromEncodedFileUrl(const QByteArray &url)
{
    QByteArray rest;
    if (url.startsWith("file:///"))
        rest = url.mid(7);
    else if (url.startsWith("file://localhost/"))
        rest = url.mid(16);
    else if (url.startsWith("file:/") && !url.startsWith("file://"))
        rest = url.mid(5);
    else
        return {};
    const qsizetype fragment = rest.indexOf('#');
    if (fragment >= 0)
        rest.truncate(fragment);
    const qsizetype query = rest.indexOf('?');
    if (query >= 0)
        rest.truncate(query);
    return decodePath(QByteArray::fromPercentEncoding(rest));
}

QUrl standardizedUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
    return QUrl::fromLocalFile(Text::standardizedPath(url.toLocalFile()));
}

QUrl parentUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
    QString path = url.toLocalFile();
    path.truncate(path.lastIndexOf(u'/') + 1);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QUrl::fromLocalFile(path.isEmpty() ? QStringLiteral("/") : path);
}

QString lastComponent(const QUrl &url)
{
    if (!url.isLocalFile())
        return url.adjusted(QUrl::StripTrailingSlash).fileName();
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

std::optional<ItemStatus> status(const QString &path)
{
    const QByteArray native = encodePath(path);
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
    return ::lstat(encodePath(path).constData(), &st) == 0;
}

// Names of a block follow each other, each ended by a NUL so that it is handed to fstatat as it
// stands. A block is also the unit of work of the parallel examination.
struct FolderNames::Block
{
    static constexpr qsizetype capacity = 1024; // names
    qsizetype first = 0; // the index of its first name
    qsizetype count = 0;
    std::string bytes;
};

FolderNames::FolderNames(const QString &folderPath, const Filter &keep)
{
    const QByteArray native = encodePath(folderPath);
    m_fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0)
        throw FileError(errno, folderPath);
    // The stream gets a descriptor of its own: m_fd must outlive closedir for the stat calls.
    const int streamFd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    DIR *stream = streamFd < 0 ? nullptr : ::fdopendir(streamFd);
    if (!stream) {
        const int error = errno;
        if (streamFd >= 0)
            ::close(streamFd);
        ::close(m_fd);
        throw FileError(error, folderPath);
    }
    const std::unique_ptr<DIR, DirCloser> dir(stream);

    try {
        errno = 0;
        while (const dirent *entry = ::readdir(dir.get())) {
            const char *name = entry->d_name;
            const qsizetype length = qsizetype(std::strlen(name));
            const bool dots = name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'));
            if (!dots && (!keep || keep(QByteArrayView(name, length))))
                add(name, length);
            errno = 0; // what ran in between may have set it; only readdir's own failure counts
        }
    } catch (...) {
        ::close(m_fd);
        throw;
    }
    if (errno != 0) {
        const int error = errno;
        ::close(m_fd);
        throw FileError(error, folderPath);
    }
}

void FolderNames::add(const char *name, qsizetype length)
{
    if (m_blocks.empty() || m_blocks.back().count == Block::capacity) {
        // The next block likely needs what the last one did: no regrowth on the way.
        const size_t expected = m_blocks.empty() ? 0 : m_blocks.back().bytes.size();
        if (!m_blocks.empty())
            m_blocks.back().bytes.shrink_to_fit();
        m_blocks.push_back(Block{m_count, 0, {}});
        m_blocks.back().bytes.reserve(expected);
    }
    Block &block = m_blocks.back();
    block.bytes.append(name, size_t(length) + 1);
    ++block.count;
    ++m_count;
}

FolderNames::~FolderNames()
{
    ::close(m_fd);
}

void FolderNames::examine(const Examiner &examine) const
{
    const auto examineBlock = [this, &examine](const Block &block) {
        const char *name = block.bytes.data();
        for (qsizetype i = 0; i < block.count; ++i) {
            const qsizetype length = qsizetype(std::strlen(name));
            std::optional<ItemStatus> status;
            struct stat st;
            if (::fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                status = fromStat(st);
                if (status->isSymbolicLink) {
                    struct stat target;
                    status->targetIsDirectory =
                        ::fstatat(m_fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
                }
            }
            examine(block.first + i, QByteArrayView(name, length), status);
            name += length + 1;
        }
    };
    // The stat calls dominate: for large folders they run on several threads.
    if (m_blocks.size() <= 4) {
        for (const Block &block : m_blocks)
            examineBlock(block);
    } else {
        QtConcurrent::blockingMap(m_blocks.cbegin(), m_blocks.cend(), examineBlock);
    }
}

QList<ListedItem> list(const QString &folderPath)
{
    const FolderNames names(folderPath);
    QList<ListedItem> items(names.size());
    names.examine([&items](qsizetype index, QByteArrayView name,
                           const std::optional<ItemStatus> &status) {
        ListedItem &item = items[index];
        item.name = decodePath(name.data(), name.size());
        item.status = status;
    });
    return items;
}

std::optional<QString> canonicalPath(const QString &path)
{
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(encodePath(path).constData(),
                                                                 nullptr),
                                                      &::free);
    if (!resolved)
        return std::nullopt;
    return decodePath(resolved.get(), qsizetype(std::strlen(resolved.get())));
}

QString currentPath()
{
    std::unique_ptr<char, decltype(&::free)> folder(::getcwd(nullptr, 0), &::free);
    if (!folder)
        return QString();
    return decodePath(folder.get(), qsizetype(std::strlen(folder.get())));
}

std::optional<qint64> availableCapacity(const QString &path)
{
    struct statvfs st;
    if (::statvfs(encodePath(path).constData(), &st) != 0)
        return std::nullopt;
    return static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
}

} // namespace FileSystem
