#include "WorkFolder.h"

#include "Beneath.h"
#include "CopyEngine.h"
#include "CopyStaging.h"
#include "FileSystem.h"
#include "FolderAccess.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::function<void(const QString &)> &afterMakingHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

// The folder `inside` (a relative path; empty for `base` itself), opened beneath `base` without
// following any link. -1 with errno when it cannot be reached.
int openBeneath(int base, const QByteArray &inside)
{
    return Beneath::open(base, inside, folderFlags, Beneath::Links::refused);
}

// The folder holding `inside`, opened beneath `base`, and the last name of `inside`.
int openParentBeneath(int base, const QString &inside, QByteArray *leaf)
{
    const QByteArray native = FileSystem::encodePath(inside);
    const qsizetype slash = native.lastIndexOf('/');
    *leaf = native.mid(slash + 1);
    if (leaf->isEmpty() || *leaf == "." || *leaf == "..") {
        errno = EINVAL;
        return -1;
    }
    return openBeneath(base, slash < 0 ? QByteArray() : native.left(slash));
}

// The owner the drive shows for an item of ours made in the open folder `folder` right now (a
// file made exclusively through the descriptor is ours for certain, whatever the folder is).
// Absent when none can be made there, errno telling why.
std::optional<uid_t> ownerOfNewItems(int folder)
{
    static const char probe[] = ".tovrel-probe";
    const UniqueDescriptor made(
        ::openat(folder, probe, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.isValid())
        return std::nullopt;
    struct stat shown;
    const std::optional<uid_t> owner =
        ::fstat(made.get(), &shown) == 0 ? std::optional(shown.st_uid) : std::nullopt;
    const int saved = errno;
    ::unlinkat(folder, probe, 0);
    errno = saved;
    return owner;
}

// Whether a link can be made in the open folder `folder`. The file systems without links answer
// EPERM (FAT, the kernel's exFAT), ENOSYS (exFAT through FUSE) or EOPNOTSUPP; anything else is
// taken as a drive that holds them.
bool holdsLinks(int folder)
{
    static const char probe[] = ".tovrel-probe-link";
    if (::symlinkat(".", folder, probe) == 0) {
        ::unlinkat(folder, probe, 0);
        return true;
    }
    return errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP;
}

} // namespace

WorkFolder::WorkFolder(const QString &path, int parent, std::unique_ptr<CopyStaging::Claim> claim)
    : m_path(path)
    , m_parent(parent)
    , m_claim(std::move(claim))
{
}

WorkFolder::~WorkFolder() = default;

