#pragma once

// Tells a pane which folders changed below the folder it shows, on inotify.
//
// inotify does not recurse: the watcher watches the root and the folders the pane has loaded
// (addFolder / removeFolder), plus each folder above the root for the root's own renaming or
// removal. The handler receives the paths of the folders whose contents changed (without a
// trailing "/"), and the root's path when the root itself or the path leading to it was moved or
// deleted. The first change after a quiet period is delivered at once; further changes are
// gathered and delivered once per `latency`.
//
// A watcher made with an empty URL has no root: it watches only the folders added to it (a tag
// view's folders of its items, which may lie anywhere).
//
// Every watcher of the process shares its one inotify instance (InotifyDispatcher), so a pane, tab
// or window costs the user's limit of instances nothing. Two watchers, or two folders of one
// watcher, that watch the same folder each hold the kernel's one watch on it: letting go of it
// for one leaves it for the other.
//
// Main thread only: events arrive through the dispatcher on the thread's event loop, so the
// handler never runs concurrently with stop() nor after it.
//
// Watching a folder makes the kernel visit every entry of it that it has cached, which for a
// folder of a million entries takes a good part of a second. Started with `Start::inBackground`,
// the watcher asks for its first watches on a pool thread: started() finishes once they are in
// place (and rootIsMissing() tells), and changes seen meanwhile are reported as usual.
//
// When a limit of the system is hit (no inotify instance can be had, or no more watches), the
// watcher keeps watching what it could, logs the limit by its name (at most once a minute across
// watchers) and emits watchLimitReached() once; its owner must then look at the disk itself.

#include "platform/InotifyDispatcher.h"

#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QFuture>
#include <QFutureInterface>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher : public QObject, private InotifyDispatcher::Client
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QStringList &paths)>;

    enum class Start
    {
        now,          // the watches are in place when the constructor returns
        inBackground, // the watches are asked for on a pool thread: see started()
    };

    DirectoryWatcher(const QUrl &url, double latency, Handler handler, QObject *parent = nullptr,
                     Start start = Start::now);
    ~DirectoryWatcher() override;

    // Ends watching for good; later calls do nothing.
    void stop();
    // Finishes once the root and the folders above it are watched (or could not be): a listing
    // that waits for it (on any thread) misses no change. Finished from the start with
    // Start::now.
    QFuture<void> watched() const { return m_watched; }
    // Finishes on the main thread once the watcher knows the outcome (rootIsMissing() tells), or
    // when it is stopped or destroyed first.
    QFuture<void> started() { return m_started.future(); }
    bool isRunning() const { return m_client != 0; }

    // A folder below the root whose contents the pane shows (an expanded row); any folder for a
    // watcher without a root.
    void addFolder(const QString &path);
    void removeFolder(const QString &path);
    QStringList watchedFolders() const;
    // Entries of the watched folders whose names `counts` refuses are not reported: a folder
    // whose only changes are such entries' is not delivered. A folder's own renaming or removal
    // always is.
    using EntryFilter = std::function<bool(const QByteArray &name)>;
    void setEntryFilter(EntryFilter counts) { m_entryFilter = std::move(counts); }

    // The system's limits a watcher can run into.
    enum class Limit
    {
        instances, // fs.inotify.max_user_instances: nothing is watched
        openFiles, // the system's open-file table is full: nothing is watched
        watches,   // fs.inotify.max_user_watches: some folders are not watched
    };

    // False once some folder could not be watched because of the system's limit.
    bool isComplete() const { return m_complete; }
    // The limit that made it incomplete.
    std::optional<Limit> limit() const { return m_limit; }
    // The root was gone before its watch began (removed right after it was chosen), or its watch
    // ended since (it was removed), so nothing below it will be reported any more, also once a
    // folder is made again under its name: the owner has to look for it again itself.
    bool rootIsMissing() const { return m_rootMissing; }

    // Lets only `count` more watches be added in this process before failing as at the system
    // limit; negative lifts the restriction.
    static void setRemainingWatchesForTesting(int count);
    // Lets the process's inotify instance be opened only `count` more times before failing as at
    // the per-user instance limit; negative lifts the restriction. The instance is opened by the
    // first watcher and closed with the last (see InotifyDispatcher).
    static void setRemainingInstancesForTesting(int count);
    // The next limit reached is logged whenever the last line was.
    static void forgetLoggedLimitsForTesting();

Q_SIGNALS:
    void watchLimitReached();

private:
    struct FirstWatches;
    static FirstWatches watchRootAndAbove(InotifyDispatcher::ClientId client, const QString &root);
    void adopt(const FirstWatches &watches);
    int addWatch(const QString &path, quint32 mask);
    // Lets go of the watch of a folder (not the root's), also when another path shares it.
    void releaseFolder(const QString &folder);
    void inotifyEvents(const std::vector<InotifyDispatcher::Event> &events) override;
    void handleEvent(int wd, quint32 mask, const QByteArray &name);
    void note(const QString &path);
    void deliverIfQuiet();
    void deliver();
    void reportLimit(Limit limit);

    QString m_root;
    Handler m_handler;
    EntryFilter m_entryFilter;
    InotifyDispatcher::ClientId m_client = 0; // 0: not watching
    QTimer m_gather;
    // A watch may stand for several paths: links or bind mounts can lead to one folder twice.
    QMultiHash<int, QString> m_folders;     // watch → folder path (the root included)
    QHash<QString, int> m_watchByFolder;    // folder path → watch
    QMultiHash<int, QByteArray> m_ancestors; // watch on a folder above the root → name leading down
    QStringList m_pending;
    QSet<QString> m_pendingSet;
    bool m_complete = true;
    bool m_limitReported = false;
    std::optional<Limit> m_limit;
    bool m_rootMissing = false;
    QFutureInterface<void> m_started;
    QFuture<void> m_watched;
    // Events of watches the pool made whose numbers are not known here yet.
    std::vector<InotifyDispatcher::Event> m_earlyEvents;
    bool m_starting = false;
};
