#include "FileBrowserViewController.h"

void FileBrowserViewController::beginRename(FileNode *node)
{
    Q_UNUSED(node);
}

void FileBrowserViewController::flushDeferredRefresh()
{
    const QStringList paths = std::exchange(m_deferredEventPaths, {});
    if (!paths.isEmpty())
        handleFileSystemEvents(paths);
}
