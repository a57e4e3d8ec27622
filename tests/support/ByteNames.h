#pragma once

// File names as bytes, for tests that check names which are not UTF-8 keep their identity: a
// valid name, two with a single undecodable byte, the valid twin whose U+FFFD a lossy decoding
// would turn those into, and a Shift_JIS name as zips from Japanese Windows systems carry them.
// Each comes with the text the program shows for it.

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ByteNames
{

struct Name
{
    const char *row;
    QByteArray bytes;
    QString shown;
};

inline const QList<Name> &all()
{
    static const QList<Name> names = {
        {"valid", QByteArray("report \xc3\xa9.txt"), QStringLiteral("report é.txt")},
        {"xff", QByteArray("report\xff.txt"), QStringLiteral("report\\xFF.txt")},
        {"xfe", QByteArray("report\xfe.txt"), QStringLiteral("report\\xFE.txt")},
        {"U+FFFD twin", QByteArray("report\xef\xbf\xbd.txt"), QStringLiteral("report\uFFFD.txt")},
        // レポート.txt in Shift_JIS: its second bytes 0x7C, 0x5B and 0x67 are ASCII.
        {"Shift_JIS", QByteArray("\x83\x8c\x83\x7c\x81\x5b\x83\x67.txt"),
         QStringLiteral("\\x83\\x8C\\x83|\\x81[\\x83g.txt")},
    };
    return names;
}

// Adds the `name` column (bytes) and the `shown` column, one row per name.
inline void addRows()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    for (const Name &name : all())
        QTest::newRow(name.row) << name.bytes << name.shown;
}

// A path inside `folder` (decoded) for the name's bytes.
inline QString pathIn(const QString &folder, const QByteArray &name)
{
    return FileSystem::decodePath(FileSystem::encodePath(folder) + '/' + name);
}

// Creates a file with `content` at the exact bytes of `path`.
inline bool writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// The names in a folder as the file system holds them, sorted bytewise.
inline QList<QByteArray> namesOnDisk(const QByteArray &folder)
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

// Makes the folder at the exact bytes of `path` and the missing folders above it.
inline bool makeFolder(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (::mkdir(path.left(slash).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
}

// Removes the tree at `path` by its bytes: QDir::removeRecursively, and so QTemporaryDir, cannot
// reach names that are not UTF-8.
inline void removeTree(const QByteArray &path)
{
    ::nftw(
        path.constData(),
        [](const char *item, const struct stat *, int type, struct FTW *) {
            return type == FTW_DP ? ::rmdir(item) : ::unlink(item);
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// Removes a tree when it goes out of scope; declared after the QTemporaryDir holding it.
struct Cleanup
{
    QByteArray path;
    ~Cleanup() { removeTree(path); }
};

// A folder holding every name, each file holding its own name: the twins sit side by side.
inline bool fillFolder(const QByteArray &folder)
{
    for (const Name &name : all()) {
        if (!writeFile(folder + '/' + name.bytes, name.bytes))
            return false;
    }
    return true;
}

} // namespace ByteNames
