#include "FileSystem.h"

#include "Text.h"

#include <QByteArrayView>
#include <QUtf8StringView>
#include <QtConcurrent/QtConcurrentMap>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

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

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/')
        && !name.contains('\0');
}

bool hasUndecodableBytes(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapedByteAt(path, i))
            return true;
    }
    return false;
}

namespace
{
// The controls that reorder the text around them when shown: the embeddings and overrides, the
// isolates and the implicit marks.
bool isBidiControl(char16_t unit)
{
    return unit == 0x061C || unit == 0x200E || unit == 0x200F || (unit >= 0x202A && unit <= 0x202E)
        || (unit >= 0x2066 && unit <= 0x2069);
}

// A byte of a control below U+0080: a line break or a tab would break the line the name is shown
// on, and the others show as nothing.
bool isControlByte(uint byte)
{
    return (byte >= 0x01 && byte < 0x20) || byte == 0x7F;
}

// Characters that draw nothing where they stand: Unicode's default-ignorable code points (the
// soft hyphen, the zero-width space, joiners and non-joiners, the word joiner and the invisible
// operators, the byte order mark, variation selectors, fillers, tags...). A name holding one would
// look like the same name without it. The bidirectional controls are among them.
bool isInvisible(char32_t c)
{
    if (c < 0x2000) {
        return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160
            || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F);
    }
    if (c < 0x10000) {
        return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F)
            || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8);
    }
    return (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)
        || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Whether a UTF-16 unit may begin an invisible character (a quick test before decoding).
bool mayBeginInvisible(char16_t unit)
{
    if (QChar::isHighSurrogate(unit)) {
        // U+1BCA0, U+1D173 and the plane 14 block.
        return unit == 0xD82F || unit == 0xD834 || (unit >= 0xDB40 && unit <= 0xDB43);
    }
    return isInvisible(unit);
}

// The code point at path[i], taking a surrogate pair whole; `units` receives its length. An
// escaped byte or a lone surrogate is one unit and no character of the sets above.
char32_t codePointAt(const QString &path, qsizetype i, qsizetype *units = nullptr)
{
    const char16_t unit = path.at(i).unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
        if (units)
            *units = 2;
        return QChar::surrogateToUcs4(unit, path.at(i + 1).unicode());
    }
    if (units)
        *units = 1;
    return unit;
}

// The code point that ends just before path[i], and where it starts; nothing at the start.
std::optional<char32_t> codePointBefore(const QString &path, qsizetype i, qsizetype *start)
{
    if (i <= 0)
        return std::nullopt;
    qsizetype at = i - 1;
    if (path.at(at).isLowSurrogate() && at > 0 && path.at(at - 1).isHighSurrogate())
        --at;
    *start = at;
    return codePointAt(path, at);
}

int joiningType(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_JOINING_TYPE);
}

bool isVirama(char32_t c)
{
    return u_getCombiningClass(UChar32(c)) == 9;
}

bool isPictographic(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// Whether the invisible character at path[i] (of `units` units) changes how its neighbours are
// drawn, and so shows: a joiner or non-joiner where it makes or breaks a ligature or a joining
// form (the contexts in which identifiers allow them, and emoji sequences), a variation selector
// after a character it has variants for, a Mongolian selector or separator after a Mongolian
// letter. Anywhere else it draws nothing.
bool showsWhereItStands(const QString &path, qsizetype i, qsizetype units, char32_t c)
{
    qsizetype start = 0;
    const std::optional<char32_t> before = codePointBefore(path, i, &start);
    if (!before)
        return false;
    const std::optional<char32_t> after
        = i + units < path.size() ? std::optional<char32_t>(codePointAt(path, i + units))
                                  : std::nullopt;
    if (c == 0x200C || c == 0x200D) {
        // After a virama it asks for (ZWJ) or stops (ZWNJ) a conjunct's half form.
        if (isVirama(*before))
            return true;
        if (c == 0x200C) {
            // Between two letters that would join, it breaks the join: a left- or dual-joining
            // letter before, a right- or dual-joining one after, transparent marks between.
            std::optional<char32_t> left = before;
            while (left && joiningType(*left) == U_JT_TRANSPARENT)
                left = codePointBefore(path, start, &start);
            qsizetype next = i + units;
            std::optional<char32_t> right = after;
            while (right && joiningType(*right) == U_JT_TRANSPARENT) {
                qsizetype length = 1;
                codePointAt(path, next, &length);
                next += length;
                right = next < path.size() ? std::optional<char32_t>(codePointAt(path, next))
                                           : std::nullopt;
            }
            const int leftType = left ? joiningType(*left) : U_JT_NON_JOINING;
            const int rightType = right ? joiningType(*right) : U_JT_NON_JOINING;
            return (leftType == U_JT_LEFT_JOINING || leftType == U_JT_DUAL_JOINING)
                && (rightType == U_JT_RIGHT_JOINING || rightType == U_JT_DUAL_JOINING);
        }
        // Between two pictographs it makes one emoji; the first may carry its emoji
        // presentation selector and a skin tone.
        std::optional<char32_t> left = before;
        while (left && (*left == 0xFE0F || (*left >= 0x1F3FB && *left <= 0x1F3FF)))
            left = codePointBefore(path, start, &start);
        return left && isPictographic(*left) && after && isPictographic(*after);
    }
    if (c == 0xFE0E || c == 0xFE0F) {
        // Text or emoji presentation of an emoji; a digit, "#" or "*" only in a keycap.
        if (*before < 0x80)
            return after == char32_t(0x20E3) && u_hasBinaryProperty(UChar32(*before), UCHAR_EMOJI);
        if (u_hasBinaryProperty(UChar32(*before), UCHAR_EMOJI))
            return true;
    }
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF))
        return u_hasBinaryProperty(UChar32(*before), UCHAR_IDEOGRAPHIC);
    if (c >= 0x180B && c <= 0x180F) {
        UErrorCode error = U_ZERO_ERROR;
        return uscript_getScript(UChar32(*before), &error) == USCRIPT_MONGOLIAN;
    }
    return false;
}

