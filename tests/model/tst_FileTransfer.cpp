/*
 * Checks FileTransfer's copies and moves on real files: each case builds a small tree in a
 * temporary folder, runs one operation on it and inspects what the disk then holds. Expected
 * results come from the source tree itself, from a listing or reference copy taken before a move,
 * or from a cp -a of the same tree. Cases that need a resource limit, other rights or mounts of
 * their own run in a child and report through its exit code, because such changes must not reach
 * the test process. Cancellation and the moment before a source is removed are reached through
 * test hooks, which scope guards take out again. Cases whose environment lacks a second file
 * system, root rights or kernel support are skipped where they check for it.
 */
#include "ChildProcess.h"
#include "TestEnvironment.h"

#include "model/FileTransfer.h"
#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

#include <acl/libacl.h>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sched.h>
#include <spawn.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

// Handed to posix_spawnp in runCp, so that cp runs with the environment of the test.
extern char **environ;

namespace
{

QByteArray native(const QString &path)
{
    // Callers take constData() of the returned temporary inside a system call's arguments: the
    // bytes live until that full expression ends, so the pointer must not be stored.
    return FileSystem::encodePath(path);
}

// The QTest macros return from this helper only, not from the test that called it. A caller that
// cannot go on without the file has to ask QTest::currentTestFailed(). The data reach the file
// when QFile is destroyed at the end, and a file already there is truncated.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// The seed is fixed, so each call draws the same number sequence and a failing case meets the same
// data when it is run again.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Sets the access time 100 seconds before the modification time, so a copy that mixed up the two
// would show. AT_SYMLINK_NOFOLLOW stamps a link itself, which the fixture's dangling link needs,
// as it has no target to stamp.
void setTimes(const QString &path, qint64 seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds - 100, 1}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Maps attribute names to values without following links. A failed listing gives a negative
// length, so the loop never starts and the map is empty; a value that cannot be read is stored as
// empty. Lists and values longer than 4096 bytes do not fit these buffers.
QMap<QByteArray, QByteArray> attributes(const QString &path)
{
    QMap<QByteArray, QByteArray> result;
    char names[4096];
    const ssize_t length = ::llistxattr(native(path).constData(), names, sizeof names);
    // The kernel returns the names one after another, each ended by a NUL. With "user.note" first,
    // the offset goes from 0 to 10, nine characters and the NUL, where the next name begins.
    for (ssize_t offset = 0; offset < length;) {
        const char *name = names + offset;
        offset += ssize_t(qstrlen(name)) + 1;
        char value[4096];
        const ssize_t size = ::lgetxattr(native(path).constData(), name, value, sizeof value);
        result.insert(name, QByteArray(value, qMax<ssize_t>(size, 0)));
    }
    return result;
}

// A file without an extended ACL still gives text here, made from its mode bits; the empty string
// means that the ACL could not be read. Both the ACL and its text are allocated by libacl and need
// an acl_free each.
QString aclText(const QString &path)
{
    acl_t acl = acl_get_file(native(path).constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return {};
    char *text = acl_to_any_text(acl, nullptr, ',', 0);
    const QString result = QString::fromLatin1(text);
    acl_free(text);
    acl_free(acl);
    return result;
}

// Everything a copy must carry, compared item by item through the whole tree.
void compareTrees(const QString &source, const QString &copy)
{
    // lstat keeps links from being followed, so a link is compared with a link and not with what
    // it points to. A failed check leaves only the current level of the recursion.
    struct stat a, b;
    QCOMPARE(::lstat(native(source).constData(), &a), 0);
    QVERIFY2(::lstat(native(copy).constData(), &b) == 0, qPrintable(copy));
    // The kind comes first, since the branches below look at the source's mode alone and rely on
    // the copy being of the same kind.
    QCOMPARE(a.st_mode & S_IFMT, b.st_mode & S_IFMT);
    QCOMPARE(a.st_uid, b.st_uid);
    QCOMPARE(a.st_gid, b.st_gid);
    QCOMPARE(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
    QCOMPARE(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);
    if (S_ISLNK(a.st_mode)) {
        QCOMPARE(QFile::symLinkTarget(copy).isEmpty(), QFile::symLinkTarget(source).isEmpty());
        char t1[4096], t2[4096];
        const ssize_t n1 = ::readlink(native(source).constData(), t1, sizeof t1);
        const ssize_t n2 = ::readlink(native(copy).constData(), t2, sizeof t2);
        QCOMPARE(QByteArray(t2, n2), QByteArray(t1, n1));
        // Links stop here: their permission bits carry no meaning on Linux, and acl_get_file would
        // follow the link, which fails for a dangling one.
        return;
    }
    // 07777 takes in the set-user-ID, set-group-ID and sticky bits besides the nine permission
    // bits.
    QCOMPARE(a.st_mode & 07777, b.st_mode & 07777);
    QCOMPARE(attributes(copy), attributes(source));
    QCOMPARE(aclText(copy), aclText(source));
    // Only regular files are opened. A FIFO or a socket has had its metadata compared by now, and
    // opening a FIFO for reading would wait for a writer.
    if (S_ISREG(a.st_mode)) {
        QFile f1(source), f2(copy);
        QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
        QVERIFY(f1.readAll() == f2.readAll());
    } else if (S_ISDIR(a.st_mode)) {
        // Hidden is needed to list names such as .hidden, and System to list dangling links, FIFOs
        // and sockets; without them such items could be lost in a copy unnoticed.
        const auto filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        const QStringList names = QDir(source).entryList(filters, QDir::Name);
        // Comparing the sorted name lists finds items that are missing from the copy as well as
        // items it has too many, so the loop can walk the source's names alone.
        QCOMPARE(QDir(copy).entryList(filters, QDir::Name), names);
        for (const QString &name : names) {
            compareTrees(source + u'/' + name, copy + u'/' + name);
            // A failure in the nested call has returned from that call only; without this check
            // the walk would go on and bury the first difference under later ones.
            if (QTest::currentTestFailed())
                return;
        }
    }
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Exit codes of a child that could not set up what its case needs (it is not root).
constexpr int cannotMount = 77;
// Unlike cannotMount this does not lead to a skip: the test has already asked whether it can drop
// to the unprivileged user, so a failure to do so in the child makes the case fail.
constexpr int cannotSetUp = 78;

// In a child: a mount namespace of its own, so that every mount it makes vanishes with it.
bool enterPrivateMounts()
{
    // The order matters. Unsharing first gives the process its own copy of the mount table; only
    // then is every mount in it made private, so that later mounts do not propagate back to the
    // parent's namespace. Both steps need privileges, and false tells the caller to give up its
    // case.
    return ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// cp, the independent peer of these copies: its exit code, without a shell; usable in a child.
int runCp(const QList<QByteArray> &arguments)
{
    // The argv pointers point into the byte arrays of this list, so it must stay alive and
    // unchanged until cp has been started. The first entry is the program's own name by
    // convention, and the closing null pointer marks the end of the list.
    QList<QByteArray> all{QByteArrayLiteral("cp")};
    all += arguments;
    std::vector<char *> argv;
    for (QByteArray &argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks cp up in PATH and returns an error number directly instead of setting
    // errno, so anything but 0 means that no process was started.
    if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A cp ended by a signal gives -1, like one that could not be started, so comparing with 0
    // covers all these failures.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Describes a link itself, not its target. The result of lstat is not reported: the struct starts
// zeroed, so a missing item appears with mode 0, which is neither a file, a folder nor a link.
// Callers comparing inodes or devices need items that exist.
struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(native(path).constData(), &st);
    return st;
}

// A file of `size` bytes whose data are 64 KiB blocks of random bytes at `dataAt`; the rest is
// holes.
void makeSparseFile(const QString &path, qint64 size, const QList<qint64> &dataAt)
{
    // O_EXCL makes an existing file an error, so no old data blocks can remain under the holes.
    // ftruncate then sets the length without allocating data, and each pwrite fills 64 KiB of it.
    // The offsets must lie at least 64 KiB before the end, or the file would grow beyond `size`.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, size), 0);
    const QByteArray block = randomBytes(64 * 1024);
    for (const qint64 offset : dataAt)
        QCOMPARE(::pwrite(fd, block.constData(), size_t(block.size()), offset), block.size());
    ::close(fd);
}

// Holes read as zeros, so a sparse and a fully allocated file with the same bytes are equal here;
// the layout has to be checked through st_blocks. The answer is a plain bool without QTest macros,
// so a child can turn it into an exit code.
bool sameContents(const QString &a, const QString &b)
{
    QFile first(a), second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly)
        || first.size() != second.size())
        return false;
    // Reading 8 MiB at a time keeps the 64 MiB image out of memory as a whole. The sizes were
    // found equal above, so testing only the first file for its end is enough.
    while (!first.atEnd()) {
        if (first.read(8 << 20) != second.read(8 << 20))
            return false;
    }
    return true;
}

// Binding is what creates the socket's file, and closing the descriptor does not remove it, so the
// item stays behind for the copy to meet.
bool makeSocket(const QString &path)
{
    const QByteArray name = native(path);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A name that would fill sun_path completely is refused as well: one byte has to stay free for
    // the ending NUL, which the zeroed struct supplies. With Linux's 108 bytes, a path of 107 fits
    // and one of 108 does not.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// Returns false when the item cannot be opened, the file system has no such flags, or the process
// lacks the right to change this one. An immutable file can be neither changed nor unlinked, not
// even by root, until the flag is cleared.
bool setImmutable(const QString &path, bool immutable)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes a link an error
    // instead of changing the flags of its target.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read, altered in one bit and written back whole, because the ioctl
        // replaces the complete set; writing just this bit would drop the others.
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Every item of a tree, one line each: relative path, kind, mode, owner, size, modification
// time and contents (or link target); equal listings are equal trees for what a move must keep.
QStringList listing(const QString &root, const QString &relative = QString())
{
    // The root stays the same through the recursion and only `relative` grows, so the lines do not
    // contain the tree's own location and two trees in different places can be compared. The
    // group, extended attributes and ACL entries are not part of a line; compareTrees looks at
    // those.
    QStringList lines;
    const QString path = relative.isEmpty() ? root : root + u'/' + relative;
    const struct stat st = statOf(path);
    // For the fixture's a.txt this gives "a.txt|100640|<uid>|5|1600000000.123456789|" and then the
    // hash. Folders show size 0, because their real size depends on the file system. The arg()
    // calls apply to the literal alone, so a percent sign in a file name is left as it is.
    QString line = relative + QStringLiteral("|%1|%2|%3|%4.%5|")
                                  .arg(st.st_mode, 0, 8)
                                  .arg(st.st_uid)
                                  .arg(S_ISDIR(st.st_mode) ? 0 : st.st_size)
                                  .arg(st.st_mtim.tv_sec)
                                  .arg(st.st_mtim.tv_nsec);
    // A file that cannot be opened keeps its line but without a hash, so lost read access shows up
    // as a difference and not as a missing item.
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            line += QString::fromLatin1(
                QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(native(path).constData(), target, sizeof target);
        line += FileSystem::decodePath(QByteArray(target, qMax<ssize_t>(length, 0)));
    }
    lines.append(line);
    if (S_ISDIR(st.st_mode)) {
        // A folder that cannot be opened adds only its own line, since the loop then gets a null
        // entry at once.
        DIR *dir = ::opendir(native(path).constData());
        QStringList names;
        while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
            if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
                names.append(FileSystem::decodePath(QByteArray(entry->d_name)));
        }
        if (dir)
            ::closedir(dir);
        // readdir returns names in whatever order the file system keeps them; without sorting,
        // equal trees on two volumes could give different listings.
        names.sort();
        for (const QString &name : std::as_const(names))
            lines += listing(root, relative.isEmpty() ? name : relative + u'/' + name);
    }
    return lines;
}

// A second file system for the cases that cross volumes: /dev/shm (tmpfs) beside the test
// folder, when the two differ here.
std::unique_ptr<QTemporaryDir> otherVolume(const QString &beside)
{
    // The folder and all it holds are deleted when the returned pointer dies, so a caller has to
    // keep it for as long as it uses the path.
    auto shm = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tovrel-test-XXXXXX"));
    // Null covers both an unusable /dev/shm and a test folder that is itself on the same file
    // system; callers skip their case then, as the move would not cross volumes.
    if (!shm->isValid() || statOf(shm->path()).st_dev == statOf(beside).st_dev)
        return nullptr;
    return shm;
}

// What the page cache holds of a file that has not reached its disk yet (cachestat(2), Linux 6.5):
// pages written but not flushed, and pages on their way. Absent where the kernel cannot tell.
std::optional<quint64> unflushedPages(const QString &path)
{
    // Filled and read by the kernel directly, so the order and width of the fields in this struct
    // and the next must stay as cachestat defines them.
    struct Range
    {
        quint64 offset = 0;
        quint64 length = 0; // to the end of the file
    } range;
    struct Status
    {
        quint64 cached, dirty, writeback, evicted, recentlyEvicted;
    } status{};
    constexpr long cachestatCall = 451; // the same number on every architecture
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The call goes by number, so it does not depend on a C library that knows it. A kernel
    // without cachestat fails it, which comes out as an absent value.
    const long result = ::syscall(cachestatCall, fd, &range, &status, 0);
    ::close(fd);
    if (result != 0)
        return std::nullopt;
    // Zero means that nothing is waiting to be written. It must not be confused with the absent
    // value, which says that no answer was available.
    return status.dirty + status.writeback;
}

// A failed statfs also gives false, so a caller then goes on as if the folder were on a disk.
bool isOnTmpfs(const QString &path)
{
    struct statfs info;
    return ::statfs(native(path).constData(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

} // namespace

// Qt Test runs each slot in the private section as a test; one ending in _data supplies the rows
// for the slot of the same name. init() runs again before each row, so tests share no files and
// may reuse fixed names such as "copy".
class tst_FileTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void copyCarriesEverything_data();
    void copyCarriesEverything();
    void existingDestinationIsRefused_data();
    void existingDestinationIsRefused();
    void cancelInLargeFileRemovesPartialCopy();
    void writeFailureRemovesPartialCopy();
    void holesAreKept_data();
    void holesAreKept();
    void holesFitWhereCpFits();
    void hardLinksStayLinked_data();
    void hardLinksStayLinked();
    void socketsAreRecreated_data();
    void socketsAreRecreated();
    void failureIsToldInJapanese();
    void moveWithinVolumeIsOneRename();
    void moveNeverReplaces();
    void moveAcrossDevicesCopiesThenDeletes();
    void moveFlushesItsCopyBeforeRemovingTheSource();
    void moveThatCannotRemoveItsSource_data();
    void moveThatCannotRemoveItsSource();
    void moveRemovesOnlyWhatItCopied_data();
    void moveRemovesOnlyWhatItCopied();
    void totalSize();
    void unreadableSubfolderIsSkipped();
    void identities();

private:
    QString makeFixture();

    // Replaced by init() for each test or row, which deletes the previous folder with its
    // contents. Anything that prevents deletion, such as an immutable file, has to be undone
    // before the test function ends.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The folder is created for its owner alone (0700), which would keep user 65534 from even reaching
// the items inside; it becomes 0755. Only the owner may write, so a case that lets the
// unprivileged user change something has to hand over ownership as well.
void tst_FileTransfer::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Reachable by the unprivileged child of the permission cases.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                             | QFileDevice::ExeGroup);
}

// src/ a.txt (0640, xattr, ns time), .hidden, acl.txt (named-user ACL), sub/ (0750) with
// deep/ (0555) holding b.bin, link-to-sub -> sub, dangling -> nowhere.
QString tst_FileTransfer::makeFixture()
{
    // The order of the steps matters: contents first, then modes, then times. Adding an item to a
    // folder changes the folder's modification time, so a time set earlier would be lost.
    const QString src = m_dir->path() + QStringLiteral("/src");
    QDir().mkpath(src + QStringLiteral("/sub/deep"));
    writeFile(src + QStringLiteral("/a.txt"), "alpha");
    ::chmod(native(src + QStringLiteral("/a.txt")).constData(), 0640);
    ::setxattr(native(src + QStringLiteral("/a.txt")).constData(), "user.note", "hello", 5, 0);
    // Nine significant digits show whether nanoseconds survive: a copy that kept microseconds only
    // would end in 123456000.
    setTimes(src + QStringLiteral("/a.txt"), 1600000000, 123456789);
    writeFile(src + QStringLiteral("/.hidden"), "secret");
    writeFile(src + QStringLiteral("/acl.txt"), "acl");
    // An ACL with a named user must have a mask entry (m::), or it is not valid. The named user is
    // what makes it more than mode bits, so a copy that carries just the mode loses it.
    acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
    // QVERIFY and QCOMPARE contain a bare return, which does not compile in a function returning
    // QString; inside this void lambda they do. A failure is recorded, but only the lambda is
    // left.
    [&] {
        QVERIFY(acl);
        QCOMPARE(acl_set_file(native(src + QStringLiteral("/acl.txt")).constData(),
                              ACL_TYPE_ACCESS, acl),
                 0);
        acl_free(acl);
    }();
    // Written before its folder becomes 0555, since an ordinary user could not create a file there
    // afterwards.
    writeFile(src + QStringLiteral("/sub/deep/b.bin"), randomBytes(300 * 1024));
    ::chmod(native(src + QStringLiteral("/sub/deep")).constData(), 0555);
    ::chmod(native(src + QStringLiteral("/sub")).constData(), 0750);
    ::symlink("sub", native(src + QStringLiteral("/link-to-sub")).constData());
    ::symlink("nowhere", native(src + QStringLiteral("/dangling")).constData());
    // The folders come last and from the inside out. 5 and 999999999 are close to the ends of the
    // nanosecond range, where dropped digits or rounding into the next second would show.
    setTimes(src + QStringLiteral("/sub/deep"), 1500000000, 5);
    setTimes(src + QStringLiteral("/sub"), 1500000001, 999999999);
    setTimes(src + QStringLiteral("/dangling"), 1400000000, 7);
    setTimes(src, 1500000002, 0);
    return src;
}

void tst_FileTransfer::copyCarriesEverything_data()
{
    // An empty item stands for the whole fixture folder. For the links, countsBytes is false, so
    // the finished bytes are not compared with totalSize there.
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("countsBytes");
    QTest::newRow("file with xattr and ns times") << QStringLiteral("a.txt") << true;
    QTest::newRow("file with an ACL") << QStringLiteral("acl.txt") << true;
    QTest::newRow("hidden file") << QStringLiteral(".hidden") << true;
    QTest::newRow("whole tree") << QString() << true;
    QTest::newRow("link to a folder") << QStringLiteral("link-to-sub") << false;
    QTest::newRow("dangling link") << QStringLiteral("dangling") << false;
}

void tst_FileTransfer::copyCarriesEverything()
{
    QFETCH(QString, item);
    QFETCH(bool, countsBytes);
    const QString src = makeFixture();
    const QString source = item.isEmpty() ? src : src + u'/' + item;
    const QString destination = m_dir->path() + QStringLiteral("/copy");
    TransferProgress progress;
    FileTransfer::copyItem(fileUrl(source), fileUrl(destination), progress);
    compareTrees(source, destination);
    // For the whole tree this is 5 + 6 + 3 + 307200 = 307214 bytes. Progress has to end exactly on
    // the total, neither short of it nor beyond.
    if (countsBytes)
        QCOMPARE(progress.finishedBytes(), FileTransfer::totalSize({fileUrl(source)}));
    QCOMPARE(progress.currentFileBytes(), 0);
}

void tst_FileTransfer::existingDestinationIsRefused_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("copy onto a file") << false << false;
    // A dangling link occupies the name although QFile::exists() says false for it, because that
    // call follows the link. A check for existence that follows links would miss it, hence
    // separate rows.
    QTest::newRow("copy onto a dangling link") << false << true;
    QTest::newRow("move onto a file") << true << false;
    QTest::newRow("move onto a dangling link") << true << true;
}

void tst_FileTransfer::existingDestinationIsRefused()
{
    QFETCH(bool, move);
    QFETCH(bool, dangling);
    const QString source = m_dir->path() + QStringLiteral("/source.txt");
    const QString destination = m_dir->path() + QStringLiteral("/taken");
    writeFile(source, "mine");
    if (dangling)
        QVERIFY(QFile::link(QStringLiteral("missing"), destination));
    else
        writeFile(destination, "theirs");
    TransferProgress progress;
    try {
        if (move)
            FileTransfer::moveItem(fileUrl(source), fileUrl(destination), true, progress);
        else
            FileTransfer::copyItem(fileUrl(source), fileUrl(destination), progress);
        QFAIL("an existing destination was accepted");
    } catch (const TransferError &error) {
        // The error names the destination, not the source, and its text shows just the last part
        // of that path, "taken".
        QCOMPARE(error.kind, TransferError::Kind::FileExists);
        QCOMPARE(error.path, destination);
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("「taken」という名前の項目がすでにあるため、完了できませんでした。"));
    }
    QVERIFY(QFile::exists(source));
    if (dangling) {
        // symLinkTarget() returns an absolute path, so the relative target "missing" comes back
        // with the link's folder in front. The comparison shows that the link was neither replaced
        // nor written through.
        QCOMPARE(QFileInfo(destination).symLinkTarget(), m_dir->path() + QStringLiteral("/missing"));
    } else {
        QFile file(destination);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("theirs"));
    }
}

void tst_FileTransfer::cancelInLargeFileRemovesPartialCopy()
{
    const QString source = m_dir->path() + QStringLiteral("/large.bin");
    const QString destination = m_dir->path() + QStringLiteral("/large copy.bin");
    const qint64 size = 64ll << 20;
    {
        // The inner block closes the file, and so flushes it, before the copy reads it: 64 blocks
        // of 1 MiB.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1 << 20);
        for (qint64 written = 0; written < size; written += block.size())
            QCOMPARE(file.write(block), block.size());
    }
    TransferProgress progress;
    int reports = 0;
    // The cancel button, pressed while the first bytes of the file are reported.
    FileTransfer::setReportHookForTesting([&](TransferProgress &reported) {
        ++reports;
        reported.cancel();
    });
    // The hook outlives this function unless it is removed, and it refers to the local `reports`.
    // The guard is declared after that variable and therefore runs before it is gone, also when a
    // check returns early.
    const auto unhook = qScopeGuard([] { FileTransfer::setReportHookForTesting({}); });
    bool cancelled = false;
    try {
        FileTransfer::copyItem(fileUrl(source), fileUrl(destination), progress);
    } catch (const TransferError &error) {
        cancelled = error.isCancellation();
    }
    QVERIFY(cancelled);
    QCOMPARE(reports, 1); // it stopped at that report
    // exists() follows links and would also say false for a dangling link at the destination; the
    // check on the next line rules that out.
    QVERIFY(!QFileInfo::exists(destination));
    QVERIFY(QFileInfo(destination).symLinkTarget().isEmpty());
    QCOMPARE(QFileInfo(source).size(), size);
    // The bytes of the interrupted file stay counted.
    QVERIFY(progress.finishedBytes() > 0);
    // More than nothing and less than 64 MiB: the copy was stopped inside the file, not before it
    // or after it.
    QVERIFY(progress.finishedBytes() < size);
    QCOMPARE(progress.currentFileBytes(), 0);
}

void tst_FileTransfer::writeFailureRemovesPartialCopy()
{
    const QString destination = m_dir->path() + QStringLiteral("/copy");
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QDir().mkpath(tree);
    writeFile(tree + QStringLiteral("/small.txt"), "fits");
    // Four times the 1 MiB limit set in the child, so this file cannot be completed while
    // small.txt can.
    writeFile(tree + QStringLiteral("/zbig.bin"), randomBytes(4 << 20));
    // The file-size limit makes the copy's writes fail with EFBIG part-way through.
    const int code = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Lowering the hard limit as well cannot be undone by an ordinary process, and the limit
        // holds for every file a process writes, so it is set in a child only. SIGXFSZ is ignored
        // first because its default action would end the process before write could return EFBIG.
        const struct rlimit limit = {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TransferProgress progress;
        try {
            FileTransfer::copyItem(fileUrl(tree), fileUrl(destination), progress);
        } catch (const TransferError &error) {
            // The error number itself becomes the exit code. 100 marks an error of another kind
            // and 0 a copy that unexpectedly succeeded, so neither passes for EFBIG.
            return error.kind == TransferError::Kind::Posix ? error.code : 100;
        }
        return 0;
    });
    QCOMPARE(code, EFBIG);
    // Checked for the whole tree: the finished small.txt and the folder must go too, not just the
    // file that failed.
    QVERIFY(!QFileInfo::exists(destination));
    QCOMPARE(QFileInfo(tree + QStringLiteral("/zbig.bin")).size(), 4 << 20);
}

