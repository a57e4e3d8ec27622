#pragma once

// What the palette needs of the browser window it opens over: the window (where the panel sits
// and where commands start on the action chain), the main menu it lists, and the pane
// operations that open a chosen location. The application implements it for each browser
// window; the palette holds it weakly (it goes away with its window). Main thread only.

#include <QList>
#include <QObject>
#include <QUrl>

class MenuModel;
class QWidget;

class PaletteHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The browser window's content (the page of its tab group).
    virtual QWidget *browserWindow() const = 0;
    virtual const MenuModel *mainMenu() const = 0;

    // The active pane's location when it is a folder on disk, else the home folder.
    virtual QUrl folderForRelativePaths() const = 0;
    // The active pane's location (a tag view included).
    virtual QUrl activeLocation() const = 0;
    virtual int paneCount() const = 0;

    // The active pane shows `to` (recording the visit), selects `selecting` once listed, and its
    // list takes the focus.
    virtual void navigateActivePane(const QUrl &to, const QList<QUrl> &selecting) = 0;
    // A new pane to the right of the active one at `location`; the focus stays.
    virtual void splitRight(const QUrl &location) = 0;
    // The other pane shows `to` (recording the visit) and becomes the active pane with the
    // focus; false when there is no other pane.
    virtual bool navigateOtherPane(const QUrl &to, const QList<QUrl> &selecting) = 0;
    // `folder` in a new tab beside this window; false when no tab can be opened.
    virtual bool openTab(const QUrl &folder) = 0;
    // `folder` in the terminal chosen in the settings.
    virtual void openInTerminal(const QUrl &folder) = 0;
};
