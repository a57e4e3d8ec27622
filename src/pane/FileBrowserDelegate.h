#pragma once

// How a pane reports to the window that holds it. The window controller implements it; the pane
// holds it weakly (the window outlives its panes, but a pane may be made before it is placed).

#include <QUrl>

class FileBrowserViewController;

class FileBrowserDelegate
{
public:
    virtual ~FileBrowserDelegate() = default;
    virtual void fileBrowserDidNavigateTo(FileBrowserViewController *pane, const QUrl &url) = 0;
    virtual void fileBrowserOpenFolderInNewTab(FileBrowserViewController *pane, const QUrl &folder) = 0;
};
