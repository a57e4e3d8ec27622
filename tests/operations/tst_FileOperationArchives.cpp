#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "ByteNames.h"

#include "OperationTestFiles.h"

#include "operations/FileOperation.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "platform/UndoManager.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Alert = AlertPresenter::Alert;
using Response = AlertPresenter::Response;

namespace
{

// Every entry below `folder` as "relative/path", with "-> target" for links and the contents of
// files, so that two trees compare as text.
QStringList tree(const QString &folder)
{
    QStringList list;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(folder).relativeFilePath(path);
        if (info.isSymLink())
            list.append(relative + " -> "
                        + QString::fromStdString(std::filesystem::read_symlink(
                            path.toStdString()).string()));
        else if (info.isDir())
            list.append(relative + "/");
        else
            list.append(relative + " = " + QString::fromUtf8(readFile(path)));
    }
    list.sort();
    return list;
}

// The entries of an archive as the unzip tool lists them.
QStringList entries(const QString &archive)
{
    QProcess unzip;
    unzip.start("/usr/bin/unzip", {"-Z1", archive});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0)
        return {"<unreadable>"};
    QStringList list = QString::fromUtf8(unzip.readAllStandardOutput())
                           .split('\n', Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// Makes an archive with the zip tool itself, in `folder`, of the given relative names.
void makeZip(const QString &folder, const QString &archive, const QStringList &members)
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start("/usr/bin/zip", QStringList{"-r", "-y", "-q", archive, "--"} + members);
    QVERIFY(zip.waitForFinished(20000));
    QCOMPARE(zip.exitCode(), 0);
}

// A zip archive as an archiver on Windows writes it: made by MS-DOS, names in the system's code
// page with no UTF-8 flag, members stored as they are. A name ending in "/" is a folder.
struct Member
{
    QByteArray name;
    QByteArray content;
};

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= uchar(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray windowsZip(const QList<Member> &members)
{
    const auto put16 = [](QByteArray &out, quint32 value) {
        out.append(char(value & 0xFF));
        out.append(char((value >> 8) & 0xFF));
    };
    const auto put32 = [&](QByteArray &out, quint32 value) {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    };
    constexpr quint32 dosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01
    QByteArray body;
    QByteArray directory;
    for (const Member &member : members) {
        const quint32 offset = quint32(body.size());
        const quint32 crc = crc32(member.content);
        const quint32 size = quint32(member.content.size());
        put32(body, 0x04034B50);
        put16(body, 20); // version needed
        put16(body, 0);  // flags: no UTF-8 names
        put16(body, 0);  // stored
        put16(body, 0);  // time
        put16(body, dosDate);
        put32(body, crc);
        put32(body, size);
        put32(body, size);
        put16(body, quint32(member.name.size()));
        put16(body, 0);
        body += member.name + member.content;

        put32(directory, 0x02014B50);
        put16(directory, 20); // made by MS-DOS
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, dosDate);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, quint32(member.name.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, member.name.endsWith('/') ? 0x10 : 0x20); // DOS folder or archive bit
        put32(directory, offset);
        directory += member.name;
    }
    QByteArray archive = body + directory;
    put32(archive, 0x06054B50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint32(members.size()));
    put16(archive, quint32(members.size()));
    put32(archive, quint32(directory.size()));
    put32(archive, quint32(body.size()));
    put16(archive, 0);
    return archive;
}

// What the unzip tool itself makes of an archive: the tree it unpacks into a new folder `into`.
// The archive is reached through a hard link with a plain name, so that the names' bytes and
// wildcard characters play no part.
QList<QByteArray> unzipsItself(const QByteArray &archive, const QByteArray &into)
{
    const QByteArray plain = into + ".zip";
    if (::link(archive.constData(), plain.constData()) != 0
        || ::mkdir(into.constData(), 0755) != 0)
        return {"<fixture failed>"};
    QProcess unzip;
    unzip.setStandardInputFile(QProcess::nullDevice());
    unzip.start("/usr/bin/unzip", {"-q", QString::fromUtf8(plain), "-d", QString::fromUtf8(into)});
    if (!unzip.waitForFinished(60000) || unzip.exitCode() > 1)
        return {"<unzip failed>"};
    ::unlink(plain.constData());
    return ByteNames::tree(into);
}

QList<QByteArray> prefixed(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    QList<QByteArray> list;
    for (const QByteArray &line : lines)
        list.append(prefix + line);
    return list;
}

QList<QByteArray> sorted(QList<QByteArray> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The names of the open folder `folder` that an expansion gives the items it makes beside its
// archive.
QList<QByteArray> expansionItems(int folder)
{
    QList<QByteArray> found;
    DIR *dir = ::fdopendir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, ".tovrel-expand-", 15) == 0)
            found.append(entry->d_name);
    }
    ::closedir(dir);
    return found;
}

// Random bytes, which zip takes its time over (some tens of MB a second): a run that is still
// writing its archive while the test acts.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / 4);
    return bytes;
}

// The size of the largest item of `folder` that is none of `known`: what a running zip has
// written so far, under whatever name it writes; -1 when there is none.
qint64 writtenBeside(const QString &folder, const QStringList &known)
{
    qint64 largest = -1;
    for (const QString &name : names(folder)) {
        if (!known.contains(name))
            largest = std::max(largest, QFileInfo(folder + "/" + name).size());
    }
    return largest;
}

// What a staging name says of its owner (see CopyStaging): the machine's boot, and the PID
// namespace, id and start time of a process.
QByteArray procText(const QByteArray &path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QByteArray ownerOf(qint64 pid)
{
    QByteArray boot = procText("/proc/sys/kernel/random/boot_id");
    boot.replace('-', QByteArray());
    const QByteArray space = QFileInfo("/proc/self/ns/pid").symLinkTarget().toLatin1();
    const QByteArray pidNamespace = space.mid(space.indexOf('[') + 1).chopped(1);
    const QByteArray stat = procText("/proc/" + QByteArray::number(pid) + "/stat");
    const QByteArray start = stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(22 - 3);
    return boot.toLower() + '.' + pidNamespace + '.' + QByteArray::number(pid) + '.' + start;
}

// Another user's part in a folder all may write: exchanges each item an expansion makes beside
// its archive with the item `with` of that folder (renameat2 RENAME_EXCHANGE), over and over,
// from its own thread, until it is destroyed.
class ExpansionSwapper
{
public:
    ExpansionSwapper(const QByteArray &folder, const QByteArray &with)
        : m_folder(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_with(with)
        , m_thread([this] {
            while (!m_stop.load()) {
                for (const QByteArray &name : expansionItems(m_folder)) {
                    if (::renameat2(m_folder, name.constData(), m_folder, m_with.constData(),
                                    RENAME_EXCHANGE)
                        == 0)
                        m_swaps.fetch_add(1);
                }
            }
        })
    {
    }
    ~ExpansionSwapper()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_folder);
    }
    ExpansionSwapper(const ExpansionSwapper &) = delete;
    ExpansionSwapper &operator=(const ExpansionSwapper &) = delete;
    int swaps() const { return m_swaps.load(); }

private:
    const int m_folder;
    const QByteArray m_with;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_swaps{0};
    std::thread m_thread; // last: starts once the rest is set
};

