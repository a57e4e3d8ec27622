#include "DirectoryWatcher.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

Q_LOGGING_CATEGORY(lcWatcher, "tovrel.watcher")

std::atomic<int> remainingWatchesForTesting = -1;
std::atomic<int> remainingInstancesForTesting = -1;

// Each limit is logged at most once a minute: a pane that tries again each time it is shown
// would otherwise log at every look. The steady clock's milliseconds of the last line, per limit.
constexpr qint64 logIntervalMilliseconds = 60000;
std::atomic<qint64> instanceLimitLoggedAt = std::numeric_limits<qint64>::min();
std::atomic<qint64> watchLimitLoggedAt = std::numeric_limits<qint64>::min();

// Whether a line about the limit whose last line is kept in `loggedAt` is due now.
bool logIsDue(std::atomic<qint64> &loggedAt)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    qint64 last = loggedAt.load();
    do {
        if (last != std::numeric_limits<qint64>::min() && now - last < logIntervalMilliseconds)
            return false;
    } while (!loggedAt.compare_exchange_weak(last, now));
    return true;
}

constexpr quint32 contentEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr quint32 ancestorEvents = IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

} // namespace

struct DirectoryWatcher::FirstWatches
{
    int root = -1;
    int rootError = 0;
    bool limitReached = false;
    QList<QPair<int, QByteArray>> ancestors; // watch → name leading down
};

namespace
{

// inotify_add_watch, failing as at the system limit once the test allowance is used up.
int rawAddWatch(int fd, const QString &path, quint32 mask)
{
    if (remainingWatchesForTesting == 0) {
        errno = ENOSPC;
        return -1;
    }
    const int watch = ::inotify_add_watch(fd, FileSystem::encodePath(path).constData(), mask);
    if (watch >= 0 && remainingWatchesForTesting > 0)
        --remainingWatchesForTesting;
    return watch;
}

// inotify_init1, failing as at the per-user instance limit once the test allowance is used up.
int rawInit()
{
    if (remainingInstancesForTesting == 0) {
        errno = EMFILE;
        return -1;
    }
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && remainingInstancesForTesting > 0)
        --remainingInstancesForTesting;
    return fd;
}

} // namespace

DirectoryWatcher::DirectoryWatcher(const QUrl &url, double latency, Handler handler,
                                   QObject *parent, Start start)
    : QObject(parent)
    , m_root(Text::standardizedPath(url.toLocalFile()))
    , m_handler(std::move(handler))
{
    m_started.reportStarted();
    m_gather.setSingleShot(true);
    m_gather.setInterval(std::max(0, int(std::lround(latency * 1000))));
    connect(&m_gather, &QTimer::timeout, this, &DirectoryWatcher::deliver);

    m_fd = rawInit();
    if (m_fd < 0) {
        // Nothing can be watched: the per-user instance limit (or, rarer, the process's or the
        // system's limit on open files).
        if (errno == EMFILE)
            reportLimit(Limit::instances);
        else if (errno == ENFILE)
            reportLimit(Limit::openFiles);
        m_started.reportFinished();
        m_watched = m_started.future();
        return;
    }
    m_fdOwner = std::shared_ptr<int>(new int(m_fd), [](int *fd) {
        ::close(*fd); // drops every watch
        delete fd;
    });
    if (m_root.isEmpty()) {
        // No root: only the folders added later are watched.
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
        m_started.reportFinished();
        m_watched = m_started.future();
        return;
    }
    if (start == Start::now) {
        adopt(watchRootAndAbove(m_fd, m_root));
        m_watched = m_started.future();
        return;
    }
    m_starting = true;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
    auto watching = ThreadPools::run(ThreadPools::utility(), [owner = m_fdOwner, root = m_root] {
        return watchRootAndAbove(*owner, root);
    });
    m_watched = QFuture<void>(watching);
    ThreadPools::whenDone(watching, this, [this](const FirstWatches &watches) {
        if (m_fd >= 0)
            adopt(watches);
    });
}

