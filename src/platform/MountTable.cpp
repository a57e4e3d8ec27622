#include "MountTable.h"

#include "FileSystem.h"
#include "ToolRunner.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStorageInfo>

#include "UniqueDescriptor.h"

#include <blkid/blkid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace MountTable
{

namespace
{

const QString mountInfoPath = QStringLiteral("/proc/self/mountinfo");
const QString gioTool = QStringLiteral("/usr/bin/gio");

// STATX_MNT_ID_UNIQUE (Linux 6.8), which glibc 2.36's headers do not define yet. A kernel that
// does not know it answers the plain ID, and says so in the mask.
constexpr unsigned int uniqueMountID = 0x4000;

// The kernel writes space, tab, newline and backslash in names as "\ooo".
QByteArray unescaped(const QByteArray &field)
{
    if (!field.contains('\\'))
        return field;
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool octal = digits.size() == 3;
            for (const char d : digits)
                octal = octal && d >= '0' && d <= '7';
            if (octal) {
                bytes.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        bytes.append(c);
    }
    return bytes;
}

QString decodedField(const QByteArray &field)
{
    return FileSystem::decodePath(unescaped(field));
}

// Whether `path` is `folder` or lies below it.
bool isAtOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

// Where udisks mounts what it mounts for the user.
bool isUserMediaPath(const QString &path)
{
    return path.startsWith(QLatin1String("/media/"))
        || path.startsWith(QLatin1String("/run/media/"));
}

// The kernel's own file systems and the layers containers and packages are made of.
bool isSystemType(const QString &type)
{
    static const QSet<QString> types = {
        QStringLiteral("autofs"),      QStringLiteral("binfmt_misc"), QStringLiteral("bpf"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),     QStringLiteral("configfs"),
        QStringLiteral("debugfs"),     QStringLiteral("devpts"),      QStringLiteral("devtmpfs"),
        QStringLiteral("efivarfs"),    QStringLiteral("fusectl"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("mqueue"),      QStringLiteral("nfsd"),        QStringLiteral("nsfs"),
        QStringLiteral("overlay"),     QStringLiteral("proc"),        QStringLiteral("pstore"),
        QStringLiteral("rpc_pipefs"),  QStringLiteral("securityfs"),  QStringLiteral("selinuxfs"),
        QStringLiteral("squashfs"),    QStringLiteral("sysfs"),       QStringLiteral("tracefs"),
        QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"),  QStringLiteral("fuse.snapfuse"),
    };
    return types.contains(type);
}

// Memory file systems are scratch space, unless mounted where the user's media go.
bool isMemoryType(const QString &type)
{
    return type == QLatin1String("tmpfs") || type == QLatin1String("ramfs");
}

// Folders of the system itself: a file system mounted on one of them (a separate /home or /var
// partition, the EFI partition) is part of the internal drive, not a volume of its own.
bool isSystemPath(const QString &path)
{
    static const QStringList subtrees = {
        QStringLiteral("/boot"), QStringLiteral("/dev"), QStringLiteral("/efi"),
        QStringLiteral("/etc"),  QStringLiteral("/proc"), QStringLiteral("/run"),
        QStringLiteral("/snap"), QStringLiteral("/sys"), QStringLiteral("/usr"),
        QStringLiteral("/var"),
    };
    static const QStringList folders = {
        QStringLiteral("/home"), QStringLiteral("/opt"), QStringLiteral("/root"),
        QStringLiteral("/srv"),  QStringLiteral("/tmp"),
    };
    if (path.startsWith(QLatin1String("/run/media/")))
        return false;
    for (const QString &folder : subtrees) {
        if (isAtOrBelow(path, folder))
            return true;
    }
    return folders.contains(path);
}

QString lastComponentOf(const QString &path)
{
    if (path == QLatin1String("/"))
        return path;
    return FileSystem::displayName(path.mid(path.lastIndexOf(u'/') + 1));
}

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return file.readAll();
}

bool removableBlockDevice(quint32 major, quint32 minor)
{
    // /sys/dev/block/M:m is the device's folder; a partition's lies inside its disk's folder,
    // and only the disk says whether it is removable.
    const QString device = QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor);
    QByteArray flag = readSmallFile(device + QStringLiteral("/removable"));
    if (flag.isEmpty())
        flag = readSmallFile(device + QStringLiteral("/../removable"));
    return flag.trimmed() == "1";
}

QString storageLabel(const Mount &mount)
{
    // QStorageInfo finds the label by the device (/dev/disk/by-label); it cannot name a mount
    // point whose bytes are not UTF-8, and a share's label is not asked (statvfs could hang).
    if (mount.major == 0 || FileSystem::hasUndecodableBytes(mount.mountPoint))
        return {};
    return QStorageInfo(mount.mountPoint).name();
}

} // namespace

