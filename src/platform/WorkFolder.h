#pragma once

// A hidden folder of this process's own, made beside the user's items for a tool to work in (an
// archive unpacked next to itself), where other users may be able to write: in a folder of mode
// 0777 without the sticky bit, anyone can exchange its name with one of the user's own items at
// any moment (renameat2 RENAME_EXCHANGE). So the folder is held by a descriptor from the moment
// it is made, and everything done in it goes through that descriptor: a tool starts inside it
// (ToolRunner::Options::workingFolder), items inside are reached beneath it one name at a time
// without following a link (Beneath), moved out of it from it and removed beneath it. Its own
// removal takes away only the items made in it (by makeFolder, with what a tool put into those);
// its one step by name, the removal of the emptied folder itself, is taken only while that name
// leads to it.
//
// Its name is a staging name (".tovrel-expand-<UUID>.<owner>", see CopyStaging): recorded before
// the folder is made and locked while it is held, so that one left behind by a process that
// ended (killed, the power cut) is removed at the next start, and only once its owner is proven
// gone (CopyEngine::removeAbandonedCopies), while one still worked in is never touched.
//
// Paths inside are relative ("content/a.txt") and meet the file system through
// FileSystem::encodePath. Blocking: use it on a pool, from one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "FileIdentity.h"
#include "UniqueDescriptor.h"

#include <functional>
#include <memory>
#include <optional>

namespace CopyStaging
{
class Claim;
}

class WorkFolder
{
public:
    // What make() answers, besides an errno, when other users may write into the folder made
    // and put links there (a drive that shows every folder open to all and keeps links: NTFS
    // through ntfs-3g, CIFS and sshfs as often mounted): a link put in the folder while a tool
    // writes there would turn what it writes to any place this user may write. The folder made
    // is removed again.
    static constexpr int othersMayLink = -1;
    // What make() answers, besides an errno, when the drive made the folder but does not let this
    // user open it (a view that shows every item as another user's: bindfs with force-user). The
    // folder made is removed again.
    static constexpr int cannotOpenMade = -2;

    // Makes a folder of its own in `folder`, open to this user alone where the drive keeps modes,
    // and holds it. Null when it cannot be made or held; `error` then tells why: an errno
    // (EEXIST: what its name led to the moment after it was made is not the folder made, which
    // its owner or its contents tell), othersMayLink or cannotOpenMade. What was made and then
    // refused is removed again while its name leads to it; an item found under its name instead
    // is left as it is.
    //
    // Who else may write into it is judged as for any folder (FolderAccess::othersMayChange):
    // on a drive that shows modes for show (exFAT, FAT, NTFS, CIFS: whatever chmod says, every
    // folder shows the mount's dmask or dir_mode; bindfs or sshfs as they are told), a folder of
    // ours shows what every other folder there shows, writable by all maybe, and all that
    // privacy kept from other users they may do to the unpacked items where they land anyway.
    // There the folder is held as it shows, unless the drive holds links as well (othersMayLink).
    static std::unique_ptr<WorkFolder> make(const QString &folder, int *error);
    ~WorkFolder(); // lets go of the folder; removes nothing (a leftover is removed later)
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    // Where it was made; its name may lead elsewhere by now.
    const QString &path() const { return m_path; }
    // The descriptor that holds it, for a tool started inside it. Valid while this object lives.
    int descriptor() const { return m_folder.get(); }

    // Makes a folder (the usual mode under the umask) right inside it, never replacing anything.
    // Returns 0 or the errno.
    int makeFolder(const QString &name);

    // The names in the folder `inside` (empty: this folder); none when it cannot be listed.
    QStringList names(const QString &inside) const;
    // Whether the item `inside` is a folder (not a link to one).
    bool isFolder(const QString &inside) const;
    // Removes the item `inside` and everything below it. Returns 0 or the errno.
    int removeItem(const QString &inside);
    // Moves the item `inside` out, to the name `name` in the folder this one was made in, never
    // replacing what stands there. Returns 0 or the errno (EEXIST when the name is taken). When
    // it moved, `moved` (if given) receives what it moved, as it was just before.
    int moveOut(const QString &inside, const QString &name,
                std::optional<FileIdentity> *moved = nullptr);

    // Removes what was made in it, then the folder itself by its name, but only while that name
    // still leads to it. Returns 0, or the errno when the folder stays: EEXIST when its name
    // leads to another item now (which is left as it is), ENOENT when nothing has the name.
    int remove();

    // For tests: called by make() right after the folder is made, before it is opened, with its
    // path. Set it only while no work folder is made; an empty function removes it.
    static void setAfterMakingHookForTesting(std::function<void(const QString &path)> hook);

private:
    WorkFolder(const QString &path, int parent, std::unique_ptr<CopyStaging::Claim> claim);

    const QString m_path;
    const UniqueDescriptor m_parent; // O_PATH descriptor of the folder it was made in
    const std::unique_ptr<CopyStaging::Claim> m_claim; // its name, listed while it is worked in
    UniqueDescriptor m_folder;
    quint64 m_device = 0; // of what m_folder holds
    quint64 m_inode = 0;
    QList<QByteArray> m_made; // names made right inside it
};
