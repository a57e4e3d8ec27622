// The window's toolbar: its items, their look, and their validation by the window commands' rule.

#include "BrowserWindowController.h"

#include "sidebar/SidebarViewController.h"

#include "FavoritesProvider.h"
#include "PaneContainerViewController.h"
#include "PaneGroupController.h"
#include "ToolbarButtonItem.h"

#include "platform/MenuModel.h"

#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

namespace
{
namespace Id = ToolbarItemIdentifier;

// One row of the toolbar's item table. The action is what the item sends and what isEnabled() is
// asked about; the command can differ from it. The new-folder item sends createFolderFromToolbar:,
// for example, but its tooltip looks up the key of newFolder:.
struct OwnItem
{
    QString identifier;
    QString label;
    QString symbol;
    QString action;
    QString toolTip;
    QString command; // the menu command whose key the tooltip names; none for none
};

// Built on the first call and shared by all windows, so a row holds only the starting look;
// anything that follows a window's state is set in validateToolbarItem(). The order of the rows
// does not matter, since items are looked up by identifier.
const QList<OwnItem> &ownItems()
{
    static const QList<OwnItem> items{
        {Id::back, QStringLiteral("戻る"), QStringLiteral("chevron.left"),
         QStringLiteral("goBack:"), QStringLiteral("前に見ていたフォルダへ戻る"),
         QStringLiteral("goBack:")},
        {Id::forward, QStringLiteral("進む"), QStringLiteral("chevron.right"),
         QStringLiteral("goForward:"), QStringLiteral("戻る前のフォルダへ進む"),
         QStringLiteral("goForward:")},
        {Id::parent, QStringLiteral("親フォルダ"), QStringLiteral("arrow.up"),
         QStringLiteral("goToParent:"), QStringLiteral("1つ上のフォルダへ移動"),
         QStringLiteral("goToParent:")},
        {Id::copyPath, QStringLiteral("パスをコピー"), QStringLiteral("doc.on.doc"),
         QStringLiteral("copyPathFromToolbar:"),
         QStringLiteral("選んだ項目のパスをコピー。選んでいなければ表示中のフォルダのパス"),
         QStringLiteral("copyPath:")},
        {Id::newFolder, QStringLiteral("新規フォルダ"), QStringLiteral("folder.badge.plus"),
         QStringLiteral("createFolderFromToolbar:"),
         QStringLiteral("表示中のフォルダに、新しいフォルダを作る"), QStringLiteral("newFolder:")},
        {Id::newFile, QStringLiteral("新規ファイル"), QStringLiteral("doc.badge.plus"),
         QStringLiteral("createFileFromToolbar:"),
         QStringLiteral("表示中のフォルダに、新しいファイルを作る"), QStringLiteral("newFile:")},
        {Id::favorite, QStringLiteral("お気に入り"), QStringLiteral("star"),
         QStringLiteral("toggleFavoriteFolder:"),
         QStringLiteral("表示中のフォルダをお気に入りに追加"), QString()},
        {Id::split, QStringLiteral("2画面表示"), QStringLiteral("rectangle.split.2x1"),
         QStringLiteral("toggleSplit:"), QStringLiteral("画面を左右2つに分ける"),
         QStringLiteral("toggleSplit:")},
    };
    return items;
}

// An item's tooltip names the key its menu command has now.
QString ownToolTip(const OwnItem &own)
{
    // The favourite row has an empty command, so its text is used as it stands, with no key looked
    // up.
    return own.command.isEmpty() ? own.toolTip
                                 : MenuModel::withCommandKey(own.toolTip, own.command);
}

// The split item tells what its next click does.
QString splitToolTip(bool split)
{
    const QString command = QStringLiteral("toggleSplit:");
    if (split)
        return MenuModel::withCommandKey(QStringLiteral("1画面に戻す。操作中の画面だけを残す"),
                                         command);
    return MenuModel::withCommandKey(QStringLiteral("画面を左右2つに分ける"), command)
        % QStringLiteral("。さらに分けるには「表示」メニューの「右に分ける」「下に分ける」");
}

// Goes with both star images, while the item's label and tooltip switch between adding and
// removing.
const QString favoriteLabel = QStringLiteral("お気に入り");
} // namespace

// The order here is the order on the bar, as makeToolbar() walks this list. The tracking separator
// has to come straight before back, because its width is what moves back, forward and parent to
// the panes' edge.
QStringList BrowserWindowController::toolbarDefaultItemIdentifiers()
{
    return {Id::toggleSidebar, Id::sidebarTrackingSeparator, Id::back, Id::forward, Id::parent,
            Id::flexibleSpace, Id::copyPath, Id::newFolder, Id::newFile, Id::favorite, Id::split};
}

QStringList BrowserWindowController::toolbarAllowedItemIdentifiers()
{
    return toolbarDefaultItemIdentifiers();
}

// Looks the identifier up in ownItems(). The new item has no parent yet, so the caller must give
// it one. A null result is how makeToolbar() learns that it has to build a standard item itself.
ToolbarButtonItem *BrowserWindowController::toolbarItemForIdentifier(const QString &identifier,
                                                                     bool)
{
    for (const OwnItem &own : ownItems()) {
        if (own.identifier != identifier)
            continue;
        auto *item = new ToolbarButtonItem(identifier);
        item->setLabel(own.label);
        item->setImage(SystemSymbol(own.symbol, own.label));
        item->setActionName(own.action);
        item->setTarget(this);
        item->autovalidates = true;
        item->setToolTip(ownToolTip(own));
        // The split item's tooltip is its validation's to tell.
        MenuModel::whenKeysChanged(item, [item, own] {
            if (own.identifier == Id::split)
                item->validate();
            else
                item->setToolTip(ownToolTip(own));
        });
        return item;
    }
    return nullptr;
}

