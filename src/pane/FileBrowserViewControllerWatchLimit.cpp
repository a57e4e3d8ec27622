// Where the system's limits on file watching keep the pane from following the disk: the pane says
// so in one line above its list, and reads what it shows again each time it is shown, so that
// what the user sees is never older than that.

#include "FileBrowserViewController.h"

#include "platform/DirectoryWatcher.h"

#include <QEvent>

void FileBrowserViewController::followWatcherLimits()
{
    DirectoryWatcher *watcher = m_watcher.get();
    m_state->setIsFollowingChanges(!watcher || watcher->isComplete());
    if (!watcher)
        return;
    // Goes with the watcher: a replaced watcher's word does not count.
    connect(watcher, &DirectoryWatcher::watchLimitReached, this,
            [this] { m_state->setIsFollowingChanges(false); });
}

void FileBrowserViewController::catchUpWithTheDisk()
{
    if (m_state->isFollowingChanges() || !m_root->entry.url.isLocalFile() || m_renamingNode)
        return;
    // The limit may have been lifted meanwhile (another program ended): watch anew first, so
    // that no change falls between the watch and the reads.
    startWatching();
    reloadAllFolders();
}

void FileBrowserViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        catchUpWithTheDisk();
}
