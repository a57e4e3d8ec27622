#pragma once

// A mount namespace of the test's own, so a test can mount and unmount file systems without the
// machine (or another test) seeing them. Call enter() first thing in main(): the kernel refuses
// a new mount namespace to a process that already runs several threads. It needs root, which CI
// has; elsewhere the tests that mount skip.

#include "platform/FileSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

#include <sched.h>
#include <sys/mount.h>

namespace MountNamespace
{

inline bool &entered()
{
    static bool value = false;
    return value;
}

// Makes the namespace and keeps mounts made in it from reaching the parent's.
inline void enter()
{
    entered() = ::unshare(CLONE_NEWNS) == 0
        && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Mounts an empty memory file system on `folder`; false when that was refused.
inline bool mountScratch(const QString &folder)
{
    const QByteArray target = FileSystem::encodePath(folder);
    return entered() && ::mount("tovrel-test", target.constData(), "tmpfs", 0, "size=1m") == 0;
}

// Shows the folder `from` at `onto` as well (a bind mount); false when that was refused.
inline bool bind(const QString &from, const QString &onto)
{
    const QByteArray source = FileSystem::encodePath(from);
    const QByteArray target = FileSystem::encodePath(onto);
    return entered() && ::mount(source.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
}

inline bool unmount(const QString &folder)
{
    return ::umount2(FileSystem::encodePath(folder).constData(), MNT_DETACH) == 0;
}

// The system tool `name` (looked for where Debian puts them); empty when it is not installed.
inline QString systemTool(const QString &name)
{
    for (const char *folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const QString path = QString::fromLatin1(folder) + name;
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return QString();
}

// Runs a system tool to its end; its standard output when it succeeded, else nothing. A tool that
// leaves a process of its own behind (a FUSE driver) must not keep the output: that process would
// hold it open.
inline std::optional<QByteArray> runTool(const QString &tool, const QStringList &arguments,
                                         bool keepsOutput = false)
{
    if (tool.isEmpty())
        return std::nullopt;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!keepsOutput) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return keepsOutput ? process.readAllStandardOutput() : QByteArray();
}

// Makes at `image` an empty exFAT drive of a few MiB; false when that was refused or exfatprogs
// is missing.
inline bool makeExfatImage(const QString &image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024))
        return false;
    file.close();
    return runTool(systemTool(QStringLiteral("mkfs.exfat")), {image}).has_value();
}

// Mounts the drive `image` on `folder` as a stick is mounted: through a loop device (the first
// free one, so a stick mounted after another one is unmounted gets the device, and with it the
// device number, that one had), read by the FUSE driver `driver` with the mount options
// `options` (none when empty). False when that was refused or the driver is missing.
inline bool mountThroughLoop(const QString &image, const QString &driver, const QString &folder,
                             const QString &options)
{
    if (!entered())
        return false;
    // A loop device another test lets go of at that moment can be handed out and then refuse:
    // a few tries with whichever device is free then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<QByteArray> device =
            runTool(systemTool(QStringLiteral("losetup")), {"--find", "--show", image}, true);
        if (!device)
            continue;
        const QString loop = QString::fromLocal8Bit(device->trimmed());
        QStringList arguments;
        if (!options.isEmpty())
            arguments += {QStringLiteral("-o"), options};
        const bool mounted =
            runTool(systemTool(driver), arguments + QStringList{loop, folder}).has_value();
        // Detached at once: the device goes by itself once the mount lets go of it.
        runTool(systemTool(QStringLiteral("losetup")), {"--detach", loop});
        if (mounted)
            return true;
    }
    return false;
}

// Mounts the exFAT drive `image` on `folder` with the mount options `options` ("umask=000",
// "dmask=0000,fmask=0022"...), reached through a loop device and read by the FUSE exFAT driver
// (FUSE needs no module of its own). Its owners and modes are what the options say, the same for
// every item, a chmod changes nothing, and no link can be made. Mounted again, the drive numbers
// its items anew as they are looked up. False when that was refused or exfat-fuse is missing.
inline bool mountExfatImage(const QString &image, const QString &folder, const QString &options)
{
    return mountThroughLoop(image, QStringLiteral("mount.exfat-fuse"), folder, options);
}

// Mounts on `folder` an exFAT drive as another system's drive is often mounted, with umask=000:
// every item shows mode 0777 and the owner of the mount, whoever made it. Its image is made at
// `image`. False when that was refused or a tool is missing (exfat-fuse, exfatprogs).
inline bool mountExfatForShow(const QString &image, const QString &folder)
{
    return entered() && makeExfatImage(image)
        && mountExfatImage(image, folder, QStringLiteral("umask=000"));
}

