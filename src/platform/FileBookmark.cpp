#include "FileBookmark.h"

#include "FileIdentity.h"
#include "FileSystem.h"

#include <QList>

#include <deque>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// The first form was text: this magic line, then device, inode, type (octal) and birth time
// ("-" when unknown) one to a line, then the path. Bookmarks in it are still read.
const QByteArray magic = QByteArrayLiteral("tovrel-bookmark 1\n");

// The compact form written now: this version byte (the text form begins with "t"), a flags byte
// (bit 0: a birth time follows, bit 1: the inode's generation follows), then LEB128 numbers:
// device, inode, type >> 12, with a birth time its seconds (zigzag) and nanoseconds, with a
// generation the generation; then the path, the rest of the bytes. A tag library holds one
// bookmark per item, in Base64: the text form made it half again as large. (Versions that knew
// no generation refuse a bookmark with bit 1: they find nothing rather than a later item.)
constexpr char compactVersion = 2;
constexpr quint8 flagBirthTime = 1;
constexpr quint8 flagGeneration = 2;

// How far resolve() looks around the old place. Generous for a rename or a move to a neighbouring
// folder, small enough that a pass over many lost items stays quick.
constexpr int maxEntriesPerSearch = 20000;
constexpr int maxFoldersPerSearch = 400;
constexpr int maxClimbs = 2;

struct Identity
{
    FileIdentity item;
    quint32 type = 0; // the S_IFMT bits
};

// Device, inode and kind of an item, without triggering an automount and, unless asked, without
// following a final link: enough to walk folders and to pick the entries worth a closer look.
struct Glance
{
    quint64 device = 0;
    quint64 inode = 0;
    quint32 type = 0;
};

std::optional<Glance> glance(int dirFd, const char *path, bool followLink = false)
{
    struct statx st;
    const int flags = AT_NO_AUTOMOUNT | (followLink ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(dirFd, path, flags, STATX_TYPE | STATX_INO, &st) != 0)
        return std::nullopt;
    return Glance{quint64(makedev(st.stx_dev_major, st.stx_dev_minor)), quint64(st.stx_ino),
                  quint32(st.stx_mode & S_IFMT)};
}

// The whole identity of an item (a final link is the item itself).
std::optional<Identity> identify(int dirFd, const char *path)
{
    const std::optional<Glance> kind = glance(dirFd, path);
    const std::optional<FileIdentity> item = kind ? FileIdentity::of(dirFd, path) : std::nullopt;
    if (!item)
        return std::nullopt;
    return Identity{*item, kind->type};
}

std::optional<Identity> identify(const QByteArray &path)
{
    return identify(AT_FDCWD, path.constData());
}

// Inodes are reused after a delete; the generation and the birth time (where the file system
// gives them) tell a new item that got the old number apart from the bookmarked one.
bool sameItem(const Identity &stored, const Identity &found)
{
    return stored.type == found.type && stored.item.matches(found.item);
}

struct Decoded
{
    Identity identity;
    QByteArray path;
};

void appendNumber(QByteArray &out, quint64 value)
{
    do {
        const auto low = quint8(value & 0x7F);
        value >>= 7;
        out += char(value ? low | 0x80 : low);
    } while (value);
}