void tst_FileTransfer::holesAreKept_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("dataAt");
    QTest::addColumn<bool>("acrossVolumes");
    const qint64 mib = 1 << 20;
    // Four layouts times two targets make eight rows, because copying within a volume and across
    // volumes may take different ways through the kernel.
    for (const bool across : {false, true}) {
        const char *where = across ? ", onto another volume" : "";
        QTest::addRow("hole between data%s", where) << 24 * mib << QList<qint64>{0, 20 * mib}
                                                    << across;
        QTest::addRow("hole at the end%s", where) << 24 * mib << QList<qint64>{0} << across;
        QTest::addRow("hole at the start%s", where) << 24 * mib << QList<qint64>{20 * mib}
                                                    << across;
        QTest::addRow("nothing but a hole%s", where) << 24 * mib << QList<qint64>() << across;
    }
}

void tst_FileTransfer::holesAreKept()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, dataAt);
    QFETCH(bool, acrossVolumes);
    // Declared outside the branch because destroying it deletes the folder in which both copies
    // are made.
    std::unique_ptr<QTemporaryDir> shm;
    QString target = m_dir->path();
    if (acrossVolumes) {
        shm = otherVolume(m_dir->path());
        if (!shm)
            QSKIP("no second file system here");
        target = shm->path();
    }
    const QString source = m_dir->path() + QStringLiteral("/sparse.bin");
    makeSparseFile(source, size, dataAt);
    // makeSparseFile can only return from itself on failure; without this check the test would go
    // on with a file that is missing or incomplete.
    if (QTest::currentTestFailed())
        return;
    const QString copy = target + QStringLiteral("/copy.bin");
    const QString peer = target + QStringLiteral("/peer.bin");
    TransferProgress progress;
    FileTransfer::copyItem(fileUrl(source), fileUrl(copy), progress);
    // cp makes its copy on the same volume as ours, so the block counts compared below are subject
    // to the same allocation rules.
    QCOMPARE(runCp({"-a", "--sparse=auto", native(source), native(peer)}), 0);

    QCOMPARE(statOf(copy).st_size, size);
    QCOMPARE(statOf(copy).st_blocks, statOf(peer).st_blocks);
    // st_blocks counts units of 512 bytes. Two data blocks allow 2 * 64 KiB + 64 KiB = 196608
    // bytes, or 384 units, where a full 24 MiB would take 49152. This bound also catches the case
    // in which cp itself had filled the holes.
    QVERIFY(statOf(copy).st_blocks * 512 <= dataAt.size() * 64 * 1024 + 64 * 1024);
    QVERIFY(sameContents(source, copy));
    QCOMPARE(statOf(copy).st_mtim.tv_nsec, statOf(source).st_mtim.tv_nsec);
    // Holes count as done, so the bytes reach the total the operation showed.
    QCOMPARE(progress.finishedBytes(), size);
}