QList<Mount> parse(const QByteArray &mountinfo)
{
    QList<Mount> mounts;
    for (const QByteArray &line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mount-point options [optional...] - type source super
        const qsizetype separator = fields.indexOf("-", 6);
        if (fields.size() < 10 || separator < 0 || separator + 2 >= fields.size())
            continue;
        Mount mount;
        bool idOK = false;
        bool parentOK = false;
        mount.id = fields.at(0).toInt(&idOK);
        mount.parentID = fields.at(1).toInt(&parentOK);
        const QList<QByteArray> device = fields.at(2).split(':');
        bool majorOK = false;
        bool minorOK = false;
        if (device.size() == 2) {
            mount.major = device.at(0).toUInt(&majorOK);
            mount.minor = device.at(1).toUInt(&minorOK);
        }
        if (!idOK || !parentOK || !majorOK || !minorOK)
            continue;
        mount.root = decodedField(fields.at(3));
        mount.mountPoint = decodedField(fields.at(4));
        mount.type = QString::fromUtf8(unescaped(fields.at(separator + 1)));
        mount.source = decodedField(fields.at(separator + 2));
        if (!mount.mountPoint.startsWith(u'/'))
            continue;
        mounts.append(mount);
    }
    return mounts;
}

bool isNetworkType(const QString &type)
{
    static const QSet<QString> types = {
        QStringLiteral("9p"),          QStringLiteral("afs"),        QStringLiteral("ceph"),
        QStringLiteral("cifs"),        QStringLiteral("coda"),       QStringLiteral("davfs"),
        QStringLiteral("glusterfs"),   QStringLiteral("lustre"),     QStringLiteral("ncpfs"),
        QStringLiteral("nfs"),         QStringLiteral("nfs4"),       QStringLiteral("smb3"),
        QStringLiteral("smbfs"),       QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"),
        QStringLiteral("fuse.s3fs"),   QStringLiteral("fuse.davfs2"),
        QStringLiteral("fuse.cephfs"), QStringLiteral("fuse.glusterfs"),
    };
    return types.contains(type);
}

QList<Mount> userMounts(const QList<Mount> &mounts)
{
    // A later mount on the same point hides the earlier one; the later one is listed.
    QHash<QString, qsizetype> lastAt;
    for (qsizetype i = 0; i < mounts.size(); ++i)
        lastAt.insert(mounts.at(i).mountPoint, i);

    QList<Mount> result;
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        const Mount &mount = mounts.at(i);
        if (lastAt.value(mount.mountPoint) != i)
            continue;
        if (mount.mountPoint == QLatin1String("/")) {
            result.append(mount);
            continue;
        }
        if (isSystemType(mount.type))
            continue;
        if (isMemoryType(mount.type) && !isUserMediaPath(mount.mountPoint))
            continue;
        if (isSystemPath(mount.mountPoint))
            continue;
        result.append(mount);
    }
    return result;
}

Probe systemProbe()
{
    return Probe{&removableBlockDevice, &storageLabel};
}

QList<Volume> volumes(const QList<Mount> &mounts, const Probe &probe)
{
    QList<Volume> result;
    for (const Mount &mount : userMounts(mounts)) {
        Volume volume;
        volume.mountPoint = mount.mountPoint;
        volume.isRoot = mount.mountPoint == QLatin1String("/");
        volume.isLocal = !isNetworkType(mount.type);
        if (!volume.isRoot) {
            volume.isEjectable = !volume.isLocal || isUserMediaPath(mount.mountPoint)
                || (mount.major != 0 && probe.isRemovable
                    && probe.isRemovable(mount.major, mount.minor));
        }
        const QString label = probe.label ? probe.label(mount) : QString();
        volume.name = label.isEmpty() ? lastComponentOf(mount.mountPoint) : label;
        result.append(volume);
    }
    return result;
}

QList<Mount> currentMounts()
{
    return parse(readSmallFile(mountInfoPath));
}

