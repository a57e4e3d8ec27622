#pragma once

// The command palette behind the window's palette command: opens the palette's controller over
// a browser window, through a PaletteHost that gives the palette the window, the main menu and
// the pane operations it opens locations with. Installed as the PaletteProvider by the
// application delegate once the main menu exists. Main thread only.

#include "PaletteProvider.h"

#include "palette/PaletteHost.h"

#include <QPointer>

class BrowserWindowController;
class MenuModel;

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

class AppPalette : public PaletteProvider
{
public:
    explicit AppPalette(const MenuModel *menu)
        : m_menu(menu)
    {
    }

    bool isPanelVisible() const override;
    void open(BrowserWindowController *controller, const QString &query) override;
    void close() override;

    // The host of a window, made on first use.
    BrowserPaletteHost *hostFor(BrowserWindowController *controller) const;

private:
    const MenuModel *m_menu; // not owned
};
