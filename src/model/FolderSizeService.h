#pragma once

// Folder totals for the panes' size column, computed in the background, at most two walks at a
// time in the whole process, served strictly in request order, and kept in a cache keyed by the
// standardized path. Main thread only; the walks themselves run on the utility pool.
//
// A folder whose size cannot be known (it cannot be read at all, or is gone) is neither cached
// nor reported: the pane keeps showing it as unknown rather than as an empty folder.
//
// A cached size is true to the disk: each walk watches the tree it counts (TreeWatcher), and the
// size leaves the cache as soon as anything below the folder changes, however deep and whoever
// changed it, also while no pane shows it. A tree that cannot be watched whole (the watches
// allowed are used up) is reported but not cached: it is counted again whenever it is asked for.
// sizesInvalidated() tells the panes which sizes they show may be old, so that they ask again.

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class TreeWatcher;

class FolderSizeService : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(const QUrl &url, qint64 size)>;
    // Computes one folder's size, or nothing when it is unknown. Replaceable for tests; a walk
    // replaced watches nothing, and its sizes stay cached until invalidated.
    using Walk = std::function<QCoro::Task<std::optional<qint64>>(QUrl url)>;

    static constexpr int maximumRunning = 2;
    // A walk that found its tree changing is done again this much later, not at once: a copy
    // into the folder would otherwise keep a walk busy from start to end.
    static constexpr int rewalkDelayMs = 400;

    // `maximumWatches`: the folders the cached trees may watch together; by default what
    // TreeWatcher::defaultAllowance() gives.
    explicit FolderSizeService(QObject *parent = nullptr, int maximumWatches = -1);
    ~FolderSizeService() override;

    static FolderSizeService &shared();

    // Queues the folders that are neither cached nor already queued and starts work. A folder
    // already queued for another owner is walked once and reported to both. `owner` is kept only
    // as an identity.
    void request(const QList<QUrl> &urls, const void *owner, Completion completion);
    // Drops the cached size of `path` and of every folder above it. The path is used as given.
    // Tells sizesInvalidated() about those paths, once the event-loop turn is over.
    void invalidate(const QString &path);
    // Drops the owner's queued requests and silences its callbacks for walks under way.
    void cancel(const void *owner);

    // Sizes by standardized path; a missing key means the size is not known.
    const QHash<QString, qint64> &cache() const { return m_cache; }
    std::optional<qint64> cachedSize(const QUrl &folder) const;

    int runningCount() const { return m_running; }
    QList<QUrl> queuedURLs() const;

    void setWalkForTesting(Walk walk);
    // Folders watched now for the cached sizes and the walks under way.
    int watchedFolderCount() const;

Q_SIGNALS:
    // The sizes of these folders (standardized paths) may have changed: a pane showing one asks
    // for it again. Posted when something below a cached folder changed on disk, when a walk
    // found its folder changing under it, and by invalidate().
    void sizesInvalidated(const QStringList &paths);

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

    // Sizes found changing while they were walked, told again after rewalkDelayMs.
    void invalidateLater(const QString &key);
    // Tells sizesInvalidated() once the event-loop turn is over, each path once however often
    // it was dropped meanwhile (a pane drops a changed folder by two names).
    void tell(const QStringList &paths);

    Walk m_walk;
    std::unique_ptr<TreeWatcher> m_trees;
    QStringList m_rewalks;
    QStringList m_untold;
    QHash<QString, qint64> m_cache;
    QList<Entry> m_queue;
    int m_running = 0;
    QSet<const void *> m_cancelledOwners;
};
