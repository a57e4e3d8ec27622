#pragma once

// The process's one inotify instance, which every DirectoryWatcher and FileWatcher shares.
//
// The kernel lets each user have few instances (fs.inotify.max_user_instances, 128 by default)
// for the whole desktop, so the process keeps one however many folders its panes, tabs and
// windows show. It is opened when the first client attaches and closed when the last one
// detaches. A client asks for watches and hears the events of its own watches only.
//
// inotify keeps one watch per inode and instance: asking for a path whose inode is watched
// already gives the same watch number, and removing that watch removes it for every holder. So
// the dispatcher keeps who holds each watch (a client may hold one several times, say through two
// paths that lead to one folder) and removes it only when the last hold is let go. The kernel's
// mask of a shared watch is the union of its holders' masks (IN_MASK_ADD) and only grows while
// the watch lives; each hold hears only the events of its own mask.
//
// Threading: attach, detach, removeWatch and the delivery of events belong to the main thread;
// addWatch may be called from any thread (a watcher asks for its first watches on a pool thread).
// A watch is added and its hold recorded under one lock, and events are read and matched to
// their holds under the same lock, so no event is read for a watch whose holder is not known yet.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

class InotifyDispatcher
{
public:
    struct Event
    {
        int watch = -1; // -1 with IN_Q_OVERFLOW: events were lost, any watch may have changed
        quint32 mask = 0;
        QByteArray name; // the entry's name inside a watched folder, else empty
    };

    class Client
    {
    public:
        virtual ~Client() = default;
        // The events of this client's holds read in one go, in their order; an overflow of the
        // kernel's queue reaches every client. The client may detach, or be destroyed, within.
        virtual void inotifyEvents(const std::vector<Event> &events) = 0;
    };

    using ClientId = quint64;

    static InotifyDispatcher &shared();

    // Registers `client`, opening the instance when it is not open. 0 when no instance can be
    // had, with errno set: EMFILE at the per-user instance limit (or the process's open-file
    // limit), ENFILE at the system's open-file limit.
    ClientId attach(Client *client);
    // Lets go of every hold of the client, which hears nothing more, even from events read
    // already. Does nothing for 0 or a client detached before.
    void detach(ClientId id);

    // Any thread. Holds a watch on `path` (encoded as the file system spells it) for the client:
    // the watch number, or -1 with errno set (ENOSPC at the watch limit; ESRCH when the client
    // is not attached, or detached meanwhile).
    int addWatch(ClientId id, const QString &path, quint32 mask);
    // Lets go of one hold of `watch` made with `mask`; the watch ends when it was the last hold.
    void removeWatch(ClientId id, int watch, quint32 mask);

    // Lets only `count` more watches be added in this process before failing as at the system
    // limit; negative lifts the restriction.
    static void setRemainingWatchesForTesting(int count);
    // Lets the instance be opened only `count` more times before failing as at the per-user
    // instance limit; negative lifts the restriction. An instance that no client uses is closed
    // at once, so the next client has to open one.
    static void setRemainingInstancesForTesting(int count);
    // For tests: whether the instance is open, and how many watches it holds.
    bool isOpen() const;
    int watchCount() const;

    InotifyDispatcher(const InotifyDispatcher &) = delete;
    InotifyDispatcher &operator=(const InotifyDispatcher &) = delete;

private:
    InotifyDispatcher();

    struct Hold
    {
        ClientId client;
        quint32 mask;
    };

    void readEvents();
    void closeIfUnused(); // call with m_mutex held

    mutable QMutex m_mutex;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier; // main thread
    ClientId m_lastId = 0;
    QHash<ClientId, Client *> m_clients; // not owned
    QHash<int, std::vector<Hold>> m_holds; // watch → its holds
};
