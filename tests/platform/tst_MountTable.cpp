/*
 * Feeds mountinfo text to the mount table code and compares the mounts and volumes that come out.
 * The parsing and classification cases work on fixed lines and a fixed probe, so their results do
 * not depend on the machine, while a later case reads the running system's own table. The
 * remaining cases act on real folders: they eject, watch for changes and compare the identities of
 * mounted images. Those that need to mount something skip themselves when that is not possible,
 * and they unmount what they mounted before their temporary folder goes away.
 */
#include "MountNamespace.h"
#include "TestEnvironment.h"

#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/MountWatcher.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using MountTable::Mount;
using MountTable::Volume;

namespace
{

// Device 259:2 mounted on "/", with one optional field before the "-" separator. It has no
// trailing newline, so a caller that adds a second line has to put one in between.
const QByteArray rootLine = "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw";

// Disks on 8:32..8:47 (sdc) are removable; sdc1 is labelled.
MountTable::Probe fixtureProbe()
{
    // The probe answers in place of the system's own device information, so classification depends
    // only on the line under test and these two functions.
    MountTable::Probe probe;
    // 8:33 falls inside the range and is removable; 8:17 (sdb1) and 8:49 (sdd1) fall on either
    // side of it and are not. The rows in classify_data() rely on all three.
    probe.isRemovable = [](quint32 major, quint32 minor) {
        return major == 8 && minor >= 32 && minor < 48;
    };
    // An empty string means the device has no label, and the expected name is then the last part
    // of the mount point, as "data" for /mnt/data.
    probe.label = [](const Mount &mount) {
        return mount.major == 8 && mount.minor == 33 ? QStringLiteral("Backup") : QString();
    };
    return probe;
}

// Keeps the order of the volumes, so an index into the returned list is also an index into the
// volumes; thisMachine() relies on that.
QStringList mountPoints(const QList<Volume> &volumes)
{
    QStringList points;
    for (const Volume &volume : volumes)
        points.append(volume.mountPoint);
    return points;
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller that needs
// the content has to check what it parsed from it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot with a partner named _data
// runs once for each row the partner adds, and a failed check returns from the slot at once, so
// cleanup must not depend on reaching its end.
class tst_MountTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The fields of a line, names unescaped as the kernel escapes them and decoded as bytes.
    void parse_data()
    {
        // Rows with parsed set to false fill the other columns with blanks only because each
        // column needs a value; parse() returns before it compares them.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");

        QTest::newRow("one optional field")
            << QByteArray("36 35 98:0 / /mnt/a rw,noatime shared:1 - ext3 /dev/root rw") << true
            << "/mnt/a" << "ext3" << "/dev/root" << 98 << 0;
        // The number of optional fields varies, so the type has no fixed position. Here the
        // separator is the tenth field and the type the eleventh; in the next row, which has no
        // optional field, the separator is already the seventh.
        QTest::newRow("several optional fields")
            << QByteArray("36 35 8:1 / /mnt/b rw shared:1 master:2 unbindable - xfs /dev/sda1 rw")
            << true << "/mnt/b" << "xfs" << "/dev/sda1" << 8 << 1;
        QTest::newRow("no optional field")
            << QByteArray("36 35 0:44 / /mnt/c rw - nfs4 server:/x rw") << true << "/mnt/c"
            << "nfs4" << "server:/x" << 0 << 44;
        // The escapes are three octal digits: \040 is 32, a space, \011 is 9, a tab, and \134 is
        // 92, a backslash. The doubled backslashes belong to the C++ literal; the line itself
        // holds single ones.
        QTest::newRow("space, tab and backslash in the name")
            << QByteArray("36 35 8:2 / /media/u/My\\040Disk\\011x\\134y rw - vfat /dev/sdb1 rw")
            << true << "/media/u/My Disk\tx\\y" << "vfat" << "/dev/sdb1" << 8 << 2;
        // Octal 351 is 0xE9, which is not valid UTF-8 on its own. The expected name goes through
        // FileSystem::decodePath, so the row asks for the same decoding as other paths get instead
        // of spelling out its result.
        QTest::newRow("a byte that is not UTF-8")
            << QByteArray("36 35 8:3 / /media/u/caf\\351 rw - vfat /dev/sdb2 rw") << true
            << FileSystem::decodePath(QByteArray("/media/u/caf\xe9")) << "vfat" << "/dev/sdb2"
            << 8 << 3;
        QTest::newRow("fuse type") << QByteArray("36 35 0:61 / /home/u/r rw - fuse.sshfs u@h:/ rw")
                                   << true << "/home/u/r" << "fuse.sshfs" << "u@h:/" << 0 << 61;
        // The words after the mount options could all be optional fields, so without the "-"
        // nothing tells where the type begins, and the line has to be dropped.
        QTest::newRow("no separator")
            << QByteArray("36 35 8:1 / /mnt/x rw shared:1 ext4 /dev/sda1 rw") << false << ""
            << "" << "" << 0 << 0;
        QTest::newRow("too short") << QByteArray("36 35 8:1 / /mnt/x") << false << "" << "" << ""
                                   << 0 << 0;
        QTest::newRow("id is no number")
            << QByteArray("x 35 8:1 / /mnt/x rw - ext4 /dev/sda1 rw") << false << "" << "" << ""
            << 0 << 0;
        // The third field must hold major and minor joined by a colon; a lone "8" rejects the
        // whole line and does not count as minor 0.
        QTest::newRow("device is no pair")
            << QByteArray("36 35 8 / /mnt/x rw - ext4 /dev/sda1 rw") << false << "" << "" << ""
            << 0 << 0;
        // parse() adds the newline, so the parser is given a text of one blank line.
        QTest::newRow("empty line") << QByteArray() << false << "" << "" << "" << 0 << 0;
    }
    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, parsed);
        // A rejected line must leave the list empty, not add a Mount with default values, which is
        // why the size is checked before first() is used.
        const QList<Mount> mounts = MountTable::parse(line + "\n");
        QCOMPARE(mounts.size(), parsed ? 1 : 0);
        if (!parsed)
            return;
        QTEST(mounts.first().mountPoint, "mountPoint");
        QTEST(mounts.first().type, "type");
        QTEST(mounts.first().source, "source");
        // The columns are declared as int and the comparison needs the same type on both sides,
        // hence the casts.
        QTEST(int(mounts.first().major), "major");
        QTEST(int(mounts.first().minor), "minor");
    }

    // Which mounts are volumes, and what they are called and allow.
    void classify_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isLocal");
        QTest::addColumn<bool>("isEjectable");

        // For a row that is not listed, the last three values are never compared, since classify()
        // returns once it has checked the count.
        const auto row = [](const char *name, const char *line, bool listed, const char *shown,
                            bool local, bool ejectable) {
            QTest::newRow(name) << QByteArray(line) << listed << QString::fromUtf8(shown) << local
                                << ejectable;
        };
        row("proc", "23 28 0:22 / /proc rw - proc proc rw", false, "", true, false);
        row("sysfs", "22 28 0:21 / /sys rw - sysfs sysfs rw", false, "", true, false);
        row("cgroup", "35 22 0:30 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu", false, "",
            true, false);
        row("devtmpfs", "24 28 0:5 / /dev rw - devtmpfs udev rw", false, "", true, false);
        row("overlay", "74 28 0:70 / /srv/merged rw - overlay overlay rw", false, "", true, false);
        row("squashfs", "50 28 7:1 / /snap/core/1 ro - squashfs /dev/loop1 ro", false, "", true,
            false);
        // The place decides for tmpfs: the same type is hidden at /mnt/sandbox but listed under
        // /media and /run/media, where it also counts as ejectable.
        row("tmpfs scratch", "28 27 0:25 / /mnt/sandbox ro - tmpfs none ro", false, "", true,
            false);
        row("tmpfs under /media", "78 28 0:81 / /media/ramdisk rw - tmpfs tmpfs rw", true,
            "ramdisk", true, true);
        row("tmpfs under /run/media", "78 28 0:81 / /run/media/u/R rw - tmpfs tmpfs rw", true,
            "R", true, true);
        // A real filesystem on a real disk is still hidden when it is mounted at one of the
        // system's own places. The vfat here is left out, while the vfat of the USB stick below is
        // listed.
        row("boot partition", "40 28 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw", false, "",
            true, false);
        row("separate home", "41 28 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw", false, "", true,
            false);
        row("separate var", "42 28 259:4 / /var rw - ext4 /dev/nvme0n1p4 rw", false, "", true,
            false);
        // /run/user is hidden although /run/media is shown, so a rule for /run as a whole would
        // get one of the two wrong.
        row("user session folder", "60 45 0:50 / /run/user/1000 rw - tmpfs tmpfs rw", false, "",
            true, false);
        row("gvfs", "61 60 0:51 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw", false,
            "", true, false);
        // 8:17 is outside the probe's removable range, so this volume is ejectable because of
        // where it is mounted, not because of its device.
        row("USB stick under /media", "70 28 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw", true,
            "STICK", true, true);
        row("optical disc under /run/media",
            "79 28 11:0 / /run/media/u/CDROM ro - iso9660 /dev/sr0 ro", true, "CDROM", true,
            true);
        // The reverse of the stick: nothing about /mnt makes a volume ejectable, but 8:33 is
        // removable according to the probe. The name is the label "Backup" with its capital, which
        // wins over the folder name "backup".
        row("removable disk elsewhere", "73 28 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw", true,
            "Backup", true, true);
        // 8:49 lies just past the range that ends at 47, and /mnt is no place for removable media,
        // so the volume is listed but cannot be ejected.
        row("second internal disk", "75 28 8:49 / /mnt/data rw - ext4 /dev/sdd1 rw", true, "data",
            true, false);
        // Network shares are ejectable without being removable: the probe says no for 0:60, and
        // the type alone makes them both remote and ejectable.
        row("NFS share", "71 28 0:60 / /mnt/share rw - nfs4 server:/export rw", true, "share",
            false, true);
        row("SMB share", "71 28 0:60 / /mnt/smb rw - cifs //server/x rw", true, "smb", false,
            true);
        // A mount below /home is listed even though /home itself is hidden as a separate
        // partition, so hiding must match that mount point and not everything beneath it.
        row("sshfs in home", "72 41 0:61 / /home/u/remote rw - fuse.sshfs u@h:/ rw", true,
            "remote", false, true);
    }
    void classify()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, listed);
        // The root line comes first, so the result holds one volume when the case's line is hidden
        // and two when it is listed. The case's line ends the text without a newline, which the
        // parser has to accept.
        const QList<Volume> volumes =
            MountTable::volumes(MountTable::parse(rootLine + "\n" + line), fixtureProbe());
        QCOMPARE(volumes.size(), listed ? 2 : 1);
        QCOMPARE(volumes.first().mountPoint, QStringLiteral("/"));
        if (!listed)
            return;
        const Volume &volume = volumes.at(1);
        QTEST(volume.name, "name");
        QVERIFY(!volume.isRoot);
        QTEST(volume.isLocal, "isLocal");
        QTEST(volume.isEjectable, "isEjectable");
    }

    // A whole table: system mounts left out, table order kept, and of two mounts on one point
    // the one on top.
    void desktopTable()
    {
        // The figures below belong to the data file: 21 mounts, of which 8 become volumes, and the
        // fixed index into userMounts(). A row added to the file can change all of them. The count
        // also fails first if the file could not be read.
        const QList<Mount> mounts =
            MountTable::parse(readFile(QFINDTESTDATA("platform/data/mountinfo-desktop.txt")));
        QCOMPARE(mounts.size(), 21);
        const QList<Volume> volumes = MountTable::volumes(mounts, fixtureProbe());
        QCOMPARE(mountPoints(volumes),
                 (QStringList{"/", "/media/user/My Disk", "/mnt/share", "/home/user/remote",
                              "/mnt/backup", "/mnt/data", "/media/ramdisk",
                              "/run/media/user/CDROM"}));
        const Volume &root = volumes.first();
        QVERIFY(root.isRoot);
        QVERIFY(!root.isEjectable);
        QVERIFY(root.isLocal);
        QCOMPARE(root.name, QStringLiteral("/"));
        // The xfs mounted over the ext4 is the one that is seen.
        QCOMPARE(MountTable::userMounts(mounts).at(5).type, QStringLiteral("xfs"));
    }

    // The root is the internal drive even on a removable device.
    void rootIsNeverEjectable()
    {
        MountTable::Probe probe = fixtureProbe();
        // Every device now counts as removable, 259:2 included, so the volume can only come out as
        // not ejectable if being the root outranks the probe.
        probe.isRemovable = [](quint32, quint32) { return true; };
        const QList<Volume> volumes = MountTable::volumes(MountTable::parse(rootLine), probe);
        QCOMPARE(volumes.size(), 1);
        QVERIFY(volumes.first().isRoot);
        QVERIFY(!volumes.first().isEjectable);
    }

    // This machine's own table, read as the sidebar reads it.
    void thisMachine()
    {
        const QList<Volume> volumes = MountTable::currentVolumes();
        const QStringList points = mountPoints(volumes);
        // This has to hold before the next line, where a missing "/" would make indexOf() return
        // -1 and at() go out of range.
        QVERIFY2(points.contains("/"), qPrintable(points.join(", ")));
        const Volume &root = volumes.at(points.indexOf("/"));
        QVERIFY(root.isRoot);
        QVERIFY(!root.isEjectable);
        QVERIFY(!root.name.isEmpty());
        const QStringList hiddenPoints{"/proc", "/sys", "/dev", "/dev/shm", "/sys/fs/cgroup"};
        for (const QString &hidden : hiddenPoints)
            QVERIFY2(!points.contains(hidden), qPrintable(hidden));
        const QList<Mount> mounts = MountTable::parse(readFile("/proc/self/mountinfo"));
        // userMounts() is checked on its own, because the volumes above come from currentVolumes()
        // and would not show a system mount that only this list lets through.
        for (const Mount &mount : MountTable::userMounts(mounts)) {
            QVERIFY2(mount.type != "proc" && mount.type != "sysfs", qPrintable(mount.mountPoint));
        }
    }

    // gio refuses a folder that is no mount, and says why; the folder is left alone.
    void ejectFailsWithItsMessage()
    {
        QTemporaryDir dir(TestEnvironment::root() + "/eject-XXXXXX");
        QVERIFY(dir.isValid());
        // An empty optional means the eject succeeded; otherwise the value is the text that
        // explains the failure.
        const std::optional<QString> failure = MountTable::eject(dir.path());
        QVERIFY(failure.has_value());
        QVERIFY(!failure->isEmpty());
        QVERIFY2(!failure->startsWith("gio"), qPrintable(*failure));
        QVERIFY2(!failure->startsWith("file://"), qPrintable(*failure));
        QVERIFY(QDir(dir.path()).exists());
    }

    // What gio writes besides its own message is not a reason: a gio that aborts (as it does
    // where the system has no eject program) prints GLib's diagnostics and ends by a signal, and
    // the failure is then said in the program's own words; gio's message among other lines is
    // still the reason. The gio run is a stand-in bound over the system's in the test's own mount
    // namespace.
    void ejectSaysWhatFailed_data()
    {
        QTest::addColumn<QByteArray>("script"); // the stand-in's body
        QTest::addColumn<QString>("reason");
        // The shell kills itself with SIGABRT, so the run ends by a signal and not with an exit
        // code, and the expected text differs from that of a plain failure. In these literals \\n
        // reaches printf as an escape, while \n ends a line of the script.
        QTest::newRow("gio aborts")
            << QByteArray("printf '**\\nGLib-GIO:ERROR:../../../gio/gdbusconnection.c:281:"
                          "g_dbus_x: assertion failed: (x)\\nBail out! GLib-GIO:ERROR:"
                          "../../../gio/gdbusconnection.c:281:g_dbus_x: assertion failed: (x)\\n'"
                          " >&2\nkill -ABRT $$\n")
            << "gio mount --eject が異常終了しました。";
        // An ordinary exit with code 1, but the only output is a GLib warning, so there is no
        // reason to quote and the general text is expected.
        QTest::newRow("gio ends with GLib's warnings alone")
            << QByteArray("printf '(gio:4242): GLib-GIO-WARNING **: 12:00:00.000: no volume "
                          "monitor\\n' >&2\nexit 1\n")
            << "gio mount --eject が失敗しました。";
        // Only the second line starts with "gio: ", and only what follows the address is kept.
        QTest::newRow("gio's message after GLib's warnings")
            << QByteArray("printf '(gio:4242): GLib-GIO-WARNING **: 12:00:00.000: no volume "
                          "monitor\\ngio: file:///media/STICK: Not authorized to perform "
                          "operation\\n' >&2\nexit 2\n")
            << "Not authorized to perform operation";
    }

    void ejectSaysWhatFailed()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, reason);
        QTemporaryDir dir(TestEnvironment::root() + "/eject-XXXXXX");
        QVERIFY(dir.isValid());
        const QString standIn = dir.filePath("gio");
        {
            // The block ends the life of the QFile, which writes out the buffered script and
            // closes it before anything runs it.
            QFile file(standIn);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + script);
        }
        QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner
                                                   | QFile::ExeOwner));
        if (!MountNamespace::bind(standIn, "/usr/bin/gio"))
            QSKIP("binding over gio needs root and a mount namespace of the test's own");
        const auto unbind = qScopeGuard([] { MountNamespace::unmount("/usr/bin/gio"); });
        const QString stick = dir.filePath("STICK");
        QVERIFY(QDir().mkdir(stick));
        // The placeholder lets an unexpected success show up as a readable mismatch, where reading
        // an empty optional would be undefined.
        QCOMPARE(MountTable::eject(stick).value_or(QStringLiteral("<ejected>")), reason);
        QVERIFY(QDir(stick).exists());
    }

    // A mount and an unmount are each told, without polling.
    void watcherTellsMountsAndUnmounts()
    {
        // The watcher and the spy exist before the mount is made, so the change cannot slip by
        // before anyone listens.
        MountWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy changed(&watcher, &MountWatcher::changed);
        QTemporaryDir dir(TestEnvironment::root() + "/mount-XXXXXX");
        QVERIFY(dir.isValid());
        if (!MountNamespace::mountScratch(dir.path()))
            QSKIP("mounting needs root and a mount namespace of the test's own");
        // wait() runs the event loop until the signal arrives and returns false when its time is
        // up.
        QVERIFY(changed.wait());
        QVERIFY(MountTable::parse(readFile("/proc/self/mountinfo")).size() > 0);
        changed.clear();
        QVERIFY(MountNamespace::unmount(dir.path()));
        QVERIFY(changed.wait());
    }

    // A drive is known again when it is mounted again, wherever its FUSE driver's device number
    // comes from, and another drive mounted at the same place (the same loop device or
    // anonymous number given again), or the mount point's own folder, is another drive.
    void volumeIdentityTellsTheDrive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("exFAT") << "exFAT";
        QTest::newRow("NTFS") << "NTFS";
    }
    void volumeIdentityTellsTheDrive()
    {
        QFETCH(QString, kind);
        if (::geteuid() != 0 || !MountNamespace::entered())
            QSKIP("mounting needs root and a mount namespace of the test's own");
        QTemporaryDir dir(TestEnvironment::root() + "/volume-XXXXXX");
        QVERIFY(dir.isValid());
        // All the drives are mounted at this one path, so a difference between identities cannot
        // come from the place.
        const QString point = dir.filePath("stick");
        QVERIFY(QDir().mkdir(point));
        const QString first = dir.filePath("first.img");
        const QString second = dir.filePath("second.img");
        const bool exfat = kind == QLatin1String("exFAT");
        if (exfat)
            QVERIFY(MountNamespace::makeExfatImage(first) && MountNamespace::makeExfatImage(second));
        // An NTFS image is made as it is mounted; made again, it would be another drive.
        const auto mount = [&](const QString &image, bool make) {
            // For exFAT the flag has no effect, since both images were formatted above. For NTFS,
            // true formats the image and mounts it, while false runs ntfs-3g on the image as it
            // stands, which keeps its identity.
            return exfat ? MountNamespace::mountExfatImage(image, point, "umask=000")
                         : make ? MountNamespace::mountNtfsImage(image, point)
                                : MountNamespace::runTool(MountNamespace::systemTool("ntfs-3g"),
                                                          {image, point})
                                      .has_value();
        };
        // The folder is opened anew on each call, so the descriptor refers to whatever is mounted
        // there at that moment. It is closed before returning, because an open descriptor would
        // keep the mount busy and make the next unmount fail. An empty result means the folder
        // could not be opened.
        const auto identityAtPoint = [&] {
            const int fd = ::open(FileSystem::encodePath(point).constData(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
            const QByteArray identity = fd < 0 ? QByteArray() : MountTable::volumeIdentity(fd);
            if (fd >= 0)
                ::close(fd);
            return identity;
        };
        // Taken while nothing is mounted, so this is the identity of the plain folder. It must not
        // be empty, or it would look the same as a failed open.
        const QByteArray bare = identityAtPoint();
        QVERIFY(!bare.isEmpty());

        // The drives take turns, each unmounted before the next is mounted, which gives the system
        // the chance to hand out the same device number again. An identity built on that number
        // would then match for two different drives.
        QVERIFY2(mount(first, true), "the drive could not be mounted (exfat-fuse, ntfs-3g?)");
        const QByteArray firstIdentity = identityAtPoint();
        QVERIFY(MountNamespace::unmount(point));
        QVERIFY(mount(second, true));
        const QByteArray secondIdentity = identityAtPoint();
        QVERIFY(MountNamespace::unmount(point));
        // Passing false is essential: formatting the NTFS image again would give it a new identity
        // and the comparison below would fail.
        QVERIFY(mount(first, false));
        const QByteArray again = identityAtPoint();
        QVERIFY(MountNamespace::unmount(point));

        // The comparisons wait until the last unmount, so a mismatch cannot leave a drive mounted
        // in the temporary folder.
        QCOMPARE(again, firstIdentity);
        QVERIFY(secondIdentity != firstIdentity);
        QVERIFY(bare != firstIdentity && bare != secondIdentity);
        // Equal identities alone could also be two empty ones; the prefix rules that out and shows
        // that the volume's own UUID was used.
        QVERIFY(firstIdentity.startsWith("uuid:"));
    }
};

TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(tst_MountTable, QCoreApplication)
#include "tst_MountTable.moc"
