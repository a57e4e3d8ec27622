// Giving an item a name unless it is taken, on the local drive, whose rename can be told not to
// replace, and on drives of other systems whose rename cannot (exFAT through FUSE, NTFS through
// ntfs-3g): the item takes a free name there too, and a name that is taken is never replaced.
// Ended at any step (killed), or raced by another program taking a name meanwhile, it leaves the
// item whole under a visible name once the next start has cleaned up.

#include "ByteNames.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "model/FileNaming.h"
#include "platform/CopyEngine.h"
#include "platform/CopyStaging.h"
#include "platform/FileSystem.h"
#include "platform/NotificationHub.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Lines = QList<QByteArray>;

// The process that traces `pid`; 0 for none.
int tracerOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt();
    }
    return 0;
}

// Whether the item `name` of `folder` has left its name for a hidden one.
bool isParked(const QByteArray &folder, const QByteArray &name)
{
    if (ByteNames::exists(folder + '/' + name))
        return false;
    for (const QByteArray &each : ByteNames::names(folder)) {
        if (each.startsWith('.'))
            return true;
    }
    return false;
}

} // namespace

class tst_CopyEngineRename : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exfat; // mount points, mounted on first use
    QString m_ntfs;

    // The folder of the drive `kind` ("local", "exFAT", "NTFS"); empty when it cannot be mounted.
    QString drive(const QString &kind)
    {
        if (kind == QLatin1String("local"))
            return m_dir->path();
        QString &mounted = kind == QLatin1String("exFAT") ? m_exfat : m_ntfs;
        if (mounted.isEmpty()) {
            const QString point = m_dir->path() + u'/' + kind;
            const QString image = m_dir->path() + u'/' + kind + QStringLiteral(".img");
            if (!ByteNames::makeFolder(FileSystem::encodePath(point)))
                return {};
            if (kind == QLatin1String("exFAT")
                    ? MountNamespace::makeExfatImage(image)
                          && MountNamespace::mountExfatImage(
                              image, point, QStringLiteral("dmask=0000,fmask=0022"))
                    : MountNamespace::mountNtfsImage(image, point))
                mounted = point;
        }
        return mounted;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The names an item takes when both of its own are taken, as the application gives them.
        CopyEngine::setRefugeNames([](const QString &name, bool isFolder, qint64 number) {
            return FileNaming::seriesName(name, isFolder, FileNaming::Style::numbered, number);
        });
        QVERIFY(QDir().mkpath(CopyStaging::recordFolder()));
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root()
                                                + QStringLiteral("/r-XXXXXX"));
        QVERIFY(m_dir->isValid());
    }

    void cleanupTestCase()
    {
        for (const QString &mounted : {m_exfat, m_ntfs}) {
            if (!mounted.isEmpty())
                MountNamespace::unmount(mounted);
        }
    }

    void takesOnlyAFreeName_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<Lines>("before");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("error");
        QTest::addColumn<Lines>("after"); // when it succeeded; else the same as before

        for (const char *kind : {"local", "exFAT", "NTFS"}) {
            const QString drive = QString::fromLatin1(kind);
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", kind, name) << drive;
            };
            const Lines file{"a.txt = a"};
            const Lines folder{"d/", "d/in = in"};
            row("a file, to a free name") << file << QByteArray("a.txt") << QByteArray("b.txt")
                                          << 0 << Lines{"b.txt = a"};
            row("a folder with its content, to a free name")
                << folder << QByteArray("d") << QByteArray("e") << 0 << Lines{"e/", "e/in = in"};
            row("a file, into a folder")
                << Lines{"a.txt = a", "d/"} << QByteArray("a.txt") << QByteArray("d/a.txt") << 0
                << Lines{"d/", "d/a.txt = a"};
            // A name another item has, whatever its kind: a plain rename would replace a file
            // with a file, and an empty folder with a folder.
            row("a file, onto a file") << Lines{"a.txt = a", "b.txt = b"} << QByteArray("a.txt")
                                       << QByteArray("b.txt") << EEXIST << Lines();
            row("a folder, onto an empty folder")
                << Lines{"d/", "d/in = in", "e/"} << QByteArray("d") << QByteArray("e") << EEXIST
                << Lines();
            row("a file, onto an empty folder") << Lines{"a.txt = a", "e/"} << QByteArray("a.txt")
                                                << QByteArray("e") << EEXIST << Lines();
            row("a folder, onto a file") << Lines{"d/", "b.txt = b"} << QByteArray("d")
                                         << QByteArray("b.txt") << EEXIST << Lines();
            // Refused by the drive: what held the name meanwhile goes again.
            row("a folder, into itself") << Lines{"d/", "d/sub/"} << QByteArray("d")
                                         << QByteArray("d/sub/d") << EINVAL << Lines();
            row("an item that is not there") << Lines{"b.txt = b"} << QByteArray("a.txt")
                                             << QByteArray("c.txt") << ENOENT << Lines();
            // exFAT ignores letter case: the item answers to the new name already, and a drive
            // through FUSE tells no entry from another by its number; the item goes by way of a
            // hidden name of its own. Elsewhere it is a free name, or another item's.
            const bool ignoresCase = drive == QLatin1String("exFAT");
            row("a file, to another letter case") << file << QByteArray("a.txt")
                                                  << QByteArray("A.TXT") << 0
                                                  << Lines{"A.TXT = a"};
            row("a folder, to another letter case") << folder << QByteArray("d") << QByteArray("D")
                                                    << 0 << Lines{"D/", "D/in = in"};
            if (!ignoresCase)
                row("a file, to another letter case that another item has")
                    << Lines{"a.txt = a", "A.TXT = b"} << QByteArray("a.txt")
                    << QByteArray("A.TXT") << EEXIST << Lines();
            if (drive == QLatin1String("exFAT"))
                continue; // it holds no links
            row("a link, to a free name") << Lines{"a.txt = a", "l -> a.txt"} << QByteArray("l")
                                          << QByteArray("m") << 0
                                          << Lines{"a.txt = a", "m -> a.txt"};
            row("a link, onto its own target") << Lines{"a.txt = a", "l -> a.txt"}
                                               << QByteArray("l") << QByteArray("a.txt") << EEXIST
                                               << Lines();
        }
    }

    void takesOnlyAFreeName()
    {
        QFETCH(QString, drive);
        QFETCH(Lines, before);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, error);
        QFETCH(Lines, after);
        if (drive != QLatin1String("local") && (::geteuid() != 0 || !MountNamespace::entered()))
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString mounted = this->drive(drive);
        QVERIFY2(!mounted.isEmpty(),
                 "the drive could not be mounted (exfat-fuse, exfatprogs and ntfs-3g installed?)");
        const QByteArray folder = FileSystem::encodePath(mounted) + "/row";
        QVERIFY(ByteNames::makeFolder(folder));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::makeTree(folder, before));

        const Lines expected = error == 0 ? after : ByteNames::tree(folder);
        QCOMPARE(CopyEngine::renameNoReplace(FileSystem::decodePath(folder + '/' + from),
                                             FileSystem::decodePath(folder + '/' + to)),
                 error);
        // Nothing else: no item that held the name is left behind.
        QCOMPARE(ByteNames::tree(folder), expected);
    }

    // A rename ended at a step of its own (killed at that system call), or held there while
    // another program takes a name: the item is whole under one of its names, or, both taken, a
    // free one of its numbered series, once the next start (the clean-up of what earlier runs
    // left) is over; and nothing of the rename stays behind, not an empty holder, nor a hidden
    // name, nor a record.
    void endsWithTheItemUnderAVisibleName_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<Lines>("before");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("when");
        QTest::addColumn<bool>("kill");
        QTest::addColumn<Lines>("meanwhile"); // made exclusively by another program
        QTest::addColumn<Lines>("after");
        QTest::addColumn<QByteArray>("freeName"); // told, when the item took a free name

        const Lines file{"a.txt = a"};
        // Another letter case of a name another item holds, on drives that keep case: refused,
        // and nothing moves on the way. Stopped where a detour would have parked the item.
        for (const char *kind : {"local", "NTFS"}) {
            const bool fuse = QByteArray(kind) == "NTFS";
            QTest::addRow("%s: to the other-case name of another item, stopped on the way", kind)
                << QString::fromLatin1(kind) << Lines{"a.txt = a", "A.TXT = b"}
                << QByteArray("a.txt") << QByteArray("A.TXT")
                << QString(fuse ? "renameat" : "renameat2") << (fuse ? 1 : 3) << true << Lines()
                << Lines{"A.TXT = b", "a.txt = a"} << QByteArray();
        }
        // A drive that cannot refuse to replace: an empty holder made under the new name,
        // killed before the rename over it.
        for (const char *kind : {"exFAT", "NTFS"}) {
            const QString drive = QString::fromLatin1(kind);
            QTest::addRow("%s: to a free name, killed with its holder made", kind)
                << drive << file << QByteArray("a.txt") << QByteArray("b.txt")
                << QString("renameat") << 1 << true << Lines() << file << QByteArray();
            // The holder, written by another program since, is that program's.
            QTest::addRow("%s: to a free name, killed with its holder made, written since", kind)
                << drive << file << QByteArray("a.txt") << QByteArray("b.txt")
                << QString("renameat") << 1 << true << Lines{"b.txt = theirs"}
                << Lines{"a.txt = a", "b.txt = theirs"} << QByteArray();
        }
        // exFAT ignores letter case: the item goes by way of a hidden name of its own. Killed at
        // each step: before it is parked (its holder there), parked, parked with the new name's
        // holder made.
        const auto exfat = [&](const char *row) -> QTestData & {
            return QTest::addRow("exFAT: to another letter case, %s", row)
                << QString("exFAT") << file << QByteArray("a.txt") << QByteArray("A.TXT");
        };
        exfat("killed before it is parked") << QString("renameat") << 1 << true << Lines() << file
                                            << QByteArray();
        exfat("killed once parked") << QString("renameat2") << 3 << true << Lines() << file
                                    << QByteArray();
        exfat("killed once parked, the new name's holder made")
            << QString("renameat") << 2 << true << Lines() << file << QByteArray();
        // Another program takes the name (the drive's one name for both) once the item left it.
        exfat("killed once parked, its name taken since")
            << QString("renameat2") << 3 << true << Lines{"A.TXT = theirs"}
            << Lines{"A.TXT = theirs", "a 2.txt = a"} << QByteArray("a 2.txt");
        exfat("its name taken while it is parked")
            << QString("renameat2") << 3 << false << Lines{"A.TXT = theirs"}
            << Lines{"A.TXT = theirs", "a 2.txt = a"} << QByteArray();
    }

    void endsWithTheItemUnderAVisibleName()
    {
        QFETCH(QString, drive);
        QFETCH(Lines, before);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, call);
        QFETCH(int, when);
        QFETCH(bool, kill);
        QFETCH(Lines, meanwhile);
        QFETCH(Lines, after);
        QFETCH(QByteArray, freeName);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root to trace a process, and a mount namespace to mount a drive");
        const QString strace = MountNamespace::systemTool(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("needs strace");
        const QString mounted = this->drive(drive);
        QVERIFY2(!mounted.isEmpty(),
                 "the drive could not be mounted (exfat-fuse, exfatprogs and ntfs-3g installed?)");
        const QByteArray folder = FileSystem::encodePath(mounted) + "/row";
        QVERIFY(ByteNames::makeFolder(folder));
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::makeTree(folder, before));
        const QByteArray records = FileSystem::encodePath(CopyStaging::recordFolder());
        // Made exclusively, as a program that never replaces anything makes an item; one that
        // finds an item there writes into it.
        const auto takeMeanwhile = [&] {
            for (const QByteArray &line : meanwhile) {
                const qsizetype equals = line.indexOf(" = ");
                const QByteArray path = folder + '/' + line.left(equals);
                int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0 && errno == EEXIST)
                    fd = ::open(path.constData(), O_WRONLY | O_TRUNC);
                const QByteArray content = line.mid(equals + 3);
                const bool written = fd >= 0
                    && ::write(fd, content.constData(), size_t(content.size())) == content.size();
                if (fd >= 0)
                    ::close(fd);
                if (!written)
                    return false;
            }
            return true;
        };

        int go[2];
        QCOMPARE(::pipe(go), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(100);
            ::_exit(CopyEngine::renameNoReplace(FileSystem::decodePath(folder + '/' + from),
                                                FileSystem::decodePath(folder + '/' + to)));
        }
        ::close(go[0]);
        QProcess tracer;
        tracer.setStandardOutputFile(QProcess::nullDevice());
        tracer.setStandardErrorFile(QProcess::nullDevice());
        tracer.start(strace, {"-o", "/dev/null", "-p", QString::number(child), "-e",
                              "trace=" + call, "-e",
                              "inject=" + call + ":when=" + QString::number(when)
                                  + (kill ? ":signal=KILL" : ":delay_enter=600s")});
        QTRY_VERIFY(tracerOf(child) != 0);
        QCOMPARE(::write(go[1], "x", 1), 1);
        ::close(go[1]);
        if (!kill) {
            // Held at that call: the item parked, the program takes the name; then it goes on.
            QTRY_VERIFY(isParked(folder, from));
            QVERIFY(takeMeanwhile());
            tracer.kill();
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        tracer.waitForFinished();
        // Killed there, or refused before it got there (another item's name).
        QVERIFY((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                || (WIFEXITED(status) && WEXITSTATUS(status) == EEXIST));
        if (kill)
            QVERIFY(takeMeanwhile());

        // The next start.
        QSignalSpy told(NotificationHub::shared(), &NotificationHub::tovrelItemGivenFreeName);
        CopyEngine::removeAbandonedCopies();
        QCOMPARE(ByteNames::tree(folder), after);
        QCOMPARE(ByteNames::names(records), Lines());
        if (!freeName.isEmpty()) {
            QTRY_COMPARE(told.size(), 1);
            QCOMPARE(told.first().at(0).toString(), FileSystem::decodePath(folder + '/' + freeName));
            QCOMPARE(told.first().at(1).toString(), FileSystem::decodePath(from));
            QCOMPARE(told.first().at(2).toString(), FileSystem::decodePath(to));
        }
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_CopyEngineRename, QCoreApplication)
#include "tst_CopyEngineRename.moc"
