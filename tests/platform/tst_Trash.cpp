#include "MountNamespace.h"
#include "TestEnvironment.h"
#include "TrashRecords.h"

#include "platform/FileSystem.h"
#include "platform/Beneath.h"
#include "platform/Trash.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

void makeFile(const QByteArray &path, const QByteArray &contents)
{
    QDir().mkpath(FileSystem::decodePath(path.left(path.lastIndexOf('/'))));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

QByteArray homeTrash()
{
    return qgetenv("XDG_DATA_HOME") + "/Trash";
}

QString decoded(const QByteArray &path)
{
    return FileSystem::decodePath(path);
}

// The record of the entry `trashed` (a path in some Trash's files folder), read independently.
std::optional<TrashRecords::Record> recordOf(const QString &trashed)
{
    const QByteArray entry = FileSystem::encodePath(trashed);
    const QByteArray files = entry.left(entry.lastIndexOf('/'));
    const QByteArray name = entry.mid(entry.lastIndexOf('/') + 1);
    for (const TrashRecords::Record &record : TrashRecords::recordsOf(files.chopped(6))) {
        if (record.entry == name)
            return record;
    }
    return std::nullopt;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

} // namespace

class tst_Trash : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_volume; // a mounted file system of its own, while a test uses one

    QByteArray dir() const { return m_dir->path().toUtf8(); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/t-XXXXXX");
        QVERIFY(m_dir->isValid());
        QDir(decoded(homeTrash())).removeRecursively();
    }

    void cleanup()
    {
        if (!m_volume.isEmpty())
            run("umount", {"-l", m_volume});
        m_volume.clear();
    }

    // Each item is reported under the entry that holds it in the Trash, also when the Trash
    // already holds its name, and when hard links of one file (one inode) go together or one
    // after the other: every record names the item the reported entry came from.
    void locatesEachItem_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a name the Trash already holds") << "taken";
        QTest::newRow("hard links of one file, together") << "together";
        QTest::newRow("hard links of one file, one after the other") << "apart";
    }
    void locatesEachItem()
    {
        QFETCH(QString, situation);
        const QByteArray a = dir() + "/A/same.txt";
        const QByteArray b = dir() + "/B/same.txt";
        makeFile(a, "first");
        QList<Trash::Moved> moved;
        if (situation == "taken") {
            moved += Trash::recycle({decoded(a)}).moved;
            makeFile(a, "second");
            moved += Trash::recycle({decoded(a)}).moved;
        } else {
            QDir().mkpath(decoded(dir() + "/B"));
            QCOMPARE(::link(a.constData(), b.constData()), 0);
            if (situation == "together") {
                moved = Trash::recycle({decoded(a), decoded(b)}).moved;
            } else {
                moved += Trash::recycle({decoded(a)}).moved;
                moved += Trash::recycle({decoded(b)}).moved;
            }
        }
        QCOMPARE(moved.size(), 2);
        QCOMPARE(TrashRecords::namesIn(homeTrash() + "/files").size(), 2);
        QVERIFY(moved.at(0).trashed != moved.at(1).trashed);
        const QList<QByteArray> originals{a, situation == "taken" ? a : b};
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(moved.at(i).original, decoded(originals.at(i)));
            const std::optional<TrashRecords::Record> record = recordOf(moved.at(i).trashed);
            QVERIFY(record);
            QCOMPARE(record->path, originals.at(i));
            QCOMPARE(moved.at(i).recordedPath, record->path);
            struct stat status;
            QCOMPARE(::lstat(FileSystem::encodePath(moved.at(i).trashed).constData(), &status), 0);
            QCOMPARE(moved.at(i).identity.inode, quint64(status.st_ino));
        }
        if (situation == "taken") {
            QCOMPARE(TrashRecords::contentsOf(FileSystem::encodePath(moved.at(0).trashed)),
                     QByteArray("first"));
            QCOMPARE(TrashRecords::contentsOf(FileSystem::encodePath(moved.at(1).trashed)),
                     QByteArray("second"));
        }
    }

    // Putting back moves only the item that went in: an entry with the recorded inode but
    // another birth time (the number given to a new file after the Trash was emptied) stays
    // where it is, as does everything when the original place is taken. Where the file system
    // keeps no birth times, the device and inode are all there is of the item, and the number
    // comes back at once for another program's next file: its record, which names the place it
    // came from, tells it apart, and an entry without a record cannot be told apart at all.
    void putBack_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("notInTrash");
        QTest::addColumn<bool>("unconfirmed");
        QTest::addColumn<int>("error");
        QTest::newRow("the same item") << "same" << false << false << 0;
        QTest::newRow("the same inode, born at another time") << "reborn" << true << false << ENOENT;
        // The record still names the item's place: only the inode's generation (or, where the
        // clock moved on, its birth time) tells the new file from the item.
        QTest::newRow("its inode given at once to a new file under its name in the Trash")
            << "recreated" << true << false << ENOENT;
        QTest::newRow("its inode given to an item trashed from elsewhere, no birth times")
            << "reused" << true << false << ENOENT;
        QTest::newRow("its record gone") << "unrecorded" << false << true << ENOENT;
        QTest::newRow("its entry gone from the Trash") << "gone" << true << false << ENOENT;
        QTest::newRow("its place taken") << "taken" << false << false << EEXIST;
    }
    void putBack()
    {
        QFETCH(QString, situation);
        QFETCH(bool, notInTrash);
        QFETCH(bool, unconfirmed);
        QFETCH(int, error);
        const QByteArray path = dir() + "/item";
        makeFile(path, "mine");
        const Trash::Outcome outcome = Trash::recycle({decoded(path)});
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.moved.size(), 1);
        Trash::Moved item = outcome.moved.first();
        const QByteArray entry = FileSystem::encodePath(item.trashed);
        const QByteArray record =
            homeTrash() + "/info/" + entry.mid(entry.lastIndexOf('/') + 1) + ".trashinfo";
        QVERIFY(TrashRecords::exists(record));
        if (situation == "reborn") {
            if (!item.identity.birth)
                QSKIP("this file system keeps no birth times");
            --item.identity.birth->seconds;
        } else if (situation == "reused") {
            // Another program's item and record in the entry's place, and the identity as a file
            // system without birth times gives it: the new item has the inode number of ours.
            QCOMPARE(::unlink(entry.constData()), 0);
            QCOMPARE(::unlink(record.constData()), 0);
            makeFile(entry, "someone else's");
            const QByteArray elsewhere = dir() + "/elsewhere/item";
            makeFile(record, "[Trash Info]\nPath=" + elsewhere.toPercentEncoding("/")
                                 + "\nDeletionDate=2024-01-01T00:00:00\n");
            struct stat status;
            QCOMPARE(::lstat(entry.constData(), &status), 0);
            item.identity = Trash::Identity{quint64(status.st_dev), quint64(status.st_ino),
                                            std::nullopt, std::nullopt};
        } else if (situation == "unrecorded") {
            QCOMPARE(::unlink(record.constData()), 0);
        } else if (situation == "gone") {
            QCOMPARE(::unlink(entry.constData()), 0);
        } else if (situation == "taken") {
            makeFile(path, "someone else's");
        } else if (situation == "recreated") {
            QCOMPARE(::unlink(entry.constData()), 0);
            makeFile(entry, "someone else's");
            struct stat status;
            QCOMPARE(::lstat(entry.constData(), &status), 0);
            if (quint64(status.st_ino) != item.identity.inode)
                QSKIP("this file system gave the new file another inode number");
        }

        const std::optional<Trash::PutBackFailure> failure = Trash::putBack(item);
        QCOMPARE(bool(failure), error != 0);
        if (failure) {
            QCOMPARE(failure->notInTrash, notInTrash);
            QCOMPARE(failure->unconfirmed, unconfirmed);
            QCOMPARE(failure->error.code, error);
        }
        QCOMPARE(TrashRecords::contentsOf(path),
                 situation == "same" ? QByteArray("mine")
                 : situation == "taken" ? QByteArray("someone else's")
                                    : QByteArray("<missing>"));
        const bool stays = situation == "reborn" || situation == "taken" || situation == "reused"
                           || situation == "unrecorded" || situation == "recreated";
        QCOMPARE(TrashRecords::exists(entry), stays);
        if (situation == "reused" || situation == "recreated")
            QCOMPARE(TrashRecords::contentsOf(entry), QByteArray("someone else's"));
        // The record goes with the item, and only then.
        QCOMPARE(TrashRecords::recordsOf(homeTrash()).size(),
                 situation == "same" || situation == "unrecorded" ? 0 : 1);
    }

    // An item comes back only into the very folder it went from, reached without following a
    // link: that folder, or one above it, replaced meanwhile by a link to another place or by
    // another folder (renamed away and a new one made under its name, as anyone who may write
    // beside it can) is refused and nothing lands there; the item stays in the Trash with its
    // record. A folder renamed away and back is the same folder. Walked by the kernel (openat2)
    // and one name at a time, as where openat2 is missing or filtered.
    void putBackIntoItsOwnFolder_data()
    {
        QTest::addColumn<QByteArray>("replaced"); // relative to dir(); empty: nothing
        QTest::addColumn<QByteArray>("by");       // "link", "folder" or "itself" (renamed back)
        QTest::addColumn<bool>("stepByStep");
        for (const bool stepByStep : {false, true}) {
            const char *walk = stepByStep ? " (step by step)" : "";
            QTest::addRow("nothing replaced%s", walk) << QByteArray() << QByteArray() << stepByStep;
            QTest::addRow("its folder replaced by a link%s", walk)
                << QByteArray("top/proj") << QByteArray("link") << stepByStep;
            QTest::addRow("a folder above it replaced by a link%s", walk)
                << QByteArray("top") << QByteArray("link") << stepByStep;
            QTest::addRow("its folder replaced by another folder%s", walk)
                << QByteArray("top/proj") << QByteArray("folder") << stepByStep;
            QTest::addRow("a folder above it replaced by another folder%s", walk)
                << QByteArray("top") << QByteArray("folder") << stepByStep;
            QTest::addRow("its folder renamed away and back%s", walk)
                << QByteArray("top/proj") << QByteArray("itself") << stepByStep;
        }
    }
    void putBackIntoItsOwnFolder()
    {
        QFETCH(QByteArray, replaced);
        QFETCH(QByteArray, by);
        QFETCH(bool, stepByStep);
        Beneath::setStepByStepForTesting(stepByStep);
        const QByteArray path = dir() + "/top/proj/x.txt";
        makeFile(path, "mine");
        makeFile(dir() + "/elsewhere/proj/other", "");
        const Trash::Outcome outcome = Trash::recycle({decoded(path)});
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.moved.size(), 1);
        if (!replaced.isEmpty()) {
            const QByteArray folder = dir() + '/' + replaced;
            const QByteArray away = folder + "-old";
            QCOMPARE(::rename(folder.constData(), away.constData()), 0);
            if (by == "link") {
                const QByteArray target = dir()
                                          + (replaced == "top" ? "/elsewhere" : "/elsewhere/proj");
                QCOMPARE(::symlink(target.constData(), folder.constData()), 0);
            } else if (by == "folder") {
                // The same path leads to a folder again, with the same name at every step.
                QVERIFY(QDir().mkpath(decoded(dir() + "/top/proj")));
                QCOMPARE(::chmod(QByteArray(dir() + "/top/proj").constData(), 0777), 0);
            } else {
                QCOMPARE(::rename(away.constData(), folder.constData()), 0);
            }
        }

        const std::optional<Trash::PutBackFailure> failure = Trash::putBack(outcome.moved.first());
        Beneath::setStepByStepForTesting(false);
        const bool refused = !replaced.isEmpty() && by != "itself";
        QCOMPARE(bool(failure), refused);
        QCOMPARE(TrashRecords::contentsOf(dir() + "/elsewhere/proj/x.txt"), QByteArray("<missing>"));
        if (!failure) {
            QCOMPARE(TrashRecords::contentsOf(path), QByteArray("mine"));
            QVERIFY(TrashRecords::recordsOf(homeTrash()).isEmpty());
            return;
        }
        QVERIFY(failure->folderChanged);
        QCOMPARE(failure->error.path, decoded(dir() + "/top/proj"));
        QCOMPARE(TrashRecords::contentsOf(path), QByteArray("<missing>"));
        QCOMPARE(TrashRecords::contentsOf(FileSystem::encodePath(outcome.moved.first().trashed)),
                 QByteArray("mine"));
        QCOMPARE(TrashRecords::recordsOf(homeTrash()).size(), 1);
    }

    // A drive without owners numbers its items anew when it is mounted again (exFAT through FUSE,
    // replugged): the item lies in the drive's Trash with its record, under other numbers. Nothing
    // tells that the entry is the item that went in, which is what the refusal says; the entry
    // and its record stay. Still mounted, the entry is known as the item and is put back.
    void putBackFromADriveMountedAgain_data()
    {
        QTest::addColumn<bool>("remounted");
        QTest::newRow("mounted again") << true;
        QTest::newRow("still mounted") << false;
    }
    void putBackFromADriveMountedAgain()
    {
        QFETCH(bool, remounted);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("needs root and a mount namespace to mount a drive");
        const QString image = m_dir->path() + "/exfat.img";
        const QString mountPoint = m_dir->path() + "/drive";
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY2(MountNamespace::makeExfatImage(image)
                     && MountNamespace::mountExfatImage(image, mountPoint, "umask=000"),
                 "the drive could not be mounted (exfat-fuse and exfatprogs installed?)");
        m_volume = mountPoint;
        const QByteArray drive = FileSystem::encodePath(mountPoint);
        const QByteArray path = drive + "/f.txt";
        makeFile(path, "on the drive");
        makeFile(drive + "/other", "another item");
        const Trash::Outcome outcome = Trash::recycle({decoded(path)});
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.moved.size(), 1);
        const Trash::Moved item = outcome.moved.first();
        const QByteArray trash = drive + "/.Trash-" + QByteArray::number(::geteuid());
        QCOMPARE(item.trashed, decoded(trash + "/files/f.txt"));
        if (remounted) {
            QCOMPARE(::umount2(drive.constData(), 0), 0);
            QVERIFY(MountNamespace::mountExfatImage(image, mountPoint, "umask=000"));
            // Looked up in another order than before, the entry has other numbers now.
            QVERIFY(TrashRecords::exists(drive + "/other"));
            const std::optional<Trash::Identity> now = FileIdentity::of(item.trashed);
            QVERIFY(now && !item.identity.matches(*now));
        }

        const std::optional<Trash::PutBackFailure> failure = Trash::putBack(item);
        if (!remounted) {
            // Still mounted, the entry is known as the item, and it comes back.
            QVERIFY(!failure);
            QCOMPARE(TrashRecords::contentsOf(path), QByteArray("on the drive"));
            QCOMPARE(TrashRecords::recordsOf(trash).size(), 0);
            return;
        }
        QVERIFY(failure);
        QVERIFY(failure->unconfirmed);
        QVERIFY(!failure->notInTrash);
        QVERIFY(!failure->folderChanged);
        QCOMPARE(TrashRecords::contentsOf(path), QByteArray("<missing>"));
        QCOMPARE(TrashRecords::contentsOf(trash + "/files/f.txt"), QByteArray("on the drive"));
        QCOMPARE(TrashRecords::recordsOf(trash).size(), 1);
    }

    // An item on a volume of its own goes to that volume's Trash: $topdir/.Trash-$uid, or
    // $topdir/.Trash/$uid when the volume has a shared, sticky .Trash. Its record holds the path
    // relative to the volume, it is found there, and it is put back from there.
    void volumeTrash_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow(".Trash-$uid") << false << QByteArray("doc.txt");
        QTest::newRow(".Trash/$uid") << true << QByteArray("doc.txt");
        QTest::newRow("a name of 250 bytes") << false << QByteArray(246, 'v') + ".txt";
    }
    void volumeTrash()
    {
        QFETCH(bool, shared);
        QFETCH(QByteArray, name);
        if (::geteuid() != 0)
            QSKIP("mounting a volume of its own needs root");
        const QString image = m_dir->path() + "/volume.img";
        const QString mountPoint = m_dir->path() + "/volume";
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(run("truncate", {"-s", "8M", image}));
        QVERIFY(run("mkfs.ext4", {"-q", "-F", image}));
        if (!run("mount", {"-o", "loop", image, mountPoint}))
            QSKIP("no loop device to mount a volume on");
        m_volume = mountPoint;
        const QByteArray top = mountPoint.toUtf8();
        const QByteArray uid = QByteArray::number(::geteuid());
        if (shared) {
            const QByteArray sharedTrash = top + "/.Trash";
            QCOMPARE(::mkdir(sharedTrash.constData(), 0777), 0);
            QCOMPARE(::chmod(sharedTrash.constData(), 01777), 0);
        }
        const QByteArray trash = shared ? top + "/.Trash/" + uid : top + "/.Trash-" + uid;
        const QByteArray path = top + "/sub/" + name;
        makeFile(path, "on the volume");

        const Trash::Outcome outcome = Trash::recycle({decoded(path)});
        QVERIFY(!outcome.failure);
        QCOMPARE(outcome.moved.size(), 1);
        const QList<TrashRecords::Record> records = TrashRecords::recordsOf(trash);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().path, "sub/" + name);
        QCOMPARE(outcome.moved.first().trashed, decoded(trash + "/files/" + records.first().entry));
        QVERIFY(TrashRecords::namesIn(homeTrash() + "/files").isEmpty());

        QVERIFY(!Trash::putBack(outcome.moved.first()));
        QCOMPARE(TrashRecords::contentsOf(path), QByteArray("on the volume"));
        QVERIFY(TrashRecords::recordsOf(trash).isEmpty());
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_Trash, QCoreApplication)
#include "tst_Trash.moc"
