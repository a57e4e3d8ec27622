#include "TestEnvironment.h"

#include "model/FileTransfer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>

#include <acl/libacl.h>
#include <csignal>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace
{

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void setTimes(const QString &path, qint64 seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds - 100, 1}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

QMap<QByteArray, QByteArray> attributes(const QString &path)
{
    QMap<QByteArray, QByteArray> result;
    char names[4096];
    const ssize_t length = ::llistxattr(native(path).constData(), names, sizeof names);
    for (ssize_t offset = 0; offset < length;) {
        const char *name = names + offset;
        offset += ssize_t(qstrlen(name)) + 1;
        char value[4096];
        const ssize_t size = ::lgetxattr(native(path).constData(), name, value, sizeof value);
        result.insert(name, QByteArray(value, qMax<ssize_t>(size, 0)));
    }
    return result;
}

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
    struct stat a, b;
    QCOMPARE(::lstat(native(source).constData(), &a), 0);
    QVERIFY2(::lstat(native(copy).constData(), &b) == 0, qPrintable(copy));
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
        return;
    }
    QCOMPARE(a.st_mode & 07777, b.st_mode & 07777);
    QCOMPARE(attributes(copy), attributes(source));
    QCOMPARE(aclText(copy), aclText(source));
    if (S_ISREG(a.st_mode)) {
        QFile f1(source), f2(copy);
        QVERIFY(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
        QVERIFY(f1.readAll() == f2.readAll());
    } else if (S_ISDIR(a.st_mode)) {
        const auto filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        const QStringList names = QDir(source).entryList(filters, QDir::Name);
        QCOMPARE(QDir(copy).entryList(filters, QDir::Name), names);
        for (const QString &name : names) {
            compareTrees(source + u'/' + name, copy + u'/' + name);
            if (QTest::currentTestFailed())
                return;
        }
    }
}

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Runs `body` in a forked child (with its own limits or user) and hands back its exit code.
int runInChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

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
    void moveWithinVolumeIsOneRename();
    void moveNeverReplaces();
    void moveAcrossDevicesCopiesThenDeletes();
    void totalSize();
    void unreadableSubfolderIsSkipped();
    void identities();

private:
    QString makeFixture();

    std::unique_ptr<QTemporaryDir> m_dir;
};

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
    const QString src = m_dir->path() + QStringLiteral("/src");
    QDir().mkpath(src + QStringLiteral("/sub/deep"));
    writeFile(src + QStringLiteral("/a.txt"), "alpha");
    ::chmod(native(src + QStringLiteral("/a.txt")).constData(), 0640);
    ::setxattr(native(src + QStringLiteral("/a.txt")).constData(), "user.note", "hello", 5, 0);
    setTimes(src + QStringLiteral("/a.txt"), 1600000000, 123456789);
    writeFile(src + QStringLiteral("/.hidden"), "secret");
    writeFile(src + QStringLiteral("/acl.txt"), "acl");
    acl_t acl = acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
    [&] {
        QVERIFY(acl);
        QCOMPARE(acl_set_file(native(src + QStringLiteral("/acl.txt")).constData(),
                              ACL_TYPE_ACCESS, acl),
                 0);
        acl_free(acl);
    }();
    writeFile(src + QStringLiteral("/sub/deep/b.bin"), randomBytes(300 * 1024));
    ::chmod(native(src + QStringLiteral("/sub/deep")).constData(), 0555);
    ::chmod(native(src + QStringLiteral("/sub")).constData(), 0750);
    ::symlink("sub", native(src + QStringLiteral("/link-to-sub")).constData());
    ::symlink("nowhere", native(src + QStringLiteral("/dangling")).constData());
    setTimes(src + QStringLiteral("/sub/deep"), 1500000000, 5);
    setTimes(src + QStringLiteral("/sub"), 1500000001, 999999999);
    setTimes(src + QStringLiteral("/dangling"), 1400000000, 7);
    setTimes(src, 1500000002, 0);
    return src;
}

void tst_FileTransfer::copyCarriesEverything_data()
{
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
    if (countsBytes)
        QCOMPARE(progress.finishedBytes(), FileTransfer::totalSize({fileUrl(source)}));
    QCOMPARE(progress.currentFileBytes(), 0);
}

