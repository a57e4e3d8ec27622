#pragma once

// Everything the information panel shows of one item, read in one go without following a
// symbolic link: its own type, size, times, access bits, owner and (for a link) the destination as
// stored. It may block (network mounts, name services for the owner), so read it on a pool.

#include <QDateTime>
#include <QString>

#include <optional>

struct ItemAttributes
{
    bool isDirectory = false;     // the item itself (a link to a folder is no folder here)
    bool isSymbolicLink = false;
    bool targetIsDirectory = false; // for a link: it leads to a folder
    qint64 size = 0;
    std::optional<QDateTime> creationDate; // absent where the file system keeps no birth time
    std::optional<QDateTime> modificationDate;
    std::optional<uint> permissions; // the mode's access bits with set-id and sticky (07777)
    std::optional<QString> ownerName;
    std::optional<QString> groupName;
    std::optional<QString> linkDestination; // exactly as stored in the link, not resolved

    // Absent when the item cannot be examined at all (it is gone, or its folder is not searchable).
    static std::optional<ItemAttributes> read(const QString &path);

    bool operator==(const ItemAttributes &other) const = default;
};
