#include "DirectoryWatcher.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

Q_LOGGING_CATEGORY(lcWatcher, "tovrel.watcher")

std::atomic<int> remainingWatchesForTesting = -1;

constexpr quint32 contentEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr quint32 ancestorEvents = IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

} // namespace

DirectoryWatcher::DirectoryWatcher(const QUrl &url, double latency, Handler handler,
                                   QObject *parent)
    : QObject(parent)
    , m_root(Text::standardizedPath(url.toLocalFile()))
    , m_handler(std::move(handler))
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(std::max(0, int(std::lround(latency * 1000))));
    connect(&m_gather, &QTimer::timeout, this, &DirectoryWatcher::deliver);

    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            reportLimit(); // the per-user instance limit: nothing can be watched
        return;
    }
    if (addWatch(m_root, contentEvents) < 0) {
        // An unwatchable folder leaves an inert watcher; only the limit is worth telling.
        m_rootMissing = errno == ENOENT || errno == ENOTDIR;
        return;
    }
    // Each folder above the root, for the renaming or removal of the path leading to it.
    QString below = m_root;
    while (below != QStringLiteral("/") && !below.isEmpty()) {
        const qsizetype slash = below.lastIndexOf(u'/');
        const QString above = slash <= 0 ? QStringLiteral("/") : below.left(slash);
        const int watch = addWatch(above, ancestorEvents);
        if (watch >= 0)
            m_ancestors.insert(watch, FileSystem::encodePath(below.mid(slash + 1)));
        below = above;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &DirectoryWatcher::readEvents);
}

DirectoryWatcher::~DirectoryWatcher()
{
    stop();
}

void DirectoryWatcher::stop()
{
    if (m_fd < 0)
        return;
    m_notifier.reset();
    ::close(m_fd); // drops every watch
    m_fd = -1;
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
    if (m_fd < 0 || folder == m_root)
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

int DirectoryWatcher::addWatch(const QString &path, quint32 mask)
{
    int watch;
    if (remainingWatchesForTesting == 0) {
        watch = -1;
        errno = ENOSPC;
    } else {
        watch = ::inotify_add_watch(m_fd, FileSystem::encodePath(path).constData(), mask);
        if (watch >= 0 && remainingWatchesForTesting > 0)
            --remainingWatchesForTesting;
    }
    if (watch < 0) {
        if (errno == ENOSPC)
            reportLimit();
        return -1;
    }
    if (mask != ancestorEvents) {
        m_folders.insert(watch, path);
        m_watchByFolder.insert(path, watch);
    }
    return watch;
}

void DirectoryWatcher::reportLimit()
{
    m_complete = false;
    if (m_limitReported)
        return;
    m_limitReported = true;
    qCWarning(lcWatcher).noquote()
        << "inotify watch limit reached (fs.inotify.max_user_watches); changes below" << m_root
        << "are reported only for the folders already watched";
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
                note(m_root);
                for (const QString &folder : std::as_const(m_folders))
                    note(folder);
                continue;
            }
            const auto ancestor = m_ancestors.constFind(event->wd);
            if (ancestor != m_ancestors.cend()) {
                if (event->len > 0 && *ancestor == QByteArray(event->name))
                    note(m_root);
                if (event->mask & IN_IGNORED)
                    m_ancestors.remove(event->wd);
                continue;
            }
            const auto folder = m_folders.constFind(event->wd);
            if (folder == m_folders.cend())
                continue;
            const QString path = *folder;
            if (event->mask & IN_IGNORED) {
                // The folder is gone (its deletion was reported by its own or its parent's event).
                m_folders.remove(event->wd);
                m_watchByFolder.remove(path);
                continue;
            }
            note(path);
            if ((event->mask & IN_MOVE_SELF) && path != m_root) {
                // The watch follows the folder to its new name, where nobody shows it; a folder
                // made later under the old name must get a watch of its own.
                m_folders.remove(event->wd);
                m_watchByFolder.remove(path);
                ::inotify_rm_watch(m_fd, event->wd);
            }
        }
    }
    deliverIfQuiet();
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
