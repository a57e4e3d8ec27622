#pragma once

// The mounted volumes as the sidebar lists them, read from the kernel's mount table
// (/proc/self/mountinfo), and their eject.
//
// The table holds far more than a user thinks of as a volume: the kernel's own file systems
// (proc, sysfs, cgroup...), memory file systems, container layers (overlay, squashfs), the boot
// partition and the system's own folders. Those are left out; "/" stands for the internal drive.
// A volume can be ejected when it was mounted for the user (under /media or /run/media, where
// udisks puts removable media), sits on a removable block device, or is a network share.
//
// Reading the names and the removable flags touches the file system (a network share's statvfs
// can hang): run currentVolumes() and eject() on a pool, never on the main thread. parse() and
// volumes() are pure and safe anywhere.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace MountTable
{

// One line of mountinfo.
struct Mount
{
    int id = 0;
    int parentID = 0;
    quint32 major = 0;
    quint32 minor = 0;
    QString root;       // the mounted folder of its file system ("/" for a whole file system)
    QString mountPoint; // decoded as names are (FileSystem::decodePath): bytes round-trip
    QString type;       // "ext4", "nfs4", "fuse.sshfs"...
    QString source;     // "/dev/sdb1", "server:/share"...

    bool operator==(const Mount &) const = default;
};

struct Volume
{
    QString mountPoint;
    QString name; // the file system's label, else the mount point's last component
    bool isRoot = false;
    bool isLocal = true; // false for a network share
    bool isEjectable = false;

    bool operator==(const Volume &) const = default;
};

// The lines of a mountinfo text, in order; lines that are not mountinfo are skipped.
QList<Mount> parse(const QByteArray &mountinfo);

// Whether a file-system type is a network share's.
bool isNetworkType(const QString &type);

// The mounts a user sees as volumes, in table order: one per mount point (the one mounted last,
// which hides the others), without kernel, memory, container and system mounts.
QList<Mount> userMounts(const QList<Mount> &mounts);

// What the table does not say about a mount, asked of the system (or of a test).
struct Probe
{
    // Whether the block device major:minor (or the disk it is a partition of) is removable.
    std::function<bool(quint32 major, quint32 minor)> isRemovable;
    // The file system's label; empty when it has none.
    std::function<QString(const Mount &mount)> label;
};

// The probe of this machine: /sys/dev/block and QStorageInfo. Blocking.
Probe systemProbe();

// The volumes of userMounts(mounts), in that order.
QList<Volume> volumes(const QList<Mount> &mounts, const Probe &probe);

// This process's mount table, every line of it. Blocking.
QList<Mount> currentMounts();

// The line of the mount that holds the open item `descriptor` (by the mount id the kernel gives
// it, so a bind mount or a mount hidden by a later one is told right); absent when unknown.
// Blocking.
std::optional<Mount> mountOf(int descriptor);

// What tells a mount from every other mount of this boot, for a record that holds only while its
// item's drive stays mounted (see KnownItem::Folder). The kernel's unique mount ID (Linux 6.8) is
// never given to another mount before a reboot. An older kernel answers only the plain ID, which
// the next mount takes as soon as this one is gone; the mount's source and root from the table
// then tell at least another drive on another device apart.
struct Identity
{
    quint64 unique = 0; // the unique ID; 0 where the kernel gives none
    quint64 id = 0;     // else the plain ID, with the source and root of its line
    QString source;
    QString root;

    bool operator==(const Identity &) const = default;
};

// The mount that holds the open item `descriptor`; absent when it cannot be told. Blocking (the
// mount table, where the kernel gives no unique ID).
std::optional<Identity> identityOf(int descriptor);

// What tells the drive that holds the open item `descriptor` from another drive mounted at the
// same place later (another stick, or the mount point's own folder while the drive is away):
// "uuid:<UUID>", its file system's UUID, from udev's /dev/disk/by-uuid or else read from the
// mount's source device or image with libblkid; else "dev:<major>:<minor>", the device number,
// which a FUSE drive mounted later may be given again. The same drive mounted again answers the
// same. Empty when the item cannot be examined. Blocking (reads a superblock).
QByteArray volumeIdentity(int descriptor);

// The volumes of this process's mount table. Blocking.
QList<Volume> currentVolumes();

// Unmounts and ejects the volume at `mountPoint` with `gio mount --eject`; nothing when it
// worked, else what went wrong: in gio's words where it gave any, else that gio failed or ended
// abnormally. Blocking.
std::optional<QString> eject(const QString &mountPoint);

} // namespace MountTable
