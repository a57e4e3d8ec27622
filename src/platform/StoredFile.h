#pragma once

// Reading a file the program keeps for itself (the settings, the tags, the bulk-rename journals),
// or one of the desktop's own files it reads whole (mimeapps lists, mimeinfo caches, desktop
// entries, the shared MIME database's files): whole, as a regular file, and no larger than its
// owner's cap. Such a file can be replaced by anything with its name: a FIFO would hold the read
// for good, a link to /dev/zero would feed it without end. Both, and a file beyond the cap, come
// back as `unusable`, which each owner treats as it treats a file it cannot decode: the program's
// own files are kept aside and not read again, the desktop's are passed over as if absent.
//
// Goes through RegularFile, so nothing but a regular file is ever opened. Blocking: a slow mount
// holds the caller.

#include <QByteArray>
#include <QString>

namespace StoredFile
{

struct Reading
{
    enum class Outcome
    {
        missing, // nothing at the path (a dangling link is not nothing)
        read,
        unusable, // not a regular file, larger than the cap, or unreadable
    };
    Outcome outcome = Outcome::missing;
    QByteArray bytes; // the whole file when read

    bool isMissing() const { return outcome == Outcome::missing; }
    bool isRead() const { return outcome == Outcome::read; }
};

// The whole file at `path` when it is a regular file (links followed) of at most `limit` bytes.
Reading read(const QString &path, qint64 limit);

// What stands at `path`, links followed, for an owner that hands the path to a library which
// opens it itself (SQLite): such an owner sets aside what is neither a regular file nor a folder
// before the library ever opens it.
struct Found
{
    enum class Kind
    {
        missing,
        regularFile,
        folder,
        other, // a FIFO, a device, a socket, a dangling link
    };
    Kind kind = Kind::missing;
    qint64 size = 0; // of a regular file
};
Found examine(const QString &path);

} // namespace StoredFile