std::unique_ptr<WorkFolder> WorkFolder::make(const QString &folder, int *error)
{
    QByteArray native = FileSystem::encodePath(folder);
    const int parent = ::open(native.isEmpty() ? "." : native.constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        *error = errno;
        return nullptr;
    }
    auto claim = std::make_unique<CopyStaging::Claim>(CopyStaging::Purpose::expansion);
    const QByteArray name = claim->name();
    if (!native.endsWith('/'))
        native += '/';
    claim->record(native + name);
    std::unique_ptr<WorkFolder> work(
        new WorkFolder(FileSystem::decodePath(native + name), parent, std::move(claim)));
    // Nothing of ours stands under the name when it cannot be made or opened, or leads to an item
    // not made here: the record goes, and the item is left as it is.
    const auto refuse = [&](int code) {
        work->m_claim->release(false);
        *error = code;
        return nullptr;
    };
    // The folder made and held, refused: it goes again while its name leads to it.
    const auto discard = [&](int code) {
        work->remove();
        *error = code;
        return nullptr;
    };
    if (::mkdirat(parent, name.constData(), 0700) != 0)
        return refuse(errno);
    // What mkdir made, looked at at once: should it not open (below), this is the folder that
    // goes again, and nothing else that has its name by then.
    struct stat made;
    const bool seen = ::fstatat(parent, name.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(made.st_mode);
    if (afterMakingHook())
        afterMakingHook()(work->path());
    // mkdir gives no descriptor: the name is opened right after. Whoever may rename items here
    // may have exchanged the name with another item meanwhile: what opens is worked in only when
    // it is the folder made, as far as the drive can tell.
    work->m_folder.reset(::openat(parent, name.constData(), folderFlags));
    struct stat held;
    if (!work->m_folder.isValid() && (errno == EACCES || errno == EPERM) && seen) {
        // The drive makes a folder it then does not let this user open (a view that shows every
        // item as another user's, bindfs with force-user): it goes again while it is the one made
        // and still empty (rmdir takes no other), its record with it.
        work->m_device = made.st_dev;
        work->m_inode = made.st_ino;
        return discard(cannotOpenMade);
    }
    if (!work->m_folder.isValid() || ::fstat(work->m_folder.get(), &held) != 0)
        return refuse(errno == ELOOP || errno == ENOTDIR ? EEXIST : errno);
    work->m_device = held.st_dev;
    work->m_inode = held.st_ino;
    // Its owner tells, where the drive keeps owners: it is the one the drive shows for what this
    // user makes (this user, or another where the drive maps owners), which no other user can
    // give an item. (Where the drive keeps none, every item shows the same, and whoever could
    // exchange names there may remove every item anyway.) Its modes tell nothing: a drive may
    // show them for show, for folders alone (bindfs with perms=dgo+w shows every folder as
    // writable by all), or not at all (exFAT). A folder of the user's own exchanged in is worked
    // in as the folder made would be, where nobody else may write either.
    std::optional<uid_t> self;
    if (held.st_uid != ::geteuid()) {
        self = ownerOfNewItems(work->m_folder.get());
        if (!self)
            return refuse(errno == EACCES || errno == EPERM ? EEXIST : errno);
    }
    if (self.value_or(held.st_uid) != held.st_uid)
        return refuse(EEXIST);
    // What a later clean-up may remove under its name, and nothing else: made a moment ago, it is
    // empty, and one that holds something is a folder of the user's own exchanged in.
    const bool empty = work->m_claim->identifyFolder(work->m_folder.get());
    // Where another user may write into it and put a link there (a drive that shows every
    // folder open to all and keeps links: bindfs, sshfs, NTFS through ntfs-3g, CIFS as often
    // mounted), a link put in the tool's way would turn what it writes to any place this user may
    // write. What they could do to the unpacked items otherwise, they may do where those land.
    if (FolderAccess::othersMayChange(work->m_folder.get(), self)
        && holdsLinks(work->m_folder.get()))
        return empty ? discard(othersMayLink) : refuse(EEXIST);
    // Held locked while it is worked in, as a copy's staging item is: a clean-up on another
    // machine sharing the folder leaves it alone. A drive without locks only loses that.
    ::flock(work->m_folder.get(), LOCK_EX | LOCK_NB);
    return work;
}

int WorkFolder::makeFolder(const QString &name)
{
    const QByteArray native = FileSystem::encodePath(name);
    if (::mkdirat(m_folder.get(), native.constData(), 0777) != 0)
        return errno;
    m_made.append(native);
    return 0;
}

QStringList WorkFolder::names(const QString &inside) const
{
    QStringList list;
    const int fd = openBeneath(m_folder.get(), FileSystem::encodePath(inside));
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return list;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            list.append(FileSystem::decodePath(name));
    }
    ::closedir(dir);
    return list;
}

bool WorkFolder::isFolder(const QString &inside) const
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    struct stat st;
    return parent.get() >= 0
        && ::fstatat(parent.get(), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(st.st_mode);
}

int WorkFolder::removeItem(const QString &inside)
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    if (parent.get() < 0)
        return errno;
    return CopyEngine::removeBeneath(parent.get(), leaf);
}

int WorkFolder::moveOut(const QString &inside, const QString &name,
                        std::optional<FileIdentity> *moved)
{
    QByteArray leaf;
    const UniqueDescriptor parent(openParentBeneath(m_folder.get(), inside, &leaf));
    if (parent.get() < 0)
        return errno;
    const std::optional<FileIdentity> item = FileIdentity::of(parent.get(), leaf.constData());
    if (!item)
        return errno;
    if (const int error = CopyEngine::renameNoReplace(parent.get(), leaf, m_parent.get(),
                                                      FileSystem::encodePath(name)))
        return error;
    if (moved)
        *moved = item;
    return 0;
}

int WorkFolder::remove()
{
    const QByteArray name = m_claim->name();
    const int error = [&] {
        for (const QByteArray &made : std::as_const(m_made)) {
            const int failed = CopyEngine::removeBeneath(m_folder.get(), made);
            if (failed != 0 && failed != ENOENT)
                return failed;
        }
        m_made.clear();
        struct stat named;
        if (::fstatat(m_parent.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
        if (named.st_dev != m_device || named.st_ino != m_inode)
            return EEXIST;
        // rmdir takes a name alone: an empty folder exchanged in at this very moment would go
        // instead, which whoever can exchange names here can remove on their own anyway.
        return ::unlinkat(m_parent.get(), name.constData(), AT_REMOVEDIR) == 0 ? 0 : errno;
    }();
    // A folder that stays is left to a later clean-up, through its record; one whose name leads
    // elsewhere now is not ours to find again.
    m_claim->release(error != 0 && error != EEXIST && error != ENOENT);
    return error;
}

void WorkFolder::setAfterMakingHookForTesting(std::function<void(const QString &path)> hook)
{
    afterMakingHook() = std::move(hook);
}
