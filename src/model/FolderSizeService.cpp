/*
 * Turns requests into folder totals through a queue, a few concurrent walks and a cache. request()
 * queues what the cache lacks, startNext() moves entries from m_queue into compute(), and
 * compute() stores and reports the result, then calls startNext() again, so the queue drains
 * itself. News of changes ends in tell(), whether it comes from m_trees, from invalidate() or from
 * a walk that found its tree changing. The first two drop the cached size before telling, so a
 * listener that asks again gets a new walk.
 */
#include "FolderSizeService.h"

#include "model/FileTransfer.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "platform/TreeWatcher.h"

#include <QPointer>
#include <QTimer>

namespace
{

// Only the path counts: URLs that differ in scheme or host share one key, used for both m_cache
// and m_trees.
QString keyOf(const QUrl &url)
{
    return Text::standardizedPath(url.path());
}

// Counts the folder and watches each folder of its tree before reading it.
QCoro::Task<std::optional<qint64>> walkOnUtilityPool(QUrl url,
                                                     std::shared_ptr<TreeWatcher::Recorder> watches)
{
    // Named future: see ThreadPools.h.
    auto walk = ThreadPools::run(ThreadPools::utility(), [url, watches] {
        // Runs on a pool thread; the captured shared_ptr keeps the recorder alive until the walk
        // ends.
        return FileTransfer::knownSize(url, [&watches](int folder) { watches->add(folder); });
    });
    co_return co_await walk;
}

} // namespace

// Any negative maximumWatches selects the default allowance, while 0 is passed on as given.
FolderSizeService::FolderSizeService(QObject *parent, int maximumWatches)
    : QObject(parent)
    , m_trees(std::make_unique<TreeWatcher>(maximumWatches < 0 ? TreeWatcher::defaultAllowance()
                                                               : maximumWatches))
{
    connect(m_trees.get(), &TreeWatcher::treesChanged, this, [this](const QStringList &keys) {
        for (const QString &key : keys)
            m_cache.remove(key);
        tell(keys);
    });
}

// Defined here because the header only forward-declares TreeWatcher, and unique_ptr needs the
// complete type to delete it.
FolderSizeService::~FolderSizeService() = default;

FolderSizeService &FolderSizeService::shared()
{
    // Never deleted, so it is not torn down among the static objects at exit.
    static FolderSizeService *instance = new FolderSizeService;
    return *instance;
}

void FolderSizeService::request(const QList<QUrl> &urls, const void *owner, Completion completion)
{
    // Lifts an earlier cancel(); otherwise compute() would keep skipping this owner's completions.
    m_cancelledOwners.remove(owner);
    for (const QUrl &url : urls) {
        // A cached folder gets no completion call; its size is read through cachedSize().
        if (m_cache.contains(keyOf(url)))
            continue;
        // Searches waiting entries only: a folder whose walk has already started is queued again.
        const auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](const Entry &entry) {
            return entry.url.path() == url.path();
        });
        if (queued != m_queue.end()) {
            // No second walk; but this owner hears the result too, or its pane would show the
            // folder as unknown until some later read.
            const bool waiting = std::any_of(queued->waiters.cbegin(), queued->waiters.cend(),
                                             [&](const Waiter &w) { return w.owner == owner; });
            // An owner already waiting keeps its first completion, and the new one is dropped.
            if (!waiting)
                queued->waiters.append({owner, completion});
            continue;
        }
        m_queue.append({url, {{owner, completion}}});
    }
    startNext();
}

void FolderSizeService::invalidate(const QString &path)
{
    QStringList dropped;
    QString current = path;
    // Climbs to the root: "/a/b" drops "/a/b", "/a" and "/", while the relative "a/b" ends with
    // "a" and "".
    for (;;) {
        m_cache.remove(current);
        m_trees->forget(current);
        dropped.append(current);
        if (current.isEmpty() || current == QStringLiteral("/")) {
            tell(dropped);
            return;
        }
        const qsizetype slash = current.lastIndexOf(u'/');
        if (slash < 0)
            current.clear(); // "a" → ""
        else if (slash == 0)
            current = QStringLiteral("/");
        else
            current.truncate(slash);
    }
}

void FolderSizeService::cancel(const void *owner)
{
    for (Entry &entry : m_queue)
        entry.waiters.removeIf([owner](const Waiter &w) { return w.owner == owner; });
    m_queue.removeIf([](const Entry &entry) { return entry.waiters.isEmpty(); });
    // Walks under way have left m_queue, so compute() checks this set before it calls back.
    m_cancelledOwners.insert(owner);
}

std::optional<qint64> FolderSizeService::cachedSize(const QUrl &folder) const
{
    const auto found = m_cache.constFind(keyOf(folder));
    if (found == m_cache.cend())
        return std::nullopt;
    return *found;
}

QList<QUrl> FolderSizeService::queuedURLs() const
{
    QList<QUrl> urls;
    for (const Entry &entry : m_queue)
        urls.append(entry.url);
    return urls;
}

void FolderSizeService::setWalkForTesting(Walk walk)
{
    m_walk = std::move(walk);
}

int FolderSizeService::watchedFolderCount() const
{
    return m_trees->watchCount();
}

void FolderSizeService::invalidateLater(const QString &key)
{
    if (m_rewalks.contains(key))
        return;
    m_rewalks.append(key);
    // The first key started the timer and later ones share it: a key added 300 ms after the first
    // is told 100 ms later.
    if (m_rewalks.size() > 1)
        return;
    QTimer::singleShot(rewalkDelayMs, this, [this] { tell(std::exchange(m_rewalks, {})); });
}

void FolderSizeService::tell(const QStringList &paths)
{
    const bool scheduled = !m_untold.isEmpty();
    for (const QString &path : paths) {
        if (!m_untold.contains(path))
            m_untold.append(path);
    }
    if (scheduled || m_untold.isEmpty())
        return;
    // std::exchange empties m_untold before the signal goes out, so a path told from within a slot
    // schedules a new round.
    QTimer::singleShot(0, this, [this] { Q_EMIT sizesInvalidated(std::exchange(m_untold, {})); });
}

void FolderSizeService::startNext()
{
    while (m_running < maximumRunning && !m_queue.isEmpty()) {
        // Counted before the call because compute() runs at once up to its first suspension; it
        // gives the slot back when the walk ends.
        ++m_running;
        compute(m_queue.takeFirst());
    }
}

QCoro::Task<> FolderSizeService::compute(Entry entry)
{
    QPointer<FolderSizeService> self(this);
    const std::shared_ptr<TreeWatcher::Recorder> watches = m_trees->begin();
    auto walking = m_walk ? m_walk(entry.url) : walkOnUtilityPool(entry.url, watches);
    const std::optional<qint64> size = co_await walking;
    // The service may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    --m_running;
    if (size) {
        const QString key = keyOf(entry.url);
        // A replaced walk watches nothing and is trusted as it is.
        switch (m_walk ? TreeWatcher::Outcome::kept : m_trees->adopt(key, watches)) {
        case TreeWatcher::Outcome::kept:
            m_cache.insert(key, *size);
            break;
        case TreeWatcher::Outcome::changed:
            // Shown as found, which is newer than what was shown, and counted again.
            invalidateLater(key);
            break;
        case TreeWatcher::Outcome::unwatched:
            break; // shown, and counted again whenever asked for
        }
        for (const Waiter &waiter : std::as_const(entry.waiters)) {
            if (!m_cancelledOwners.contains(waiter.owner) && waiter.completion)
                waiter.completion(entry.url, *size);
        }
    }
    if (self)
        startNext();
}
