#pragma once

// The Trash read the way the freedesktop Trash layout defines it, without the program's own code:
// every record in info/ ("NAME.trashinfo") with its Path= decoded from its %-escapes, and the
// entry NAME it describes in files/. Names and paths are raw bytes, as the file system has them.

#include "TemporaryFolder.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TrashRecords
{

// The names in a folder, as bytes, sorted; empty when it cannot be read.
inline QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline QByteArray contentsOf(const QByteArray &path)
{
    QByteArray contents;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        contents.append(buffer, got);
    ::close(fd);
    return contents;
}

struct Record
{
    QByteArray entry; // the item's name in files/
    QByteArray path;  // the original path the record holds, decoded
    QByteArray date;  // DeletionDate as written
};

// The records of the Trash folder `trash` (the one holding files/ and info/).
inline QList<Record> recordsOf(const QByteArray &trash)
{
    QList<Record> records;
    for (const QByteArray &name : namesIn(trash + "/info")) {
        if (!name.endsWith(".trashinfo"))
            continue;
        Record record;
        record.entry = name.chopped(int(qstrlen(".trashinfo")));
        const QList<QByteArray> lines = contentsOf(trash + "/info/" + name).split('\n');
        if (lines.isEmpty() || lines.first() != "[Trash Info]")
            continue;
        for (const QByteArray &line : lines) {
            if (line.startsWith("Path="))
                record.path = QByteArray::fromPercentEncoding(line.mid(5));
            else if (line.startsWith("DeletionDate="))
                record.date = line.mid(13);
        }
        records.append(record);
    }
    return records;
}

// Whether an item exists at `path` (a dangling link counts).
inline bool exists(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

// Removes a folder with everything in it, names of any bytes included (QDir cannot remove a name
// that is not valid UTF-8).
inline void removeTree(const QByteArray &folder)
{
    TemporaryFolder::removeTree(folder);
}

} // namespace TrashRecords
