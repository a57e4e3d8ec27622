/*
 * Carries out the palette's requests on one browser window and supplies the sidebar entries it
 * lists. AppPalette finds or makes the window's BrowserPaletteHost and passes it to the shared
 * PaletteController with the query. The host keeps no pane of its own: each call asks the
 * controller for the current active or other pane, so a change of pane between calls is followed.
 */
#include "AppPalette.h"

#include "BrowserWindowController.h"
#include "PaneContainerViewController.h"
#include "PaneGroupController.h"
#include "PaneWidget.h"

#include "model/TerminalLauncher.h"
#include "palette/PaletteController.h"
#include "sidebar/SidebarStore.h"

#include <QDir>

BrowserPaletteHost::BrowserPaletteHost(BrowserWindowController *controller, const MenuModel *menu)
    : PaletteHost(controller)
    , m_controller(controller)
    , m_menu(menu)
{
}

QWidget *BrowserPaletteHost::browserWindow() const
{
    return m_controller->window();
}

QUrl BrowserPaletteHost::activeLocation() const
{
    PaneWidget *pane = m_controller->panes()->active();
    return pane ? pane->currentLocation() : QUrl::fromLocalFile(QDir::homePath());
}

QUrl BrowserPaletteHost::folderForRelativePaths() const
{
    // A relative path needs a folder on disk to start from, so a location that is not a local file
    // gives way to the home folder.
    const QUrl location = activeLocation();
    return location.isLocalFile() ? location : QUrl::fromLocalFile(QDir::homePath());
}

int BrowserPaletteHost::paneCount() const
{
    return int(m_controller->panes()->root()->panes().size());
}

void BrowserPaletteHost::navigateActivePane(const QUrl &to, const QList<QUrl> &selecting)
{
    PaneWidget *pane = m_controller->panes()->active();
    if (!pane)
        return;
    pane->navigate(to, selecting, true);
    pane->focusList();
}

void BrowserPaletteHost::splitRight(const QUrl &location)
{
    m_controller->panes()->split(PaneSplitDirection::right, location, false);
}

bool BrowserPaletteHost::navigateOtherPane(const QUrl &to, const QList<QUrl> &selecting)
{
    // With no other pane nothing is navigated, and false tells the caller so; otherwise that pane
    // also becomes the active one.
    PaneWidget *other = m_controller->panes()->otherPane();
    if (!other)
        return false;
    other->navigate(to, selecting, true);
    m_controller->panes()->activate(other, true);
    return true;
}

bool BrowserPaletteHost::openTab(const QUrl &folder)
{
    if (!m_controller->appDelegate)
        return false;
    m_controller->appDelegate->windowControllerOpenTabAt(m_controller, folder);
    return true;
}

void BrowserPaletteHost::openInTerminal(const QUrl &folder)
{
    TerminalLauncher::open(folder);
}

AppPalette::AppPalette(const MenuModel *menu)
    : m_menu(menu)
{
    PaletteSidebarSource::setShared(this);
}

AppPalette::~AppPalette()
{
    // Another AppPalette may have registered itself since; only our own registration is cleared,
    // so that its pointer stays and ours does not dangle.
    if (PaletteSidebarSource::shared() == this)
        PaletteSidebarSource::setShared(nullptr);
}

QList<PaletteSidebarItem> AppPalette::paletteSidebarItems() const
{
    const SidebarStore *store = m_sidebarStore ? m_sidebarStore : SidebarStore::shared();
    QList<PaletteSidebarItem> items;
    for (const QList<SidebarItem> *list : {&store->favorites(), &store->volumes()}) {
        for (const SidebarItem &entry : *list) {
            if (entry.isSubsection())
                continue;
            // The tag ID is passed on only for a tag entry; any other gets nullopt, whatever its
            // tagID holds.
            items.append({entry.url, entry.name, entry.symbol,
                          entry.isTagItem() ? entry.tagID : std::nullopt});
        }
    }
    return items;
}

BrowserPaletteHost *AppPalette::hostFor(BrowserWindowController *controller) const
{
    // Looks among direct children only, where the constructor's parent argument puts the host, so
    // a second opening reuses the first one's host.
    if (auto *host = controller->findChild<BrowserPaletteHost *>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new BrowserPaletteHost(controller, m_menu);
}

bool AppPalette::isPanelVisible() const
{
    return PaletteController::shared()->isPanelVisible();
}

void AppPalette::open(BrowserWindowController *controller, const QString &query)
{
    PaletteController::shared()->open(hostFor(controller), query);
}

void AppPalette::close()
{
    PaletteController::shared()->close();
}
