#pragma once

// What tells an item apart from any later item that takes its place, for whoever must know an
// item again after a while (a journal, the Trash, a bookmark, a copy removing what it made).
//
// A device and an inode number alone are not enough: the number of a removed item goes to the
// next new one at once (ext4 gives a file made right after a removal the same number, and its
// birth time is often the same clock tick as well). So the identity also holds, where the file
// system gives them, the inode's generation (FS_IOC_GETVERSION: drawn anew whenever the number
// is given to another item) and the birth time. Two items that are alive at the same moment are
// told apart by their device and inode alone; this is for the later look.
//
// The generation is read from an open descriptor, so only from regular files and folders that
// can be opened (opening anything else can have effects of its own: a tape rewinds, a FIFO
// waits); links, special files and items this process may not open have none.
//
// Blocking (a stat, and an open of the item): keep it off the main thread.

#include <QtGlobal>

#include <optional>

class QString;

struct FileIdentity
{
    struct BirthTime
    {
        qint64 seconds = 0;
        quint32 nanoseconds = 0;
        bool operator==(const BirthTime &) const = default;
    };

    quint64 device = 0;
    quint64 inode = 0;
    std::optional<quint32> generation;
    std::optional<BirthTime> birth;

    bool operator==(const FileIdentity &) const = default;

    // Whether `now` is the item recorded here: the same device and inode, and the same
    // generation and birth time wherever both sides know them. What one side does not know (a
    // record made by an earlier version, an item that cannot be opened now) decides nothing.
    bool matches(const FileIdentity &now) const;

    // The item `name` in the open folder `folder` (AT_FDCWD: `name` is a path); a final link is
    // the item itself, never followed, and no automount is triggered. Absent when it cannot be
    // examined; errno tells why.
    static std::optional<FileIdentity> of(int folder, const char *name);
    static std::optional<FileIdentity> of(const QString &path);
    // The item open at `descriptor` (the caller's own open, which is not repeated). With
    // `status`, also what one look tells of it besides (device, inode, kind and mode, owner,
    // group, links, size), so that a caller needs no stat of its own.
    static std::optional<FileIdentity> ofOpen(int descriptor, struct stat *status = nullptr);
};
