#include "InotifyDispatcher.h"

#include "FileSystem.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace
{

std::atomic<int> remainingWatchesForTesting = -1;
std::atomic<int> remainingInstancesForTesting = -1;

// Whether an event of `mask` concerns a hold made with `holdMask`: the end of the watch concerns
// every holder.
bool concerns(quint32 mask, quint32 holdMask)
{
    return (mask & holdMask & IN_ALL_EVENTS) != 0 || (mask & (IN_IGNORED | IN_UNMOUNT)) != 0;
}

} // namespace

InotifyDispatcher &InotifyDispatcher::shared()
{
    // Kept for the whole process: pool work may still add a watch (and be refused) while the
    // process ends.
    static auto *instance = new InotifyDispatcher;
    return *instance;
}

InotifyDispatcher::InotifyDispatcher() = default;

InotifyDispatcher::ClientId InotifyDispatcher::attach(Client *client)
{
    Q_ASSERT(!QCoreApplication::instance()
             || QThread::currentThread() == QCoreApplication::instance()->thread());
    int error = 0;
    ClientId id = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd < 0) {
            if (remainingInstancesForTesting == 0) {
                error = EMFILE;
            } else {
                m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
                if (m_fd < 0) {
                    error = errno; // tells which limit
                } else {
                    if (remainingInstancesForTesting > 0)
                        --remainingInstancesForTesting;
                    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
                    QObject::connect(m_notifier.get(), &QSocketNotifier::activated,
                                     m_notifier.get(), [this] { readEvents(); });
                }
            }
        }
        if (m_fd >= 0) {
            id = ++m_lastId;
            m_clients.insert(id, client);
        }
    }
    errno = error;
    return id;
}

void InotifyDispatcher::detach(ClientId id)
{
    QMutexLocker lock(&m_mutex);
    if (!m_clients.remove(id))
        return;
    for (auto it = m_holds.begin(); it != m_holds.end();) {
        std::vector<Hold> &holds = it.value();
        std::erase_if(holds, [id](const Hold &hold) { return hold.client == id; });
        if (holds.empty()) {
            ::inotify_rm_watch(m_fd, it.key());
            it = m_holds.erase(it);
        } else {
            ++it;
        }
    }
    closeIfUnused();
}

void InotifyDispatcher::closeIfUnused()
{
    if (m_fd < 0 || !m_clients.isEmpty())
        return;
    // Possibly from within the notifier's own signal (the last client went while being told):
    // silenced now, deleted once back in the event loop.
    m_notifier->setEnabled(false);
    m_notifier.release()->deleteLater();
    ::close(m_fd); // ends every watch
    m_fd = -1;
    m_holds.clear();
}

int InotifyDispatcher::addWatch(ClientId id, const QString &path, quint32 mask)
{
    const QByteArray native = FileSystem::encodePath(path);
    int watch = -1;
    int error = 0;
    {
        QMutexLocker lock(&m_mutex);
        if (m_fd < 0 || !m_clients.contains(id)) {
            error = ESRCH;
        } else if (remainingWatchesForTesting == 0) {
            error = ENOSPC;
        } else {
            // Added to, never replacing, the mask of a watch another hold has on the same inode.
            watch = ::inotify_add_watch(m_fd, native.constData(), mask | IN_MASK_ADD);
            if (watch < 0) {
                error = errno;
            } else {
                if (remainingWatchesForTesting > 0)
                    --remainingWatchesForTesting;
                m_holds[watch].push_back(Hold{id, mask});
            }
        }
    }
    errno = error; // told after the lock is let go, which may touch errno
    return watch;
}

void InotifyDispatcher::removeWatch(ClientId id, int watch, quint32 mask)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_holds.find(watch);
    if (found == m_holds.end())
        return;
    std::vector<Hold> &holds = found.value();
    const auto hold = std::find_if(holds.begin(), holds.end(), [&](const Hold &each) {
        return each.client == id && each.mask == mask;
    });
    if (hold == holds.end())
        return;
    holds.erase(hold);
    if (holds.empty()) {
        ::inotify_rm_watch(m_fd, watch);
        m_holds.erase(found);
    }
}

void InotifyDispatcher::readEvents()
{
    // Each client's events in their order, the clients in the order their first event came.
    std::vector<std::pair<ClientId, std::vector<Event>>> batches;
    const auto batchOf = [&batches](ClientId id) -> std::vector<Event> & {
        for (auto &[client, events] : batches) {
            if (client == id)
                return events;
        }
        return batches.emplace_back(id, std::vector<Event>()).second;
    };
    {
        QMutexLocker lock(&m_mutex);
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = m_fd < 0 ? -1 : ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && errno == EINTR)
                    continue;
                break;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto *raw = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(struct inotify_event)) + raw->len;
                Event event{raw->wd, raw->mask,
                            raw->len > 0 ? QByteArray(raw->name) : QByteArray()};
                if (raw->mask & IN_Q_OVERFLOW) {
                    event.watch = -1;
                    for (auto client = m_clients.cbegin(); client != m_clients.cend(); ++client)
                        batchOf(client.key()).push_back(event);
                    continue;
                }
                const auto found = m_holds.constFind(raw->wd);
                if (found == m_holds.cend())
                    continue; // a watch let go of since
                std::vector<ClientId> told;
                for (const Hold &hold : found.value()) {
                    if (!concerns(raw->mask, hold.mask)
                        || std::find(told.cbegin(), told.cend(), hold.client) != told.cend())
                        continue;
                    told.push_back(hold.client);
                    batchOf(hold.client).push_back(event);
                }
                // The kernel has ended the watch (its inode is gone): nobody holds it any more.
                if (raw->mask & IN_IGNORED)
                    m_holds.remove(raw->wd);
            }
        }
    }
    // Delivered without the lock: a client may add or let go of watches, detach, or end others.
    for (const auto &[id, events] : batches) {
        Client *client = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            client = m_clients.value(id);
        }
        if (client)
            client->inotifyEvents(events);
    }
}

void InotifyDispatcher::setRemainingWatchesForTesting(int count)
{
    remainingWatchesForTesting = count;
}

void InotifyDispatcher::setRemainingInstancesForTesting(int count)
{
    remainingInstancesForTesting = count;
    InotifyDispatcher &dispatcher = shared();
    QMutexLocker lock(&dispatcher.m_mutex);
    dispatcher.closeIfUnused();
}

bool InotifyDispatcher::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_fd >= 0;
}

int InotifyDispatcher::watchCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_holds.size());
}
