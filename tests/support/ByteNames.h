#pragma once

// File names as bytes, for tests that check names which are not UTF-8 keep their identity: a
// valid name, two with a single undecodable byte, the valid twin whose U+FFFD a lossy decoding
// would turn those into, the twin that holds the text "\xFF" the first one shows, a name with a
// right-to-left override, and a Shift_JIS name as zips from Japanese Windows systems carry them.
// Each comes with the text the program shows for it. Qt's file classes cannot name such items
// (they turn each invalid byte into U+FFFD), so these helpers make, read and list them with the
// system calls.

#include "TemporaryFolder.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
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
        // The escape of the first of them written as text: a backslash, "x", "F", "F".
        {"literal \\xFF", QByteArray("report\\xFF.txt"), QStringLiteral("report\\\\xFF.txt")},
        // A right-to-left override: shown as it stands, it would read "reporttxt.exe".
        {"bidi override", QByteArray("report\xe2\x80\xae" "exe.txt"),
         QStringLiteral("report\\xE2\\x80\\xAEexe.txt")},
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
    QList<Sample> list;
    for (const Name &name : all())
        list.append({name.row, name.bytes});
    return list;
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

// The names in a folder as the file system holds them, in the order readdir gives them.
inline QList<QByteArray> namesInReaddirOrder(const QByteArray &folder)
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
    return list;
}

// The names in a folder, sorted by their bytes.
inline QList<QByteArray> names(const QByteArray &folder)
{
    QList<QByteArray> list = namesInReaddirOrder(folder);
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

// Makes in `folder` what lines as tree() gives them describe: "name/" a folder, "name -> target"
// a link, "name = content" a file; a folder's line before those inside it.
inline bool makeTree(const QByteArray &folder, const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        const qsizetype link = line.indexOf(" -> ");
        const qsizetype file = line.indexOf(" = ");
        if (line.endsWith('/')) {
            if (!makeFolder(folder + '/' + line.chopped(1)))
                return false;
        } else if (link > 0) {
            const QByteArray path = folder + '/' + line.left(link);
            if (::symlink(line.mid(link + 4).constData(), path.constData()) != 0)
                return false;
        } else if (file <= 0 || !writeFile(folder + '/' + line.left(file), line.mid(file + 3))) {
            return false;
        }
    }
    return true;
}

// Removes the tree at `path` by its bytes: QDir::removeRecursively, and so QTemporaryDir, cannot
// reach names that are not UTF-8.
inline void removeTree(const QByteArray &path)
{
    TemporaryFolder::removeTree(path);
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

// The bytes of the item a copied path names, wherever it is pasted: plain text must name it both
// as its UTF-8 and as this program's path fields read it; a shell word (which a copy gives where
// plain text cannot name the item) names what bash expands it to.
inline QByteArray namedByCopiedText(const QString &text)
{
    if (!text.contains(u'\'')) {
        const QByteArray bytes = text.toUtf8();
        return FileSystem::encodePath(FileSystem::pathFromDisplayName(text)) == bytes
            ? bytes
            : QByteArrayLiteral("<read otherwise by the path field>");
    }
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("printf %s ") + text});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0)
        return QByteArrayLiteral("<no shell word>");
    return shell.readAllStandardOutput();
}

} // namespace ByteNames
