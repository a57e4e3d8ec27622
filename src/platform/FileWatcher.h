#pragma once

// Watches one file, on inotify: a write or a change of its attributes, and the file being renamed
// or deleted (the watch ends then; the caller watches the path again when it wants to follow
// whatever file takes its place). The watch is held in the process's one inotify instance
// (InotifyDispatcher). Main thread only: events arrive on the thread's event loop, and the
// handler never runs after stop() or the watcher's end.

#include "platform/InotifyDispatcher.h"

#include <QObject>
#include <QString>

#include <functional>

class FileWatcher : public QObject, private InotifyDispatcher::Client
{
    Q_OBJECT

public:
    enum class Change
    {
        written,  // modified in place, extended, or its attributes changed
        replaced, // renamed, moved away or deleted; also when events were lost
    };
    using Handler = std::function<void(Change change)>;

    explicit FileWatcher(Handler handler, QObject *parent = nullptr);
    ~FileWatcher() override;

    // Watches the file at `path` (replacing any earlier watch); false when it cannot be watched
    // (it does not exist, or the system's limits are reached).
    bool watch(const QString &path);
    void stop();
    bool isWatching() const { return m_watch >= 0; }

private:
    void inotifyEvents(const std::vector<InotifyDispatcher::Event> &events) override;

    Handler m_handler;
    InotifyDispatcher::ClientId m_client = 0;
    int m_watch = -1;
};
