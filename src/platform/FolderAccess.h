#pragma once

// Who besides this user may change what a folder holds (make an item in it, rename or remove
// one), judged by the machine as it is: the drive's kind, the folder's owner, its mode and ACL,
// and the members of its group. A group-writable folder gives nobody else a right when its group
// has no member but this user, as with a private group per user and umask 002. The superuser may
// do anything anywhere and counts as nobody's other user.
//
// What a drive keeps of owners is told by its kind (statfs, and the mount table for FUSE): exFAT,
// FAT and NTFS keep none, and show every item with the owner and modes the mount was given; an
// SMB share keeps them on its server, out of sight, where other clients of the share are other
// users too.
//
// Blocking (a statfs, perhaps the mount table, the user and group databases): use it on a pool.

#include <sys/types.h>

#include <map>
#include <optional>
#include <utility>

namespace FolderAccess
{

// What a drive keeps of its items' owners and modes.
enum class Ownership
{
    kept,       // each item has its own (ext4, btrfs, XFS, tmpfs, NFS...)
    shownAlike, // none: every item shows what the mount was given (exFAT, FAT, NTFS)
    atServer,   // none shown: the server of an SMB share keeps its own
};

// What the drive that holds the open item `descriptor` keeps; `kept` when it cannot be told.
Ownership ownershipOf(int descriptor);

// Whether a user other than this one may make, rename or remove items in the open folder
// `folder`: it is theirs, its mode or ACL lets someone else write and search it (sticky or not:
// the sticky bit keeps others from renaming one's items, not from making their own), or it lies
// on a share whose server keeps the rights. True when it cannot be examined. `self` is the owner
// the drive shows for what this user makes there, where that is not this user: sshfs without
// idmap shows the server's number for it, an NFS export may squash the superuser to nobody.
bool othersMayChange(int folder, std::optional<uid_t> self = std::nullopt);

// The same judge for the many folders of one piece of work (the folders of a tree being
// copied): what it reads for a drive (its kind, from the mount table for FUSE) or a group (its
// members, from the user database) it reads once. Use it from one thread at a time.
class Memo
{
public:
    bool othersMayChange(int folder, std::optional<uid_t> self = std::nullopt);

private:
    std::map<dev_t, Ownership> m_drives;
    std::map<std::pair<gid_t, uid_t>, bool> m_groups; // whether it has members besides the user
};

} // namespace FolderAccess
