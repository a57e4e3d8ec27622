#include "FileWatcher.h"

#include "FileSystem.h"

#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

FileWatcher::FileWatcher(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

FileWatcher::~FileWatcher()
{
    stop();
}

bool FileWatcher::watch(const QString &path)
{
    stop();
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_watch = ::inotify_add_watch(m_fd, FileSystem::encodePath(path).constData(),
                                  IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    if (m_watch < 0) {
        stop();
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FileWatcher::readEvents);
    return true;
}

void FileWatcher::stop()
{
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_watch = -1;
}

void FileWatcher::readEvents()
{
    bool written = false;
    bool replaced = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED))
                replaced = true;
            else if (event->mask & (IN_MODIFY | IN_ATTRIB))
                written = true;
            offset += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (replaced) {
        // The watch follows the inode, which no longer has this path: this watch is over.
        stop();
        if (m_handler)
            m_handler(Change::replaced);
    } else if (written && m_handler) {
        m_handler(Change::written);
    }
}