// Whether the character at path[i] is shown as the escapes of its UTF-8 bytes: a bidirectional
// control, a control or separator that would not show as a character on the line (C0 and C1
// controls, DEL, the line and paragraph separators), and an invisible character that draws
// nothing where it stands. `units` receives the character's length.
bool isWrittenAsBytesAt(const QString &path, qsizetype i, qsizetype *units = nullptr)
{
    const char16_t unit = path.at(i).unicode();
    if (units)
        *units = 1;
    if (isBidiControl(unit) || isControlByte(unit) || (unit >= 0x80 && unit <= 0x9F)
        || unit == 0x2028 || unit == 0x2029)
        return true;
    if (!mayBeginInvisible(unit))
        return false;
    qsizetype length = 1;
    const char32_t c = codePointAt(path, i, &length);
    if (units)
        *units = length;
    return isInvisible(c) && !showsWhereItStands(path, i, length, c);
}

// The bytes an escape "\xHH" may write: one that is not part of valid UTF-8 (80..FF) or a control.
bool isEscapableByte(int byte)
{
    return byte >= 0x80 || isControlByte(uint(byte));
}

int hexValue(char16_t unit)
{
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return -1;
}

// The byte that the escape "\xHH" at `text[i]` writes, or -1 when no such escape starts there.
// Only bytes 80..FF and controls are written so: "\x41" is text.
int escapedByteAt(QStringView text, qsizetype i)
{
    if (i + 3 >= text.size() || text[i] != u'\\' || (text[i + 1] != u'x' && text[i + 1] != u'X'))
        return -1;
    const int high = hexValue(text[i + 2].unicode());
    const int low = hexValue(text[i + 3].unicode());
    return high >= 0 && low >= 0 && isEscapableByte(high * 16 + low) ? high * 16 + low : -1;
}

// Whether the shown form of path[i...] starts with a backslash: a backslash, a byte or a control
// written as an escape.
bool shownStartsWithBackslash(const QString &path, qsizetype i)
{
    if (i >= path.size())
        return false;
    return path.at(i) == u'\\' || isWrittenAsBytesAt(path, i) || isEscapedByteAt(path, i);
}

// Whether path[i...], shown as it stands, reads as the rest of an escape after a backslash:
// "x" and two hex digits of a byte an escape may write.
bool readsAsEscapeAfterBackslash(const QString &path, qsizetype i)
{
    if (i + 2 >= path.size() || (path.at(i) != u'x' && path.at(i) != u'X'))
        return false;
    const int high = hexValue(path.at(i + 1).unicode());
    const int low = hexValue(path.at(i + 2).unicode());
    return high >= 0 && low >= 0 && isEscapableByte(high * 16 + low);
}

void appendEscapedByte(QString &shown, uint byte)
{
    static const char digits[] = "0123456789ABCDEF";
    shown += u'\\';
    shown += u'x';
    shown += QLatin1Char(digits[byte >> 4]);
    shown += QLatin1Char(digits[byte & 0xF]);
}
} // namespace

QString displayName(const QString &path)
{
    const auto needsWriting = [](QChar c) {
        const char16_t unit = c.unicode();
        return unit == u'\\' || QChar::isLowSurrogate(unit) || unit < 0x20 || unit == 0x7F
            || (unit >= 0x80 && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029
            || isBidiControl(unit) || mayBeginInvisible(unit);
    };
    if (std::none_of(path.cbegin(), path.cend(), needsWriting))
        return path;

    QString shown;
    shown.reserve(path.size() + 8);
    for (qsizetype i = 0; i < path.size();) {
        const char16_t unit = path.at(i).unicode();
        qsizetype units = 1;
        if (isEscapedByteAt(path, i)) {
            appendEscapedByte(shown, unit - escapedByteBase);
            ++i;
        } else if (isWrittenAsBytesAt(path, i, &units)) {
            for (const char byte : QStringView(path).mid(i, units).toUtf8())
                appendEscapedByte(shown, uchar(byte));
            i += units;
        } else if (unit == u'\\') {
            // A run of backslashes is doubled as a whole: a backslash beside another one would
            // read as "\\", one before an escape or before "x" and hex digits as part of it.
            qsizetype end = i + 1;
            while (end < path.size() && path.at(end) == u'\\')
                ++end;
            const bool ambiguous = end - i >= 2 || shownStartsWithBackslash(path, end)
                || readsAsEscapeAfterBackslash(path, end);
            shown += QString(ambiguous ? 2 * (end - i) : 1, u'\\');
            i = end;
        } else {
            shown += QChar(unit);
            ++i;
        }
    }
    return shown;
}

QString pathFromDisplayName(const QString &shown)
{
    if (!shown.contains(u'\\'))
        return shown;
    // Escapes become the bytes they write, held as decodePath holds such bytes; encoding and
    // decoding the whole then reads bytes that form valid UTF-8 as the characters they encode.
    QString path;
    path.reserve(shown.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) == u'\\' && i + 1 < shown.size() && shown.at(i + 1) == u'\\') {
            path += u'\\';
            ++i;
            continue;
        }
        const int byte = escapedByteAt(shown, i);
        if (byte >= 0) {
            // A control is its own character; a higher byte is held as decodePath holds it.
            path += QChar(char16_t(byte < 0x80 ? byte : escapedByteBase + byte));
            i += 3;
            continue;
        }
        path += shown.at(i);
    }
    return decodePath(encodePath(path));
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