void tst_FileTransfer::existingDestinationIsRefused_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("copy onto a file") << false << false;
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
        QCOMPARE(error.kind, TransferError::Kind::FileExists);
        QCOMPARE(error.path, destination);
        QCOMPARE(error.localizedDescription(),
                 QStringLiteral("「taken」という名前の項目がすでにあるため、完了できませんでした。"));
    }
    QVERIFY(QFile::exists(source));
    if (dangling) {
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
    const qint64 size = 512ll << 20;
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray block = randomBytes(1 << 20);
        for (qint64 written = 0; written < size; written += block.size())
            QCOMPARE(file.write(block), block.size());
    }
    TransferProgress progress;
    std::atomic<bool> done = false;
    // The main thread's cancel button, pressed once some bytes of the file are through.
    std::unique_ptr<QThread> canceller(QThread::create([&] {
        while (!done && progress.currentFileBytes() == 0)
            QThread::yieldCurrentThread();
        progress.cancel();
    }));
    canceller->start();
    bool cancelled = false;
    try {
        FileTransfer::copyItem(fileUrl(source), fileUrl(destination), progress);
    } catch (const TransferError &error) {
        cancelled = error.isCancellation();
    }
    done = true;
    canceller->wait();
    QVERIFY(cancelled);
    QVERIFY(!QFileInfo::exists(destination));
    QVERIFY(QFileInfo(destination).symLinkTarget().isEmpty());
    QCOMPARE(QFileInfo(source).size(), size);
    // The bytes of the interrupted file stay counted.
    QVERIFY(progress.finishedBytes() > 0);
    QCOMPARE(progress.currentFileBytes(), 0);
}

void tst_FileTransfer::writeFailureRemovesPartialCopy()
{
    const QString destination = m_dir->path() + QStringLiteral("/copy");
    const QString tree = m_dir->path() + QStringLiteral("/tree");
    QDir().mkpath(tree);
    writeFile(tree + QStringLiteral("/small.txt"), "fits");
    writeFile(tree + QStringLiteral("/zbig.bin"), randomBytes(4 << 20));
    // The file-size limit makes the copy's writes fail with EFBIG part-way through.
    const int code = runInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TransferProgress progress;
        try {
            FileTransfer::copyItem(fileUrl(tree), fileUrl(destination), progress);
        } catch (const TransferError &error) {
            return error.kind == TransferError::Kind::Posix ? error.code : 100;
        }
        return 0;
    });
    QCOMPARE(code, EFBIG);
    QVERIFY(!QFileInfo::exists(destination));
    QCOMPARE(QFileInfo(tree + QStringLiteral("/zbig.bin")).size(), 4 << 20);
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
    const QString reference = m_dir->path() + QStringLiteral("/reference");
    TransferProgress ignored;
    FileTransfer::copyItem(fileUrl(src), fileUrl(reference), ignored);
    QVERIFY(!FileTransfer::isSameVolume(fileUrl(src), fileUrl(shm.path())));

    const QString destination = shm.path() + QStringLiteral("/moved");
    const qint64 total = FileTransfer::totalSize({fileUrl(src)});
    TransferProgress progress;
    // Told "same volume", the rename meets EXDEV and falls back to copy and delete.
    FileTransfer::moveItem(fileUrl(src), fileUrl(destination), true, progress);
    QVERIFY(!QFileInfo::exists(src));
    QCOMPARE(progress.finishedBytes(), total);
    compareTrees(reference, destination);
}

void tst_FileTransfer::totalSize()
{
    const QString src = makeFixture();
    const qint64 files = 5 + 6 + 3 + 300 * 1024;
    QCOMPARE(FileTransfer::totalSize({}), 0);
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
    writeFile(closed + QStringLiteral("/hidden-size.bin"), QByteArray(1000, 'x'));
    ::chmod(native(closed).constData(), 0700);
    ::chmod(native(src).constData(), 0755);
    const qint64 readable = FileTransfer::totalSize({fileUrl(src)}) - 1000;
    const qint64 visible = readable - 300 * 1024; // sub/ is 0750, owned by root: unreadable too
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
    QCOMPARE(::link(native(a).constData(), native(hardLink).constData()), 0);
    QVERIFY(QFile::link(m_dir->path(), m_dir->path() + QStringLiteral("/folder-link")));

    QVERIFY(FileTransfer::isSameFile(fileUrl(a), fileUrl(hardLink)));
    QVERIFY(FileTransfer::isSameFile(fileUrl(a), fileUrl(m_dir->path() + QStringLiteral("/./a"))));
    QVERIFY(!FileTransfer::isSameFile(fileUrl(a), fileUrl(b)));
    QVERIFY(!FileTransfer::isSameFile(fileUrl(a), fileUrl(missing)));
    QVERIFY(FileTransfer::isSameVolume(fileUrl(a), fileUrl(b)));
    QVERIFY(!FileTransfer::isSameVolume(fileUrl(a), fileUrl(missing)));
    QVERIFY(FileTransfer::isDirectory(fileUrl(m_dir->path())));
    QVERIFY(!FileTransfer::isDirectory(fileUrl(a)));
    QVERIFY(!FileTransfer::isDirectory(fileUrl(missing)));
    QVERIFY(!FileTransfer::isDirectory(fileUrl(m_dir->path() + QStringLiteral("/folder-link"))));
}

TOVREL_TEST_MAIN(tst_FileTransfer)
#include "tst_FileTransfer.moc"