std::optional<Mount> mountOf(int descriptor)
{
    struct statx status;
    if (::statx(descriptor, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0
        || !(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    const QList<Mount> mounts = currentMounts();
    for (const Mount &mount : mounts) {
        if (quint64(mount.id) == status.stx_mnt_id)
            return mount;
    }
    return std::nullopt;
}

std::optional<Identity> identityOf(int descriptor)
{
    struct statx status;
    if (::statx(descriptor, "", AT_EMPTY_PATH, uniqueMountID, &status) != 0)
        return std::nullopt;
    if (status.stx_mask & uniqueMountID)
        return Identity{quint64(status.stx_mnt_id), 0, {}, {}};
    if (!(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    const QList<Mount> mounts = currentMounts();
    for (const Mount &mount : mounts) {
        if (quint64(mount.id) == status.stx_mnt_id)
            return Identity{0, status.stx_mnt_id, mount.source, mount.root};
    }
    return std::nullopt;
}

namespace
{

// The UUID udev names the block device `device` by; empty when it names none (no udev here).
QByteArray uuidFromUdev(dev_t device)
{
    static const char folder[] = "/dev/disk/by-uuid";
    DIR *dir = ::opendir(folder);
    if (!dir)
        return {};
    QByteArray found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.constData(), &st, 0) == 0 && S_ISBLK(st.st_mode)
            && st.st_rdev == device) {
            found = name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// The UUID of the file system on the block device or image `source` is, read from its superblock;
// empty when it cannot be read (another user's device) or there is none. Anything else (a FIFO, a
// folder, a share's "server:/path") is not opened.
QByteArray uuidFromSuperblock(const QByteArray &source)
{
    struct stat named;
    if (!source.startsWith('/') || ::stat(source.constData(), &named) != 0
        || !(S_ISBLK(named.st_mode) || S_ISREG(named.st_mode)))
        return {};
    const UniqueDescriptor device(
        ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened;
    if (!device.isValid() || ::fstat(device.get(), &opened) != 0
        || (opened.st_mode & S_IFMT) != (named.st_mode & S_IFMT)
        || opened.st_rdev != named.st_rdev || opened.st_ino != named.st_ino)
        return {};
    QByteArray uuid;
    if (blkid_probe probe = ::blkid_new_probe()) {
        if (::blkid_probe_set_device(probe, device.get(), 0, 0) == 0
            && ::blkid_probe_enable_superblocks(probe, 1) == 0
            && ::blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID) == 0
            && ::blkid_do_safeprobe(probe) == 0) {
            const char *value = nullptr;
            size_t length = 0;
            if (::blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value)
                uuid = QByteArray(value);
        }
        ::blkid_free_probe(probe);
    }
    return uuid;
}

// What volumeIdentity() answers for the open item `descriptor` (`item` its status), read anew.
QByteArray volumeIdentityOf(int descriptor, const struct stat &item)
{
    const std::optional<Mount> mount = mountOf(descriptor);
    if (mount) {
        const QByteArray source = FileSystem::encodePath(mount->source);
        struct stat named;
        QByteArray uuid;
        if (source.startsWith('/') && ::stat(source.constData(), &named) == 0
            && S_ISBLK(named.st_mode))
            uuid = uuidFromUdev(named.st_rdev);
        if (uuid.isEmpty())
            uuid = uuidFromSuperblock(source);
        if (!uuid.isEmpty())
            return "uuid:" + uuid;
    }
    const quint32 major = mount ? mount->major : ::major(item.st_dev);
    const quint32 minor = mount ? mount->minor : ::minor(item.st_dev);
    return "dev:" + QByteArray::number(major) + ':' + QByteArray::number(minor);
}

} // namespace

QByteArray volumeIdentity(int descriptor)
{
    struct stat item;
    if (::fstat(descriptor, &item) != 0)
        return {};
    // A mount's drive stays the same while it is mounted: an item of a mount asked about before
    // (known by the kernel's unique mount ID, never given to another mount before a reboot) has
    // the answer found then, not the mount table, the udev folder and a superblock read again for
    // each item of a long copy. Without a unique ID, each item is asked about anew.
    static QMutex knownLock;
    static QHash<quint64, QByteArray> known;
    const std::optional<Identity> mountIdentity = identityOf(descriptor);
    const quint64 unique = mountIdentity ? mountIdentity->unique : 0;
    if (unique != 0) {
        const QMutexLocker lock(&knownLock);
        if (const auto found = known.constFind(unique); found != known.cend())
            return *found;
    }
    const QByteArray identity = volumeIdentityOf(descriptor, item);
    if (unique != 0) {
        const QMutexLocker lock(&knownLock);
        known.insert(unique, identity);
    }
    return identity;
}

QList<Volume> currentVolumes()
{
    return volumes(currentMounts(), systemProbe());
}

std::optional<QString> eject(const QString &mountPoint)
{
    ToolRunner::Options options;
    options.capturesErrors = true;
    // The mount point is absolute, so gio cannot take it for an option.
    const ToolRunner::Result result =
        ToolRunner::run(gioTool, {QStringLiteral("mount"), QStringLiteral("--eject"), mountPoint},
                        options);
    if (result.succeeded())
        return std::nullopt;

    // gio says what went wrong on a line of its own, "gio: file:///media/stick: <reason>": the
    // words after the location are the reason. Its other lines are GLib's diagnostics (an abort
    // prints "**" and "GLib-GIO:ERROR:<source file>:…"), which name no reason a user can act on.
    for (const QByteArray &bytes : result.errors.split('\n')) {
        QString line = QString::fromUtf8(bytes).trimmed();
        if (!line.startsWith(QLatin1String("gio: ")))
            continue;
        line.remove(0, 5);
        if (line.startsWith(QLatin1String("file://"))) {
            const qsizetype end = line.indexOf(QLatin1String(": "));
            if (end >= 0)
                line.remove(0, end + 2);
        }
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    }
    if (result.outcome == ToolRunner::Outcome::signalled)
        return QStringLiteral("gio mount --eject が異常終了しました。");
    return QStringLiteral("gio mount --eject が失敗しました。");
}

} // namespace MountTable