// A folder that cp -a fits onto a small volume fits there too: its sparse file stays sparse.
void tst_FileTransfer::holesFitWhereCpFits()
{
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree));
    // The image claims 64 MiB but holds only four blocks of 64 KiB, so 256 KiB of data. Its full
    // length is sixteen times the 4 MiB volume mounted below, so filling the holes must fail for
    // lack of space.
    makeSparseFile(tree + QStringLiteral("/disk.img"), 64ll << 20,
                   {0, 1 << 20, 16 << 20, 32 << 20});
    writeFile(tree + QStringLiteral("/notes.txt"), "notes");
    const QString small = m_dir->path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(small));
    // The small volume exists only in the child's mount namespace; the parent sees an empty folder
    // there. Copying and comparing therefore both happen inside. The codes tell the steps apart: 1
    // our copy, 2 cp, 3 the allocated blocks, 4 the contents.
    const int code = runInChild([&]() -> int {
        if (!enterPrivateMounts()
            || ::mount("tmpfs", native(small).constData(), "tmpfs", 0, "size=4m") != 0)
            return cannotMount;
        const QString copy = small + QStringLiteral("/copy");
        const QString peer = small + QStringLiteral("/peer");
        TransferProgress progress;
        try {
            FileTransfer::copyItem(fileUrl(tree), fileUrl(copy), progress);
        } catch (const TransferError &error) {
            std::fprintf(stderr, "copy failed: %s\n", qPrintable(error.localizedDescription()));
            return 1;
        }
        if (runCp({"-a", native(tree), native(peer)}) != 0)
            return 2;
        const QString image = QStringLiteral("/disk.img");
        if (statOf(copy + image).st_blocks != statOf(peer + image).st_blocks)
            return 3;
        return sameContents(tree + image, copy + image) ? 0 : 4;
    });
    if (code == cannotMount)
        QSKIP("needs to mount a small file system (root)");
    QCOMPARE(code, 0);
}

