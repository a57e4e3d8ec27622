#pragma once

// File names as the file system holds them, bytes, for tests that must show an operation reaches
// exactly the item it was given and leaves the exact bytes behind. Qt's file classes cannot name
// such items (they turn each invalid byte into U+FFFD), so these helpers make, read and list them
// with the system calls.

#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ByteNames
{

// A name with the byte 0xFF and its twin, which holds a real U+FFFD: a lossy decoding makes the
// two one name.
inline const QByteArray ffName = QByteArrayLiteral("report\xff.txt");
inline const QByteArray twinName = QByteArrayLiteral("report\xef\xbf\xbd.txt");

struct Sample
{
    const char *tag;
    QByteArray name;
};

// The names byte-exact tests run over.
inline QList<Sample> samples()
{
    return {
        {"valid UTF-8", QByteArrayLiteral("\xe5\xa0\xb1\xe5\x91\x8a.txt")}, // 報告
        {"byte ff", ffName},
        {"byte fe", QByteArrayLiteral("report\xfe.txt")},
        {"U+FFFD twin of the ff name", twinName},
        {"Shift_JIS", QByteArrayLiteral("\x95\xf1\x8d\x90.txt")}, // 報告
    };
}

// One row per sample name, in the column `name`.
inline void addNameRows()
{
    QTest::addColumn<QByteArray>("name");
    for (const Sample &sample : samples())
        QTest::newRow(sample.tag) << sample.name;
}

// The names sorted by their bytes, each once: what names() of a folder holding them lists.
inline QList<QByteArray> sortedUnique(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// A name with its last extension replaced: "a.txt" → "a.zip"; no extension gains one.
inline QByteArray withExtension(const QByteArray &name, const QByteArray &extension)
{
    const qsizetype dot = name.lastIndexOf('.');
    return (dot > 0 ? name.left(dot) : name) + '.' + extension;
}

inline QByteArray nativePath(const QString &folder, const QByteArray &name)
{
    return FileSystem::encodePath(folder) + '/' + name;
}

// The path of a native name as the program holds it.
inline QString path(const QString &folder, const QByteArray &name)
{
    return FileSystem::decodePath(nativePath(folder, name));
}

inline bool write(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size()))
                         == ssize_t(content.size());
    return ::close(fd) == 0 && written;
}

inline QByteArray read(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArrayLiteral("<missing>");
    QByteArray content;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

inline bool exists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// The names in a folder, sorted by their bytes.
inline QList<QByteArray> names(const QByteArray &folder)
{
    QList<QByteArray> list;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return {QByteArrayLiteral("<unreadable>")};
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            list.append(name);
    }
    ::closedir(dir);
    std::sort(list.begin(), list.end());
    return list;
}

// Everything below a folder as sorted lines of bytes: "path/" for a folder, "path -> target" for
// a link, "path = content" for a file; so that two trees compare byte for byte.
inline void collectTree(const QByteArray &folder, const QByteArray &prefix,
                        QList<QByteArray> &lines)
{
    for (const QByteArray &name : names(folder)) {
        const QByteArray path = folder + '/' + name;
        const QByteArray relative = prefix + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            lines.append(relative + " <vanished>");
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            lines.append(relative + " -> " + QByteArray(target, std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(st.st_mode)) {
            lines.append(relative + '/');
            collectTree(path, relative + '/', lines);
        } else {
            lines.append(relative + " = " + read(path));
        }
    }
}

inline QList<QByteArray> tree(const QByteArray &folder)
{
    QList<QByteArray> lines;
    collectTree(folder, QByteArray(), lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Removes a folder and everything below it, whatever bytes the names hold (QTemporaryDir cannot
// name them to remove them). Links are removed, never followed.
inline void removeTree(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray &name : names(path))
            removeTree(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

} // namespace ByteNames
