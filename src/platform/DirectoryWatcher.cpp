#include "DirectoryWatcher.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <sys/inotify.h>

namespace
{

Q_LOGGING_CATEGORY(lcWatcher, "tovrel.watcher")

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

    m_client = InotifyDispatcher::shared().attach(this);
    if (m_client == 0) {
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
    if (m_root.isEmpty()) {
        // No root: only the folders added later are watched.
        m_started.reportFinished();
        m_watched = m_started.future();
        return;
    }
    if (start == Start::now) {
        adopt(watchRootAndAbove(m_client, m_root));
        m_watched = m_started.future();
        return;
    }
    m_starting = true;
    // A watcher stopped meanwhile is detached: the pool's requests for it are refused, and what
    // it was given before is let go of with it.
    auto watching = ThreadPools::run(ThreadPools::utility(), [client = m_client, root = m_root] {
        return watchRootAndAbove(client, root);
    });
    m_watched = QFuture<void>(watching);
    ThreadPools::whenDone(watching, this, [this](const FirstWatches &watches) {
        if (m_client != 0)
            adopt(watches);
    });
}

DirectoryWatcher::FirstWatches
DirectoryWatcher::watchRootAndAbove(InotifyDispatcher::ClientId client, const QString &root)
{
    InotifyDispatcher &dispatcher = InotifyDispatcher::shared();
    FirstWatches watches;
    watches.root = dispatcher.addWatch(client, root, contentEvents);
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
        const int watch = dispatcher.addWatch(client, above, ancestorEvents);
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
        m_earlyEvents.clear();
        m_started.reportFinished();
        return;
    }
    m_folders.insert(watches.root, m_root);
    m_watchByFolder.insert(m_root, watches.root);
    for (const auto &[watch, name] : watches.ancestors)
        m_ancestors.insert(watch, name);
    // What the watches saw before their numbers were known here.
    for (const InotifyDispatcher::Event &event : std::exchange(m_earlyEvents, {}))
        handleEvent(event.watch, event.mask, event.name);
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
    if (m_client == 0)
        return;
    InotifyDispatcher::shared().detach(m_client); // lets go of every watch held here
    m_client = 0;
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
    if (m_client == 0 || m_watchByFolder.contains(folder))
        return;
    addWatch(folder, contentEvents);
}

void DirectoryWatcher::removeFolder(const QString &path)
{
    const QString folder = Text::standardizedPath(path);
    if (m_client == 0 || (folder == m_root && !m_root.isEmpty()))
        return;
    releaseFolder(folder);
}

void DirectoryWatcher::releaseFolder(const QString &folder)
{
    const auto found = m_watchByFolder.constFind(folder);
    if (found == m_watchByFolder.cend())
        return;
    const int watch = *found;
    m_watchByFolder.erase(found);
    m_folders.remove(watch, folder);
    InotifyDispatcher::shared().removeWatch(m_client, watch, contentEvents);
}

QStringList DirectoryWatcher::watchedFolders() const
{
    return m_watchByFolder.keys();
}

void DirectoryWatcher::setRemainingWatchesForTesting(int count)
{
    InotifyDispatcher::setRemainingWatchesForTesting(count);
}

void DirectoryWatcher::setRemainingInstancesForTesting(int count)
{
    InotifyDispatcher::setRemainingInstancesForTesting(count);
}

void DirectoryWatcher::forgetLoggedLimitsForTesting()
{
    instanceLimitLoggedAt = std::numeric_limits<qint64>::min();
    watchLimitLoggedAt = std::numeric_limits<qint64>::min();
}

int DirectoryWatcher::addWatch(const QString &path, quint32 mask)
{
    const int watch = InotifyDispatcher::shared().addWatch(m_client, path, mask);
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

void DirectoryWatcher::inotifyEvents(const std::vector<InotifyDispatcher::Event> &events)
{
    for (const InotifyDispatcher::Event &event : events) {
        if (event.watch < 0) {
            // Events were lost: everything watched may have changed.
            if (!m_root.isEmpty())
                note(m_root);
            for (const QString &folder : std::as_const(m_folders))
                note(folder);
            continue;
        }
        if (m_starting && !m_ancestors.contains(event.watch)
            && !m_folders.contains(event.watch)) {
            m_earlyEvents.push_back(event);
            continue;
        }
        handleEvent(event.watch, event.mask, event.name);
    }
    deliverIfQuiet();
}

void DirectoryWatcher::handleEvent(int wd, quint32 mask, const QByteArray &name)
{
    // One folder may be both above the root and shown (a link leads back up): each role hears
    // what it asked for.
    const QList<QByteArray> leadingDown = m_ancestors.values(wd);
    if (!leadingDown.isEmpty()) {
        if ((mask & ancestorEvents & IN_ALL_EVENTS) && leadingDown.contains(name))
            note(m_root);
        if (mask & IN_IGNORED)
            m_ancestors.remove(wd);
    }
    const QStringList paths = m_folders.values(wd);
    if (paths.isEmpty())
        return;
    if (mask & IN_IGNORED) {
        // The folder is gone (its deletion was reported by its own or its parent's event).
        m_folders.remove(wd);
        for (const QString &path : paths) {
            m_watchByFolder.remove(path);
            // A folder made again under the root's name is another folder, which nothing
            // watches.
            if (path == m_root)
                m_rootMissing = true;
        }
        return;
    }
    if (!(mask & contentEvents & IN_ALL_EVENTS))
        return; // only what the folder's watch of another role asked for
    if (!name.isEmpty() && m_entryFilter && !m_entryFilter(name))
        return;
    for (const QString &path : paths)
        note(path);
    if (!(mask & IN_MOVE_SELF))
        return;
    // The watch follows the folder to its new name, where nobody shows it, and so do the watches
    // of the folders inside it; folders made later under the old names must get watches of their
    // own. Another watcher holding the same watch keeps it.
    QStringList moved;
    for (const QString &path : paths) {
        if (path == m_root)
            continue;
        const QString inside = path + u'/';
        moved.append(path);
        for (auto folder = m_watchByFolder.cbegin(); folder != m_watchByFolder.cend(); ++folder) {
            if (folder.key().startsWith(inside))
                moved.append(folder.key());
        }
    }
    for (const QString &folder : std::as_const(moved))
        releaseFolder(folder);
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
    if (m_pending.isEmpty() || m_client == 0)
        return;
    const QStringList paths = std::exchange(m_pending, {});
    m_pendingSet.clear();
    // Changes arriving from now until the latency has passed are gathered into the next batch.
    m_gather.start();
    if (m_handler)
        m_handler(paths); // may stop or even delete this watcher: nothing follows
}