void tst_FileTransfer::hardLinksStayLinked_data()
{
    QTest::addColumn<bool>("acrossVolumes");
    QTest::newRow("same volume") << false;
    QTest::newRow("onto another volume") << true;
}

// Names that share an inode in the source share one in the copy, exactly where they do in the
// copy cp -a makes; a name whose other links lie outside the tree is a file of its own.
void tst_FileTransfer::hardLinksStayLinked()
{
    QFETCH(bool, acrossVolumes);
    std::unique_ptr<QTemporaryDir> shm;
    QString target = m_dir->path();
    if (acrossVolumes) {
        shm = otherVolume(m_dir->path());
        if (!shm)
            QSKIP("no second file system here");
        target = shm->path();
    }
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub")));
    writeFile(tree + QStringLiteral("/one.txt"), randomBytes(100 * 1024));
    writeFile(m_dir->path() + QStringLiteral("/outside.txt"), "outside");
    QVERIFY(::symlink("one.txt", native(tree + QStringLiteral("/l")).constData()) == 0);
    QVERIFY(::mkfifo(native(tree + QStringLiteral("/fifo")).constData(), 0644) == 0);
    // Each pair gives an existing name and the new link to it. On Linux link() does not follow a
    // symbolic link, so sub/l2 shares the inode of the link l itself and not that of one.txt. The
    // last pair starts outside the tree: lonely.txt has two names in all, but only one that the
    // copy sees.
    const QList<QPair<QString, QString>> links = {
        {QStringLiteral("one.txt"), QStringLiteral("sub/two.txt")},
        {QStringLiteral("one.txt"), QStringLiteral("three.txt")},
        {QStringLiteral("l"), QStringLiteral("sub/l2")},
        {QStringLiteral("fifo"), QStringLiteral("sub/fifo2")},
        {QStringLiteral("../outside.txt"), QStringLiteral("sub/lonely.txt")},
    };
    for (const auto &[existing, name] : links)
        QCOMPARE(::link(native(tree + u'/' + existing).constData(),
                        native(tree + u'/' + name).constData()),
                 0);
    const QStringList names = {"one.txt", "three.txt", "sub/two.txt", "l", "sub/l2",
                               "fifo",    "sub/fifo2", "sub/lonely.txt"};

    const QString copy = target + QStringLiteral("/copy");
    const QString peer = target + QStringLiteral("/peer");
    TransferProgress progress;
    FileTransfer::copyItem(fileUrl(tree), fileUrl(copy), progress);
    QCOMPARE(runCp({"-a", native(tree), native(peer)}), 0);
    for (const QString &a : names) {
        // Inode numbers are compared only within one copy, as they mean nothing across volumes.
        // Going through all pairs finds links that were lost and also files that were joined by
        // mistake.
        for (const QString &b : names) {
            const bool linkedInPeer =
                statOf(peer + u'/' + a).st_ino == statOf(peer + u'/' + b).st_ino;
            const bool linkedInCopy =
                statOf(copy + u'/' + a).st_ino == statOf(copy + u'/' + b).st_ino;
            QVERIFY2(linkedInCopy == linkedInPeer, qPrintable(a + QStringLiteral(" and ") + b));
        }
    }
    // one.txt, three.txt and sub/two.txt make three. lonely.txt must have 1, since its other name
    // was not copied.
    QCOMPARE(statOf(copy + QStringLiteral("/one.txt")).st_nlink, nlink_t(3));
    QCOMPARE(statOf(copy + QStringLiteral("/sub/lonely.txt")).st_nlink, nlink_t(1));
    // The contents, modes and times still have to match; compareTrees does not look at link
    // counts, so the checks above do not repeat it.
    compareTrees(tree, copy);
    QCOMPARE(progress.finishedBytes(), FileTransfer::totalSize({fileUrl(tree)}));
}

