#pragma once

// The file-system side of copying and moving: a copy that carries contents, POSIX mode, owner,
// nanosecond times, extended attributes and ACLs (the system.posix_acl_* attributes), whole trees,
// and symbolic links as links.
//
// Safety contract: every destination item is created exclusively (O_EXCL|O_NOFOLLOW, mkdir,
// symlink), so a copy never writes into or through something it did not make. When a copy fails
// or is cancelled it removes exactly the items it created (checked by device and inode before each
// removal) and nothing else; an item that appeared at the destination meanwhile survives.
//
// All functions block and run on any thread; keep them off the main thread.

#include <QString>

#include <optional>

namespace CopyEngine
{

// Receives the copy's status reports on the copying thread. The copy asks cancelled() after
// every report and between blocks of data; a true answer stops it.
class Observer
{
public:
    virtual ~Observer() = default;
    // A file, link or special item inside the copy begins; `name` is its own last component.
    virtual void itemStarted(const QString &name) = 0;
    // `bytes` of the current file's data are copied so far.
    virtual void dataCopied(qint64 bytes) = 0;
    // The current file is complete.
    virtual void itemFinished() = 0;
    virtual bool cancelled() = 0;
};

enum class Outcome
{
    Done,
    DestinationExists, // nothing was touched
    Cancelled,         // everything the copy created is removed
    Failed,            // everything the copy created is removed; `error` and `path` tell why
};

struct Report
{
    Outcome outcome = Outcome::Done;
    int error = 0;    // errno of the failure
    QString path;     // the item the failure was about
};

// Copies `source` (not followed when it is a link) to `destination`, which must not exist.
Report copyItem(const QString &source, const QString &destination, Observer &observer);

// Renames without ever replacing: fails with EEXIST when anything exists at `destination`
// (plain rename(2) would silently replace it). Returns 0 or the errno.
int renameNoReplace(const QString &source, const QString &destination);

// Removes an item and, for a folder, everything below it; links are removed, never followed.
// Returns 0 or the errno of the first failure, with its path in `failedPath`.
int removeItem(const QString &path, QString *failedPath = nullptr);

// The bytes of the regular files in an item: a folder (not a link to one) is walked without
// following links, skipping what cannot be read; any other item counts its own size; a missing
// item counts 0.
qint64 totalSize(const QString &path);

// totalSize(), but absent when the item is missing or is a folder that cannot be opened at all,
// so that an unknown size is not mistaken for an empty folder.
std::optional<qint64> knownSize(const QString &path);

struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
};
// Device and inode of the item itself (lstat); absent when it cannot be examined.
std::optional<Identity> identity(const QString &path);

} // namespace CopyEngine
