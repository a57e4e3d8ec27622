/*
 * Drives the window's commands by their action names and checks three things: when each is
 * enabled, what it does to the panes, and what the user sees or hears when it cannot act. Some
 * tests call a BrowserWindowController built by hand; others open the window through an
 * AppDelegate and send the menu's actions through ActionRouter, so that validation and routing
 * take part too. Panes come from a factory shared by the process: placeholders by default, real
 * file panes where listing, focus or file operations matter. Shared providers, stored defaults,
 * alert responders and the beep count outlive a test, so each has to be set before use and put
 * back or reset around it.
 */
#include "FakeBrowser.h"
#include "GroupFolder.h"
#include "PaneTrees.h"
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FavoritesProvider.h"
#include "app/FileBrowserPane.h"
#include "app/PaletteProvider.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneWidget.h"
#include "app/ToolbarButtonItem.h"
#include "app/WindowModel.h"
#include "model/AppDefaults.h"
#include "operations/OperationsPanel.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "pane/FileBrowserViewController.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "platform/TabGroupWindow.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QTemporaryDir>

#include <limits>
#include <memory>

namespace
{
using Item = PaneWidget::SelectedItem;

// Locations are compared as URLs throughout, so expected paths go through the same conversion as
// the folders the panes show.
QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// The least width of a window's content that leaves no room on the 1280 points wide test screen
// for a pane area that shows two panes (700 points, beside the 360 the pane area takes at least).
constexpr int noRoomBeside = 1000;

// A location that is not a file URL. The rows that use it expect the commands needing a folder,
// such as goToParent:, to be disabled, while those that merely replace the location stay enabled.
const QString tagView = QStringLiteral("tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87");

// Builds a controller without an AppDelegate and without showing its window; tests that need focus
// call showWindow() themselves. `active` counts the panes in the order of `locations`, from 0.
// With {"/usr", "/tmp"} and 1 the window starts with /tmp active. The list must not be empty,
// since a group without panes has nothing to make active.
std::unique_ptr<BrowserWindowController> window(const QStringList &locations, qint64 active = 0)
{
    PaneLayout layout;
    layout.activeIndex = active;
    if (locations.size() == 1) {
        // One location is the whole tree by itself; a group is made only for two or more.
        layout.tree = PaneTreeLayout::pane(locations.first());
    } else {
        std::vector<PaneTreeLayout> children;
        for (const QString &location : locations)
            children.push_back(PaneTreeLayout::pane(location));
        // `true` puts the members side by side, the arrangement describeTree() writes as H[...].
        layout.tree = PaneTreeLayout::group(true, children);
    }
    return std::make_unique<BrowserWindowController>(layout);
}

// Gives null when the active pane is not a placeholder, so it suits only tests that leave the
// default factory in place. Tests with real panes cast to FileBrowserPane instead.
PlaceholderPane *activePane(BrowserWindowController *controller)
{
    return qobject_cast<PlaceholderPane *>(controller->panes()->active());
}

// Writes the tree in the notation the data rows use: a pane as the last part of its folder's path,
// a group as H[...] or V[...] around its members, depth first. A pane p1 beside a stack of p2 and
// p3 gives H[p1,V[p2,p3]]. The container's root is itself a group, so a window with one pane reads
// H[p1], not p1. A member has to be a pane or a group, as the second cast is used unchecked.
QString describeTree(QWidget *member)
{
    if (auto *pane = qobject_cast<PaneWidget *>(member))
        return pane->currentLocation().fileName();
    auto *group = qobject_cast<PaneGroupController *>(member);
    QStringList parts;
    for (QWidget *child : group->members())
        parts.append(describeTree(child));
    // isVertical() speaks of the divider: a vertical one stands between panes side by side, hence
    // H.
    return (group->isVertical() ? "H[" : "V[") + parts.join(',') + ']';
}

// Keeps favorites in a plain list in the order they were added, which lets a test compare the
// whole list. The requested position is ignored, and adding a URL twice leaves one entry, so a
// command that adds a selection partly present already appends just the new part.
class FakeFavorites : public FavoritesProvider
{
public:
    QList<QUrl> favorites;
    bool containsFavorite(const QUrl &url) const override { return favorites.contains(url); }
    void addFavorite(const QUrl &url, std::optional<int>) override
    {
        if (!favorites.contains(url))
            favorites.append(url);
    }
    void removeFavorite(const QUrl &url) override { favorites.removeAll(url); }
};

// Remembers which window it was opened for and answers isPanelVisible() from its own flag. That
// flag is what lets a second togglePalette: close the palette rather than open it again.
class FakePalette : public PaletteProvider
{
public:
    bool visible = false;
    BrowserWindowController *openedFor = nullptr;
    bool isPanelVisible() const override { return visible; }
    void open(BrowserWindowController *controller, const QString &query) override
    {
        // On a query that is not empty QVERIFY returns here, so the palette also stays hidden and
        // the caller's check of `visible` fails as well.
        QVERIFY(query.isEmpty());
        openedFor = controller;
        visible = true;
    }
    void close() override { visible = false; }
};

// Stands in for the application object behind a window and notes the locations for which a new tab
// is asked, without opening one.
class TabRecorder : public BrowserWindowControllerDelegate
{
public:
    QList<QUrl> tabs;
    void windowControllerDidClose(BrowserWindowController *) override {}
    void windowControllerOpenTabAt(BrowserWindowController *, const QUrl &location) override
    {
        tabs.append(location);
    }
};
} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of those with a
// _data() slot, so rows cannot hand state to one another through the shared providers.
class tst_WindowCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starts from placeholders and no providers even if the test before left early through a
    // failed check, before its own last lines could restore the factory.
    void init()
    {
        PaneWidget::setFactory(PlaceholderPane::factory());
        FavoritesProvider::setShared(nullptr);
        PaletteProvider::setShared(nullptr);
    }

    // Runs after a failed test too. The providers and the URL opener refer to locals of the test
    // function, which are gone by now, so none of them may stay installed for the next test.
    void cleanup()
    {
        FavoritesProvider::setShared(nullptr);
        PaletteProvider::setShared(nullptr);
        BrowserWindowController::setUrlOpener({});
        // connectSheet() stores this address, and a sheet opened by a later test would otherwise
        // start with it filled in.
        AppDefaults::store()->remove(QStringLiteral("lastServerAddress"));
    }

    // A state is a base word, optionally followed by parts joined with '+', and enabling() turns
    // it into a window. "two+selection+text" is two panes, a selected folder and a focused text
    // field. A new word must be handled there as well, since an unknown one silently falls back to
    // a single pane on /usr.
    void enabling_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("enabled");

        // These depend on the number of panes alone, so one row with one pane and one with two
        // settle each of them.
        const QStringList paneCountActions{"closePane:", "switchPane:", "syncOtherPane:",
                                           "swapPanes:"};
        for (const QString &action : paneCountActions) {
            QTest::addRow("one pane: %s", qPrintable(action)) << "one" << action << false;
            QTest::addRow("two panes: %s", qPrintable(action)) << "two" << action << true;
        }
        // A transfer needs a second pane and a selection together, and must yield to text editing.
        // The four rows take away one condition at a time from the single case that is enabled.
        for (const QString &action : {QStringLiteral("copyToOtherPane:"),
                                      QStringLiteral("moveToOtherPane:")}) {
            QTest::addRow("one pane, selection: %s", qPrintable(action))
                << "one+selection" << action << false;
            QTest::addRow("two panes, no selection: %s", qPrintable(action))
                << "two" << action << false;
            QTest::addRow("two panes, selection: %s", qPrintable(action))
                << "two+selection" << action << true;
            // Same panes and selection as the enabled row above; only the focus differs. It guards
            // against a key meant for the text field starting a transfer.
            QTest::addRow("two panes, selection, text edited: %s", qPrintable(action))
                << "two+selection+text" << action << false;
        }
        for (const QString &action :
             {QStringLiteral("splitRight:"), QStringLiteral("splitDown:")}) {
            QTest::addRow("one pane: %s", qPrintable(action)) << "one" << action << true;
            // Six panes refuse a split in either direction, also downwards, where four still allow
            // one.
            QTest::addRow("six panes: %s", qPrintable(action)) << "six" << action << false;
        }
        // A fifth pane beside four would widen the window past the 1280 points of the screen; one
        // below the active pane would not.
        QTest::newRow("four side by side: splitRight") << "four" << "splitRight:" << false;
        QTest::newRow("four side by side: splitDown") << "four" << "splitDown:" << true;
        // With more than one pane the toggle goes back to a single pane, so neither the pane count
        // nor the room on the screen can stand in its way.
        QTest::newRow("toggleSplit, six panes") << "six" << "toggleSplit:" << true;
        // The rest of the window leaves no room on the screen for a pane area that shows a second
        // pane: every command that would add one is disabled, and only those.
        for (const QString &action : {QStringLiteral("splitRight:"), QStringLiteral("toggleSplit:"),
                                      QStringLiteral("openInRightPane:")})
            QTest::addRow("one pane, no room: %s", qPrintable(action)) << "one+noroom" << action
                                                                       << false;
        // Nor below it: a pane area too narrow for two panes shows only the active one.
        QTest::newRow("one pane, no room: splitDown") << "one+noroom" << "splitDown:" << false;
        // The left pane is the one already there, so no pane has to be added and the missing room
        // does not matter.
        QTest::newRow("one pane, no room: openInLeftPane")
            << "one+noroom" << "openInLeftPane:" << true;
        // The lack of room blocks adding a pane. Here the toggle removes one, and in the next row
        // the right pane exists already, so both commands stay enabled.
        QTest::newRow("two panes, no room: toggleSplit") << "two+noroom" << "toggleSplit:" << true;
        QTest::newRow("two panes, no room: openInRightPane")
            << "two+noroom" << "openInRightPane:" << true;
        QTest::newRow("openSelection, nothing selected") << "two" << "openSelection:" << false;
        QTest::newRow("openSelection, selection") << "two+selection" << "openSelection:" << true;
        QTest::newRow("goBack, fresh pane") << "one" << "goBack:" << false;
        // The three history states build on each other: a fresh pane has no history, a visit
        // leaves something to go back to but nothing ahead, and going back from there opens the
        // way forward.
        QTest::newRow("goBack, after a visit") << "visited" << "goBack:" << true;
        QTest::newRow("goForward, after a visit") << "visited" << "goForward:" << false;
        QTest::newRow("goForward, after going back") << "back" << "goForward:" << true;
        QTest::newRow("goToParent, a folder") << "one" << "goToParent:" << true;
        QTest::newRow("goToParent, root") << "root" << "goToParent:" << false;
        QTest::newRow("goToParent, tag view") << "tag" << "goToParent:" << false;
        // With room for a second pane, opening in a pane needs neither a second pane nor a folder
        // as the current location.
        QTest::newRow("openInLeftPane, one pane") << "one" << "openInLeftPane:" << true;
        QTest::newRow("openInRightPane, tag view") << "tag" << "openInRightPane:" << true;
        QTest::newRow("editPath, tag view") << "tag" << "editPath:" << true;
        QTest::newRow("goToHome, tag view") << "tag" << "goToHome:" << true;
        QTest::newRow("connectToServer") << "one" << "connectToServer:" << true;
        QTest::newRow("newWindowForTab") << "one" << "newWindowForTab:" << true;
        QTest::newRow("copyPathFromToolbar, tag view") << "tag" << "copyPathFromToolbar:" << true;
        // Commands whose subsystem is not installed stay disabled.
        QTest::newRow("createFolderFromToolbar, no pane command")
            << "one" << "createFolderFromToolbar:" << false;
        QTest::newRow("addToSidebar, no sidebar") << "one" << "addToSidebar:" << false;
        QTest::newRow("addToSidebar, sidebar") << "one+favorites" << "addToSidebar:" << true;
        // With nothing selected the command falls back on the location shown, and a tag view is no
        // folder to put in the sidebar. The row before has /usr to fall back on and is enabled.
        QTest::newRow("addToSidebar, tag view, nothing selected")
            << "tag+favorites" << "addToSidebar:" << false;
        QTest::newRow("toggleFavoriteFolder, tag view")
            << "tag+favorites" << "toggleFavoriteFolder:" << false;
        QTest::newRow("toggleFavoriteFolder, folder")
            << "one+favorites" << "toggleFavoriteFolder:" << true;
        QTest::newRow("togglePalette, no palette") << "one" << "togglePalette:" << false;
        QTest::newRow("togglePalette, palette") << "one+palette" << "togglePalette:" << true;
    }

    // Builds the window the state describes, then asks twice: isEnabled() by name and
    // validateAction() with an item, the way a menu asks. Both must agree with the row, or a
    // shortcut and its menu item could differ.
    void enabling()
    {
        QFETCH(QString, state);
        QFETCH(QString, action);
        QFETCH(bool, enabled);

        // Both fakes are declared before the controller and so outlive it; the window can consult
        // them until it is destroyed.
        FakeFavorites favorites;
        FakePalette palette;
        // Matched at the end of the state, so a provider has to be its last part. The selection
        // below is matched anywhere, because "+text" may follow it.
        if (state.endsWith("+favorites"))
            FavoritesProvider::setShared(&favorites);
        if (state.endsWith("+palette"))
            PaletteProvider::setShared(&palette);

        // Used as it stands by the states that name no other folders: "one" with its variants,
        // "visited" and "back".
        QStringList locations{"/usr"};
        if (state.startsWith("two"))
            locations = {"/usr", "/tmp"};
        else if (state == "four")
            locations = {"/usr", "/tmp", "/var", "/etc"};
        else if (state == "six")
            locations = {"/usr", "/tmp", "/var", "/etc", "/opt", "/srv"};
        else if (state == "root")
            locations = {"/"};
        else if (state.startsWith("tag"))
            locations = {tagView};
        auto controller = window(locations);
        PlaceholderPane *pane = activePane(controller.get());
        // Of the 1000 points the pane area takes at least 360, leaving 640 for the rest of the
        // window. Two panes need an area of 700, and 640 + 700 = 1340 is more than the 1280 of the
        // screen.
        if (state.endsWith("+noroom"))
            controller->window()->setMinimumWidth(noRoomBeside);
        // The flag beside the URL is true for a folder; the test that copies a plain file passes
        // false.
        if (state.contains("selection"))
            pane->setSelectedItems({{fileUrl("/usr/lib"), true}});
        // "back" is "visited" with one step back on top: the pane is on /usr again, with /usr/lib
        // ahead of it and nothing behind.
        if (state == "visited" || state == "back")
            pane->navigate(fileUrl("/usr/lib"), {}, true);
        if (state == "back")
            pane->goBack();
        if (state.endsWith("+text")) {
            // An inline rename field of the pane has the focus.
            controller->showWindow();
            // QApplication::focusWidget() stays null while no window of the application is active,
            // so the field can take the focus only after this wait.
            QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
            // Owned by the pane, which deletes it along with itself when the controller goes.
            auto *field = new QLineEdit(pane);
            field->show();
            field->setFocus();
            QTRY_COMPARE(QApplication::focusWidget(), field);
        }

        QCOMPARE(controller->isEnabled(action), enabled);
        QAction item;
        QCOMPARE(controller->validateAction(action, &item), enabled);
    }

    // Follows single menu items through changes of the window: validate() tells whether an item is
    // enabled, validation() whether it is checked, and send() carries it out. The menu, the router
    // and the window thus have to agree, which calling the controller directly would not show.
    void menuItemsFollowTheWindowState()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        // Menu actions are routed rather than called on the controller, so the window has to be
        // active before the first one is validated.
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
        MenuModel *menu = delegate.mainMenu();
        const auto item = [menu](const char *action, const QString &title) {
            QAction *found = menu->item(action, title);
            return found;
        };
        QAction *split = item("toggleSplit:", "2画面表示");
        QVERIFY(split);
        QVERIFY(ActionRouter::validate(split));
        QVERIFY(!ActionRouter::validation(split).checked);
        QVERIFY(ActionRouter::validate(item("splitRight:", "右に分ける")));
        QVERIFY(ActionRouter::validate(item("splitDown:", "下に分ける")));
        // With one pane and no selection all of these are disabled. The order matters: the first
        // two need nothing but a second pane, and the check after the split takes just those with
        // mid(0, 2).
        const QList<QPair<const char *, QString>> disabled{
            {"closePane:", "この画面を閉じる"},
            {"switchPane:", "次の画面へ切り替え（Tab）"},
            {"copyToOtherPane:", "反対側の画面へコピー"},
            {"moveToOtherPane:", "反対側の画面へ移動"},
            {"syncOtherPane:", "もう一方の画面を同じフォルダにする"},
            {"swapPanes:", "もう一方の画面とフォルダを入れ替え"},
        };
        for (const auto &[action, title] : disabled) {
            QAction *found = item(action, title);
            QVERIFY2(found, action);
            QVERIFY2(!ActionRouter::validate(found), action);
        }

        QVERIFY(ActionRouter::send(split));
        QCOMPARE(controller->panes()->root()->panes().size(), 2);
        QVERIFY(ActionRouter::validate(split));
        QVERIFY(ActionRouter::validation(split).checked);
        // The two transfers are left out, since nothing is selected and the second pane alone does
        // not enable them. swapPanes: is checked by itself below.
        for (const auto &[action, title] : disabled.mid(0, 2))
            QVERIFY2(ActionRouter::validate(item(action, title)), action);
        QVERIFY(ActionRouter::validate(item("swapPanes:", "もう一方の画面とフォルダを入れ替え")));

        // The sidebar item is checked while the window shows its sidebar.
        QAction *sidebar = item("toggleSidebar:", "サイドバーを表示");
        QVERIFY(sidebar->isCheckable());
        QVERIFY(controller->isSidebarShown());
        QVERIFY(ActionRouter::validate(sidebar));
        QVERIFY(ActionRouter::validation(sidebar).checked);
        // Sent twice, hiding the sidebar and showing it again, with the check mark read after each
        // validation. This catches a mark that merely flips with each click instead of following
        // the window.
        QVERIFY(ActionRouter::send(sidebar));
        QVERIFY(!controller->isSidebarShown());
        QVERIFY(ActionRouter::validate(sidebar));
        QVERIFY(!ActionRouter::validation(sidebar).checked);
        QVERIFY(ActionRouter::send(sidebar));
        QVERIFY(controller->isSidebarShown());
        QVERIFY(ActionRouter::validate(sidebar));
        QVERIFY(ActionRouter::validation(sidebar).checked);
        // The title is the same in both states, so the check mark alone tells them apart.
        QCOMPARE(sidebar->text(), QStringLiteral("サイドバーを表示"));
    }

    // A pane that leaves the tree while its list has the keyboard focus hands the focus on to
    // another pane; that must neither make the other pane active behind the container's back
    // nor leave the window with an active pane that is gone. The window keeps working: every
    // menu item validates and the split toggles on and off again.
    void panesLeavingWithTheFocusKeepTheWindowWorking_data()
    {
        // The tree is written as describeTree() writes it, except that a lone pane may stand
        // without a group. `focusing` counts panes in the tree as opened, `expectedActive` in the
        // tree the commands leave behind.
        QTest::addColumn<QString>("tree");
        QTest::addColumn<qint64>("activeIndex");
        QTest::addColumn<QList<int>>("focusing"); // panes clicked into, by depth-first index
        QTest::addColumn<QStringList>("commands"); // menu actions, or "closeButton"
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("expectedActive");

        QTest::newRow("split off, left pane active")
            << "H[p1,p2]" << qint64(0) << QList<int>{0} << QStringList{"toggleSplit:"} << 1000
            << "H[p1]" << 0;
        // Clicking p2 makes it the active pane in place of p1, which the layout names. The toggle
        // therefore keeps p2, whose index becomes 0 as the only pane left.
        QTest::newRow("split off, right pane active")
            << "H[p1,p2]" << qint64(0) << QList<int>{1} << QStringList{"toggleSplit:"} << 1000
            << "H[p2]" << 0;
        // The kept pane comes out of the stack: the inner group goes with its other member, and p2
        // ends up directly in the root.
        QTest::newRow("split off, pane of a nested group active")
            << "H[p1,V[p2,p3]]" << qint64(0) << QList<int>{1} << QStringList{"toggleSplit:"}
            << 1000 << "H[p2]" << 0;
        // One pane becomes two, then one, then two again. The pane added shows the active pane's
        // folder, hence p1 twice, and the toggle leaves the first pane active.
        QTest::newRow("split toggled three times")
            << "p1" << qint64(0) << QList<int>{0}
            << QStringList{"toggleSplit:", "toggleSplit:", "toggleSplit:"} << 1000
            << "H[p1,p1]" << 0;
        // Clicking p1 and then p2 gives the container an order of use. Closing p2 goes back to p1,
        // at index 0, and not to its neighbour p3.
        QTest::newRow("closing the active pane brings back the previous one")
            << "H[p1,p2,p3]" << qint64(0) << QList<int>{0, 1} << QStringList{"closePane:"}
            << 1000 << "H[p1,p3]" << 0;
        QTest::newRow("the active pane's own close button")
            << "H[p1,p2,p3]" << qint64(0) << QList<int>{0, 1} << QStringList{"closeButton"}
            << 1000 << "H[p1,p3]" << 0;
        // Without p2 the stack has a single member, and such a group is dissolved: H[p1,V[p3]]
        // becomes H[p1,p3].
        QTest::newRow("closing the active pane of a nested group")
            << "H[p1,V[p2,p3]]" << qint64(0) << QList<int>{0, 1} << QStringList{"closePane:"}
            << 1000 << "H[p1,p3]" << 0;
        // p3 is clicked before p1, so closing p1 makes p3 active. The root is left with the stack
        // as its only member, and the stack takes the root's place: V[p2,p3], where p3 has index
        // 1.
        QTest::newRow("closing a pane hoists the nested group")
            << "H[p1,V[p2,p3]]" << qint64(0) << QList<int>{2, 0} << QStringList{"closePane:"}
            << 1000 << "V[p2,p3]" << 1;
        // A split across the root's direction wraps the active pane in a new group. Unlike the
        // toggle, it makes the new pane active: the lower p1, second in depth-first order.
        QTest::newRow("splitting down beside another pane")
            << "H[p1,p2]" << qint64(0) << QList<int>{0} << QStringList{"splitDown:"} << 1000
            << "H[V[p1,p1],p2]" << 1;
        // 760 points are too few to show several panes at once, so the pane that becomes active
        // was out of sight until then and has to be shown.
        QTest::newRow("closing the active pane while narrow")
            << "H[p1,p2,p3]" << qint64(0) << QList<int>{0, 1} << QStringList{"closePane:"}
            << 760 << "H[p1,p3]" << 0;
        // No clicks and no commands: the active pane must come from the layout's index alone and
        // stay that way once the window has the focus.
        QTest::newRow("restored with the second pane active")
            << "H[p1,p2]" << qint64(1) << QList<int>{} << QStringList{} << 1000 << "H[p1,p2]"
            << 1;
    }

    // Opens the tree with real panes, makes panes active by giving their lists the focus, and runs
    // the commands. The active pane is then checked from several sides, once the removed panes are
    // deleted the whole menu is validated, and the split is toggled twice more.
    void panesLeavingWithTheFocusKeepTheWindowWorking()
    {
        QFETCH(QString, tree);
        QFETCH(qint64, activeIndex);
        QFETCH(QList<int>, focusing);
        QFETCH(QStringList, commands);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QFETCH(int, expectedActive);

        // Real panes over real folders: their lists hand the focus on as a user sees it.
        QTemporaryDir folders;
        for (const char *name : {"p1", "p2", "p3"})
            QVERIFY(QDir().mkpath(folders.filePath(name)));
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        // A failed check returns from the function at once, so the restore hangs on the scope. The
        // delegate is declared later and goes first; its windows are closed before the factory
        // changes back.
        const auto restoreFactory
            = qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        PaneLayout layout;
        qsizetype at = 0;
        layout.tree = parseTree(tree, at, folders.path());
        // The layout carries the folders a second time as a flat list. Taking it from the tree
        // keeps the two in step.
        layout.paths = layout.tree->paths();
        layout.activeIndex = activeIndex;
        BrowserWindowController *controller = delegate.openWindow(layout);
        controller->tabGroup()->resize(width, 700);
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
        PaneContainerViewController *container = controller->panes();
        // The pane that is active when the window appears takes the focus.
        QTRY_COMPARE(QApplication::focusWidget(), container->active()->outlineView());

        // The indexes stay valid through this loop because the commands that change the tree run
        // only after it.
        for (int index : std::as_const(focusing)) {
            PaneWidget *pane = container->root()->panes().at(index);
            if (container->isTemporarilyCollapsed())
                container->activate(pane, false); // a collapsed pane cannot be clicked
            // The focus reason is that of a mouse click. The container has to notice the change of
            // focus and make the pane active by itself; nothing here tells it to.
            pane->outlineView()->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(container->active(), pane);
        }
        MenuModel *menu = delegate.mainMenu();
        for (const QString &command : std::as_const(commands)) {
            if (command == QLatin1String("closeButton")) {
                // The pane may be deleted while the button's handler runs or soon after. The
                // QPointer then turns null, and the check below finds no null among the panes
                // instead of comparing a dangling address.
                QPointer<PaneWidget> closing = container->active();
                closing->onClosePane();
                QTRY_VERIFY(!container->root()->panes().contains(closing.data()));
            } else {
                QAction *item = menu->item(command);
                QVERIFY2(item, qPrintable(command));
                QVERIFY2(ActionRouter::send(item), qPrintable(command));
            }
        }

        // Membership in the tree is tested first and by address alone, so an active pane that is
        // gone fails there before anything is read from it. After that the window's model must
        // name the same pane, and that pane alone may be marked active.
        const auto checkActivePane = [container, controller] {
            PaneWidget *active = container->active();
            QVERIFY(container->root()->panes().contains(active));
            QVERIFY(active->isVisibleTo(controller->window()));
            QCOMPARE(container->model()->activePane(), active->state());
            for (PaneWidget *pane : container->root()->panes())
                QCOMPARE(pane->isActivePane(), pane == active);
        };
        checkActivePane();
        // A failed check inside the lambda returns from the lambda only. Without this test the
        // function would go on and read from a pane that may no longer exist.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(describeTree(container->root()), expected);
        QCOMPARE(container->activeIndex(), expectedActive);

        // Panes taken out go away; the window's commands still find a live active pane.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // What each item answers is of no interest here. Validating them makes the commands look
        // at the active pane after the removed ones have been deleted, where a kept pointer to one
        // of them would show.
        for (QAction *item : menu->allItems())
            ActionRouter::validate(item);
        QAction *toggle = menu->item(QStringLiteral("toggleSplit:"));
        const qsizetype before = container->root()->panes().size();
        QVERIFY(ActionRouter::send(toggle));
        // From two or more panes the toggle leads to one, from a single pane to two. Toggling once
        // more covers the other direction, whichever state the row ended in.
        QCOMPARE(container->root()->panes().size(), before >= 2 ? 1 : 2);
        checkActivePane();
        QVERIFY(ActionRouter::send(toggle));
        checkActivePane();
    }

    // Uses one real pane to show that the transfers follow the keyboard focus: allowed while the
    // list has it, refused while the path field has it, with the selection the same throughout.
    void pathEntryOfARealPaneDisablesTheTransfer()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("sub")));
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        auto controller = window({root.path(), root.path()});
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        // The folder is listed in the background, and the entry can be selected only once it is
        // there.
        QTRY_COMPARE(pane->browser()->state()->itemCount(), 1);
        pane->browser()->select({fileUrl(root.filePath("sub"))});
        pane->outlineView()->setFocus();
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        QVERIFY(controller->isEnabled("copyToOtherPane:"));
        QVERIFY(controller->isEnabled("openSelection:"));

        // From here on nothing but the focus has changed, so a transfer that is now refused is
        // refused because of the text field.
        controller->performAction("editPath:", nullptr);
        QTRY_VERIFY(pane->browser()->pathBar()->pathField()->hasFocus());
        QVERIFY(!controller->isEnabled("copyToOtherPane:"));
        QVERIFY(!controller->isEnabled("moveToOtherPane:"));

        // Giving the focus back to the list is enough; the selection made before still counts.
        pane->outlineView()->setFocus();
        QTRY_VERIFY(pane->outlineView()->hasFocus());
        QVERIFY(controller->isEnabled("moveToOtherPane:"));

        // Opening the one selected folder goes into it.
        controller->performAction("openSelection:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl(root.filePath("sub")));
        PaneWidget::setFactory(PlaceholderPane::factory());
    }

    // Toggling on adds a pane with the same folder and leaves the first active; toggling off keeps
    // the active pane wherever it stands. Panes are compared by pointer, so a new pane showing the
    // same folder would not pass for the old one.
    void toggleSplitMarksAndKeepsTheFocus()
    {
        auto controller = window({"/usr"});
        PaneWidget *first = controller->panes()->active();
        QAction item;
        // validateAction() writes the check mark into the item it is given, so the same item can
        // be read before and after the split.
        controller->validateAction("toggleSplit:", &item);
        QVERIFY(!item.isChecked());

        controller->performAction("toggleSplit:", nullptr);
        QCOMPARE(controller->panes()->root()->panes().size(), 2);
        QCOMPARE(controller->panes()->active(), first);
        QCOMPARE(controller->panes()->root()->panes().at(1)->currentLocation(), fileUrl("/usr"));
        controller->validateAction("toggleSplit:", &item);
        QVERIFY(item.isChecked());

        // Starts with the middle one of three active, so that keeping the first pane, or the last,
        // would fail.
        auto three = window({"/usr", "/tmp", "/var"}, 1);
        PaneWidget *active = three->panes()->active();
        three->performAction("toggleSplit:", nullptr);
        QCOMPARE(three->panes()->root()->panes(), QList<PaneWidget *>{active});
    }

    // Without room for a second pane, opening in the left pane opens in the one there is, and
    // opening in the right pane does nothing but say so.
    void openingInAPaneWithoutRoom()
    {
        // The count belongs to the whole process, and earlier tests may have left beeps in it.
        Beep::resetCount();
        auto controller = window({"/usr"});
        controller->window()->setMinimumWidth(noRoomBeside);
        PlaceholderPane *pane = activePane(controller.get());
        pane->setSelectedItems({{fileUrl("/usr/lib"), true}});
        // Called on the controller directly, so the command runs although validation would have it
        // disabled. It has to refuse by itself: one beep, no second pane, the location unchanged.
        controller->performAction("openInRightPane:", nullptr);
        QCOMPARE(Beep::count(), 1);
        QCOMPARE(controller->panes()->root()->panes().size(), 1);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr"));

        controller->performAction("openInLeftPane:", nullptr);
        // Still the one beep from before: opening in the left pane succeeded in silence.
        QCOMPARE(Beep::count(), 1);
        QCOMPARE(controller->panes()->root()->panes().size(), 1);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr/lib"));
    }

    // The split commands of the menu, its key and the toolbar's split item are one: without
    // room for a second pane all are disabled and the key changes nothing. A window the splits
    // have grown gets its size and its place back when the panes that needed them close.
    void splitCommandsFollowTheRoomOnTheScreen_data()
    {
        QTest::addColumn<QString>("unsplit"); // how the panes close again
        QTest::newRow("dual-pane toggle") << "toggleSplit:";
        QTest::newRow("closing each pane") << "closePane:";
    }

    // Makes the window grow by two splits, closes the added panes in the way the row names and
    // expects the old geometry back. After that it takes the room away and expects menu, key and
    // toolbar to refuse alike. The beep count is read at both stages: 0 while all commands
    // succeed, 3 after three refusals.
    void splitCommandsFollowTheRoomOnTheScreen()
    {
        QFETCH(QString, unsplit);
        Beep::resetCount();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        TabGroupWindow *group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        MenuModel *menu = delegate.mainMenu();
        QAction *toggle = menu->item("toggleSplit:", "2画面表示");
        QAction *right = menu->item("splitRight:", "右に分ける");
        QAction *down = menu->item("splitDown:", "下に分ける");
        QAction *close = menu->item("closePane:", "この画面を閉じる");
        QVERIFY(toggle && right && down && close);
        ToolbarButtonItem *toolbarSplit = controller->toolbarButtonItem("tovrel.split");
        QVERIFY(toolbarSplit);

        // A low window at the bottom of the screen: three panes one above the other need more
        // height than it has.
        const QRect area = group->screen()->availableGeometry();
        // 300 points is less than the window can be, so its height settles at the minimum. That
        // leaves no spare height for the stacked panes, and the splits must make the window
        // taller.
        group->resize(700, 300);
        QTRY_COMPARE(group->height(), group->minimumHeight());
        // Leaves a narrow strip free below the window. With a last screen row of 799 and a frame
        // 400 high, the top is at 389 and the frame ends at row 788, so growing downwards alone
        // would soon leave the screen. The window has to move up as well.
        const QPoint corner(area.left() + 30, area.bottom() - group->frameGeometry().height() - 10);
        group->move(corner);
        QTRY_COMPARE(group->frameGeometry().topLeft(), corner);
        // The state to come back to, taken only after the size and the place have settled.
        const QRect before = group->geometry();

        QVERIFY(ActionRouter::send(down));
        QVERIFY(ActionRouter::send(down));
        QCOMPARE(controller->panes()->root()->panes().size(), 3);
        // The panes are there at once, but the window system applies the new size and place later,
        // so these are waited for.
        QTRY_VERIFY(group->height() > before.height());
        QTRY_VERIFY(area.contains(group->frameGeometry()));
        QVERIFY(group->y() < before.y());

        // Back to one pane: the window is as it was.
        if (unsplit == QLatin1String("toggleSplit:")) {
            QVERIFY(ActionRouter::send(toggle));
        } else {
            // Each close removes one pane, three to two to one, while the toggle above does it in
            // a single step. Either way the window may take its old geometry back only when the
            // panes that needed the height are gone.
            QVERIFY(ActionRouter::send(close));
            QVERIFY(ActionRouter::send(close));
        }
        QCOMPARE(controller->panes()->root()->panes().size(), 1);
        QTRY_COMPARE(group->geometry(), before);
        QCOMPARE(Beep::count(), 0);

        // The rest of the window takes the screen's width: nothing can add a pane, beside or
        // below (the pane area could not show it).
        controller->window()->setMinimumWidth(noRoomBeside);
        // The window takes over the least width of its content only when its layout is next worked
        // out.
        QTRY_VERIFY(group->minimumWidth() >= noRoomBeside);
        for (QAction *item : {toggle, right, down}) {
            QVERIFY2(!ActionRouter::validate(item), qPrintable(ActionRouter::actionName(item)));
            QVERIFY(!ActionRouter::send(item));
        }
        // Toolbar items are refreshed on request here, so that the state read next belongs to the
        // new width.
        controller->validateVisibleToolbarItems();
        QVERIFY(!toolbarSplit->isEnabled());
        QCOMPARE(controller->panes()->root()->panes().size(), 1);
        // One beep for each of the three actions refused above; validating them makes no sound.
        QCOMPARE(Beep::count(), 3);
    }

    // What a split makes is shown: a window whose pane area is too narrow to show two panes
    // (the narrow layout shows the active one alone) widens for the new pane, on a screen with
    // room for that; on one without, no command offers a split. The pane the pane-to-pane
    // commands act on is then the one shown beside.
    void aSplitShowsItsNewPane_data()
    {
        // Three commands, each with and without room on the screen, make six rows.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("room");
        for (const char *command : {"toggleSplit:", "splitRight:", "splitDown:"}) {
            QTest::addRow("a narrow window: %s", command) << command << true;
            QTest::addRow("no room on the screen: %s", command) << command << false;
        }
    }

    // Starts from a window too narrow for two panes, sends one split command and checks that the
    // window widens until both panes are visible. Without room the command must be refused and the
    // single pane left alone.
    void aSplitShowsItsNewPane()
    {
        QFETCH(QString, command);
        QFETCH(bool, room);
        Beep::resetCount();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        TabGroupWindow *group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        PaneContainerViewController *container = controller->panes();
        group->resize(800, 600);
        QTRY_VERIFY(container->width() < PaneContainerViewController::narrowWidth);
        if (!room) {
            controller->window()->setMinimumWidth(noRoomBeside);
            QTRY_VERIFY(group->minimumWidth() >= noRoomBeside);
        }
        // With a selection in place, whether copying is enabled depends on the other pane alone.
        activePane(controller)->setSelectedItems({{fileUrl("/usr/lib"), true}});
        MenuModel *menu = delegate.mainMenu();
        QAction *item = menu->item(command);
        QAction *copy = menu->item("copyToOtherPane:");
        QVERIFY(item && copy);

        QCOMPARE(ActionRouter::validate(item), room);
        QCOMPARE(ActionRouter::send(item), room);
        // The row without room ends here: no pane was added, so there is no other pane to copy to
        // either.
        if (!room) {
            QCOMPARE(container->root()->panes().size(), 1);
            QVERIFY(!ActionRouter::validate(copy));
            return;
        }
        const QList<PaneWidget *> panes = container->root()->panes();
        QCOMPARE(panes.size(), 2);
        QTRY_VERIFY(container->width() >= PaneContainerViewController::narrowWidth);
        QVERIFY(!container->isTemporarilyCollapsed());
        for (PaneWidget *pane : panes)
            QVERIFY(pane->isVisibleTo(group));
        QTRY_VERIFY(group->screen()->availableGeometry().contains(group->frameGeometry()));
        // The commands differ in which pane they leave active. Going back to the first, the one
        // with the selection, gives the checks below the same source and the same target for all
        // three.
        container->activate(panes.first(), true);
        QVERIFY(ActionRouter::validate(copy));
        QCOMPARE(container->otherPane(), panes.last());
        QCOMPARE(Beep::count(), 0);
    }

    // While the narrow layout shows the active pane alone, no command acts on the other: showing
    // the same folder in it and trading folders with it are disabled, and copying or moving to it
    // say why they do nothing; they act again with the width that shows it.
    void paneToPaneCommandsNeedTheOtherPaneShown()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        // A confirmation, should one come, is declined: nothing of /usr is copied.
        QStringList alerts;
        // Notes the title of each alert and answers at once, so no dialog waits for a user.
        AlertPresenter::setResponder([&alerts](const AlertPresenter::Request &request) {
            alerts.append(request.alert.title);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::cancelResponse, false});
        });
        // The responder holds a reference to `alerts`. The guard is declared after that list and
        // so runs before the list is destroyed.
        const auto restoreAlerts = qScopeGuard([] { AlertPresenter::setResponder({}); });
        PaneLayout layout = AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr"));
        layout.tree = PaneTreeLayout::group(
            true, {PaneTreeLayout::pane("/usr"), PaneTreeLayout::pane("/tmp")});
        layout.paths = layout.tree->paths();
        BrowserWindowController *controller = delegate.openWindow(layout);
        TabGroupWindow *group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        PaneContainerViewController *container = controller->panes();
        // Selected before the window is narrowed, so that a missing selection cannot be the reason
        // a command does nothing.
        activePane(controller)->setSelectedItems({{fileUrl("/usr/lib"), true}});
        MenuModel *menu = delegate.mainMenu();
        const QList<QAction *> transfers{menu->item("copyToOtherPane:"),
                                         menu->item("moveToOtherPane:")};
        const QList<QAction *> others{menu->item("syncOtherPane:"), menu->item("swapPanes:")};
        QVERIFY(!transfers.contains(nullptr) && !others.contains(nullptr));

        group->resize(800, 600);
        QTRY_VERIFY(container->isTemporarilyCollapsed());
        QVERIFY(!container->root()->panes().last()->isVisibleTo(group));
        QVERIFY(!container->otherPane());
        for (QAction *command : others) {
            QVERIFY2(!ActionRouter::validate(command),
                     qPrintable(ActionRouter::actionName(command)));
        }
        // Sending a disabled command reports false and leaves the hidden pane's folder as it was.
        QVERIFY(!ActionRouter::send(others.at(0)));
        QCOMPARE(container->root()->panes().last()->currentLocation(), fileUrl("/tmp"));
        const QString hidden = PaneContainerViewController::otherPaneHiddenAlert().title;
        // Sending these succeeds although nothing is transferred: what they do now is show the
        // alert. Disabled, they could not explain themselves.
        for (QAction *command : transfers)
            QVERIFY2(ActionRouter::send(command), qPrintable(ActionRouter::actionName(command)));
        // Exactly two titles, one for each command. A question about the transfer would appear
        // here as a further entry.
        QTRY_COMPARE(alerts, (QStringList{hidden, hidden}));
        // A pane that received items is refreshed, so an empty list shows that no transfer reached
        // the hidden one.
        auto *receiver = qobject_cast<PlaceholderPane *>(container->root()->panes().last());
        QVERIFY(receiver->refreshes().isEmpty());

        group->resize(1200, 600);
        QTRY_VERIFY(!container->isTemporarilyCollapsed());
        QCOMPARE(container->otherPane(), container->root()->panes().last());
        QVERIFY(container->otherPane()->isVisibleTo(group));
        for (QAction *command : transfers + others) {
            QVERIFY2(ActionRouter::validate(command),
                     qPrintable(ActionRouter::actionName(command)));
        }
    }

    // In the narrow layout the pane shown holds the keyboard, however deep in the tree it lies:
    // Tab shows the next pane and its list takes the keys (Down selects its first row, the next
    // Tab goes on), the menus' commands act on it, and copying or moving to the other pane, out
    // of sight, says so and moves nothing.
    void theNarrowLayoutGivesTheShownPaneTheKeys_data()
    {
        // The shapes put panes at different depths, and both as first and as later members of a
        // group, since the pane shown may need the groups around it shown as well.
        QTest::addColumn<QString>("tree");
        QTest::newRow("side by side") << "H[p1,p2]";
        QTest::newRow("a stacked group beside") << "H[p1,V[p2,p3]]";
        QTest::newRow("side by side in a stacked group") << "V[H[p1,p2],p3]";
        QTest::newRow("three levels") << "V[p1,H[p2,V[p3,p4]]]";
    }

    // Walks the whole tree with Tab in a window that shows one pane at a time, checking at each
    // step that the pane is active, alone visible, and has the keyboard. F5 and F6 are then
    // pressed, and the folders must still hold what they held.
    void theNarrowLayoutGivesTheShownPaneTheKeys()
    {
        QFETCH(QString, tree);
        QTemporaryDir folders;
        PaneLayout layout;
        qsizetype at = 0;
        layout.tree = parseTree(tree, at, folders.path());
        layout.paths = layout.tree->paths();
        for (const QString &path : std::as_const(layout.paths)) {
            QVERIFY(QDir().mkpath(path));
            // One file in each folder, named after it, such as p2/p2.txt. The name in the
            // selection thus tells which pane received the Down key.
            QFile file(path + "/" + QFileInfo(path).fileName() + ".txt");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        const auto restoreFactory
            = qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });
        // With the question off and the responder below agreeing to whatever is asked, nothing
        // would stop a transfer that started by mistake. It would leave a folder with two files or
        // none, which the last check catches.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);
        const auto restoreConfirm = qScopeGuard(
            [] { AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer")); });
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        QStringList alerts;
        AlertPresenter::setResponder([&alerts](const AlertPresenter::Request &request) {
            alerts.append(request.alert.title);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        const auto restoreAlerts = qScopeGuard([] { AlertPresenter::setResponder({}); });
        BrowserWindowController *controller = delegate.openWindow(layout);
        TabGroupWindow *group = controller->tabGroup();
        group->resize(800, 700);
        QVERIFY(QTest::qWaitForWindowActive(group));
        PaneContainerViewController *container = controller->panes();
        QTRY_VERIFY(container->isTemporarilyCollapsed());
        const QList<PaneWidget *> panes = container->root()->panes();
        QTRY_COMPARE(QApplication::focusWidget(), panes.first()->outlineView());
        QAction *newFolder = delegate.mainMenu()->item(QStringLiteral("newFolder:"));
        QVERIFY(newFolder);

        // Round the tree and back to the first pane.
        for (qsizetype step = 1; step <= panes.size(); ++step) {
            // The remainder brings the walk back to the start: with three panes the steps visit
            // indexes 1, 2 and 0.
            PaneWidget *pane = panes.at(step % panes.size());
            const QString name = pane->currentLocation().fileName();
            // Sent to whichever widget has the focus, as the keyboard would. If the step before
            // left the focus elsewhere, the walk stops here.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_COMPARE(container->active(), pane);
            for (PaneWidget *each : panes)
                QCOMPARE(each->isVisibleTo(group), each == pane);
            QTRY_COMPARE(QApplication::focusWidget(), pane->outlineView());
            auto *browser = qobject_cast<FileBrowserPane *>(pane)->browser();
            // Down needs a row to move to, so the listing has to arrive first.
            QTRY_COMPARE(browser->state()->itemCount(), 1);
            QTest::keyClick(pane->outlineView(), Qt::Key_Down);
            QCOMPARE(pane->selectedURLs(), QList<QUrl>{fileUrl(pane->currentLocation().toLocalFile()
                                                               + "/" + name + ".txt")});
            // Shows that the menu reaches the pane just shown.
            QVERIFY2(ActionRouter::validate(newFolder), qPrintable(name));
        }

        // F5 and F6 tell why nothing is copied or moved.
        const QString hidden = PaneContainerViewController::otherPaneHiddenAlert().title;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F5);
        QTRY_COMPARE(alerts, QStringList{hidden});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QTRY_COMPARE(alerts, (QStringList{hidden, hidden}));
        for (const QString &path : std::as_const(layout.paths))
            QCOMPARE(QDir(path).entryList(QDir::Files).size(), 1);
    }

    // F5 and F6 with their question on, two panes on the user's private folders in a folder a
    // group may write: while the question asks, another member renames the folder the other pane
    // shows away and puts one of theirs (or a link to one) in its place. The answer puts nothing
    // into theirs, nor into the one renamed away: the item stays where it was, and the user is
    // told. A folder renamed away and back is the folder asked about, and takes the item.
    void theKeysPutItemsOnlyIntoTheFolderTheyAskAbout_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<GroupFolder::Change>("change");
        const QList<std::pair<int, const char *>> keys{{Qt::Key_F5, "F5"}, {Qt::Key_F6, "F6"}};
        const QList<std::pair<GroupFolder::Change, const char *>> changes{
            {GroupFolder::Change::renamedBack, "the folder renamed away and back"},
            {GroupFolder::Change::replacedByFolder, "the folder replaced by another user's"},
            {GroupFolder::Change::replacedByLink,
             "the folder replaced by a link to another user's"}};
        // Two keys and three changes make six rows.
        for (const auto &[key, name] : keys) {
            for (const auto &[change, folder] : changes)
                QTest::addRow("%s, %s", name, folder) << key << change;
        }
    }

    // Presses the key, changes the target folder from within the answer to the question, and then
    // looks at the files on both sides. The first kind of change must let the transfer through;
    // the other two must stop it and leave all folders as they were.
    void theKeysPutItemsOnlyIntoTheFolderTheyAskAbout()
    {
        QFETCH(int, key);
        QFETCH(GroupFolder::Change, change);
        GroupFolder shared;
        QVERIFY(shared.isValid());
        const QString from = shared.privateFolder("p1");
        const QString to = shared.privateFolder("p2");
        QVERIFY(!from.isEmpty() && !to.isEmpty());
        {
            QFile file(from + "/x.txt");
            // "mine" is four bytes, so a short write fails here. The inner scope closes the file,
            // and with that its content is on disk before the transfer reads it.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
        }
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        const auto restoreFactory
            = qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });
        // The question has to appear, since the folder is changed while it waits for its answer.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), true);
        const auto restoreConfirm = qScopeGuard(
            [] { AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer")); });
        // The operations panel stays away: a panel shown takes the activation on this platform.
        OperationsPanelController *operations = OperationsPanelController::shared();
        const int showDelay = operations->showDelay();
        // The controller is shared by the process, so the delay it had is kept and put back when
        // the test ends.
        operations->setShowDelayForTesting(std::numeric_limits<int>::max());
        const auto restoreDelay = qScopeGuard(
            [operations, showDelay] { operations->setShowDelayForTesting(showDelay); });
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        const QString question = key == Qt::Key_F5 ? QStringLiteral("1 項目をコピーします")
                                                   : QStringLiteral("1 項目を移動します");
        QStringList alerts;
        // Each alert is answered with its first button, which agrees to the transfer. The change
        // itself sits in a lambda of its own because QVERIFY returns without a value, which a
        // function that has to return a future cannot do.
        AlertPresenter::setResponder([&](const AlertPresenter::Request &request) {
            alerts.append(request.alert.title);
            // While the question asks, before it is answered.
            if (request.alert.title == question)
                [&] { QVERIFY(GroupFolder::change(to, change)); }();
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        const auto restoreAlerts = qScopeGuard([] { AlertPresenter::setResponder({}); });
        PaneLayout layout;
        layout.tree = PaneTreeLayout::group(true, {PaneTreeLayout::pane(from),
                                                   PaneTreeLayout::pane(to)});
        layout.paths = layout.tree->paths();
        BrowserWindowController *controller = delegate.openWindow(layout);
        TabGroupWindow *group = controller->tabGroup();
        group->resize(1200, 700);
        QVERIFY(QTest::qWaitForWindowActive(group));
        PaneContainerViewController *container = controller->panes();
        // Were the other pane hidden, the key would only bring up the alert saying so, and the
        // question would never be asked.
        QTRY_VERIFY(!container->isTemporarilyCollapsed());
        auto *pane = qobject_cast<FileBrowserPane *>(container->active());
        QVERIFY(pane);
        QCOMPARE(container->otherPane()->currentLocation(), fileUrl(to));
        QTRY_COMPARE(pane->browser()->state()->itemCount(), 1);
        pane->browser()->select({fileUrl(from + "/x.txt")});
        QTRY_COMPARE(QApplication::focusWidget(), pane->outlineView());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        // A file that cannot be opened reads as empty, so the check can be repeated until the copy
        // is there.
        const auto read = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Lists hidden entries and folders too, so that a temporary or partly written item left
        // behind would be noticed.
        const auto names = [](const QString &folder) {
            return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        // The same folder under the same name: the transfer goes through, and the question stays
        // the only alert. Copying leaves x.txt in both folders, moving leaves it in the target
        // alone.
        if (change == GroupFolder::Change::renamedBack) {
            QTRY_COMPARE(read(to + "/x.txt"), QByteArray("mine"));
            QTRY_VERIFY(!AppDelegate::areOperationsRunning());
            QCOMPARE(alerts, QStringList{question});
            QCOMPARE(names(from), key == Qt::Key_F5 ? QStringList{"x.txt"} : QStringList());
            return;
        }
        const QString refused = QStringLiteral("「") + to
                                + QStringLiteral("」は確認の後で別のフォルダやリンクなどに置き換え"
                                                 "られたため、")
                                + (key == Qt::Key_F5 ? QStringLiteral("コピーしませんでした。")
                                                     : QStringLiteral("移動しませんでした。"));
        // The refusal comes after the question and names the target by its path. Waiting for both
        // titles also ensures that the attempt is over before the files are examined.
        QTRY_COMPARE(alerts, (QStringList{question, refused}));
        QTRY_VERIFY(!AppDelegate::areOperationsRunning());
        QCOMPARE(read(from + "/x.txt"), QByteArray("mine"));
        // Holds for both keys: a refused move must not remove its source either.
        QCOMPARE(names(from), QStringList{"x.txt"});
        QCOMPARE(names(to), QStringList());
        // Both names are checked for either kind of replacement. QDir lists a folder that does not
        // exist as empty, so the check passes where a change made no such folder.
        QCOMPARE(names(to + ".old"), QStringList());
        QCOMPARE(names(to + ".theirs"), QStringList());
    }

    // From the last of three panes the switch goes round to the first. Syncing then changes /var
    // to /usr and leaves /tmp alone: the other pane is the one used before, not the next one in
    // the row.
    void switchPaneWrapsAndSyncFollows()
    {
        auto controller = window({"/usr", "/tmp", "/var"}, 2);
        const QList<PaneWidget *> panes = controller->panes()->root()->panes();
        controller->performAction("switchPane:", nullptr);
        QCOMPARE(controller->panes()->active(), panes.at(0));

        // The other pane is now the one switched from.
        controller->performAction("syncOtherPane:", nullptr);
        QCOMPARE(panes.at(2)->currentLocation(), fileUrl("/usr"));
        // The sync counts as a visit, so the user can return to the folder the pane showed before.
        QVERIFY(panes.at(2)->canGoBack());
        QCOMPARE(panes.at(1)->currentLocation(), fileUrl("/tmp"));
    }

    // A single walk in which each step starts from the folder the one before led to. Going to the
    // parent counts as a visit as well, so going back from /usr/share returns to
    // /usr/share/applications.
    void goCommandsNavigateTheActivePane()
    {
        auto controller = window({"/usr", "/tmp"});
        PaneWidget *pane = controller->panes()->active();
        controller->performAction("goToHome:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl(QDir::homePath()));
        controller->performAction("goToApplications:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr/share/applications"));
        controller->performAction("goToParent:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr/share"));
        controller->performAction("goBack:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr/share/applications"));
        controller->performAction("goForward:", nullptr);
        QCOMPARE(pane->currentLocation(), fileUrl("/usr/share"));
        // The second pane has not moved, and the window's title follows the active pane, showing
        // the last part of its path.
        QCOMPARE(controller->panes()->root()->panes().at(1)->currentLocation(), fileUrl("/tmp"));
        QCOMPARE(controller->title(), QStringLiteral("share"));
    }

    // Uses the second of two panes as the active one, so that taking the first pane's folder would
    // fail.
    void newTabOpensTheCurrentFolder()
    {
        auto controller = window({"/usr", "/tmp"}, 1);
        controller->performAction("newWindowForTab:", nullptr); // no delegate: nothing
        TabRecorder recorder;
        controller->appDelegate = &recorder;
        controller->performAction("newWindowForTab:", nullptr);
        QCOMPARE(recorder.tabs, QList<QUrl>{fileUrl("/tmp")});
        // The controller keeps a plain pointer, and the recorder, declared after it, is destroyed
        // first.
        controller->appDelegate = nullptr;
    }

    // Copies a real file from one placeholder pane to another. The file operation runs in the
    // background, so its result is waited for.
    void copyToOtherPaneCopiesTheSelection()
    {
        QTemporaryDir source;
        QTemporaryDir target;
        QFile file(source.filePath("a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Without this the command would stop at its question, which nobody answers here.
        AppDefaults::store()->setBool(QStringLiteral("confirmPaneTransfer"), false);

        auto controller = window({source.path(), target.path()});
        const QUrl copied = fileUrl(source.filePath("a.txt"));
        activePane(controller.get())->setSelectedItems({{copied, false}});
        QVERIFY(controller->isEnabled("copyToOtherPane:"));
        controller->performAction("copyToOtherPane:", nullptr);
        QTRY_VERIFY(QFile::exists(target.filePath("a.txt")));
        auto *receiver = qobject_cast<PlaceholderPane *>(controller->panes()->otherPane());
        // The target pane is told once to show what arrived.
        QTRY_COMPARE(receiver->refreshes().size(), 1);
        QVERIFY(QFile::exists(source.filePath("a.txt")));
        AppDefaults::store()->remove(QStringLiteral("confirmPaneTransfer"));
    }

    // Follows one item through three cases. A tag view with no selection disables it and leaves
    // its title. A selection partly among the favorites offers to add, and adds what is missing. A
    // selection wholly among them offers to remove, and removes it all.
    void favoritesToggleTogetherAndRetitle()
    {
        FakeFavorites favorites;
        FavoritesProvider::setShared(&favorites);
        const QUrl a = fileUrl("/usr/lib");
        const QUrl b = fileUrl("/usr/share");
        favorites.favorites = {b};

        auto tag = window({tagView});
        QAction item(QStringLiteral("お気に入りに追加"));
        QVERIFY(!tag->validateAction("addToSidebar:", &item));
        QCOMPARE(item.text(), QStringLiteral("お気に入りに追加"));

        auto controller = window({"/usr"});
        activePane(controller.get())->setSelectedItems({{a, true}, {b, true}});
        QVERIFY(controller->validateAction("addToSidebar:", &item));
        QCOMPARE(item.text(), QStringLiteral("お気に入りに追加"));
        controller->performAction("addToSidebar:", nullptr);
        // b was there already and keeps its place; a is appended. Toggling each folder on its own
        // would have removed b.
        QCOMPARE(favorites.favorites, (QList<QUrl>{b, a}));

        QVERIFY(controller->validateAction("addToSidebar:", &item));
        QCOMPARE(item.text(), QStringLiteral("お気に入りから外す"));
        controller->performAction("addToSidebar:", nullptr);
        QVERIFY(favorites.favorites.isEmpty());

        // The toolbar's star acts on the folder shown, whatever is selected.
        controller->performAction("toggleFavoriteFolder:", nullptr);
        // /usr/lib and /usr/share are still selected here, yet /usr is what gets added.
        QCOMPARE(favorites.favorites, QList<QUrl>{fileUrl("/usr")});
    }

    // The same command opens and closes, going by what the palette says of its own visibility, and
    // passes on the window it was called in.
    void paletteToggles()
    {
        FakePalette palette;
        PaletteProvider::setShared(&palette);
        auto controller = window({"/usr"});
        controller->performAction("togglePalette:", nullptr);
        QVERIFY(palette.visible);
        QCOMPARE(palette.openedFor, controller.get());
        controller->performAction("togglePalette:", nullptr);
        QVERIFY(!palette.visible);
    }

    void serverAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // empty: refused

        // Blanks and tabs around an address are dropped, and what remains needs a scheme. A line
        // break is not dropped with them and makes the address invalid, as the last row shows.
        QTest::newRow("spaces around") << "  smb://server/share \t" << "smb://server/share";
        QTest::newRow("afp") << "afp://host" << "afp://host";
        QTest::newRow("no scheme") << "server" << "";
        QTest::newRow("empty") << "   " << "";
        QTest::newRow("line break kept") << "smb://server/share\n" << "";
    }

    void serverAddress()
    {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        const std::optional<QUrl> url = BrowserWindowController::serverAddress(typed);
        // A refused address comes back without a value and becomes a null string, which compares
        // equal to the empty one in the row.
        QCOMPARE(url ? url->toString() : QString(), address);
    }

    // Fills in and answers the sheet as a user would, with an opener that only records. An
    // accepted address is opened and stored; one that is refused or cancelled must change neither.
    void connectSheet()
    {
        QList<QUrl> opened;
        BrowserWindowController::setUrlOpener(
            [&](const QUrl &url, QWidget *) { opened.append(url); });
        auto controller = window({"/usr"});
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));

        // Opens the sheet, types the text and clicks the button with the given label. A null text
        // leaves the field as the sheet filled it. The wait at the end is needed because the sheet
        // is looked up by name, and the next call could otherwise find the one still closing.
        const auto answer = [&](const QString &text, const QString &button) {
            controller->performAction("connectToServer:", nullptr);
            auto *sheet = controller->window()->findChild<QDialog *>("connectToServerSheet");
            QVERIFY(sheet);
            auto *field = sheet->findChild<QLineEdit *>("serverAddressField");
            QCOMPARE(field->placeholderText(), QStringLiteral("smb://"));
            if (!text.isNull())
                field->setText(text);
            for (QPushButton *candidate : sheet->findChildren<QPushButton *>()) {
                if (candidate->text() == button)
                    candidate->click();
            }
            QTRY_VERIFY(!controller->window()->findChild<QDialog *>("connectToServerSheet"));
        };

        answer("  smb://server/share  ", "接続");
        // Opened and stored without the blanks that were typed around it.
        QCOMPARE(opened, QList<QUrl>{QUrl("smb://server/share")});
        QCOMPARE(AppDefaults::store()->stringValue("lastServerAddress"),
                 QStringLiteral("smb://server/share"));

        // The next sheet starts from the stored address, selected, so that typing replaces it;
        // a bare name changes nothing.
        controller->performAction("connectToServer:", nullptr);
        auto *sheet = controller->window()->findChild<QDialog *>("connectToServerSheet");
        auto *field = sheet->findChild<QLineEdit *>("serverAddressField");
        QCOMPARE(field->text(), QStringLiteral("smb://server/share"));
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->selectedText(), QStringLiteral("smb://server/share"));
        // Typed key by key rather than set, since only typing shows that the selected text is
        // replaced and not added to.
        QTest::keyClicks(field, "sftp://other");
        QCOMPARE(field->text(), QStringLiteral("sftp://other"));
        sheet->reject();
        QTRY_VERIFY(!controller->window()->findChild<QDialog *>("connectToServerSheet"));

        // The first is confirmed but has no scheme, the second is valid but cancelled. Neither may
        // reach the opener or replace the stored address.
        answer("server", "接続");
        answer("afp://other", "キャンセル");
        QCOMPARE(opened.size(), 1);
        QCOMPARE(AppDefaults::store()->stringValue("lastServerAddress"),
                 QStringLiteral("smb://server/share"));
    }

    // An address the desktop cannot open is said in an alert over the window, not only in a log
    // nobody reads; the sheet suggests addresses a Linux desktop opens.
    void connectFailureIsShown()
    {
        // Lives to the end of the function, so it is still in place when the address is opened
        // after the sheet closes.
        const FakeBrowser browser(FakeBrowser::Mode::refuses); // nothing opens smb:// here
        QList<AlertPresenter::Request> shown;
        AlertPresenter::setResponder([&](const AlertPresenter::Request &request) {
            shown.append(request);
            return QtFuture::makeReadyFuture(
                AlertPresenter::Response{AlertPresenter::firstButtonResponse, false});
        });
        // Declared after `shown`, so the responder that refers to the list is removed before the
        // list goes.
        const auto restore = qScopeGuard([] { AlertPresenter::setResponder({}); });

        auto controller = window({"/usr"});
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));
        controller->performAction("connectToServer:", nullptr);
        auto *sheet = controller->window()->findChild<QDialog *>("connectToServerSheet");
        QVERIFY(sheet);
        QStringList texts;
        for (const QLabel *label : sheet->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(
            QStringLiteral("サーバのアドレスを入力してください（例: smb://server/share、sftp://、nfs://）")));
        sheet->findChild<QLineEdit *>("serverAddressField")->setText("smb://server/share");
        sheet->accept();

        // Handing an address to the desktop can take longer than the five seconds QTRY_COMPARE
        // waits by default.
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30000);
        QCOMPARE(shown.first().alert.title, QStringLiteral("「smb://server/share」を開けませんでした"));
        QCOMPARE(shown.first().alert.message,
                 QStringLiteral("このアドレスを開けるアプリケーションがありません。"));
        // The alert must belong to the top-level window around the controller's widget, so that it
        // appears over the window the command came from.
        QCOMPARE(shown.first().window, controller->window()->window());
    }
};

TOVREL_TEST_GUI_MAIN(tst_WindowCommands)
#include "tst_WindowCommands.moc"