// Another user's part in a folder all may write: moves the item `from` of that folder to the
// name `to` and back, over and over, from its own thread, until it is destroyed.
class Renamer
{
public:
    Renamer(const QByteArray &folder, const QByteArray &from, const QByteArray &to)
        : m_folder(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
        , m_from(from)
        , m_to(to)
        , m_thread([this] {
            while (!m_stop.load()) {
                if (::renameat2(m_folder, m_from.constData(), m_folder, m_to.constData(),
                                RENAME_NOREPLACE)
                    != 0)
                    continue;
                m_moves.fetch_add(1);
                ::renameat2(m_folder, m_to.constData(), m_folder, m_from.constData(),
                            RENAME_NOREPLACE);
            }
        })
    {
    }
    ~Renamer()
    {
        m_stop.store(true);
        m_thread.join();
        ::close(m_folder);
    }
    Renamer(const Renamer &) = delete;
    Renamer &operator=(const Renamer &) = delete;
    int moves() const { return m_moves.load(); }

private:
    const int m_folder;
    const QByteArray m_from;
    const QByteArray m_to;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_moves{0};
    std::thread m_thread; // last: starts once the rest is set
};

// A folder of ours in a folder all may write, with files and a subfolder, as it was made.
struct OurFolder
{
    ino_t inode = 0;
    QList<QByteArray> tree;
};

OurFolder makeOurFolder(const QByteArray &path)
{
    if (!ByteNames::makeFolder(path + "/sub") || !ByteNames::write(path + "/keep.txt", "keep")
        || !ByteNames::write(path + "/sub/deep.txt", "deep")
        || !ByteNames::write(path + "/item.txt", "ours"))
        return {};
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return {};
    return {st.st_ino, ByteNames::tree(path)};
}

// Where our folder stands in `folder` now: the name of the item with its inode; empty when none.
QByteArray nameOf(const QByteArray &folder, const OurFolder &ours)
{
    for (const QByteArray &name : ByteNames::names(folder)) {
        struct stat st;
        if (::lstat(QByteArray(folder + '/' + name).constData(), &st) == 0
            && st.st_ino == ours.inode)
            return name;
    }
    return {};
}

// What became of our folder: empty when it stands in `folder`, whole, under its name or under
// a name the other user gave it (beginning with `othersName`); else what went wrong.
QByteArray fateOf(const QByteArray &folder, const QByteArray &name, const OurFolder &ours,
                  const QByteArray &othersName = ".tovrel-expand-")
{
    const QByteArray now = nameOf(folder, ours);
    if (now.isEmpty())
        return "our folder is gone";
    if (now != name && !now.startsWith(othersName))
        return "our folder was moved to " + now;
    const QList<QByteArray> tree = ByteNames::tree(folder + '/' + now);
    if (tree != ours.tree)
        return "our folder now holds " + tree.join(", ");
    return {};
}

} // namespace

