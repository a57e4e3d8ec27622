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

// What the drive shows of an item of ours made in the open folder `folder` right now: the owner
// it gives it, and whether it keeps the modes it is given (exFAT, FAT and NTFS show every file
// with the mount's modes, whatever chmod says; bindfs and CIFS may be told to). A file made
// exclusively through the descriptor is ours for certain, whatever the folder is. Absent when
// none can be made there, errno telling why.
struct ItemShows
{
    uid_t owner = 0;
    bool keepsModes = false;
};
std::optional<ItemShows> newItemShows(int folder)
{
    static const char probe[] = ".tovrel-probe";
    const UniqueDescriptor made(
        ::openat(folder, probe, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made.isValid())
        return std::nullopt;
    struct stat shown;
    std::optional<ItemShows> shows;
    if (::fstat(made.get(), &shown) == 0) {
        shows = ItemShows{shown.st_uid, true};
        // Two modes in turn: a drive that shows one mode for all may happen to show either.
        for (const mode_t mode : {mode_t(0640), mode_t(0600)}) {
            if (::fchmod(made.get(), mode) != 0 || ::fstat(made.get(), &shown) != 0
                || (shown.st_mode & 07777) != mode)
                shows->keepsModes = false;
        }
    }
    const int saved = errno;
    ::unlinkat(folder, probe, 0);
    errno = saved;
    return shows;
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
    // Nothing of ours stands under the name when it cannot be made or opened: the record goes.
    const auto refuse = [&](int code) {
        work->m_claim->release(false);
        *error = code;
        return nullptr;
    };
    if (::mkdirat(parent, name.constData(), 0700) != 0)
        return refuse(errno);
    if (afterMakingHook())
        afterMakingHook()(work->path());
    // mkdir gives no descriptor: the name is opened right after. What opens must be the folder
    // made, which nobody else may write into; another item exchanged in meanwhile is not worked in.
    work->m_folder.reset(::openat(parent, name.constData(), folderFlags));
    struct stat held;
    if (!work->m_folder.isValid() || ::fstat(work->m_folder.get(), &held) != 0)
        return refuse(errno == ELOOP || errno == ENOTDIR ? EEXIST : errno);
    work->m_device = held.st_dev;
    work->m_inode = held.st_ino;
    const uid_t user = ::geteuid();
    const mode_t openToOthers = held.st_mode & (S_IWGRP | S_IWOTH);
    if (held.st_uid != user || openToOthers) {
        // Not as made, unless this drive shows our items so: one made right now shows the same
        // owner, and the drive does not keep the modes it is given (exFAT mounted with
        // dmask=0000,fmask=0022 shows every folder 0777 and every file 0755). Where modes hold,
        // the folder made shows 0700 at most, which no folder open to others matches.
        const std::optional<ItemShows> shown = newItemShows(work->m_folder.get());
        if (!shown)
            return refuse(errno == EACCES || errno == EPERM ? EEXIST : errno);
        if (shown->owner != held.st_uid || (openToOthers && shown->keepsModes))
            return refuse(EEXIST);
        // Every user the drive lets write may write here, as in every folder of the drive. What
        // they could do to what the tool writes, they may do to it where it lands, but for one
        // thing: a link put in its way would turn the tool's writes to a place outside. (A group
        // of this user's alone lets nobody else in.)
        const bool othersMayWrite = (held.st_mode & S_IWOTH)
            || ((held.st_mode & S_IWGRP) && FolderAccess::hasOtherMembers(held.st_gid, user));
        if (othersMayWrite && holdsLinks(work->m_folder.get())) {
            work->remove();
            *error = othersMayLink;
            return nullptr;
        }
    }
    // What a later clean-up may remove under its name, and nothing else. A folder of the user's
    // own exchanged in meanwhile is worked in as the folder made would be (nobody else may write
    // there either), but is never a leftover.
    work->m_claim->identifyFolder(work->m_folder.get());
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
