#pragma once

// Folder totals for the panes' size column, computed in the background, at most two walks at a
// time in the whole process, served strictly in request order, and kept in a cache keyed by the
// standardized path. Main thread only; the walks themselves run on the utility pool.
//
// A folder whose size cannot be known (it cannot be read at all, or is gone) is neither cached
// nor reported: the pane keeps showing it as unknown rather than as an empty folder.

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>

class FolderSizeService : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QUrl &url, qint64 size)>;
    // Computes one folder's size, or nothing when it is unknown. Replaceable for tests.
    using Walk = std::function<QCoro::Task<std::optional<qint64>>(QUrl url)>;

    static constexpr int maximumRunning = 2;

    explicit FolderSizeService(QObject *parent = nullptr);

    static FolderSizeService &shared();

    // Queues the folders that are neither cached nor already queued and starts work. A folder
    // already queued for another owner is walked once and reported to both. `owner` is kept only
    // as an identity.
    void request(const QList<QUrl> &urls, const void *owner, Completion completion);
    // Drops the cached size of `path` and of every folder above it. The path is used as given.
    void invalidate(const QString &path);
    // Drops the owner's queued requests and silences its callbacks for walks under way.
    void cancel(const void *owner);

    // Sizes by standardized path; a missing key means the size is not known.
    const QHash<QString, qint64> &cache() const { return m_cache; }
    std::optional<qint64> cachedSize(const QUrl &folder) const;

    int runningCount() const { return m_running; }
    QList<QUrl> queuedURLs() const;

    void setWalkForTesting(Walk walk);

private:
    struct Waiter
    {
        const void *owner;
        Completion completion;
    };
    struct Entry
    {
        QUrl url;
        QList<Waiter> waiters;
    };

    void startNext();
    QCoro::Task<> compute(Entry entry);

    Walk m_walk;
    QHash<QString, qint64> m_cache;
    QList<Entry> m_queue;
    int m_running = 0;
    QSet<const void *> m_cancelledOwners;
};
