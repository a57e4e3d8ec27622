#pragma once

// Thin, fast wrappers over the POSIX calls the model needs to read the file system.
// Pure functions of paths; safe on any thread; they may block, so keep them off the main thread
// wherever the path may be slow (network mounts).

#include "FileError.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace FileSystem
{

// File names are bytes. Every path that meets the file system goes through these two functions,
// which round-trip any byte string exactly: valid UTF-8 decodes as usual (a leading byte-order
// mark included), and each byte that is not part of valid UTF-8 becomes the unpaired low
// surrogate U+DC80..U+DCFF, which no valid UTF-8 can produce. So two different names never
// become one string, and an operation always reaches the item that was listed.
// QFile::encodeName/decodeName (and the QFile, QDir and QFileInfo constructors) do not round-trip:
// they turn every invalid byte into U+FFFD.
QByteArray encodePath(const QString &path);
QString decodePath(const char *native, qsizetype length);
inline QString decodePath(const QByteArray &native)
{
    return decodePath(native.constData(), native.size());
}

// Whether a decoded path holds bytes that are not valid UTF-8.
bool hasUndecodableBytes(const QString &path);

// Whether the native name `name` names one item of a folder: not empty, not "." or "..", and
// nothing that would reach another folder or end the name early (a slash, a NUL).
bool isPlainName(const QByteArray &name);

// A name or path as the user sees it and types it. Every byte string has one shown form, and
// reading that form back gives the same bytes, so two names never look alike and typing what is
// shown reaches the item shown:
// - a byte that is not part of valid UTF-8 is written "\xHH", HH its value (80..FF) in upper-case
//   hex ("report\xFF.txt");
// - a bidirectional control (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069), which would
//   reorder the text shown around it, is written as its UTF-8 bytes in the same way: U+202E is
//   "\xE2\x80\xAE", so "invoice<U+202E>fdp.exe" shows as "invoice\xE2\x80\xAEfdp.exe";
// - so is a control or separator that would not show as a character on the line: a C0 control
//   (a line break is "\x0A", a tab "\x09"), DEL, a C1 control, U+2028 and U+2029;
// - and so is a character that draws nothing where it stands, Unicode's default-ignorable code
//   points: the soft hyphen, the zero-width space, joiner and non-joiner (U+200B..U+200D), the
//   word joiner and invisible operators (U+2060..U+2064), the byte order mark U+FEFF, variation
//   selectors, Hangul fillers, tag characters and their kin ("report<U+200B>.txt" shows as
//   "report\xE2\x80\x8B.txt"). Such a character stays as it is only where it changes what its
//   neighbours look like: a joiner or non-joiner after a virama or between letters that join, a
//   joiner inside an emoji sequence, a variation selector after an emoji or an ideograph it
//   selects a form of, a Mongolian selector after a Mongolian letter;
// - a backslash that could be read as part of an escape is doubled, as `ls -b` does: one beside
//   another backslash, or one followed by "x" or "X" and two hex digits of 80..FF or of a
//   control (01..1F, 7F), or by a written escape ("data\xFF" written literally shows as
//   "data\\xFF", a name "a\\b" as "a\\\\b");
// - every other character, a lone backslash included ("a\b", "C:\x41", "name\"), stands as it is.
// So a valid UTF-8 name shows as itself unless it holds a control, a bidirectional control, an
// invisible character or such a backslash. Names that differ only in their Unicode normalisation
// ("café" precomposed and decomposed) are shown as they are: they are drawn alike on purpose.
// The shown form of a path is the shown forms of its components joined by "/".
QString displayName(const QString &path);

// The path a shown or typed text stands for, read from left to right: "\\" is one backslash;
// "\x" or "\X" and two hex digits of 80..FF or of a control (either case) is that byte; any other
// character, a backslash included, is itself. The bytes are then decoded as decodePath does, so
// that typed escapes of valid UTF-8 ("\xC3\xA9") give the character they encode. For every path
// p, pathFromDisplayName(displayName(p)) == p.
QString pathFromDisplayName(const QString &shown);

// A file URL as text/uri-list carries it: the path's bytes, percent-encoded where RFC 3986 asks.
QByteArray encodedFileUrl(const QString &path);
// The path of an encoded file URL ("file:///...", "file://localhost/..."); empty for other URLs.
QString pathFromEncodedFileUrl(const QByteArray &url);

// QUrl::adjusted() reads the URL back from its encoded form, where each undecodable byte of a
// name turns into three U+FFFD: the URL would name another item. These do the same on a file URL's
// path as text; other URLs go through adjusted().
// The URL without a trailing slash, "." and ".." (StripTrailingSlash | NormalizePathSegments).
QUrl standardizedUrl(const QUrl &url);
// The folder holding the item: its path up to the last slash (RemoveFilename |
// StripTrailingSlash); the root for an item in the root and for the root itself.
QUrl parentUrl(const QUrl &url);
// The last component of the path, a trailing slash ignored; empty for the root.
QString lastComponent(const QUrl &url);

struct ItemStatus
{
    bool isSymbolicLink = false;
    bool isDirectory = false;     // the item itself is a directory (lstat)
    bool targetIsDirectory = false; // for a link: its target exists and is a directory
    qint64 size = 0;              // of the item itself (a link's own size)
    qint64 modifiedSeconds = 0;
    qint32 modifiedNanoseconds = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

struct ListedItem
{
    QString name;
    std::optional<ItemStatus> status; // absent when the item vanished or could not be examined
};

// lstat of a path (and stat of a link's target); absent on failure.
std::optional<ItemStatus> status(const QString &path);
// Whether lstat succeeds: a dangling link or an unreadable item counts as existing.
bool itemExists(const QString &path);

// The names of a folder in the order the file system returns them, without "." and "..",
// each examined as status() would. Throws FileError when the folder cannot be listed.
QList<ListedItem> list(const QString &folderPath);

// A folder's names, read in one pass and kept as bytes for a caller that makes its own value of
// each item (list() is built on it): no list of decoded names or of ListedItem in between, which
// for a million names would cost as much as the caller's own values. The names live in blocks of a
// few hundred kilobytes at most, so the read never copies what it has read so far; the folder
// stays open while the value lives, so each item is examined relative to it.
// Not thread-safe itself; examine() calls `examine` on several threads at once.
class FolderNames
{
public:
    // Whether to keep a name: given its bytes as the file system has them, before decoding.
    using Filter = std::function<bool(QByteArrayView name)>;
    // Called once for each kept name: its place among them in the file system's order, its bytes,
    // and its status as status() would give it (absent when the item vanished or could not be
    // examined).
    using Examiner = std::function<void(qsizetype index, QByteArrayView name,
                                        const std::optional<ItemStatus> &status)>;

    // Reads the names; `keep` (when given) drops names before they are stored. Throws FileError
    // when the folder cannot be listed.
    explicit FolderNames(const QString &folderPath, const Filter &keep = {});
    ~FolderNames();
    FolderNames(const FolderNames &) = delete;
    FolderNames &operator=(const FolderNames &) = delete;

    // The number of names kept.
    qsizetype size() const { return m_count; }

    // Examines every name, on several threads for a large folder (so `examine` must be safe to run
    // concurrently on different indexes); returns when all are done.
    void examine(const Examiner &examine) const;

private:
    struct Block;
    void add(const char *name, qsizetype length);
    int m_fd = -1;
    std::vector<Block> m_blocks;
    qsizetype m_count = 0;
};

// The path with every link and "."/".." resolved, as realpath(3) gives it; absent when some part
// of it does not exist or cannot be read.
std::optional<QString> canonicalPath(const QString &path);

// This process's working folder, decoded as names are (QDir::currentPath does not round-trip);
// empty when it cannot be read.
QString currentPath();

// Bytes available to an unprivileged user on the volume holding `path`; absent on failure.
std::optional<qint64> availableCapacity(const QString &path);

} // namespace FileSystem