void tst_FileTransfer::socketsAreRecreated_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move onto another volume") << true;
}

void tst_FileTransfer::socketsAreRecreated()
{
    QFETCH(bool, move);
    std::unique_ptr<QTemporaryDir> shm;
    QString target = m_dir->path();
    if (move) {
        shm = otherVolume(m_dir->path());
        if (!shm)
            QSKIP("no second file system here");
        target = shm->path();
    }
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QVERIFY(QDir().mkpath(tree));
    QVERIFY(makeSocket(tree + QStringLiteral("/socket")));
    ::chmod(native(tree + QStringLiteral("/socket")).constData(), 0750);
    writeFile(tree + QStringLiteral("/file.txt"), "file");
    // The peer is made before the operation and stays in the test folder: a move takes the source
    // away, so the result has to be compared with this copy instead.
    const QString peer = m_dir->path() + QStringLiteral("/peer");
    QCOMPARE(runCp({"-a", native(tree), native(peer)}), 0);

    const QString destination = target + QStringLiteral("/arrived");
    TransferProgress progress;
    // false tells moveItem that the volumes differ, so this row covers the copying kind of move.
    if (move)
        FileTransfer::moveItem(fileUrl(tree), fileUrl(destination), false, progress);
    else
        FileTransfer::copyItem(fileUrl(tree), fileUrl(destination), progress);
    QVERIFY(S_ISSOCK(statOf(destination + QStringLiteral("/socket")).st_mode));
    compareTrees(peer, destination);
    QCOMPARE(QFileInfo::exists(tree), !move);
}

