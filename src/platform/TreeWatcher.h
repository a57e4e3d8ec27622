#pragma once

// Follows whole folder trees for a cache of what walks over them found (the folder sizes): tells
// which kept tree changed anywhere below its top, however deep. inotify does not recurse, so every
// folder of a tree is watched, by the walk itself as it goes: begin() hands the walk a Recorder,
// the walk calls Recorder::add() with each folder it opens, on its pool thread, before it reads
// that folder, so that nothing written after the walk read a folder goes unseen. adopt(), back on
// the main thread, keeps the watches under the tree's key, or tells that the tree changed while it
// was walked, or that it could not be watched whole (the system's limit or this watcher's own
// allowance of watches was reached) and keeps nothing then.
//
// A kept tree is reported once, by treesChanged(), as soon as anything below it changes (an item
// written, made, removed, renamed or its attributes changed), and is forgotten then: its next walk
// watches it again. A folder shared by nested trees is watched once. Watches go as soon as no
// tree or walk needs them.
//
// The watcher itself lives on the main thread; a Recorder may be used on any one thread at a
// time and may outlive the watcher.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QSocketNotifier;

class TreeWatcher : public QObject
{
    Q_OBJECT

    struct Shared;

public:
    // The watches one walk made.
    class Recorder
    {
    public:
        ~Recorder();
        Recorder(const Recorder &) = delete;
        Recorder &operator=(const Recorder &) = delete;

        // Watches the open folder `folder` (a descriptor) for the walk; false once the tree can
        // no longer be watched whole, when the walk may as well stop asking.
        bool add(int folder);

    private:
        friend class TreeWatcher;
        explicit Recorder(std::shared_ptr<Shared> shared);
        std::shared_ptr<Shared> m_shared;
        // Guarded by the shared lock.
        QSet<int> m_watches;
        bool m_complete = true;
        bool m_changed = false;
        bool m_adopted = false;
    };

    enum class Outcome
    {
        kept,      // followed from now on
        changed,   // something below it changed while it was walked: what the walk found is old
        unwatched, // it could not be watched whole: nothing would tell when it changes
    };

    // At most `maximumWatches` folders watched at once by this watcher.
    explicit TreeWatcher(int maximumWatches = defaultAllowance(), QObject *parent = nullptr);
    ~TreeWatcher() override;

    // A quarter of the watches the system allows each user (fs.inotify.max_user_watches), and
    // never more than 65,536: the other programs of the user, and the panes, need theirs.
    static int defaultAllowance();

    std::shared_ptr<Recorder> begin();
    // Keeps the recorded tree under `key` (replacing a tree kept under it before) when it can be
    // followed. The recorder is done with either way.
    Outcome adopt(const QString &key, const std::shared_ptr<Recorder> &recorder);
    // Stops following the tree kept under `key`, if any.
    void forget(const QString &key);

    bool isKept(const QString &key) const { return m_trees.contains(key); }
    // Folders watched now, for kept trees and running walks.
    int watchCount() const;

Q_SIGNALS:
    // Kept trees that changed since they were walked; they are forgotten already.
    void treesChanged(const QStringList &keys);

private:
    void readEvents();
    // Drops the trees of `keys` and the watches only they held.
    void release(const QStringList &keys);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QString, QSet<int>> m_trees; // key → its folders' watches
    QHash<int, QStringList> m_keysOfWatch;
    std::vector<std::weak_ptr<Recorder>> m_walks; // running walks
};