// Reads one LEB128 number at `at`; nullopt when it runs past the end or beyond 64 bits.
std::optional<quint64> readNumber(const QByteArray &bytes, qsizetype &at)
{
    quint64 value = 0;
    for (int shift = 0; at < bytes.size(); shift += 7) {
        const auto byte = quint8(bytes[at++]);
        if (shift == 63 && (byte & 0x7E))
            return std::nullopt;
        value |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
        if (shift == 63)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Decoded> decodeCompact(const QByteArray &bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const auto flags = quint8(bytes[1]);
    if (flags & ~(flagBirthTime | flagGeneration))
        return std::nullopt;
    qsizetype at = 2;
    const auto device = readNumber(bytes, at);
    const auto inode = readNumber(bytes, at);
    const auto type = readNumber(bytes, at);
    if (!device || !inode || !type || *type > (S_IFMT >> 12))
        return std::nullopt;
    Decoded decoded;
    decoded.identity.item.device = *device;
    decoded.identity.item.inode = *inode;
    decoded.identity.type = quint32(*type << 12);
    if (flags & flagBirthTime) {
        const auto seconds = readNumber(bytes, at);
        const auto nanoseconds = readNumber(bytes, at);
        if (!seconds || !nanoseconds || *nanoseconds > 0xFFFFFFFFu)
            return std::nullopt;
        decoded.identity.item.birth = FileIdentity::BirthTime{
            qint64(*seconds >> 1) ^ -qint64(*seconds & 1), quint32(*nanoseconds)};
    }
    if (flags & flagGeneration) {
        const auto generation = readNumber(bytes, at);
        if (!generation || *generation > 0xFFFFFFFFu)
            return std::nullopt;
        decoded.identity.item.generation = quint32(*generation);
    }
    decoded.path = bytes.mid(at);
    if (!decoded.path.startsWith('/'))
        return std::nullopt;
    return decoded;
}

std::optional<Decoded> decode(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes[0] == compactVersion)
        return decodeCompact(bytes);
    if (!bytes.startsWith(magic))
        return std::nullopt;
    const QList<QByteArray> fields = bytes.mid(magic.size()).split('\n');
    if (fields.size() < 5)
        return std::nullopt;
    Decoded decoded;
    bool ok = true;
    decoded.identity.item.device = fields[0].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    decoded.identity.item.inode = fields[1].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    decoded.identity.type = fields[2].toUInt(&ok, 8);
    if (!ok)
        return std::nullopt;
    if (fields[3] != "-") {
        const QList<QByteArray> parts = fields[3].split('.');
        if (parts.size() != 2)
            return std::nullopt;
        const qint64 seconds = parts[0].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        const quint32 nanoseconds = parts[1].toUInt(&ok);
        if (!ok)
            return std::nullopt;
        decoded.identity.item.birth = FileIdentity::BirthTime{seconds, nanoseconds};
    }
    // The path is the rest, whatever bytes it holds (a name may contain a line break).
    const qsizetype pathStart = magic.size() + fields[0].size() + fields[1].size()
        + fields[2].size() + fields[3].size() + 4;
    decoded.path = bytes.mid(pathStart);
    if (!decoded.path.startsWith('/'))
        return std::nullopt;
    return decoded;
}

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray joined(const QByteArray &folder, const char *name)
{
    if (folder == "/")
        return QByteArray("/") + name;
    return folder + '/' + name;
}

// The folders the search starts from may be reached through a link (the user's own path went
// through it); the folders below them are never.
bool isFolderOnDevice(const QByteArray &path, quint64 device)
{
    const auto found = glance(AT_FDCWD, path.constData(), true);
    return found && found->type == S_IFDIR && found->device == device;
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

struct Budget
{
    int entries = maxEntriesPerSearch;
    int folders = maxFoldersPerSearch;
};

// Breadth-first over `root` down to `maxDepth` levels of subfolders, never leaving the item's
// file system and never following links; `skip` is a folder already searched.
void search(const QByteArray &root, int maxDepth, const QByteArray &skip, const Identity &wanted,
            Budget &budget, QList<QByteArray> &matches)
{
    std::deque<std::pair<QByteArray, int>> queue{{root, 0}};
    while (!queue.empty() && budget.folders > 0 && budget.entries > 0) {
        const auto [folder, depth] = queue.front();
        queue.pop_front();
        --budget.folders;
        const int fd = ::open(folder.constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent *entry = ::readdir(dir.get())) {
            const char *name = entry->d_name;
            if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0)
                continue;
            if (--budget.entries <= 0)
                break;
            const bool mayBeFolder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
            if (entry->d_ino != wanted.item.inode && !(mayBeFolder && depth < maxDepth))
                continue;
            const auto found = glance(::dirfd(dir.get()), name);
            if (!found)
                continue;
            const QByteArray path = joined(folder, name);
            if (found->inode == wanted.item.inode && found->device == wanted.item.device) {
                const auto item = identify(::dirfd(dir.get()), name);
                if (item && sameItem(wanted, *item) && !matches.contains(path))
                    matches.append(path);
            }
            // Only folders of the item's own file system: this keeps the walk off mount points
            // (an automount is never triggered) and off other volumes, where it cannot be.
            if (depth < maxDepth && found->type == S_IFDIR && found->device == wanted.item.device
                && path != skip)
                queue.emplace_back(path, depth + 1);
        }
    }
}

} // namespace

namespace FileBookmark
{

std::optional<QByteArray> create(const QString &path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const QByteArray native = FileSystem::encodePath(path);
    const auto identity = identify(native);
    if (!identity)
        return std::nullopt;
    const FileIdentity &item = identity->item;
    QByteArray bytes;
    bytes.reserve(40 + native.size());
    bytes += compactVersion;
    bytes += char((item.birth ? flagBirthTime : 0) | (item.generation ? flagGeneration : 0));
    appendNumber(bytes, item.device);
    appendNumber(bytes, item.inode);
    appendNumber(bytes, identity->type >> 12);
    if (item.birth) {
        const qint64 seconds = item.birth->seconds;
        appendNumber(bytes, (quint64(seconds) << 1) ^ quint64(seconds >> 63));
        appendNumber(bytes, item.birth->nanoseconds);
    }
    if (item.generation)
        appendNumber(bytes, *item.generation);
    bytes += native;
    return bytes;
}

std::optional<QString> resolve(const QByteArray &bookmark)
{
    const auto decoded = decode(bookmark);
    if (!decoded)
        return std::nullopt;
    const Identity &wanted = decoded->identity;

    const auto atOldPath = identify(decoded->path);
    if (atOldPath && sameItem(wanted, *atOldPath))
        return FileSystem::decodePath(decoded->path);

    // The old parent folder, or, when it went too (a folder above the item was renamed), the
    // nearest folder above it that still exists.
    QByteArray anchor = parentOf(decoded->path);
    for (int climbs = 0; !isFolderOnDevice(anchor, wanted.item.device); ++climbs) {
        if (climbs == maxClimbs || anchor == "/")
            return std::nullopt;
        anchor = parentOf(anchor);
    }

    Budget budget;
    QList<QByteArray> matches;
    search(anchor, 2, QByteArray(), wanted, budget, matches);
    if (matches.isEmpty() && anchor != "/"
        && isFolderOnDevice(parentOf(anchor), wanted.item.device))
        search(parentOf(anchor), 1, anchor, wanted, budget, matches);

    // Two places holding the same item are hard links: either could be meant, so neither is.
    if (matches.size() != 1)
        return std::nullopt;
    return FileSystem::decodePath(matches.first());
}

} // namespace FileBookmark
