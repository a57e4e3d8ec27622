#include "FileWatcher.h"

#include <sys/inotify.h>

namespace
{

constexpr quint32 fileEvents = IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

} // namespace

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
    InotifyDispatcher &dispatcher = InotifyDispatcher::shared();
    m_client = dispatcher.attach(this);
    if (m_client == 0)
        return false;
    m_watch = dispatcher.addWatch(m_client, path, fileEvents);
    if (m_watch < 0) {
        stop();
        return false;
    }
    return true;
}

void FileWatcher::stop()
{
    if (m_client != 0)
        InotifyDispatcher::shared().detach(m_client); // lets go of the watch
    m_client = 0;
    m_watch = -1;
}

void FileWatcher::inotifyEvents(const std::vector<InotifyDispatcher::Event> &events)
{
    bool written = false;
    bool replaced = false;
    for (const InotifyDispatcher::Event &event : events) {
        // Lost events may have held the file's replacement: watching the path again finds out.
        if (event.watch < 0 || (event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)))
            replaced = true;
        else if (event.mask & (IN_MODIFY | IN_ATTRIB))
            written = true;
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
