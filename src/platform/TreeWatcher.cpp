#include "TreeWatcher.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// Anything that changes what lies below a folder, and the folder itself going.
constexpr quint32 treeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM
    | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

// What the walks' threads and the main thread share: the inotify descriptor and how many trees
// or walks hold each of its watches.
struct TreeWatcher::Shared
{
    QMutex lock;
    int fd = -1;
    int maximumWatches = 0;
    QHash<int, int> holders; // watch → trees and walks holding it

    ~Shared()
    {
        if (fd >= 0)
            ::close(fd); // drops every watch
    }

    // Called with the lock held.
    void drop(int watch)
    {
        const auto found = holders.find(watch);
        if (found == holders.end())
            return; // gone with its folder
        if (--*found == 0) {
            holders.erase(found);
            ::inotify_rm_watch(fd, watch);
        }
    }
};

TreeWatcher::Recorder::Recorder(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

TreeWatcher::Recorder::~Recorder()
{
    const QMutexLocker locker(&m_shared->lock);
    if (m_adopted)
        return;
    for (int watch : std::as_const(m_watches))
        m_shared->drop(watch);
}

bool TreeWatcher::Recorder::add(int folder)
{
    const QMutexLocker locker(&m_shared->lock);
    if (!m_complete || m_adopted)
        return false;
    if (m_shared->fd < 0) {
        m_complete = false;
        return false;
    }
    // The descriptor's own link names the very folder the walk has open, whatever its path has
    // become meanwhile.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const int watch = ::inotify_add_watch(m_shared->fd, link.constData(), treeEvents);
    if (watch < 0) {
        m_complete = false; // the system's limit, most likely
        return false;
    }
    if (m_watches.contains(watch))
        return true;
    const auto held = m_shared->holders.find(watch);
    if (held != m_shared->holders.end()) {
        ++*held;
    } else {
        if (m_shared->holders.size() >= m_shared->maximumWatches) {
            ::inotify_rm_watch(m_shared->fd, watch);
            m_complete = false;
            return false;
        }
        m_shared->holders.insert(watch, 1);
    }
    m_watches.insert(watch);
    return true;
}

int TreeWatcher::defaultAllowance()
{
    constexpr int most = 65536;
    QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!limit.open(QIODevice::ReadOnly))
        return 8192 / 4; // the old kernels' limit
    bool ok = false;
    const qint64 allowed = limit.readLine(32).trimmed().toLongLong(&ok);
    return ok && allowed > 0 ? int(std::min<qint64>(most, allowed / 4)) : 8192 / 4;
}

TreeWatcher::TreeWatcher(int maximumWatches, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->maximumWatches = maximumWatches;
    m_shared->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_shared->fd < 0)
        return; // nothing can be followed: every tree is unwatched
    m_notifier = std::make_unique<QSocketNotifier>(m_shared->fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TreeWatcher::readEvents);
}

TreeWatcher::~TreeWatcher()
{
    m_notifier.reset();
    // Walks still running keep the shared part, and with it the descriptor, until they end; the
    // trees' watches go with it.
}

std::shared_ptr<TreeWatcher::Recorder> TreeWatcher::begin()
{
    std::erase_if(m_walks, [](const std::weak_ptr<Recorder> &walk) { return walk.expired(); });
    std::shared_ptr<Recorder> recorder(new Recorder(m_shared));
    m_walks.push_back(recorder);
    return recorder;
}

TreeWatcher::Outcome TreeWatcher::adopt(const QString &key,
                                         const std::shared_ptr<Recorder> &recorder)
{
    std::erase_if(m_walks, [&recorder](const std::weak_ptr<Recorder> &walk) {
        return walk.expired() || walk.lock() == recorder;
    });
    Outcome outcome = Outcome::kept;
    QSet<int> watches;
    {
        const QMutexLocker locker(&m_shared->lock);
        if (recorder->m_adopted)
            return Outcome::unwatched;
        if (!recorder->m_complete)
            outcome = Outcome::unwatched;
        else if (recorder->m_changed)
            outcome = Outcome::changed;
        // Done with either way: a tree not kept lets go of its watches now.
        if (outcome != Outcome::kept) {
            for (int watch : std::as_const(recorder->m_watches))
                m_shared->drop(watch);
        }
        watches = std::exchange(recorder->m_watches, {});
        recorder->m_adopted = true;
    }
    if (outcome != Outcome::kept)
        return outcome;
    forget(key);
    for (int watch : std::as_const(watches))
        m_keysOfWatch[watch].append(key);
    m_trees.insert(key, watches);
    return outcome;
}

void TreeWatcher::forget(const QString &key)
{
    if (m_trees.contains(key))
        release({key});
}

int TreeWatcher::watchCount() const
{
    const QMutexLocker locker(&m_shared->lock);
    return int(m_shared->holders.size());
}

void TreeWatcher::release(const QStringList &keys)
{
    QList<int> dropped;
    for (const QString &key : keys) {
        const QSet<int> watches = m_trees.take(key);
        for (int watch : watches) {
            const auto found = m_keysOfWatch.find(watch);
            if (found != m_keysOfWatch.end()) {
                found->removeAll(key);
                if (found->isEmpty())
                    m_keysOfWatch.erase(found);
            }
            dropped.append(watch);
        }
    }
    const QMutexLocker locker(&m_shared->lock);
    for (int watch : std::as_const(dropped))
        m_shared->drop(watch);
}

void TreeWatcher::readEvents()
{
    QSet<int> touched;
    QList<int> gone;
    bool overflow = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_shared->fd, buffer, sizeof buffer);
        if (length <= 0) {
            if (length < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflow = true; // events were lost: anything may have changed
                continue;
            }
            touched.insert(event->wd);
            if (event->mask & IN_IGNORED)
                gone.append(event->wd);
        }
    }
    {
        const QMutexLocker locker(&m_shared->lock);
        // A folder that went (removed, or on a volume unmounted) has no watch any more.
        for (int watch : std::as_const(gone))
            m_shared->holders.remove(watch);
        for (const std::weak_ptr<Recorder> &walk : m_walks) {
            if (const std::shared_ptr<Recorder> recorder = walk.lock()) {
                if (overflow || recorder->m_watches.intersects(touched))
                    recorder->m_changed = true;
            }
        }
    }
    QStringList keys;
    if (overflow) {
        keys = m_trees.keys();
    } else {
        QSet<QString> found;
        for (int watch : std::as_const(touched)) {
            for (const QString &key : m_keysOfWatch.value(watch))
                found.insert(key);
        }
        keys = found.values();
    }
    if (keys.isEmpty())
        return;
    keys.sort();
    release(keys);
    Q_EMIT treesChanged(keys);
}
