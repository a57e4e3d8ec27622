#include "Beneath.h"

#include "UniqueDescriptor.h"

#include <QList>

#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// Set once the kernel has said it has no openat2 (ENOSYS), or a system call filter refused it
// (EPERM, as container and sandbox filters that predate it answer), or by a test.
std::atomic<bool> &walksStepByStep()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// The kernel resolves the whole path and refuses any step that would leave the folder, so that
// nothing can be swapped between a check and the open.
int openWithKernel(int folder, const char *path, int flags, Beneath::Links links)
{
    open_how how{};
    how.flags = quint64(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS
        | (links == Beneath::Links::refused ? RESOLVE_NO_SYMLINKS : 0);
    // EAGAIN: a rename elsewhere ran while ".." was resolved; a few more tries, then refused.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return int(fd);
    }
    return -1;
}

// The same without openat2: one name at a time, no link followed, each folder on the way held
// open and examined as opened.
int openStepByStep(int folder, const QByteArray &path, int flags)
{
    const QList<QByteArray> names = path.split('/');
    std::vector<UniqueDescriptor> above; // the folders entered below `folder`, the innermost last
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        const int at = above.empty() ? folder : above.back().get();
        if (name.isEmpty() || name == ".")
            continue;
        if (name == "..") {
            if (above.empty()) {
                errno = EXDEV;
                return -1;
            }
            above.pop_back();
            continue;
        }
        if (i == names.size() - 1)
            return ::openat(at, name.constData(), flags | O_NOFOLLOW);
        UniqueDescriptor entered(
            ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (entered.get() < 0)
            return -1;
        if (::fstat(entered.get(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        above.push_back(std::move(entered));
    }
    // The path ends at a folder: that folder itself.
    return ::openat(above.empty() ? folder : above.back().get(), ".", flags);
}

} // namespace

namespace Beneath
{

int open(int folder, const QByteArray &path, int flags, Links links)
{
    // A NUL would end the name the kernel reads before the name the caller meant.
    if (path.startsWith('/') || path.contains('\0')) {
        errno = EXDEV;
        return -1;
    }
    const QByteArray target = path.isEmpty() ? QByteArrayLiteral(".") : path;
    if (!walksStepByStep()) {
        const int fd = openWithKernel(folder, target.constData(), flags, links);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
        walksStepByStep() = true;
    }
    return openStepByStep(folder, target, flags);
}

void setStepByStepForTesting(bool stepByStep)
{
    walksStepByStep() = stepByStep;
}

} // namespace Beneath
