#pragma once

// Thin, fast wrappers over the POSIX calls the model needs to read the file system.
// Pure functions of paths; safe on any thread; they may block, so keep them off the main thread
// wherever the path may be slow (network mounts).

#include "FileError.h"

#include <QList>
#include <QString>

#include <optional>

namespace FileSystem
{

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

// Bytes available to an unprivileged user on the volume holding `path`; absent on failure.
std::optional<qint64> availableCapacity(const QString &path);

} // namespace FileSystem