// The alert of a failed copy is one Japanese text: the item, then why, never the system's words.
void tst_FileTransfer::failureIsToldInJapanese()
{
    const QString source = m_dir->path() + QStringLiteral("/notes.txt");
    writeFile(source, "text");
    TransferProgress progress;
    // The source exists and only the folder "gone" does not, so the failure comes from creating
    // the destination.
    try {
        FileTransfer::copyItem(fileUrl(source),
                               fileUrl(m_dir->path() + QStringLiteral("/gone/notes.txt")), progress);
        QFAIL("a copy into a missing folder succeeded");
    } catch (const TransferError &error) {
        QCOMPARE(error.kind, TransferError::Kind::Posix);
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("「notes.txt」を処理できませんでした。項目が見つかりません。"));
    }
}

void tst_FileTransfer::moveWithinVolumeIsOneRename()
{
    const QString src = makeFixture();
    const QString destination = m_dir->path() + QStringLiteral("/moved");
    struct stat before;
    QCOMPARE(::lstat(native(src).constData(), &before), 0);
    TransferProgress progress;
    FileTransfer::moveItem(fileUrl(src), fileUrl(destination), true, progress);
    struct stat after;
    QCOMPARE(::lstat(native(destination).constData(), &after), 0);
    // The same inode under the new name shows that the item was renamed: a copy made while the
    // original still existed could not have had its number. No bytes were copied, so the finished
    // count below stays 0.
    QCOMPARE(after.st_ino, before.st_ino);
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(progress.finishedBytes(), 0);
}

void tst_FileTransfer::moveNeverReplaces()
{
    const QString source = m_dir->path() + QStringLiteral("/folder");
    const QString target = m_dir->path() + QStringLiteral("/target");
    QDir().mkpath(source);
    writeFile(source + QStringLiteral("/inside.txt"), "inside");
    QDir().mkpath(target); // an empty folder, which rename(2) would silently replace
    TransferProgress progress;
    QVERIFY_THROWS_EXCEPTION(TransferError,
                             FileTransfer::moveItem(fileUrl(source), fileUrl(target), true,
                                                    progress));
    // Both sides are checked: the source keeps its file, and the target is still a folder with
    // nothing moved into it.
    QVERIFY(QFileInfo::exists(source + QStringLiteral("/inside.txt")));
    QVERIFY(QFileInfo(target).isDir());
    QVERIFY(QDir(target).isEmpty());
}

void tst_FileTransfer::moveAcrossDevicesCopiesThenDeletes()
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/tovrel-test-XXXXXX"));
    if (!shm.isValid())
        QSKIP("/dev/shm is not available");
    const QString src = makeFixture();
    // The move leaves no source to compare with, so a copy made beforehand stands in for it. This
    // case thus builds on copyItem being correct, which copyCarriesEverything checks.
    const QString reference = m_dir->path() + QStringLiteral("/reference");
    TransferProgress ignored;
    FileTransfer::copyItem(fileUrl(src), fileUrl(reference), ignored);
    QVERIFY(!FileTransfer::isSameVolume(fileUrl(src), fileUrl(shm.path())));

    const QString destination = shm.path() + QStringLiteral("/moved");
    // Measured before the move, because a missing source counts as 0 afterwards.
    const qint64 total = FileTransfer::totalSize({fileUrl(src)});
    TransferProgress progress;
    // Told "same volume", the rename meets EXDEV and falls back to copy and delete.
    FileTransfer::moveItem(fileUrl(src), fileUrl(destination), true, progress);
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(progress.finishedBytes(), total);
    compareTrees(reference, destination);
}

// A power cut must find the item whole in one of its two places: the copy of a move onto another
// volume is on its disk before the first item of the source is removed.
void tst_FileTransfer::moveFlushesItsCopyBeforeRemovingTheSource()
{
    if (isOnTmpfs(m_dir->path()))
        QSKIP("the test folder is in memory: nothing there is ever flushed");
    QTemporaryDir shm(QStringLiteral("/dev/shm/tovrel-test-XXXXXX"));
    if (!shm.isValid() || statOf(shm.path()).st_dev == statOf(m_dir->path()).st_dev)
        QSKIP("no second file system here");
    // A trial on the volume under test: if cachestat gives no answer for this file, it would give
    // none for the copy, and each file would wrongly count as unflushed.
    writeFile(m_dir->path() + QStringLiteral("/probe"), "x");
    if (!unflushedPages(m_dir->path() + QStringLiteral("/probe")))
        QSKIP("the kernel cannot tell what is not flushed yet (cachestat)");
    // A tree of many small files and a larger one, on the volume in memory.
    const QString source = shm.path() + QStringLiteral("/photos");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/2024")));
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("/2024/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        // Each file is one byte longer than the one before, 16384 to 16423 bytes, so mixed-up
        // files would also differ in size.
        writeFile(source + name, randomBytes(16 * 1024 + i));
        files.append(name);
    }
    writeFile(source + QStringLiteral("/large.bin"), randomBytes(8 << 20));
    files.append(QStringLiteral("/large.bin"));

    const QStringList before = listing(source);
    const QString destination = m_dir->path() + QStringLiteral("/photos");
    QStringList unflushed;
    // -1 means that the hook never ran. The hook sets it to 0 before counting, so a move that
    // skipped this point cannot be taken for one that had already removed everything.
    int sourceFilesLeft = -1;
    // Runs in the middle of moveItem, when the copy is complete and the removal has not begun. It
    // only collects what it sees in the local variables; the checks follow after the move, where a
    // failure can end the test.
    CopyEngine::setBeforeSourceRemovalHookForTesting([&](const QString &copy) {
        sourceFilesLeft = 0;
        for (const QString &file : std::as_const(files)) {
            if (QFileInfo::exists(source + file))
                ++sourceFilesLeft;
            // A file whose state cannot be read counts as unflushed, so a missing copy fails the
            // test instead of passing silently.
            const std::optional<quint64> pages = unflushedPages(copy + file);
            if (!pages || *pages != 0)
                unflushed.append(file);
        }
    });
    // The hook holds references to locals of this function, so it has to be gone before they are.
    auto unhook = qScopeGuard([] { CopyEngine::setBeforeSourceRemovalHookForTesting({}); });
    TransferProgress progress;
    FileTransfer::moveItem(fileUrl(source), fileUrl(destination), false, progress);

    QCOMPARE(sourceFilesLeft, files.size()); // seen before anything of the source went
    QCOMPARE(unflushed, QStringList());
    QVERIFY(!QFileInfo::exists(source));
    // The listing holds sizes, hashes and times, so this compares the arrived tree with a source
    // that no longer exists.
    QCOMPARE(listing(destination), before);
}

