#include "TestEnvironment.h"

#include "platform/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class tst_FileIdentity : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    static bool make(const QString &path, bool folder)
    {
        if (folder)
            return QDir().mkdir(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("made") == 4;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    // An item stays itself through what leaves it the same item (a new name, new contents, a
    // new mode). An item made after it is removed is another item, also where the file system
    // gives it the same inode number at once (ext4 does), and also when it is born within the
    // same tick of a coarse clock, so that its birth time is the removed item's as well (seen on
    // ext4 when nothing has asked for the folder's times lately; here the birth time is made
    // the same by hand, since which clock the kernel uses is not the test's to choose).
    void aLaterItemWithTheSameInodeIsAnother_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("sameTick");
        QTest::newRow("a file") << false << false;
        QTest::newRow("a folder") << true << false;
        QTest::newRow("a file born within the same tick") << false << true;
        QTest::newRow("a folder born within the same tick") << true << true;
    }

    void aLaterItemWithTheSameInodeIsAnother()
    {
        QFETCH(bool, folder);
        QFETCH(bool, sameTick);
        const auto remove = [&](const QString &name) {
            return folder ? QDir().rmdir(path(name)) : QFile::remove(path(name));
        };
        std::optional<FileIdentity> recorded;
        std::optional<FileIdentity> later;
        // Each miss is kept, so that the next try is offered the number again.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const QString name = QStringLiteral("item-%1").arg(attempt);
            QVERIFY(make(path(name), folder));
            recorded = FileIdentity::of(path(name));
            QVERIFY(recorded);
            if (!sameTick) {
                QVERIFY(QFile::rename(path(name), path("renamed")));
                QCOMPARE(::chmod(QFile::encodeName(path("renamed")).constData(), 0700), 0);
                if (!folder) {
                    QFile file(path("renamed"));
                    QVERIFY(file.open(QIODevice::Append));
                    file.write(" and changed");
                }
                const std::optional<FileIdentity> moved = FileIdentity::of(path("renamed"));
                QVERIFY(moved);
                QVERIFY(recorded->matches(*moved));
                QVERIFY(QFile::rename(path("renamed"), path(name)));
            }
            QVERIFY(remove(name));
            QVERIFY(make(path(name), folder));
            later = FileIdentity::of(path(name));
            QVERIFY(later);
            if (later->inode == recorded->inode)
                break;
            QVERIFY(QFile::rename(path(name), path(name + QStringLiteral(" kept"))));
        }
        if (later->inode != recorded->inode)
            QSKIP("this file system gives a removed item's inode number to no new item soon");
        if (sameTick) {
            if (!later->generation)
                QSKIP("this file system keeps no inode generations");
            recorded->birth = later->birth;
        }
        QCOMPARE(later->device, recorded->device);
        QVERIFY(!recorded->matches(*later));
    }
};

TOVREL_TEST_MAIN(tst_FileIdentity)
#include "tst_FileIdentity.moc"
