#pragma once

// The command palette behind the window's palette command: opens the palette's controller over
// a browser window, through a PaletteHost that gives the palette the window, the main menu and
// the pane operations it opens locations with. Installed as the PaletteProvider by the
// application delegate once the main menu exists. It also feeds the palette the sidebar's
// favourites and volumes, read from the sidebar store each time the palette opens, so that a
// change of the sidebar shows the next time. Main thread only.

#include "PaletteProvider.h"

#include "palette/PaletteHost.h"
#include "palette/PaletteSidebarItem.h"

#include <QPointer>

class BrowserWindowController;
class MenuModel;
class SidebarStore;

class BrowserPaletteHost : public PaletteHost
{
    Q_OBJECT

public:
    // A child of the controller: it goes with its window.
    BrowserPaletteHost(BrowserWindowController *controller, const MenuModel *menu);

    QWidget *browserWindow() const override;
    const MenuModel *mainMenu() const override { return m_menu; }
    QUrl folderForRelativePaths() const override;
    QUrl activeLocation() const override;
    int paneCount() const override;
    void navigateActivePane(const QUrl &to, const QList<QUrl> &selecting) override;
    void splitRight(const QUrl &location) override;
    bool navigateOtherPane(const QUrl &to, const QList<QUrl> &selecting) override;
    bool openTab(const QUrl &folder) override;
    void openInTerminal(const QUrl &folder) override;

private:
    BrowserWindowController *m_controller; // not owned: the parent
    const MenuModel *m_menu;               // not owned: the application's main menu
};

class AppPalette : public PaletteProvider, public PaletteSidebarSource
{
public:
    // Installs itself as the palette's sidebar source, until it goes.
    explicit AppPalette(const MenuModel *menu);
    ~AppPalette() override;

    bool isPanelVisible() const override;
    void open(BrowserWindowController *controller, const QString &query) override;
    void close() override;

    // The host of a window, made on first use.
    BrowserPaletteHost *hostFor(BrowserWindowController *controller) const;

    // The favourites (tag entries as tags), then the volumes. A section entry is no place to
    // open and is left out.
    QList<PaletteSidebarItem> paletteSidebarItems() const override;
    // For tests: the store read in place of SidebarStore::shared(); null goes back to it.
    void setSidebarStore(SidebarStore *store) { m_sidebarStore = store; }

private:
    const MenuModel *m_menu; // not owned
    SidebarStore *m_sidebarStore = nullptr; // not owned: a test's store
};
