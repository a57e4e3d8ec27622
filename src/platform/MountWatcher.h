#pragma once

// Tells when something was mounted or unmounted in this process's mount namespace. The kernel
// marks /proc/self/mountinfo with POLLPRI after each change of the mount table; that is watched
// on the event loop, so nothing polls on a timer. Main thread (the thread it lives on).

#include <QObject>

class QSocketNotifier;

class MountWatcher : public QObject
{
    Q_OBJECT

public:
    explicit MountWatcher(QObject *parent = nullptr);
    ~MountWatcher() override;

    // False when the mount table could not be opened: no change will be told.
    bool isWatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Once per change the kernel reports (a burst of mounts may come as one).
    void changed();

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr; // owned as a child
};