// Makes at `image` an empty NTFS drive of a few MiB; false when that was refused or ntfs-3g is
// missing. The first folder made on it has the same number (its record) as on every other one,
// and each has a serial of its own.
inline bool makeNtfsImage(const QString &image)
{
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(16 * 1024 * 1024))
        return false;
    file.close();
    // -F: an image file, not a partition; -q: quietly; -f: without zeroing the drive first.
    // mkntfs draws the serial (the drive's UUID) from the clock's second: two drives made in the
    // same second would be one drive to whoever tells drives apart. A random one, as a stick
    // formatted elsewhere has.
    return runTool(systemTool(QStringLiteral("mkntfs")), {"-F", "-q", "-f", image}).has_value()
        && runTool(systemTool(QStringLiteral("ntfslabel")), {"--new-serial", image}).has_value();
}

// Makes at `image` an empty NTFS drive of a few MiB and mounts it on `folder` through ntfs-3g, the
// way a disk formatted on Windows is mounted here, with the mount options `options` (none: every
// item shows mode 0777 and the owner of the mount). Links and hard links can be made there, names
// keep their letter case, and a rename cannot be told not to replace (no rename2). False when
// that was refused or ntfs-3g is missing.
inline bool mountNtfsImage(const QString &image, const QString &folder,
                           const QString &options = QString())
{
    if (!entered() || !makeNtfsImage(image))
        return false;
    QStringList arguments{image, folder};
    if (!options.isEmpty())
        arguments += {QStringLiteral("-o"), options};
    return runTool(systemTool(QStringLiteral("ntfs-3g")), arguments).has_value();
}

// Mounts on `folder` the drive `image` of the kind `kind` as a stick is mounted here, through a
// loop device (see mountThroughLoop): "exFAT" through exfat-fuse (umask=000), "NTFS" through
// ntfs-3g, "ext4" by the kernel. With `make`, the image is made anew first, an empty drive. False
// when that was refused or a tool is missing.
inline bool mountStick(const QString &kind, const QString &image, const QString &folder,
                       bool make = true)
{
    if (kind == QLatin1String("exFAT"))
        return (!make || makeExfatImage(image))
            && mountExfatImage(image, folder, QStringLiteral("umask=000"));
    if (kind == QLatin1String("NTFS"))
        return (!make || makeNtfsImage(image))
            && mountThroughLoop(image, QStringLiteral("ntfs-3g"), folder, QString());
    if (kind == QLatin1String("ext4"))
        return (!make
                || runTool(systemTool(QStringLiteral("mkfs.ext4")), {"-q", "-F", image, "16M"}))
            && mountThroughLoop(image, QStringLiteral("mount"), folder, QString());
    return false;
}

// Shows the folder `source` at `folder` through bindfs with its `options` ("--perms=..." and
// the like); links are made and followed as in `source`. False when that was refused or bindfs
// is missing.
inline bool mountBindfs(const QString &source, const QString &folder, const QStringList &options)
{
    return entered()
        && runTool(systemTool(QStringLiteral("bindfs")), options + QStringList{source, folder})
               .has_value();
}

// Shows the folder `source` at `folder` as sshfs without idmap or ntfs-3g without permissions
// show theirs (bindfs): every item shows mode 0777, a chmod changes nothing, and links are made
// and followed as in `source`. False when that was refused or bindfs is missing.
inline bool mountBindfsForShow(const QString &source, const QString &folder)
{
    return mountBindfs(source, folder, {"--perms=a+rwx", "--chmod-ignore"});
}

// Shows the folder `source` at `folder` with every folder writable by all (bindfs
// --perms=dgo+w): one made 0755 shows 0777 and every user may write into it, one made 0700 shows
// 0722 and nobody else may enter it. Files show the modes they are given. False when that was
// refused or bindfs is missing.
inline bool mountBindfsFoldersWritable(const QString &source, const QString &folder)
{
    return mountBindfs(source, folder, {"--perms=dgo+w"});
}

} // namespace MountNamespace

// Like TOVREL_TEST_MAIN, in a mount namespace of the test's own.
#define TOVREL_TEST_MAIN_IN_MOUNT_NAMESPACE(TestObject, AppType)                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        MountNamespace::enter();                                                                   \
        TestEnvironment::setUp();                                                                  \
        AppType app(argc, argv);                                                                   \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