DirectoryWatcher::FirstWatches DirectoryWatcher::watchRootAndAbove(int fd, const QString &root)
{
    FirstWatches watches;
    watches.root = rawAddWatch(fd, root, contentEvents);
    if (watches.root < 0) {
        watches.rootError = errno;
        watches.limitReached = errno == ENOSPC;
        return watches;
    }
    // Each folder above the root, for the renaming or removal of the path leading to it.
    QString below = root;
    while (below != QStringLiteral("/") && !below.isEmpty()) {
        const qsizetype slash = below.lastIndexOf(u'/');
        const QString above = slash <= 0 ? QStringLiteral("/") : below.left(slash);
        const int watch = rawAddWatch(fd, above, ancestorEvents);
        if (watch >= 0)
            watches.ancestors.append({watch, FileSystem::encodePath(below.mid(slash + 1))});
        else if (errno == ENOSPC)
            watches.limitReached = true;
        below = above;
    }
    return watches;
}

void DirectoryWatcher::adopt(const FirstWatches &watches)
{
    m_starting = false;
    if (watches.limitReached)
        reportLimit(Limit::watches);
    if (watches.root < 0) {
        // An unwatchable folder leaves an inert watcher; only the limit is worth telling.
        m_rootMissing = watches.rootError == ENOENT || watches.rootError == ENOTDIR;
        m_notifier.reset();
        m_earlyEvents.clear();
        m_started.reportFinished();
        return;
    }
    m_folders.insert(watches.root, m_root);
    m_watchByFolder.insert(m_root, watches.root);
    for (const auto &[watch, name] : watches.ancestors)
        m_ancestors.insert(watch, name);
    if (!m_notifier) {
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
    }
    // What the watches saw before their numbers were known here.
    for (const EarlyEvent &event : std::exchange(m_earlyEvents, {}))
        handleEvent(event.wd, event.mask, event.name);
    m_started.reportFinished();
    deliverIfQuiet();
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
}

void DirectoryWatcher::stop()
{
    if (!m_started.isFinished())
        m_started.reportFinished();
    if (m_fd < 0)
        return;
    m_notifier.reset();
    m_fdOwner.reset(); // closed now, or when the pool work holding it ends
    m_fd = -1;
    m_starting = false;
    m_earlyEvents.clear();
    m_gather.stop();
    m_folders.clear();
    m_watchByFolder.clear();
    m_ancestors.clear();
    m_pending.clear();
    m_pendingSet.clear();
}

void DirectoryWatcher::addFolder(const QString &path)
{
    const QString folder = Text::standardizedPath(path);
    if (m_fd < 0 || m_watchByFolder.contains(folder))
        return;
    addWatch(folder, contentEvents);
}

void DirectoryWatcher::removeFolder(const QString &path)
{
    const QString folder = Text::standardizedPath(path);
    if (m_fd < 0 || (folder == m_root && !m_root.isEmpty()))
        return;
    const auto found = m_watchByFolder.constFind(folder);
    if (found == m_watchByFolder.cend())
        return;
    const int watch = *found;
    m_watchByFolder.erase(found);
    m_folders.remove(watch);
    ::inotify_rm_watch(m_fd, watch);
}

QStringList DirectoryWatcher::watchedFolders() const
{
    return m_watchByFolder.keys();
}

void DirectoryWatcher::setRemainingWatchesForTesting(int count)
{
    remainingWatchesForTesting = count;
}

void DirectoryWatcher::setRemainingInstancesForTesting(int count)
{
    remainingInstancesForTesting = count;
}

void DirectoryWatcher::forgetLoggedLimitsForTesting()
{
    instanceLimitLoggedAt = std::numeric_limits<qint64>::min();
    watchLimitLoggedAt = std::numeric_limits<qint64>::min();
}

int DirectoryWatcher::addWatch(const QString &path, quint32 mask)
{
    const int watch = rawAddWatch(m_fd, path, mask);
    if (watch < 0) {
        if (errno == ENOSPC)
            reportLimit(Limit::watches);
        return -1;
    }
    m_folders.insert(watch, path);
    m_watchByFolder.insert(path, watch);
    return watch;
}