void tst_FileTransfer::moveThatCannotRemoveItsSource_data()
{
    // The test function branches on this string, so a new row needs its own branch there; an
    // unknown value would set up no obstacle and the move would succeed.
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("an immutable file inside") << "immutable";
    QTest::newRow("a read-only folder inside, for an ordinary user") << "read-only";
    // Unforeseen by the check before the removal: what was removed is put back from the copy.
    QTest::newRow("a file with another mounted on it") << "mounted";
}

// A move onto another volume whose source cannot be removed after its complete copy: the copy
// stays, the source is whole, and the error says so.
void tst_FileTransfer::moveThatCannotRemoveItsSource()
{
    QFETCH(QString, obstacle);
    const std::unique_ptr<QTemporaryDir> shm = otherVolume(m_dir->path());
    if (!shm)
        QSKIP("no second file system here");
    const QString tree = makeFixture();
    ::chmod(native(tree + QStringLiteral("/sub/deep")).constData(), 0755);
    // makeFixture leaves sub/deep at 0555, which would already stop an ordinary user from emptying
    // it. It is opened just above, so that sub/locked is the one obstacle.
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/sub/locked")));
    writeFile(tree + QStringLiteral("/sub/locked/held.txt"), "held");
    writeFile(tree + QStringLiteral("/zz.txt"), "last");
    const QString held = tree + QStringLiteral("/sub/locked/held.txt");
    const QString destination = shm->path() + QStringLiteral("/moved");
    // Runs however the test ends, since the temporary folder could not be deleted with an
    // immutable file in it. In the other rows there is no flag to clear.
    auto unlock = qScopeGuard([&] { setImmutable(held, false); });
    if (obstacle == QStringLiteral("read-only")) {
        if (!TestEnvironment::canRunAsNobody())
            QSKIP("needs root to drop to an unprivileged user");
        // The user's own tree in a folder of theirs, with one folder they cannot change.
        for (const QString &item : listing(m_dir->path())) {
            // The part of a listing line before the first bar is the relative path; it is empty
            // for the folder itself, which has to change owner too, as removing the tree changes
            // that folder.
            const QString relative = item.section(u'|', 0, 0);
            const QString path =
                relative.isEmpty() ? m_dir->path() : m_dir->path() + u'/' + relative;
            // lchown changes the links themselves; chown would follow them and fail on the
            // dangling one. Then sub/locked becomes 0555, because removing held.txt takes write
            // permission on its folder, not on the file, and the target folder is opened for the
            // user to create the copy in.
            QCOMPARE(::lchown(native(path).constData(), 65534, 65534), 0);
        }
        ::chmod(native(tree + QStringLiteral("/sub/locked")).constData(), 0555);
        ::chmod(native(shm->path()).constData(), 0777);
    } else if (obstacle == QStringLiteral("immutable")) {
        if (!setImmutable(held, true))
            QSKIP("cannot make a file immutable here (needs root)");
    }
    const int code = runInChild([&]() -> int {
        // The group has to be dropped first: once the user ID is no longer root, setgid would be
        // refused. The change cannot be taken back, which is why it happens in the child.
        if (obstacle == QStringLiteral("read-only")
            && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return cannotSetUp;
        // A file that serves as a mount point cannot be unlinked in the namespace where it is
        // mounted on; the attempt fails with EBUSY. The mount covers held.txt with other.txt,
        // which lies outside the tree.
        if (obstacle == QStringLiteral("mounted")) {
            const QString other = m_dir->path() + QStringLiteral("/other.txt");
            writeFile(other, "mounted over");
            if (!enterPrivateMounts()
                || ::mount(native(other).constData(), native(held).constData(), nullptr, MS_BIND,
                           nullptr)
                       != 0)
                return cannotMount;
        }
        // Taken after the mount, so held.txt is listed with the contents that lie over it, which
        // are also what the copy reads.
        const QStringList before = listing(tree);
        TransferProgress progress;
        try {
            FileTransfer::moveItem(fileUrl(tree), fileUrl(destination), false, progress);
            return 1;
        } catch (const TransferError &error) {
            // Being a Posix error is not enough: the two flags say that the complete copy stays
            // and that the source lost nothing. The checks below compare both claims with the
            // disk.
            if (error.kind != TransferError::Kind::Posix || !error.copyKept || !error.sourceWhole)
                return 2;
        }
        // The listing includes the folders' modification times. Removing an item and putting it
        // back changes those, so this passes only if the times are as before too.
        if (listing(tree) != before)
            return 3;
        return listing(destination) == before ? 0 : 4;
    });
    if (code == cannotMount)
        QSKIP("needs mounts of its own (root)");
    QCOMPARE(code, 0);
}

void tst_FileTransfer::moveRemovesOnlyWhatItCopied_data()
{
    QTest::addColumn<bool>("copySide"); // the copy exchanged, else the source
    QTest::newRow("the source exchanged with a folder of ours") << false;
    QTest::newRow("the copy exchanged with another folder") << true;
}

// Another user exchanges, in a folder all may write, the source of a move onto another volume, or
// its complete copy, with another folder there, right before the source's removal begins: nothing
// is removed, the other folder keeps all it holds, and the move fails, its copy kept.
void tst_FileTransfer::moveRemovesOnlyWhatItCopied()
{
    QFETCH(bool, copySide);
    const std::unique_ptr<QTemporaryDir> shm = otherVolume(m_dir->path());
    if (!shm)
        QSKIP("no second file system here");
    const QString sourceFolder = m_dir->path() + QStringLiteral("/shared");
    const QString destinationFolder = shm->path() + QStringLiteral("/shared");
    const QString source = sourceFolder + QStringLiteral("/photos");
    const QString destination = destinationFolder + QStringLiteral("/photos");
    // The other folder stands beside the item it will be exchanged with, because a rename cannot
    // cross file systems.
    const QString other = (copySide ? destinationFolder : sourceFolder) + QStringLiteral("/other");
    for (const QString &folder : QStringList{source + QStringLiteral("/sub"),
                                             other + QStringLiteral("/sub"), destinationFolder})
        QVERIFY(QDir().mkpath(folder));
    writeFile(source + QStringLiteral("/1.jpg"), "one");
    writeFile(source + QStringLiteral("/sub/2.jpg"), "two");
    writeFile(other + QStringLiteral("/keep.txt"), "keep");
    writeFile(other + QStringLiteral("/sub/deep.txt"), "deep");
    for (const QString &folder : QStringList{sourceFolder, destinationFolder})
        QCOMPARE(::chmod(native(folder).constData(), 0777), 0);
    // Listings hold paths relative to their root, so a folder can be recognised after it has been
    // given another name.
    const QStringList sourceBefore = listing(source);
    const QStringList otherBefore = listing(other);
    const ino_t otherInode = statOf(other).st_ino;
    const QString exchanged = copySide ? destination : source;
    // The paths are worked out beforehand; the hook's argument is not needed. A failed check in
    // here leaves only the hook, but it is recorded and fails the test.
    CopyEngine::setBeforeSourceRemovalHookForTesting([&](const QString &) {
        // RENAME_EXCHANGE swaps the two names in one atomic step, so neither is ever free in
        // between, and both must exist.
        QCOMPARE(::renameat2(AT_FDCWD, native(exchanged).constData(), AT_FDCWD,
                             native(other).constData(), RENAME_EXCHANGE),
                 0);
    });
    auto unhook = qScopeGuard([] { CopyEngine::setBeforeSourceRemovalHookForTesting({}); });

    TransferProgress progress;
    try {
        FileTransfer::moveItem(fileUrl(source), fileUrl(destination), false, progress);
        QFAIL("the move went through");
    } catch (const TransferError &error) {
        QCOMPARE(error.code, EEXIST);
        // The error points to the name that now leads to a different folder: the source in the
        // first row, the destination in the second.
        QCOMPARE(error.path, exchanged);
        QVERIFY(error.copyKept);
        QVERIFY(error.sourceWhole);
    }
    // The other folder stands under the exchanged name, whole; so does what it was exchanged with.
    QCOMPARE(statOf(exchanged).st_ino, otherInode);
    // Contents alone would not tell a surviving folder from a rebuilt one, hence the inode check
    // above it.
    QCOMPARE(listing(exchanged), otherBefore);
    // The photos may now stand under another name. With the copy exchanged, the source is where it
    // was and the copy is at `other`; with the source exchanged, the source is at `other` and the
    // copy at the destination.
    QCOMPARE(listing(copySide ? source : other), sourceBefore);
    QCOMPARE(listing(copySide ? other : destination), sourceBefore);
}

void tst_FileTransfer::totalSize()
{
    const QString src = makeFixture();
    // "alpha", "secret", "acl" and b.bin make 307214 bytes. The two links inside the tree add
    // nothing, although their targets are 3 and 7 characters long.
    const qint64 files = 5 + 6 + 3 + 300 * 1024;
    QCOMPARE(FileTransfer::totalSize({}), 0);
    // totalSize counts a missing item as 0, so its result cannot tell missing from empty;
    // knownSize, checked at the end, returns no value instead.
    QCOMPARE(FileTransfer::totalSize({fileUrl(m_dir->path() + QStringLiteral("/missing"))}), 0);
    QCOMPARE(FileTransfer::totalSize({fileUrl(src)}), files);
    // A link counts as itself, never as the folder it points to.
    QCOMPARE(FileTransfer::totalSize({fileUrl(src + QStringLiteral("/link-to-sub"))}),
             qint64(qstrlen("sub")));
    QCOMPARE(FileTransfer::totalSize(
                 {fileUrl(src + QStringLiteral("/a.txt")), fileUrl(src + QStringLiteral("/sub"))}),
             5 + 300 * 1024);
    QCOMPARE(FileTransfer::knownSize(fileUrl(m_dir->path() + QStringLiteral("/missing"))),
             std::nullopt);
    QCOMPARE(FileTransfer::knownSize(fileUrl(src)), std::optional<qint64>(files));
}

void tst_FileTransfer::unreadableSubfolderIsSkipped()
{
    if (!TestEnvironment::canRunAsNobody())
        QSKIP("needs root to drop to an unprivileged user");
    const QString src = makeFixture();
    const QString closed = src + QStringLiteral("/closed");
    QDir().mkpath(closed);
    // 1000 bytes that root can count and the unprivileged user cannot, because the folder becomes
    // 0700 below. src itself is set to 0755 so that the user can at least list it.
    writeFile(closed + QStringLiteral("/hidden-size.bin"), QByteArray(1000, 'x'));
    ::chmod(native(closed).constData(), 0700);
    ::chmod(native(src).constData(), 0755);
    // Worked out as root, who sees everything: 308214 - 1000 = 307214. Without b.bin 14 remain,
    // the sizes of a.txt, .hidden and acl.txt. Those count even where the file itself cannot be
    // read, since asking for a size needs access to the folder only.
    const qint64 readable = FileTransfer::totalSize({fileUrl(src)}) - 1000;
    const qint64 visible = readable - 300 * 1024; // sub/ is 0750, owned by root: unreadable too
    // The codes are 1 for a wrong total, 2 for rights that could not be dropped and 3 for a size
    // reported for the closed folder.
    const int code = runInChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 2;
        if (FileTransfer::knownSize(fileUrl(closed)).has_value())
            return 3; // an unreadable folder has no known size
        return FileTransfer::totalSize({fileUrl(src)}) == visible ? 0 : 1;
    });
    QCOMPARE(code, 0);
}

