// Renaming an item known by what it is: a new name in its own folder keeps it in the folder it was
// examined in, whatever that folder's path leads to meanwhile. A folder an item left is opened
// again only while it is that folder, on a stick only while the stick stays mounted.

#include "MountNamespace.h"
#include "SwappingNames.h"
#include "TestEnvironment.h"

#include "platform/KnownItem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool holds(int folder, const char *name)
{
    struct stat status;
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class tst_KnownItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Someone who may write beside the folder exchanges it with a folder of theirs again and
    // again while the item is renamed to and fro within it: the item never lands in theirs.
    void renameWithinItsFolderStaysInIt()
    {
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/k-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString mine = dir.filePath(QStringLiteral("proj"));
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(mine));
        QVERIFY(QDir().mkpath(theirs));
        QFile file(mine + QStringLiteral("/a"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const int theirFolder = ::open(QFile::encodeName(theirs).constData(),
                                       O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(theirFolder >= 0);
        const auto closing = qScopeGuard([theirFolder] { ::close(theirFolder); });

        bool landedInTheirs = false;
        {
            const SwappingNames swapping(mine, theirs);
            const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
            for (int attempt = 0; attempt < 20000 && !landedInTheirs; ++attempt) {
                // Whichever name it has now; the other one is the new name.
                for (int i = 0; i < 2; ++i)
                    KnownItem::rename(mine + u'/' + names.at(i), mine + u'/' + names.at(1 - i),
                                      std::nullopt);
                landedInTheirs = holds(theirFolder, "a") || holds(theirFolder, "b");
            }
        }
        QVERIFY(!landedInTheirs);
    }

    // A folder of a stick that an item left, opened again to put the item back: while the stick
    // stays mounted, it is that folder. Once the stick was unmounted, the folder at its place is
    // another one on a drive whose driver hands out the numbers (exfat-fuse as it looks folders
    // up, ntfs-3g by their record): the same stick mounted again, or another one mounted there
    // through the same loop device, shows its folder with the very numbers the first one had. A
    // drive that keeps its numbers tells its folder by them, also after it was mounted again.
    void folderOfAStickMountedAgain_data()
    {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("opens");
        for (const char *drive : {"exFAT", "NTFS", "ext4"}) {
            const bool keepsNumbers = qstrcmp(drive, "ext4") == 0;
            QTest::addRow("%s, stick kept", drive) << QString::fromLatin1(drive) << "kept" << true;
            QTest::addRow("%s, the same stick mounted again", drive)
                << QString::fromLatin1(drive) << "mounted again" << keepsNumbers;
            QTest::addRow("%s, another stick in its place", drive)
                << QString::fromLatin1(drive) << "another" << false;
        }
    }
    void folderOfAStickMountedAgain()
    {
        QFETCH(QString, drive);
        QFETCH(QString, then);
        QFETCH(bool, opens);
        if (!MountNamespace::entered())
            QSKIP("needs a mount namespace of its own (root)");
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/k-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString stick = dir.filePath(QStringLiteral("STICK"));
        const QString image = dir.filePath(QStringLiteral("A.img"));
        QVERIFY(QDir().mkpath(stick));
        QVERIFY2(MountNamespace::mountStick(drive, image, stick),
                 "the stick could not be mounted (exfat-fuse, exfatprogs and ntfs-3g installed?)");
        const auto unmounting = qScopeGuard([stick] { MountNamespace::unmount(stick); });
        QVERIFY(QDir().mkpath(stick + QStringLiteral("/d")));
        const std::optional<KnownItem::Folder> folder
            = KnownItem::folderOf(stick + QStringLiteral("/d/y.txt"));
        QVERIFY(folder && folder->identity);

        // A drive the kernel reads keeps its device number while it stays on the same device (a
        // stick plugged again into the same port): a second mount holds its loop device
        // meanwhile, and the drive is mounted again from there.
        const QString holder = dir.filePath(QStringLiteral("holder"));
        const bool holdsDevice = then == QLatin1String("mounted again") && drive == "ext4";
        if (holdsDevice) {
            QVERIFY(QDir().mkpath(holder));
            QVERIFY(MountNamespace::bind(stick, holder));
        }
        const auto letGo = qScopeGuard([holder, holdsDevice] {
            if (holdsDevice)
                MountNamespace::unmount(holder);
        });
        if (then != QLatin1String("kept")) {
            QVERIFY(MountNamespace::unmount(stick));
            if (then == QLatin1String("another")) {
                QVERIFY(MountNamespace::mountStick(drive, dir.filePath(QStringLiteral("B.img")),
                                                   stick));
                QVERIFY(QDir().mkpath(stick + QStringLiteral("/d")));
            } else if (holdsDevice) {
                QVERIFY(MountNamespace::bind(holder, stick));
            } else {
                QVERIFY(MountNamespace::mountStick(drive, image, stick, false));
            }
        }
        const int opened = KnownItem::openFolder(*folder);
        const int error = errno;
        if (opened >= 0)
            ::close(opened);
        QCOMPARE(opened >= 0, opens);
        if (!opens) {
            QCOMPARE(error, ESTALE);
            QVERIFY(KnownItem::isFolderChanged(error));
        }
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_KnownItem, QCoreApplication)
#include "tst_KnownItem.moc"
