// Giving an item a name unless it is taken, on the local drive, whose rename can be told not to
// replace, and on drives of other systems whose rename cannot (exFAT through FUSE, NTFS through
// ntfs-3g): the item takes a free name there too, and a name that is taken is never replaced.

#include "ByteNames.h"
#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "platform/CopyEngine.h"
#include "platform/FileSystem.h"

#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <unistd.h>

namespace
{

using Lines = QList<QByteArray>;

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
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_CopyEngineRename, QCoreApplication)
#include "tst_CopyEngineRename.moc"