void tst_FileTransfer::identities()
{
    const QString a = m_dir->path() + QStringLiteral("/a");
    const QString b = m_dir->path() + QStringLiteral("/b");
    const QString hardLink = m_dir->path() + QStringLiteral("/hard");
    const QString missing = m_dir->path() + QStringLiteral("/missing");
    writeFile(a, "a");
    writeFile(b, "b");
    // A hard link is a second name for the same inode, so identity cannot be decided by comparing
    // paths; "/./a" below is a second spelling of one path.
    QCOMPARE(::link(native(a).constData(), native(hardLink).constData()), 0);
    QVERIFY(QFile::link(m_dir->path(), m_dir->path() + QStringLiteral("/folder-link")));

    QVERIFY(FileTransfer::isSameFile(fileUrl(a), fileUrl(hardLink)));
    QVERIFY(FileTransfer::isSameFile(fileUrl(a), fileUrl(m_dir->path() + QStringLiteral("/./a"))));
    QVERIFY(!FileTransfer::isSameFile(fileUrl(a), fileUrl(b)));
    // A missing item is never the same as, on the same volume as, or a folder like anything: the
    // questions answer false instead of throwing.
    QVERIFY(!FileTransfer::isSameFile(fileUrl(a), fileUrl(missing)));
    QVERIFY(FileTransfer::isSameVolume(fileUrl(a), fileUrl(b)));
    QVERIFY(!FileTransfer::isSameVolume(fileUrl(a), fileUrl(missing)));
    QVERIFY(FileTransfer::isDirectory(fileUrl(m_dir->path())));
    QVERIFY(!FileTransfer::isDirectory(fileUrl(a)));
    QVERIFY(!FileTransfer::isDirectory(fileUrl(missing)));
    // The link leads to a real folder, yet the answer is no: links are judged as themselves, as
    // they are when sizes are counted.
    QVERIFY(!FileTransfer::isDirectory(fileUrl(m_dir->path() + QStringLiteral("/folder-link"))));
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the definition.
TOVREL_TEST_MAIN(tst_FileTransfer)
#include "tst_FileTransfer.moc"
