#include "FolderSizeService.h"

#include "model/FileTransfer.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QPointer>

namespace
{

QString keyOf(const QUrl &url)
{
    return Text::standardizedPath(url.path());
}

QCoro::Task<std::optional<qint64>> walkOnUtilityPool(QUrl url)
{
    // Named future: see ThreadPools.h.
    auto walk = ThreadPools::run(ThreadPools::utility(), [url] { return FileTransfer::knownSize(url); });
    co_return co_await walk;
}

} // namespace

FolderSizeService::FolderSizeService(QObject *parent)
    : QObject(parent)
    , m_walk(walkOnUtilityPool)
{
}

FolderSizeService &FolderSizeService::shared()
{
    static FolderSizeService *instance = new FolderSizeService;
    return *instance;
}

void FolderSizeService::request(const QList<QUrl> &urls, const void *owner, Completion completion)
{
    m_cancelledOwners.remove(owner);
    for (const QUrl &url : urls) {
        if (m_cache.contains(keyOf(url)))
            continue;
        const auto queued = std::find_if(m_queue.begin(), m_queue.end(), [&](const Entry &entry) {
            return entry.url.path() == url.path();
        });
        if (queued != m_queue.end()) {
            // No second walk; but this owner hears the result too, or its pane would show the
            // folder as unknown until some later read.
            const bool waiting = std::any_of(queued->waiters.cbegin(), queued->waiters.cend(),
                                             [&](const Waiter &w) { return w.owner == owner; });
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
    QString current = path;
    for (;;) {
        m_cache.remove(current);
        if (current.isEmpty() || current == QStringLiteral("/"))
            return;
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

void FolderSizeService::startNext()
{
    while (m_running < maximumRunning && !m_queue.isEmpty()) {
        ++m_running;
        compute(m_queue.takeFirst());
    }
}

QCoro::Task<> FolderSizeService::compute(Entry entry)
{
    QPointer<FolderSizeService> self(this);
    const std::optional<qint64> size = co_await m_walk(entry.url);
    if (!self)
        co_return;
    --m_running;
    if (size) {
        m_cache.insert(keyOf(entry.url), *size);
        for (const Waiter &waiter : std::as_const(entry.waiters)) {
            if (!m_cancelledOwners.contains(waiter.owner) && waiter.completion)
                waiter.completion(entry.url, *size);
        }
    }
    if (self)
        startNext();
}