// Returns a bar without a parent, for the caller to place and own. It also sets
// m_trackingSeparator, and until that is done alignTrackingSeparator() does nothing.
QToolBar *BrowserWindowController::makeToolbar()
{
    auto *bar = new QToolBar;
    bar->setObjectName(Id::browserToolbar);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Fixed items: nothing to move, float or customise.
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // This action would otherwise let the bar be hidden from a menu that lists it.
    bar->toggleViewAction()->setEnabled(false);

    for (const QString &identifier : toolbarDefaultItemIdentifiers()) {
        if (ToolbarButtonItem *item = toolbarItemForIdentifier(identifier, true)) {
            // QToolBar::addAction() does not take ownership of an action, so the parent set here
            // is what deletes the item with the bar.
            item->setParent(bar);
            bar->addAction(item);
            continue;
        }
        // The toolbar's standard items.
        if (identifier == Id::toggleSidebar) {
            auto *item = new ToolbarButtonItem(identifier, bar);
            item->setLabel(QStringLiteral("サイドバー"));
            item->setImage(SystemSymbol(QStringLiteral("sidebar.left"), item->label()));
            item->setActionName(QStringLiteral("toggleSidebar:"));
            item->autovalidates = true;
            item->setToolTip(QStringLiteral("サイドバーを表示/非表示"));
            bar->addAction(item);
        } else if (identifier == Id::sidebarTrackingSeparator) {
            m_trackingSeparator = new QWidget;
            m_trackingSeparator->setObjectName(identifier);
            // Takes no room until alignTrackingSeparator() gives it a width.
            m_trackingSeparator->setFixedWidth(0);
            // addWidget() wraps the widget in an action of its own; both get the name, so the
            // entry can be identified from the bar's action list as well.
            bar->addWidget(m_trackingSeparator)->setObjectName(identifier);
        } else if (identifier == Id::flexibleSpace) {
            auto *space = new QWidget;
            space->setObjectName(identifier);
            // Takes up the spare width, which pushes the items after it to the far end of the bar.
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            bar->addWidget(space)->setObjectName(identifier);
        }
    }
    return bar;
}

void BrowserWindowController::alignTrackingSeparator()
{
    if (!m_trackingSeparator || !m_sidebar)
        return;
    // The separator ends where the sidebar ends, so back, forward and parent start at the panes.
    // A collapsed sidebar keeps its width but has no room in the split. Whether the window is on
    // screen does not count: a tab in the background is laid out too (its sizes change when the
    // tab bar comes or goes) and is shown again without another layout.
    const int sidebarEnd = m_sidebar->isVisibleTo(m_split) ? m_split->sizes().value(0) : 0;
    // With a sidebar 200 wide and the separator starting at x = 40, the width is 160. With the
    // sidebar collapsed it would be -40, which the lower bound turns into 0.
    const int width = std::max(0, sidebarEnd - m_trackingSeparator->x());
    // Setting a fixed width asks for a new layout, so an unchanged width is left alone.
    if (m_trackingSeparator->width() != width)
        m_trackingSeparator->setFixedWidth(width);
}

ToolbarButtonItem *BrowserWindowController::toolbarButtonItem(const QString &identifier) const
{
    if (!m_toolbar)
        return nullptr;
    for (QAction *action : m_toolbar->actions()) {
        // The separator and the flexible space are plain widget actions, for which the cast gives
        // null.
        auto *item = qobject_cast<ToolbarButtonItem *>(action);
        if (item && item->itemIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

// Refreshes the look first and returns the enabled state last, so a disabled item still shows the
// current star or split tooltip. Items other than favourite and split keep their look.
bool BrowserWindowController::validateToolbarItem(ToolbarButtonItem *item)
{
    if (!item)
        return false;
    if (item->itemIdentifier() == Id::favorite) {
        PaneWidget *pane = m_panes->active();
        FavoritesProvider *favorites = FavoritesProvider::shared();
        // Only a folder can be a favourite; a tag view shows the empty star.
        const bool isFavorite = pane && favorites && pane->currentLocation().isLocalFile()
            && favorites->containsFavorite(pane->currentLocation());
        if (isFavorite) {
            item->setImage(SystemSymbol(QStringLiteral("star.fill"), favoriteLabel));
            item->setLabel(QStringLiteral("お気に入りから外す"));
            item->setToolTip(QStringLiteral("表示中のフォルダをお気に入りから外す"));
        } else {
            item->setImage(SystemSymbol(QStringLiteral("star"), favoriteLabel));
            item->setLabel(QStringLiteral("お気に入りに追加"));
            item->setToolTip(QStringLiteral("表示中のフォルダをお気に入りに追加"));
        }
    } else if (item->itemIdentifier() == Id::split) {
        // Two panes or more count as split, the same limit at which toggleSplit: closes the other
        // panes instead of adding one.
        const bool split = m_panes->root()->panes().size() >= 2;
        item->setToolTip(splitToolTip(split));
    }
    // isEnabled() returns true for an action it has no rule for, so the sidebar item stays
    // enabled.
    return isEnabled(item->actionName());
}

// performAction() and toggleFavorites() end with this call, so a change to the panes or favourites
// shows on the bar at once. Before the toolbar exists it does nothing.
void BrowserWindowController::validateVisibleToolbarItems()
{
    if (!m_toolbar)
        return;
    for (QAction *action : m_toolbar->actions()) {
        auto *item = qobject_cast<ToolbarButtonItem *>(action);
        // The cast leaves out the separator and the space, which have nothing to validate.
        if (item && item->autovalidates && item->isVisible())
            item->validate();
    }
}