void DirectoryWatcher::reportLimit(Limit limit)
{
    m_complete = false;
    if (m_limitReported)
        return;
    m_limitReported = true;
    m_limit = limit;
    if (logIsDue(limit == Limit::watches ? watchLimitLoggedAt : instanceLimitLoggedAt)) {
        const QString shown = FileSystem::displayName(m_root);
        switch (limit) {
        case Limit::instances:
            qCWarning(lcWatcher).noquote()
                << "inotify instance limit reached (fs.inotify.max_user_instances, or this "
                   "process's open-file limit); changes below"
                << shown << "are not followed";
            break;
        case Limit::openFiles:
            qCWarning(lcWatcher).noquote()
                << "the system's open-file limit is reached (fs.file-max); changes below" << shown
                << "are not followed";
            break;
        case Limit::watches:
            qCWarning(lcWatcher).noquote()
                << "inotify watch limit reached (fs.inotify.max_user_watches); changes below"
                << shown << "are reported only for the folders already watched";
            break;
        }
    }
    // Queued, so that an owner connecting right after construction still hears it.
    QMetaObject::invokeMethod(this, &DirectoryWatcher::watchLimitReached, Qt::QueuedConnection);
}

void DirectoryWatcher::readEvents()
{
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event)) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost: everything watched may have changed.
                if (!m_root.isEmpty())
                    note(m_root);
                for (const QString &folder : std::as_const(m_folders))
                    note(folder);
                continue;
            }
            const QByteArray name = event->len > 0 ? QByteArray(event->name) : QByteArray();
            if (m_starting && !m_ancestors.contains(event->wd) && !m_folders.contains(event->wd)) {
                m_earlyEvents.push_back({event->wd, event->mask, name});
                continue;
            }
            handleEvent(event->wd, event->mask, name);
        }
    }
    deliverIfQuiet();
}

void DirectoryWatcher::handleEvent(int wd, quint32 mask, const QByteArray &name)
{
    const auto ancestor = m_ancestors.constFind(wd);
    if (ancestor != m_ancestors.cend()) {
        if (!name.isEmpty() && *ancestor == name)
            note(m_root);
        if (mask & IN_IGNORED)
            m_ancestors.remove(wd);
        return;
    }
    const auto folder = m_folders.constFind(wd);
    if (folder == m_folders.cend())
        return;
    const QString path = *folder;
    if (mask & IN_IGNORED) {
        // The folder is gone (its deletion was reported by its own or its parent's event).
        m_folders.remove(wd);
        m_watchByFolder.remove(path);
        // A folder made again under the root's name is another folder, which nothing watches.
        if (path == m_root)
            m_rootMissing = true;
        return;
    }
    note(path);
    if ((mask & IN_MOVE_SELF) && path != m_root) {
        // The watch follows the folder to its new name, where nobody shows it, and so do the
        // watches of the folders inside it; folders made later under the old names must get
        // watches of their own.
        const QString inside = path + u'/';
        QList<int> moved{wd};
        for (auto folder = m_folders.cbegin(); folder != m_folders.cend(); ++folder) {
            if (folder.value().startsWith(inside))
                moved.append(folder.key());
        }
        for (const int watch : std::as_const(moved)) {
            m_watchByFolder.remove(m_folders.take(watch));
            ::inotify_rm_watch(m_fd, watch);
        }
    }
}

void DirectoryWatcher::note(const QString &path)
{
    if (!m_pendingSet.contains(path)) {
        m_pendingSet.insert(path);
        m_pending.append(path);
    }
}

void DirectoryWatcher::deliverIfQuiet()
{
    if (!m_pending.isEmpty() && !m_gather.isActive())
        deliver();
}

void DirectoryWatcher::deliver()
{
    if (m_pending.isEmpty() || m_fd < 0)
        return;
    const QStringList paths = std::exchange(m_pending, {});
    m_pendingSet.clear();
    // Changes arriving from now until the latency has passed are gathered into the next batch.
    m_gather.start();
    if (m_handler)
        m_handler(paths); // may stop or even delete this watcher: nothing follows
}