class tst_FileOperationArchives : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_alerts;
    QStringList m_messages; // the informative text of each alert
    std::unique_ptr<QTemporaryDir> m_drives; // where the drives of the test case are mounted
    QString m_exfat;                         // mounted there on first use
    QString m_exfatMasks;
    QString m_links;
    QString m_foldersWritable;
    QList<FileOperation::Kind> m_rowKinds;
    QList<qint64> m_rowCounts;
    bool m_cancelOnStart = false;

    QString dir() const { return m_dir->path(); }

    // A drive mounted for the whole test case and emptied for each use, whose owners and modes
    // are only for show: "exFAT" (every item shows 0777, no links), "exFAT masks" (mounted with
    // dmask=0000,fmask=0022: every folder shows 0777, every file 0755), "links" (every item
    // shows 0777 through bindfs, links kept, as sshfs or ntfs-3g show theirs) or "folders
    // writable" (bindfs with perms=dgo+w: every folder shows writable by all, searchable as it
    // is, files as they are). False when it cannot be mounted here.
    bool mountDrive(const QString &kind, QString *path)
    {
        QString &mounted = kind == "exFAT"            ? m_exfat
                         : kind == "exFAT masks"      ? m_exfatMasks
                         : kind == "folders writable" ? m_foldersWritable
                                                      : m_links;
        if (mounted.isEmpty()) {
            if (!m_drives) {
                m_drives = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/m-XXXXXX");
                if (!m_drives->isValid())
                    return false;
            }
            const QString point = m_drives->path() + "/" + kind;
            const QString source = m_drives->path() + "/" + kind + " source";
            if (!QDir().mkpath(point) || !QDir().mkpath(source))
                return false;
            const QString image = m_drives->path() + "/" + kind + ".img";
            if (!(kind == "exFAT" ? MountNamespace::mountExfatForShow(image, point)
                  : kind == "exFAT masks"
                  ? MountNamespace::makeExfatImage(image)
                      && MountNamespace::mountExfatImage(image, point, "dmask=0000,fmask=0022")
                  : kind == "folders writable"
                  ? MountNamespace::mountBindfsFoldersWritable(source, point)
                  : MountNamespace::mountBindfsForShow(source, point)))
                return false;
            mounted = point;
        }
        for (const QString &name : names(mounted))
            ByteNames::removeTree(FileSystem::encodePath(mounted + "/" + name));
        *path = mounted;
        return names(mounted).isEmpty();
    }

    std::optional<QUrl> compress(const QStringList &paths)
    {
        auto result = QCoro::waitFor(manager()->compress(urls(paths), nullptr));
        QCoreApplication::processEvents(); // closes the turn's undo group
        return result;
    }

    std::optional<QUrl> expand(const QString &path)
    {
        auto result = QCoro::waitFor(manager()->expand(QUrl::fromLocalFile(path), nullptr));
        QCoreApplication::processEvents();
        return result;
    }

    static bool waitForUndoWork()
    {
        return QTest::qWaitFor([] { return manager()->m_undoWorkRunning == 0; }, 20000);
    }

    static void undo()
    {
        undoManager()->undo();
        QVERIFY(waitForUndoWork());
        QCoreApplication::processEvents();
    }

    static void redo()
    {
        undoManager()->redo();
        QVERIFY(waitForUndoWork());
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        connect(OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged,
                this, [this] {
                    const auto operations =
                        OperationsPanelController::shared()->store()->operations();
                    if (operations.isEmpty())
                        return;
                    FileOperation *operation = operations.last();
                    m_rowKinds.append(operation->kind());
                    m_rowCounts.append(operation->itemCount());
                    if (m_cancelOnStart)
                        operation->progress().cancel(); // the row's cancel button
                });
    }

    void cleanupTestCase()
    {
        for (const QString &mounted : {m_exfat, m_exfatMasks, m_links, m_foldersWritable}) {
            if (!mounted.isEmpty())
                MountNamespace::unmount(mounted);
        }
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/d-XXXXXX");
        QVERIFY(m_dir->isValid());
        m_alerts.clear();
        m_messages.clear();
        m_rowKinds.clear();
        m_rowCounts.clear();
        m_cancelOnStart = false;
        QDir(trashFolder()).removeRecursively();
        undoManager()->removeAllActions();
        AlertPresenter::setResponder([this](const AlertPresenter::Request &request) {
            m_alerts.append(request.alert.title);
            m_messages.append(request.alert.message);
            return QtFuture::makeReadyFuture(Response{AlertPresenter::firstButtonResponse, false});
        });
    }

    void cleanup()
    {
        ByteNames::removeTree(FileSystem::encodePath(dir()));
        QVERIFY(waitForUndoWork());
        AlertPresenter::setResponder({});
        QVERIFY(OperationsPanelController::shared()->store()->operations().isEmpty());
    }

    void compressNothing()
    {
        QCOMPARE(compress({}), std::nullopt);
        QVERIFY(m_rowKinds.isEmpty());
        QVERIFY(!undoManager()->canUndo());
    }

    // The archive's name, numbered past what is taken, and what it holds. Names that look like
    // options, spaces, Japanese and wildcard characters are stored as they are.
    void compressNames_data()
    {
        QTest::addColumn<QStringList>("files");   // made in the folder, "/" ending a folder
        QTest::addColumn<QStringList>("taken");   // already in the folder
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("stored");

        QTest::newRow("one file") << QStringList{"a.txt"} << QStringList{} << QStringList{"a.txt"}
                                  << "a.txt.zip" << QStringList{"a.txt"};
        QTest::newRow("one file, name taken")
            << QStringList{"a.txt"} << QStringList{"a.txt.zip"} << QStringList{"a.txt"}
            << "a.txt 2.zip" << QStringList{"a.txt"};
        QTest::newRow("a folder keeps its name on top")
            << QStringList{"Photos/1.jpg", "Photos/sub/2.jpg"} << QStringList{}
            << QStringList{"Photos"} << "Photos.zip"
            << QStringList{"Photos/", "Photos/1.jpg", "Photos/sub/", "Photos/sub/2.jpg"};
        QTest::newRow("several")
            << QStringList{"b.txt", "c.txt"} << QStringList{} << QStringList{"b.txt", "c.txt"}
            << "アーカイブ.zip" << QStringList{"b.txt", "c.txt"};
        QTest::newRow("several, name taken twice")
            << QStringList{"b.txt", "c.txt"} << QStringList{"アーカイブ.zip", "アーカイブ 2.zip"}
            << QStringList{"b.txt", "c.txt"} << "アーカイブ 3.zip" << QStringList{"b.txt", "c.txt"};
        QTest::newRow("names that look like options")
            << QStringList{"-T", "--out", "-@"} << QStringList{} << QStringList{"-T", "--out", "-@"}
            << "アーカイブ.zip" << QStringList{"--out", "-@", "-T"};
        QTest::newRow("one option-like file") << QStringList{"-r"} << QStringList{}
                                              << QStringList{"-r"} << "-r.zip" << QStringList{"-r"};
        QTest::newRow("spaces, Japanese and wildcards")
            << QStringList{"日本語 の ファイル.txt", "a [1]*?.txt"} << QStringList{}
            << QStringList{"日本語 の ファイル.txt", "a [1]*?.txt"} << "アーカイブ.zip"
            << QStringList{"a [1]*?.txt", "日本語 の ファイル.txt"};
        // The item's name is as long as a name may be: the archive's gives way to ".zip".
        const QString kana = QString(85, QChar(0x3042));
        QTest::newRow("a name of 255 bytes")
            << QStringList{kana} << QStringList{} << QStringList{kana}
            << QString(83, QChar(0x3042)) + ".zip" << QStringList{kana};
        QTest::newRow("a name of 255 bytes, archive name taken")
            << QStringList{kana} << QStringList{QString(83, QChar(0x3042)) + ".zip"}
            << QStringList{kana} << QString(83, QChar(0x3042)) + " 2.zip" << QStringList{kana};
    }
    void compressNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, selected);
        QFETCH(QString, archive);
        QFETCH(QStringList, stored);
        for (const QString &file : files)
            writeFile(dir() + "/" + file, file.toUtf8());
        for (const QString &name : taken)
            writeFile(dir() + "/" + name, "old");
        QStringList paths;
        for (const QString &name : selected)
            paths.append(dir() + "/" + name);

        const auto result = compress(paths);
        QCOMPARE(result, QUrl::fromLocalFile(dir() + "/" + archive));
        QCOMPARE(entries(dir() + "/" + archive), stored);
        for (const QString &name : taken)
            QCOMPARE(readFile(dir() + "/" + name), QByteArray("old"));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(m_rowKinds, QList<FileOperation::Kind>{FileOperation::Kind::compress});
        QCOMPARE(m_rowCounts, QList<qint64>{selected.size()});
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("圧縮"));
    }

    // Items of the first item's folder go by name, the others by their full path (which the
    // tool stores without its leading slash).
    void compressFromSeveralFolders()
    {
        writeFile(dir() + "/A/one.txt");
        writeFile(dir() + "/B/two.txt");
        const auto result = compress({dir() + "/A/one.txt", dir() + "/B/two.txt"});
        QCOMPARE(result, QUrl::fromLocalFile(dir() + "/A/アーカイブ.zip"));
        QString full = dir().mid(1) + "/B/two.txt";
        QCOMPARE(entries(dir() + "/A/アーカイブ.zip"), (QStringList{"one.txt", full}));
        QCOMPARE(names(dir() + "/B"), QStringList{"two.txt"});
    }

    // Packed and unpacked again, a tree comes back the same: links stay links, names with
    // dashes, spaces and Japanese survive. The unpacked folder takes the next free name.
    void roundTrip()
    {
        const QString source = dir() + "/docs";
        writeFile(source + "/-n", "dash");
        writeFile(source + "/スペース と 日本語.txt", "日本");
        writeFile(source + "/sub/deep.txt", "deep");
        QVERIFY(QFile::link("sub/deep.txt", source + "/relative link"));
        QVERIFY(QFile::link("/nowhere/at/all", source + "/dangling"));
        const QStringList before = tree(source);

        const auto archive = compress({source});
        QCOMPARE(archive, QUrl::fromLocalFile(dir() + "/docs.zip"));
        const auto expanded = expand(dir() + "/docs.zip");
        QCOMPARE(expanded, QUrl::fromLocalFile(dir() + "/docs 2"));
        QCOMPARE(tree(dir() + "/docs 2"), before);
        QCOMPARE(names(dir()), (QStringList{"docs", "docs 2", "docs.zip"}));
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(m_rowKinds, (QList<FileOperation::Kind>{FileOperation::Kind::compress,
                                                         FileOperation::Kind::expand}));
        QCOMPARE(m_rowCounts, (QList<qint64>{1, 1}));
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("展開"));
    }

    // What lands beside the archive, by what its top level holds.
    void expandShapes_data()
    {
        QTest::addColumn<QStringList>("members"); // files packed, relative to the packing folder
        QTest::addColumn<QStringList>("taken");   // folders already beside the archive
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("contents"); // top level of the result, when a folder

        QTest::newRow("one folder") << QStringList{"docs/a.txt"} << QStringList{} << "docs"
                                    << QStringList{"a.txt"};
        QTest::newRow("one folder, name taken")
            << QStringList{"docs/a.txt"} << QStringList{"docs"} << "docs 2" << QStringList{"a.txt"};
        QTest::newRow("one file") << QStringList{"note.txt"} << QStringList{} << "note.txt"
                                  << QStringList{};
        QTest::newRow("one file, name taken")
            << QStringList{"note.txt"} << QStringList{"note.txt"} << "note 2.txt" << QStringList{};
        QTest::newRow("several") << QStringList{"a.txt", "b/c.txt"} << QStringList{} << "pack.v1"
                                 << QStringList{"a.txt", "b"};
        QTest::newRow("several, name taken")
            << QStringList{"a.txt", "b/c.txt"} << QStringList{"pack.v1"} << "pack.v1 2"
            << QStringList{"a.txt", "b"};
        QTest::newRow("only Finder records")
            << QStringList{"__MACOSX/._x", ".DS_Store"} << QStringList{} << "pack.v1"
            << QStringList{".DS_Store"};
        QTest::newRow("one folder and Finder records")
            << QStringList{"docs/a.txt", "__MACOSX/docs/._a.txt", ".DS_Store"} << QStringList{}
            << "docs" << QStringList{"a.txt"};
    }
    void expandShapes()
    {
        QFETCH(QStringList, members);
        QFETCH(QStringList, taken);
        QFETCH(QString, result);
        QFETCH(QStringList, contents);
        const QString packing = dir() + "/packing";
        QStringList tops;
        for (const QString &member : members) {
            writeFile(packing + "/" + member, "m");
            const QString top = member.section('/', 0, 0);
            if (!tops.contains(top))
                tops.append(top);
        }
        const QString archive = dir() + "/out/pack.v1.zip";
        QDir().mkpath(dir() + "/out");
        makeZip(packing, archive, tops);
        for (const QString &name : taken)
            QDir().mkpath(dir() + "/out/" + name);

        const auto expanded = expand(archive);
        QCOMPARE(expanded, QUrl::fromLocalFile(dir() + "/out/" + result));
        if (QFileInfo(dir() + "/out/" + result).isDir())
            QCOMPARE(names(dir() + "/out/" + result), contents);
        else
            QCOMPARE(readFile(dir() + "/out/" + result), QByteArray("m"));
        QStringList expected = taken + QStringList{"pack.v1.zip", result};
        expected.sort();
        QCOMPARE(names(dir() + "/out"), expected); // no temporary folder left
        QVERIFY(m_alerts.isEmpty());
    }

    // A file that is no zip archive: the failure alert, nothing left behind, no undo step.
    void expandFailure()
    {
        writeFile(dir() + "/broken.zip", "this is not an archive");
        QCOMPARE(expand(dir() + "/broken.zip"), std::nullopt);
        QCOMPARE(m_alerts, QStringList{"「broken.zip」を展開できませんでした。"});
        QCOMPARE(names(dir()), QStringList{"broken.zip"});
        QVERIFY(!undoManager()->canUndo());
        QCOMPARE(m_rowKinds, QList<FileOperation::Kind>{FileOperation::Kind::expand});
    }

    // Another user keeps exchanging what an expansion makes beside its archive, in a folder all
    // may write, with a folder of ours: whether the archive unpacks or not, our folder and what
    // it holds are neither removed nor moved (only the exchanges move it), and what lands beside
    // the archive is what the archive holds.
    void expandAmidExchanges_data()
    {
        QTest::addColumn<QStringList>("members"); // none: a damaged archive
        QTest::addColumn<QString>("result");
        QTest::newRow("a damaged archive") << QStringList{} << QString();
        QTest::newRow("one item") << QStringList{"item.txt"} << "item.txt";
        QTest::newRow("several items") << QStringList{"a.txt", "b.txt"} << "pack";
    }
    void expandAmidExchanges()
    {
        QFETCH(QStringList, members);
        QFETCH(QString, result);
        const QByteArray shared = FileSystem::encodePath(dir()) + "/shared";
        QVERIFY(ByteNames::makeFolder(shared));
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        QList<Member> packed;
        for (const QString &member : members)
            packed.append({member.toUtf8(), member.toUtf8()});
        QVERIFY(ByteNames::write(shared + "/pack.zip",
                                 packed.isEmpty() ? QByteArray("this is not an archive")
                                                  : windowsZip(packed)));

        int swaps = 0;
        for (int round = 0; round < 40; ++round) {
            const OurFolder ours = makeOurFolder(shared + "/mine");
            QVERIFY(ours.inode != 0);
            std::optional<QUrl> expanded;
            {
                const ExpansionSwapper swapper(shared, "mine");
                expanded = expand(FileSystem::decodePath(shared + "/pack.zip"));
                swaps += swapper.swaps();
            }
            const QByteArray fate = fateOf(shared, "mine", ours);
            QVERIFY2(fate.isEmpty(), QByteArray("round " + QByteArray::number(round) + ": " + fate)
                                         .constData());
            if (result.isEmpty()) {
                QCOMPARE(expanded, std::nullopt);
            } else {
                const QByteArray placed = shared + '/' + result.toUtf8();
                QCOMPARE(expanded, QUrl::fromLocalFile(FileSystem::decodePath(placed)));
                if (members.size() == 1)
                    QCOMPARE(ByteNames::read(placed), members.first().toUtf8());
                else
                    QCOMPARE(ByteNames::names(placed), sorted({"a.txt", "b.txt"}));
            }
            // Our folder back under its name, and nothing else of the round left.
            const QByteArray now = nameOf(shared, ours);
            if (now != "mine") {
                ByteNames::removeTree(shared + "/mine");
                QCOMPARE(::rename(QByteArray(shared + '/' + now).constData(),
                                  QByteArray(shared + "/mine").constData()),
                         0);
            }
            for (const QByteArray &name : ByteNames::names(shared)) {
                if (name != "pack.zip")
                    ByteNames::removeTree(shared + '/' + name);
            }
        }
        QVERIFY2(swaps > 0, "nothing was exchanged while the expansions ran");
    }

    // Another user keeps moving a folder of ours, in a folder all may write, to the name a
    // compression that fails gives its archive, and back: what the failed run leaves is removed
    // without ever reaching that folder or what it holds.
    void aFailedCompressionLeavesOthersAlone()
    {
        const QByteArray shared = FileSystem::encodePath(dir()) + "/shared";
        QVERIFY(ByteNames::makeFolder(shared));
        QCOMPARE(::chmod(shared.constData(), 0777), 0);
        const OurFolder ours = makeOurFolder(shared + "/mine");
        QVERIFY(ours.inode != 0);
        const QString missing = FileSystem::decodePath(shared + "/missing.txt");
        int moves = 0;
        for (int round = 0; round < 100; ++round) {
            {
                const Renamer renamer(shared, "mine", "missing.txt.zip");
                QCOMPARE(compress({missing}), std::nullopt);
                moves += renamer.moves();
            }
            const QByteArray fate = fateOf(shared, "mine", ours, "missing.txt.zip");
            QVERIFY2(fate.isEmpty(), QByteArray("round " + QByteArray::number(round) + ": " + fate)
                                         .constData());
            const QByteArray now = nameOf(shared, ours);
            if (now != "mine")
                QCOMPARE(::rename(QByteArray(shared + '/' + now).constData(),
                                  QByteArray(shared + "/mine").constData()),
                         0);
            QCOMPARE(ByteNames::names(shared), QList<QByteArray>{"mine"});
        }
        QVERIFY2(moves > 0, "nothing was moved while the compressions ran");
        QCOMPARE(m_alerts, QStringList(100, "圧縮できませんでした。"));
    }

    // The tool fails: its folder is below a regular file, or an item is missing. The failure
    // alert, no archive and no temporary file of the tool are left, nothing to undo.
    void compressFailure_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("folder below a file") << QStringList{"plain.txt/inner.txt"};
        QTest::newRow("missing item") << QStringList{"missing.txt"};
    }
    void compressFailure()
    {
        QFETCH(QStringList, selected);
        writeFile(dir() + "/plain.txt", "plain");
        QStringList paths;
        for (const QString &name : selected)
            paths.append(dir() + "/" + name);
        QCOMPARE(compress(paths), std::nullopt);
        QCOMPARE(m_alerts, QStringList{"圧縮できませんでした。"});
        QCOMPARE(names(dir()), QStringList{"plain.txt"});
        QCOMPARE(readFile(dir() + "/plain.txt"), QByteArray("plain"));
        QVERIFY(!undoManager()->canUndo());
    }

    // Two runs in one folder at once, the second begun while the first still writes: each
    // archive takes a name of its own when it is done (the first one free then), holds its own
    // items only, and is the one its run reports.
    void overlappingCompressionsKeepTheirOwnArchives()
    {
        writeFile(dir() + "/a1.bin", noise(16 * 1024 * 1024));
        writeFile(dir() + "/a2.txt", "a2");
        writeFile(dir() + "/b1.txt", "b1");
        writeFile(dir() + "/b2.txt", "b2");
        const QStringList items = names(dir());

        auto first = manager()->compress(urls({dir() + "/a1.bin", dir() + "/a2.txt"}), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(writtenBeside(dir(), items) > 0, 60000);
        auto second = manager()->compress(urls({dir() + "/b1.txt", dir() + "/b2.txt"}), nullptr);
        const std::optional<QUrl> secondArchive = QCoro::waitFor(std::move(second));
        const std::optional<QUrl> firstArchive = QCoro::waitFor(std::move(first));

        QVERIFY(firstArchive && secondArchive);
        QVERIFY(*firstArchive != *secondArchive);
        QCOMPARE(entries(firstArchive->toLocalFile()), (QStringList{"a1.bin", "a2.txt"}));
        QCOMPARE(entries(secondArchive->toLocalFile()), (QStringList{"b1.txt", "b2.txt"}));
        QStringList expected = items + QStringList{"アーカイブ.zip", "アーカイブ 2.zip"};
        expected.sort();
        QCOMPARE(names(dir()), expected);
        QVERIFY(m_alerts.isEmpty());
    }

    // A run fails (cancelled from its row) once the archive of an earlier run of the same item
    // stands under the name both wanted: it takes away only its own unfinished archive.
    void aFailedRunLeavesAnotherRunsArchive()
    {
        const qsizetype size = 32 * 1024 * 1024;
        writeFile(dir() + "/data", noise(size));
        auto first = manager()->compress({url(dir() + "/data")}, nullptr);
        // Begun once the first has written half its archive: still at work when that is done.
        QTRY_VERIFY_WITH_TIMEOUT(writtenBeside(dir(), {"data"}) >= size / 2, 120000);
        auto second = manager()->compress({url(dir() + "/data")}, nullptr);
        QCOMPARE(QCoro::waitFor(std::move(first)), url(dir() + "/data.zip"));
        const auto running = OperationsPanelController::shared()->store()->operations();
        QCOMPARE(running.size(), 1);
        running.last()->progress().cancel(); // the row's cancel button

        QCOMPARE(QCoro::waitFor(std::move(second)), std::nullopt);
        QCOMPARE(names(dir()), (QStringList{"data", "data.zip"}));
        QCOMPARE(entries(dir() + "/data.zip"), QStringList{"data"});
        QVERIFY(m_alerts.isEmpty());
    }

    // Another program puts a file under the name the archive wants while the archive is being
    // written: the archive takes the next free name, and that file stays as it is.
    void anotherProgramTakesTheNameFirst_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("taken");
        QTest::newRow("one item") << QStringList{"data"} << "data.zip" << "data 2.zip";
        QTest::newRow("several items")
            << QStringList{"data", "more.txt"} << "アーカイブ.zip" << "アーカイブ 2.zip";
    }
    void anotherProgramTakesTheNameFirst()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, wanted);
        QFETCH(QString, taken);
        writeFile(dir() + "/data", noise(32 * 1024 * 1024));
        writeFile(dir() + "/more.txt", "more");
        QStringList paths;
        for (const QString &name : selected)
            paths.append(dir() + "/" + name);

        auto running = manager()->compress(urls(paths), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(writtenBeside(dir(), {"data", "more.txt"}) > 0, 60000);
        // Made exclusively: the archive has not taken the name yet.
        const QByteArray theirs = FileSystem::encodePath(dir() + "/" + wanted);
        const int fd = ::open(theirs.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "theirs", 6), ssize_t(6));
        ::close(fd);

        QCOMPARE(QCoro::waitFor(std::move(running)), url(dir() + "/" + taken));
        QCOMPARE(readFile(dir() + "/" + wanted), QByteArray("theirs"));
        QCOMPARE(entries(dir() + "/" + taken), selected);
        QStringList expected{"data", "more.txt", wanted, taken};
        expected.sort();
        QCOMPARE(names(dir()), expected);
        QVERIFY(m_alerts.isEmpty());
    }

    // On drives whose owners and modes are only for show, every folder shows as writable by
    // all, the work folder too. Without links (exFAT), or where nobody else may enter the work
    // folder all the same, an archive expands there as a copy lands there; where others may and
    // links can be made, another user could turn what unzip writes elsewhere with one, so nothing
    // is expanded and the alert says why. However it ends, no work folder stays.
    void expandOnDrivesWhoseModesAreForShow_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QStringList>("members"); // none: a damaged archive
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("alerts");
        const QStringList failed{"「pack.zip」を展開できませんでした。"};
        QTest::newRow("exFAT: one file")
            << "exFAT" << QStringList{"note.txt"} << false << "note.txt" << QStringList{};
        QTest::newRow("exFAT: several items")
            << "exFAT" << QStringList{"a.txt", "b/c.txt"} << false << "pack" << QStringList{};
        QTest::newRow("exFAT: a damaged archive")
            << "exFAT" << QStringList{} << false << QString() << failed;
        QTest::newRow("exFAT: cancelled")
            << "exFAT" << QStringList{"a.txt"} << true << QString() << QStringList{};
        // Its folders show open to all, its files not, whatever chmod says.
        QTest::newRow("exFAT, folders open to all: several items")
            << "exFAT masks" << QStringList{"a.txt", "b/c.txt"} << false << "pack" << QStringList{};
        QTest::newRow("exFAT, folders open to all: a damaged archive")
            << "exFAT masks" << QStringList{} << false << QString() << failed;
        QTest::newRow("links: several items")
            << "links" << QStringList{"a.txt", "b.txt"} << false << QString() << failed;
        // The work folder shows writable by all, but nobody else may enter it.
        QTest::newRow("folders writable, links kept: several items")
            << "folders writable" << QStringList{"a.txt", "b/c.txt"} << false << "pack"
            << QStringList{};
    }
    void expandOnDrivesWhoseModesAreForShow()
    {
        QFETCH(QString, drive);
        QFETCH(QStringList, members);
        QFETCH(bool, cancelled);
        QFETCH(QString, result);
        QFETCH(QStringList, alerts);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        QString folder;
        QVERIFY2(mountDrive(drive, &folder),
                 "the drive could not be mounted (exfat-fuse, exfatprogs and bindfs installed?)");
        QList<Member> packed;
        for (const QString &member : members)
            packed.append({member.toUtf8(), member.toUtf8()});
        QVERIFY(ByteNames::write(FileSystem::encodePath(folder + "/pack.zip"),
                                 packed.isEmpty() ? QByteArray("this is not an archive")
                                                  : windowsZip(packed)));

        m_cancelOnStart = cancelled;
        const std::optional<QUrl> expanded = expand(folder + "/pack.zip");
        if (result.isEmpty())
            QCOMPARE(expanded, std::nullopt);
        else
            QCOMPARE(expanded, url(folder + "/" + result));
        QStringList expected{"pack.zip"};
        if (!result.isEmpty())
            expected.append(result);
        expected.sort();
        QCOMPARE(names(folder), expected); // and no work folder
        if (result == "pack")
            QCOMPARE(tree(folder + "/pack"),
                     (QStringList{"a.txt = a.txt", "b/", "b/c.txt = b/c.txt"}));
        else if (!result.isEmpty())
            QCOMPARE(readFile(folder + "/" + result), members.first().toUtf8());
        QCOMPARE(m_alerts, alerts);
        if (drive == "links")
            QVERIFY2(m_messages.first().contains("シンボリックリンク"), qPrintable(m_messages.first()));
        QCOMPARE(undoManager()->canUndo(), !result.isEmpty());
    }

    // On exFAT through FUSE a rename cannot be told not to replace: an archive still never
    // replaces what has its name, and takes the next.
    void compressOnADriveWhoseModesAreForShow()
    {
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        QString folder;
        QVERIFY2(mountDrive("exFAT", &folder),
                 "the drive could not be mounted (exfat-fuse and exfatprogs installed?)");
        writeFile(folder + "/a.txt", "a");
        writeFile(folder + "/a.txt.zip", "old");
        QCOMPARE(compress({folder + "/a.txt"}), url(folder + "/a.txt 2.zip"));
        QCOMPARE(readFile(folder + "/a.txt.zip"), QByteArray("old"));
        QCOMPARE(entries(folder + "/a.txt 2.zip"), QStringList{"a.txt"});
        QCOMPARE(names(folder), (QStringList{"a.txt", "a.txt 2.zip", "a.txt.zip"}));
        QVERIFY(m_alerts.isEmpty());
    }

    // What a compress or an expand cut short left (its work folder, its unfinished archive) goes
    // at the next start once its owner is proven gone, as a copy's does; a running one's stays.
    void leftoversOfEndedRunsGo_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("byRecord"); // found through its record, as at the next start
        QTest::addColumn<bool>("removed");
        const QString expanding = ".tovrel-expand-";
        const QString compressing = ".tovrel-compress-";
        QTest::newRow("a work folder of an earlier boot, at the next start")
            << expanding << "earlier boot" << true << true;
        QTest::newRow("an unfinished archive of an earlier boot, at the next start")
            << compressing << "earlier boot" << true << true;
        QTest::newRow("a work folder of an earlier boot, its folder swept")
            << expanding << "earlier boot" << false << true;
        QTest::newRow("an earlier version's work folder, untouched since before this boot")
            << expanding << "earlier version" << false << true;
        QTest::newRow("a work folder of a running process")
            << expanding << "running" << true << false;
        QTest::newRow("an unfinished archive of a running process")
            << compressing << "running" << false << false;
    }
    void leftoversOfEndedRunsGo()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, owner);
        QFETCH(bool, byRecord);
        QFETCH(bool, removed);
        QByteArray name = prefix.toLatin1()
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        if (owner == "earlier boot")
            name += ".0123456789abcdef0123456789abcdef.4026531836.4242.12345";
        else if (owner == "running")
            name += '.' + ownerOf(::getppid());
        const QByteArray folder = FileSystem::encodePath(dir() + "/out");
        const QByteArray path = folder + '/' + name;
        if (prefix == ".tovrel-expand-") {
            QVERIFY(ByteNames::makeFolder(path + "/content"));
            QVERIFY(ByteNames::write(path + "/content/a.txt", "a"));
        } else {
            QVERIFY(ByteNames::makeFolder(folder));
            QVERIFY(ByteNames::write(path, "PK"));
        }
        if (owner == "earlier version") {
            const struct timespec old[2] = {{946684800, 0}, {946684800, 0}}; // 2000-01-01
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        const QString records =
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tovrel/copying");
        QVERIFY(QDir().mkpath(records));
        const QString record = records + "/" + QString::fromLatin1(name);
        if (byRecord)
            QVERIFY(QFile::link(FileSystem::decodePath(path), record));
        const auto forget = qScopeGuard([&] { QFile::remove(record); });

        QFuture<int> sweeping = FileOperationManager::removeAbandonedCopies(
            byRecord ? QString() : FileSystem::decodePath(folder));
        QCOMPARE(sweeping.result(), removed ? 1 : 0);
        QCOMPARE(ByteNames::exists(path), !removed);
        QCOMPARE(ByteNames::names(folder).isEmpty(), removed);
    }

    // The row's cancel stops the tool: no archive, no unpacked folder, no temporary file of
    // the tool and no alert (the user asked for it); the row goes away.
    void cancel()
    {
        QByteArray noise(8 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()),
                                              noise.size() / 4);
        writeFile(dir() + "/big.bin", noise);
        makeZip(dir(), dir() + "/big.zip", {"big.bin"});
        QVERIFY(QFile::rename(dir() + "/big.zip", dir() + "/kept.zip"));

        m_cancelOnStart = true;
        QCOMPARE(compress({dir() + "/big.bin"}), std::nullopt);
        QCOMPARE(expand(dir() + "/kept.zip"), std::nullopt);
        QCOMPARE(names(dir()), (QStringList{"big.bin", "kept.zip"}));
        QVERIFY(m_alerts.isEmpty());
        QVERIFY(!undoManager()->canUndo());
        QCOMPARE(m_rowKinds.size(), 2);
    }

    // Undo puts the archive into the Trash and offers Redo, which puts it back and offers Undo
    // again, both under the operation's name.
    void undoAndRedoTakeTurns_data()
    {
        QTest::addColumn<bool>("expanding");
        QTest::newRow("compress") << false;
        QTest::newRow("expand") << true;
    }
    void undoAndRedoTakeTurns()
    {
        QFETCH(bool, expanding);
        writeFile(dir() + "/keep/a.txt", "a");
        std::optional<QUrl> made = compress({dir() + "/keep"});
        QVERIFY(made);
        QString name = "keep.zip";
        if (expanding) {
            undoManager()->removeAllActions();
            made = expand(made->toLocalFile());
            QCOMPARE(made, QUrl::fromLocalFile(dir() + "/keep 2"));
            name = "keep 2";
        }
        const QString actionName = expanding ? "展開" : "圧縮";
        const QString path = dir() + "/" + name;

        for (int round = 0; round < 2; ++round) {
            undo();
            QVERIFY(!QFileInfo::exists(path));
            QCOMPARE(names(trashFolder() + "/files"), QStringList{name});
            QCOMPARE(undoManager()->redoActionName(), actionName);
            QVERIFY(undoManager()->canRedo());
            QVERIFY(!undoManager()->canUndo());

            redo();
            QVERIFY(QFileInfo::exists(path));
            QCOMPARE(names(trashFolder() + "/files"), QStringList());
            QCOMPARE(names(trashFolder() + "/info"), QStringList());
            QCOMPARE(undoManager()->undoActionName(), actionName);
            QVERIFY(undoManager()->canUndo());
            QVERIFY(!undoManager()->canRedo());
        }
        if (expanding)
            QCOMPARE(readFile(path + "/a.txt"), QByteArray("a"));
        else
            QCOMPARE(entries(path), (QStringList{"keep/", "keep/a.txt"}));
        QVERIFY(m_alerts.isEmpty());
    }

    // Putting back finds the place taken: that item stays in the Trash, nothing is replaced,
    // the failure is told, and no step is offered that would take the other item away.
    void putBackOntoTakenName()
    {
        writeFile(dir() + "/a.txt");
        QVERIFY(compress({dir() + "/a.txt"}));
        undo();
        writeFile(dir() + "/a.txt.zip", "newer");
        redo();
        QCOMPARE(readFile(dir() + "/a.txt.zip"), QByteArray("newer"));
        QCOMPARE(names(trashFolder() + "/files"), QStringList{"a.txt.zip"});
        QCOMPARE(m_alerts.size(), 1);
        QVERIFY(!undoManager()->canUndo());
        QCOMPARE(undoManager()->undoCount(), 0);
    }

    // Archives the unzip tool unpacks with warnings only (exit status 1) unpack as it does them,
    // among them one made on a Japanese Windows system: Shift_JIS names, no UTF-8 flag, and a
    // second byte of "表" that is a backslash.
    void expandLikeUnzip_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QByteArray>("result"); // beside the archive, "pack" for several items

        QTest::newRow("empty archive") << windowsZip({}) << QByteArray("pack");
        QTest::newRow("a name given twice")
            << windowsZip({{"a.txt", "first"}, {"a.txt", "second"}}) << QByteArray("a.txt");
        QTest::newRow("a name climbing out with ../")
            << windowsZip({{"../evil.txt", "evil"}, {"ok.txt", "ok"}}) << QByteArray("pack");
        QTest::newRow("made on Japanese Windows")
            << windowsZip({{"\x8e\x91\x97\xbf/", ""},                                  // 資料/
                           {"\x8e\x91\x97\xbf/\x95\xf1\x8d\x90\x8f\x91.txt", "report"}, // 報告書
                           {"\x95\x5c.txt", "table"}})                                  // 表
            << QByteArray("pack");
        QTest::newRow("one Shift_JIS folder")
            << windowsZip({{"\x8e\x91\x97\xbf/", ""},
                           {"\x8e\x91\x97\xbf/\x95\xf1\x8d\x90\x8f\x91.txt", "report"}})
            << QByteArray();
    }
    void expandLikeUnzip()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QByteArray, result);
        const QByteArray root = FileSystem::encodePath(dir());
        QVERIFY(::mkdir(QByteArray(root + "/out").constData(), 0755) == 0);
        QVERIFY(ByteNames::write(root + "/out/pack.zip", archive));
        const QList<QByteArray> expected = unzipsItself(root + "/out/pack.zip", root + "/peer");
        if (result.isEmpty()) // the one item unzip makes
            result = ByteNames::names(root + "/peer").value(0);

        const auto expanded = expand(ByteNames::path(dir(), "out/pack.zip"));
        QCOMPARE(expanded, QUrl::fromLocalFile(ByteNames::path(dir(), "out/" + result)));
        QCOMPARE(ByteNames::names(root + "/out"), sorted({"pack.zip", result}));
        QList<QByteArray> unpacked = ByteNames::tree(root + "/out");
        unpacked.removeAll("pack.zip = " + archive);
        if (result == "pack")
            QCOMPARE(unpacked, sorted(prefixed(expected, "pack/") + QList<QByteArray>{"pack/"}));
        else
            QCOMPARE(unpacked, expected);
        QVERIFY(m_alerts.isEmpty());
        QCOMPARE(undoManager()->undoActionName(), QStringLiteral("展開"));
        QCOMPARE(ByteNames::names(root), sorted({"out", "peer"})); // nothing above the folder
    }

    // unzip reads its archive argument as a wildcard pattern; the archive expanded is always the
    // one chosen, whatever its name holds, and only that one.
    void expandWildcardNames_data()
    {
        QTest::addColumn<QStringList>("archives"); // the last one is expanded
        QTest::newRow("brackets beside the plain name") << QStringList{"x.zip", "[x].zip"};
        QTest::newRow("brackets alone") << QStringList{"[x].zip"};
        QTest::newRow("star matching others")
            << QStringList{"photos1.zip", "photos2.zip", "photos*.zip"};
        QTest::newRow("question mark") << QStringList{"ab.zip", "a?.zip"};
        QTest::newRow("backslash") << QStringList{"a.zip", "\\a.zip"};
    }
    void expandWildcardNames()
    {
        QFETCH(QStringList, archives);
        for (int i = 0; i < archives.size(); ++i) {
            const QByteArray item = "item" + QByteArray::number(i) + ".txt";
            QVERIFY(ByteNames::write(FileSystem::encodePath(dir() + "/" + archives.at(i)),
                                     windowsZip({{item, archives.at(i).toUtf8()}})));
        }
        const int chosen = int(archives.size()) - 1;
        const QString item = "item" + QString::number(chosen) + ".txt";

        const auto expanded = expand(dir() + "/" + archives.last());
        QCOMPARE(expanded, QUrl::fromLocalFile(dir() + "/" + item));
        QCOMPARE(readFile(dir() + "/" + item), archives.last().toUtf8());
        QStringList expected = archives + QStringList{item};
        expected.sort();
        QCOMPARE(names(dir()), expected);
        QVERIFY(m_alerts.isEmpty());
    }

    // A locked archive fails at once (the tool has no terminal to ask on) and leaves nothing.
    void expandPasswordProtected_data()
    {
        QTest::addColumn<QStringList>("unlocked"); // members packed without the password
        QTest::newRow("every member locked") << QStringList{};
        QTest::newRow("one member of two locked") << QStringList{"open.txt"};
    }
    void expandPasswordProtected()
    {
        QFETCH(QStringList, unlocked);
        const QString packing = dir() + "/packing";
        writeFile(packing + "/locked.txt", "secret");
        QProcess zip;
        zip.setWorkingDirectory(packing);
        zip.setStandardInputFile(QProcess::nullDevice());
        zip.start("/usr/bin/zip", {"-q", "-P", "password", dir() + "/locked.zip", "locked.txt"});
        QVERIFY(zip.waitForFinished(20000));
        QCOMPARE(zip.exitCode(), 0);
        for (const QString &name : unlocked) {
            writeFile(packing + "/" + name, "open");
            makeZip(packing, dir() + "/locked.zip", {name});
        }
        QVERIFY(QDir(packing).removeRecursively());

        QCOMPARE(expand(dir() + "/locked.zip"), std::nullopt);
        QCOMPARE(m_alerts, QStringList{"「locked.zip」を展開できませんでした。"});
        QCOMPARE(names(dir()), QStringList{"locked.zip"});
        QVERIFY(!undoManager()->canUndo());
    }

    // Names are bytes. Expanding an archive whose name is not UTF-8 reaches that archive and
    // not its twin (the same name with U+FFFD where the byte was), names the folder with the
    // archive's exact bytes and unpacks its members as the unzip tool does.
    void expandByteNames_data() { ByteNames::addNameRows(); }
    void expandByteNames()
    {
        QFETCH(QByteArray, name);
        const QByteArray root = FileSystem::encodePath(dir());
        const QByteArray out = root + "/out";
        QVERIFY(::mkdir(out.constData(), 0755) == 0);
        QList<QByteArray> archives;
        for (const QByteArray &each : {ByteNames::ffName, ByteNames::twinName, name}) {
            const QByteArray archive = ByteNames::withExtension(each, "zip");
            if (archives.contains(archive))
                continue;
            archives.append(archive);
            // Identifies the archive by its content, and carries the name as a member too.
            QVERIFY(ByteNames::write(out + '/' + archive,
                                     windowsZip({{"which.txt", each}, {each, "member"}})));
        }
        const QByteArray archive = ByteNames::withExtension(name, "zip");
        const QByteArray folder = name.left(name.lastIndexOf('.'));
        const QList<QByteArray> expected = unzipsItself(out + '/' + archive, root + "/peer");

        const auto expanded = expand(ByteNames::path(dir(), "out/" + archive));
        QCOMPARE(expanded, QUrl::fromLocalFile(ByteNames::path(dir(), "out/" + folder)));
        QCOMPARE(ByteNames::names(out), sorted(archives + QList<QByteArray>{folder}));
        QCOMPARE(ByteNames::read(out + '/' + folder + "/which.txt"), name);
        QCOMPARE(ByteNames::tree(out + '/' + folder), expected);
        QVERIFY(m_alerts.isEmpty());
    }

    // The archive of one item is named after its exact bytes and stores them.
    void compressByteNames_data() { ByteNames::addNameRows(); }
    void compressByteNames()
    {
        QFETCH(QByteArray, name);
        const QByteArray root = FileSystem::encodePath(dir());
        QVERIFY(ByteNames::write(root + '/' + ByteNames::ffName, "ff"));
        QVERIFY(ByteNames::write(root + '/' + ByteNames::twinName, "twin"));
        QVERIFY(ByteNames::write(root + '/' + name, "chosen"));

        const auto archive = compress({ByteNames::path(dir(), name)});
        QCOMPARE(archive, QUrl::fromLocalFile(ByteNames::path(dir(), name + ".zip")));
        QCOMPARE(ByteNames::names(root),
                 ByteNames::sortedUnique(
                     {ByteNames::ffName, ByteNames::twinName, name, name + ".zip"}));
        // The tool lists the one member under the item's exact bytes.
        const QByteArray plain = root + "/plain.zip";
        QCOMPARE(::link(QByteArray(root + '/' + name + ".zip").constData(), plain.constData()), 0);
        QProcess unzip;
        unzip.start("/usr/bin/unzip", {"-Z1", QString::fromUtf8(plain)});
        QVERIFY(unzip.waitForFinished(20000));
        QCOMPARE(unzip.readAllStandardOutput(), name + '\n');
        QVERIFY(m_alerts.isEmpty());
    }

    // The operation's tool runs on a pool and stops when the operation's row is cancelled.
    void runToolOutcomes()
    {
        auto progress = std::make_shared<TransferProgress>();
        QVERIFY(QCoro::waitFor(manager()->runTool("/bin/true", {}, {}, progress)).succeeded());
        QVERIFY(QCoro::waitFor(manager()->runTool("/bin/false", {}, {}, progress))
                    .exitedWith(1));
        QCOMPARE(QCoro::waitFor(manager()->runTool(dir() + "/no such tool", {}, {}, progress))
                     .outcome,
                 ToolRunner::Outcome::notStarted);
        // Arguments reach the tool as they are, and the working folder is used.
        ToolRunner::Options inFolder;
        inFolder.workingDirectory = dir();
        QVERIFY(QCoro::waitFor(manager()->runTool("/usr/bin/touch", {"--", "-x; $(y) *"},
                                                  inFolder, progress))
                    .succeeded());
        QCOMPARE(names(dir()), QStringList{"-x; $(y) *"});
        // A cancel stops a tool that would run long: left to end, it would have exited well.
        progress->cancel();
        QCOMPARE(QCoro::waitFor(manager()->runTool("/bin/sleep", {"30"}, {}, progress))
                     .outcome,
                 ToolRunner::Outcome::cancelled);
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_FileOperationArchives, QApplication)
#include "tst_FileOperationArchives.moc"
