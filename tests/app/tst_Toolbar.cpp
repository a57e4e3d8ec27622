/*
 * Checks a browser window's toolbar: which items it has, what they show, when they are enabled and
 * what a click does. Each test builds a real window controller over recording panes, then reads
 * items from it or clicks their buttons; a click goes through the item to the controller, and from
 * there to the pane or the favourites provider. The main menu, the pane factory and the favourites
 * provider are shared by the whole process, so they are set before a window is built and the last
 * two are reset around each test. Tests that depend on layout or on the sidebar item show the
 * window first.
 */
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/BrowserWindowController.h"
#include "app/FavoritesProvider.h"
#include "app/MainMenu.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/ToolbarButtonItem.h"
#include "platform/ActionResponder.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QKeySequence>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace
{
namespace Id = ToolbarItemIdentifier;

// A location that is not a folder. The tests expect the commands that need a folder (new folder,
// new file, favourite, parent) to be disabled here, while copying the path stays enabled.
const QString tagView = QStringLiteral("tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87");

QUrl fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// A pane that also answers the new-item commands, as the real browser pane does, and records
// what it was asked to do.
class CommandPane : public PlaceholderPane
{
public:
    using PlaceholderPane::PlaceholderPane;
    // The two lists grow together in performAction(), so entries at the same index belong to the
    // same call. The senders are borrowed pointers and may only be used while the toolbar that
    // sent them exists.
    QStringList performed;
    QList<QAction *> senders;

    // Adds two actions to those of the placeholder and leaves the answer for all others to it, so
    // a new command the tests need from the pane itself has to be added here too.
    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("newFolder:") || action == QLatin1String("newFile:")
            || PlaceholderPane::respondsToAction(action);
    }
    // Records without calling the base class, so no folder or file is created on disk, and an
    // action the placeholder would handle is also only recorded when it comes in this way.
    void performAction(const QString &action, QAction *sender) override
    {
        performed.append(action);
        senders.append(sender);
    }
};

// Keeps favourites in memory, in the order they were added. URLs are compared exactly, so "/usr"
// and "/usr/" would count as two folders; the tests have to spell a folder the way the pane does.
class FakeFavorites : public FavoritesProvider
{
public:
    QList<QUrl> favorites;
    bool containsFavorite(const QUrl &url) const override { return favorites.contains(url); }
    // The optional position is ignored and new entries go to the end; adding a folder twice leaves
    // one entry.
    void addFavorite(const QUrl &url, std::optional<int>) override
    {
        if (!favorites.contains(url))
            favorites.append(url);
    }
    void removeFavorite(const QUrl &url) override { favorites.removeAll(url); }
};

// Answers one action and nothing else, without toolbar validation of its own.
class PlainResponder : public ActionResponder
{
public:
    int performed = 0;
    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("plain:");
    }
    // Refuses on purpose. The test that uses this class still expects an enabled item, which shows
    // that a toolbar item does not take this answer as its own validation.
    bool validateAction(const QString &, QAction *) override { return false; }
    void performAction(const QString &, QAction *) override { ++performed; }
};

// Builds a window with one pane per location. The pane factory must be set beforehand, as init()
// does, or the panes are not of the recording kind. The window is not put on screen; tests that
// need that call showWindow() themselves.
std::unique_ptr<BrowserWindowController> window(const QStringList &locations)
{
    PaneLayout layout;
    // One location becomes a lone pane and two or more become a group, so {"/usr", "/tmp"} gives a
    // group with two children. The list is expected to have at least one entry.
    if (locations.size() == 1) {
        layout.tree = PaneTreeLayout::pane(locations.first());
    } else {
        std::vector<PaneTreeLayout> children;
        for (const QString &location : locations)
            children.push_back(PaneTreeLayout::pane(location));
        layout.tree = PaneTreeLayout::group(true, children);
    }
    return std::make_unique<BrowserWindowController>(layout);
}

// Gives null if the active pane was not made by the factory from init(), since the cast is checked
// at run time.
CommandPane *activePane(BrowserWindowController *controller)
{
    return dynamic_cast<CommandPane *>(controller->panes()->active());
}

// Reads the object names of the toolbar's actions in display order. This relies on separators and
// spaces carrying their identifier as object name too, not just the buttons.
QStringList identifiersOf(const QToolBar *bar)
{
    QStringList identifiers;
    for (const QAction *action : bar->actions())
        identifiers.append(action->objectName());
    return identifiers;
}
} // namespace

class tst_Toolbar : public QObject
{
    Q_OBJECT

    // The main menu whose commands' keys the tooltips name.
    std::unique_ptr<MenuModel> m_mainMenu;

private Q_SLOTS:
    void initTestCase()
    {
        m_mainMenu = MainMenu::build();
        // The menu is handed over as a plain pointer, so the member has to keep it alive while the
        // tests run; the keys in the expected tooltips, such as Ctrl+[, come from its commands.
        MenuModel::setMainMenu(m_mainMenu.get());
    }

    // Qt Test runs this before each test function and before each row of a data-driven one, so no
    // row sees the favourites of the row before it.
    void init()
    {
        PaneWidget::setFactory([](const QUrl &location) { return new CommandPane(location); });
        FavoritesProvider::setShared(nullptr);
    }

    void cleanup()
    {
        PaneWidget::setFactory({});
        // The fakes are locals of the test functions and are gone by now, so the shared pointer
        // must not outlive the test.
        FavoritesProvider::setShared(nullptr);
    }

    void itemsInOrderWithoutCustomisation()
    {
        auto controller = window({"/usr"});
        QToolBar *bar = controller->toolbar();
        QVERIFY(bar);
        QCOMPARE(bar->objectName(), QStringLiteral("tovrel.browserToolbar"));
        const QStringList expected{Id::toggleSidebar, Id::sidebarTrackingSeparator,
                                   "tovrel.back",     "tovrel.forward",
                                   "tovrel.parent",   Id::flexibleSpace,
                                   "tovrel.copyPath", "tovrel.newFolder",
                                   "tovrel.newFile",  "tovrel.favorite",
                                   "tovrel.split"};
        // The default and the allowed list are equal, so there is no further item a user could
        // add. An item added to the toolbar has to appear in both lists and at the same place in
        // the bar.
        QCOMPARE(BrowserWindowController::toolbarDefaultItemIdentifiers(), expected);
        QCOMPARE(BrowserWindowController::toolbarAllowedItemIdentifiers(), expected);
        QCOMPARE(identifiersOf(bar), expected);
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(!bar->isMovable());
        // This policy also keeps a right click from being passed on to the parent widget, which
        // could otherwise offer a menu of its own.
        QCOMPARE(bar->contextMenuPolicy(), Qt::PreventContextMenu);

        // The window makes only its own items; the standard ones are the toolbar's.
        for (const QString &identifier :
             {Id::toggleSidebar, Id::sidebarTrackingSeparator, Id::flexibleSpace,
              QStringLiteral("tovrel.unknown")})
            QVERIFY(!controller->toolbarItemForIdentifier(identifier, true));

        // Each window has its own toolbar, inside its own page of the tab group.
        auto other = window({"/tmp"});
        QVERIFY(other->toolbar() != bar);
        QVERIFY(controller->window()->isAncestorOf(bar));
    }

    void itemsAsMade_data()
    {
        // The columns must be QString although the rows stream plain literals: Qt Test turns a
        // const char * into a QString, read as UTF-8, and QFETCH must name the same type.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("toolTip");

        QTest::newRow("back") << "tovrel.back" << "戻る" << "chevron.left" << "goBack:"
                              << "前に見ていたフォルダへ戻る（Ctrl+[）";
        QTest::newRow("forward") << "tovrel.forward" << "進む" << "chevron.right" << "goForward:"
                                 << "戻る前のフォルダへ進む（Ctrl+]）";
        // The key named as the menu names it ("Ctrl+↑" in Japanese, "Ctrl+Up" untranslated).
        QTest::newRow("parent") << "tovrel.parent" << "親フォルダ" << "arrow.up" << "goToParent:"
                                << QStringLiteral("1つ上のフォルダへ移動（%1）")
                                       .arg(QKeySequence(Qt::CTRL | Qt::Key_Up)
                                                .toString(QKeySequence::NativeText));
        QTest::newRow("copyPath")
            << "tovrel.copyPath" << "パスをコピー" << "doc.on.doc" << "copyPathFromToolbar:"
            << "選んだ項目のパスをコピー。選んでいなければ表示中のフォルダのパス（Ctrl+Alt+C）";
        QTest::newRow("newFolder")
            << "tovrel.newFolder" << "新規フォルダ" << "folder.badge.plus"
            << "createFolderFromToolbar:" << "表示中のフォルダに、新しいフォルダを作る（Ctrl+Shift+N）";
        QTest::newRow("newFile")
            << "tovrel.newFile" << "新規ファイル" << "doc.badge.plus" << "createFileFromToolbar:"
            << "表示中のフォルダに、新しいファイルを作る（Ctrl+Alt+N）";
        // This is the text of a freshly made item. In a window's toolbar the label changes with
        // the current folder, which favouriteItemFollowsTheCurrentFolder() checks.
        QTest::newRow("favorite") << "tovrel.favorite" << "お気に入り" << "star"
                                  << "toggleFavoriteFolder:" << "表示中のフォルダをお気に入りに追加";
        // The tooltip is shorter than the one splitItemExplainsTheNextClick() expects, because
        // that test reads the item in the toolbar after the window has adapted it to the number of
        // panes.
        QTest::newRow("split") << "tovrel.split" << "2画面表示" << "rectangle.split.2x1"
                               << "toggleSplit:" << "画面を左右2つに分ける（Ctrl+\\）";
    }

    void itemsAsMade()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(QString, action);
        QFETCH(QString, toolTip);

        auto controller = window({"/usr"});
        // The caller owns an item made this way. Declared after the controller, it is destroyed
        // first, while its target still exists.
        std::unique_ptr<ToolbarButtonItem> item(
            controller->toolbarItemForIdentifier(identifier, true));
        QVERIFY(item);
        QCOMPARE(item->itemIdentifier(), identifier);
        QCOMPARE(item->label(), label);
        QCOMPARE(item->image().name(), symbol);
        QCOMPARE(item->image().accessibilityDescription(), label);
        QVERIFY(!item->icon().isNull()); // a theme icon or the drawn stand-in
        QCOMPARE(item->actionName(), action);
        QCOMPARE(item->target(), static_cast<ActionResponder *>(controller.get()));
        QVERIFY(item->autovalidates);
        QCOMPARE(item->toolTip(), toolTip);
        // The button shows what the item holds.
        QToolButton *button = item->button();
        QCOMPARE(button->toolTip(), toolTip);
        QCOMPARE(button->accessibleName(), label);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(!button->isCheckable());
        // Switched off and on again, so the button is seen to follow in both directions whatever
        // state it started in.
        item->setEnabled(false);
        QVERIFY(!button->isEnabled());
        item->setEnabled(true);
        QVERIFY(button->isEnabled());
    }

    void everySymbolHasADrawnStandIn()
    {
        // Includes "star.fill", which no item has when made; the favourite item changes to it when
        // the current folder is a favourite.
        for (const char *name :
             {"sidebar.left", "chevron.left", "chevron.right", "arrow.up", "doc.on.doc",
              "folder.badge.plus", "doc.badge.plus", "star", "star.fill", "rectangle.split.2x1"})
            QVERIFY2(!SystemSymbol::drawnIcon(QString::fromUtf8(name)).isNull(), name);
        // An unknown name gives a null icon, so the check in the loop above can really fail for a
        // symbol that has no drawing.
        QVERIFY(SystemSymbol::drawnIcon("no.such.symbol").isNull());
    }

    void enablingFollowsTheCommandsRule_data()
    {
        // The state is a small code read by the test: "root", "tag…" and "two" choose the
        // locations, "visited" and "back" add navigation, and the ending "+favorites" installs a
        // provider. Anything else means a plain window on /usr, so a misspelt state would run as
        // "fresh".
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("fresh: back") << "fresh" << "tovrel.back" << false;
        QTest::newRow("fresh: forward") << "fresh" << "tovrel.forward" << false;
        QTest::newRow("visited: back") << "visited" << "tovrel.back" << true;
        QTest::newRow("visited: forward") << "visited" << "tovrel.forward" << false;
        QTest::newRow("went back: forward") << "back" << "tovrel.forward" << true;
        // Going back from /usr/lib returns to the first entry of the history, so only forward is
        // left.
        QTest::newRow("went back: back") << "back" << "tovrel.back" << false;
        QTest::newRow("folder: parent") << "fresh" << "tovrel.parent" << true;
        QTest::newRow("root: parent") << "root" << "tovrel.parent" << false;
        QTest::newRow("root: new folder") << "root" << "tovrel.newFolder" << true;
        QTest::newRow("folder: new folder") << "fresh" << "tovrel.newFolder" << true;
        QTest::newRow("folder: new file") << "fresh" << "tovrel.newFile" << true;
        QTest::newRow("folder: copy path") << "fresh" << "tovrel.copyPath" << true;
        QTest::newRow("tag view: new folder") << "tag+favorites" << "tovrel.newFolder" << false;
        QTest::newRow("tag view: new file") << "tag+favorites" << "tovrel.newFile" << false;
        // A provider is installed in this state, so it is the tag view that disables the item and
        // not the lack of favourites, which a later row covers.
        QTest::newRow("tag view: favourite") << "tag+favorites" << "tovrel.favorite" << false;
        QTest::newRow("tag view: copy path") << "tag+favorites" << "tovrel.copyPath" << true;
        QTest::newRow("tag view: parent") << "tag+favorites" << "tovrel.parent" << false;
        QTest::newRow("no favourites: favourite") << "fresh" << "tovrel.favorite" << false;
        QTest::newRow("favourites: favourite") << "fresh+favorites" << "tovrel.favorite" << true;
        QTest::newRow("one pane: split") << "fresh" << "tovrel.split" << true;
        QTest::newRow("two panes: split") << "two" << "tovrel.split" << true;
        QTest::newRow("one pane: sidebar") << "fresh" << Id::toggleSidebar << true;
    }

    void enablingFollowsTheCommandsRule()
    {
        QFETCH(QString, state);
        QFETCH(QString, identifier);
        QFETCH(bool, enabled);

        // Declared before the controller, so the window is destroyed while the provider it may ask
        // still exists.
        FakeFavorites favorites;
        if (state.endsWith("+favorites"))
            FavoritesProvider::setShared(&favorites);
        QStringList locations{"/usr"};
        if (state == "root")
            locations = {"/"};
        else if (state.startsWith("tag"))
            locations = {tagView};
        else if (state == "two")
            locations = {"/usr", "/tmp"};
        auto controller = window(locations);
        CommandPane *pane = activePane(controller.get());
        QVERIFY(pane);
        // Navigation revalidates the toolbar by itself.
        if (state == "visited" || state == "back")
            pane->navigate(fileUrl("/usr/lib"), {}, true);
        // "back" has already navigated in the step above: /usr, then /usr/lib, then back to /usr.
        // Without that visit there would be no history to go back through.
        if (state == "back")
            pane->goBack();

        // An item that goes along the chain from its button (the sidebar's) answers only from a
        // window on screen, where the button can be clicked.
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));
        ToolbarButtonItem *item = controller->toolbarButtonItem(identifier);
        QVERIFY(item);
        QCOMPARE(item->isEnabled(), enabled);
        QCOMPARE(item->button()->isEnabled(), enabled);
        // The same rule as the menu's.
        QCOMPARE(controller->isEnabled(item->actionName()), enabled);
        // A plain action stands for a menu entry, so the rule is also asked with a sender that is
        // not a toolbar item and must give the same answer.
        QAction menuItem;
        QCOMPARE(controller->validateAction(item->actionName(), &menuItem), enabled);
    }

    void favouriteItemFollowsTheCurrentFolder()
    {
        FakeFavorites favorites;
        FavoritesProvider::setShared(&favorites);
        auto controller = window({"/usr"});
        ToolbarButtonItem *item = controller->toolbarButtonItem("tovrel.favorite");
        QCOMPARE(item->image().name(), QStringLiteral("star"));
        QCOMPARE(item->label(), QStringLiteral("お気に入りに追加"));

        // The window itself updates the item after the click; the test never calls validate(). The
        // label and tooltip name what the next click will do, while the image's description keeps
        // naming the state.
        item->button()->click();
        QCOMPARE(favorites.favorites, QList<QUrl>{fileUrl("/usr")});
        QCOMPARE(item->image().name(), QStringLiteral("star.fill"));
        QCOMPARE(item->image().accessibilityDescription(), QStringLiteral("お気に入り"));
        QCOMPARE(item->label(), QStringLiteral("お気に入りから外す"));
        QCOMPARE(item->toolTip(), QStringLiteral("表示中のフォルダをお気に入りから外す"));
        QCOMPARE(item->button()->toolTip(), item->toolTip());
        QCOMPARE(item->button()->accessibleName(), item->label());

        // Going elsewhere shows the star of the new folder.
        activePane(controller.get())->navigate(fileUrl("/tmp"), {}, true);
        // /tmp is not in the list, so the star empties; going back to /usr fills it again, though
        // the list has not changed in between.
        QCOMPARE(item->image().name(), QStringLiteral("star"));
        activePane(controller.get())->goBack();
        QCOMPARE(item->image().name(), QStringLiteral("star.fill"));

        item->button()->click();
        QVERIFY(favorites.favorites.isEmpty());
        QCOMPARE(item->image().name(), QStringLiteral("star"));
        QCOMPARE(item->toolTip(), QStringLiteral("表示中のフォルダをお気に入りに追加"));

        // In a tag view the star stays empty and the item disabled.
        favorites.favorites = {QUrl(tagView)};
        // The tag location was just put into the favourites, so the provider would call it a
        // favourite. The empty star therefore comes from the kind of location and not from the
        // list.
        auto tag = window({tagView});
        ToolbarButtonItem *tagItem = tag->toolbarButtonItem("tovrel.favorite");
        QCOMPARE(tagItem->image().name(), QStringLiteral("star"));
        QVERIFY(!tagItem->isEnabled());
    }

    void splitItemExplainsTheNextClick()
    {
        auto controller = window({"/usr"});
        ToolbarButtonItem *item = controller->toolbarButtonItem("tovrel.split");
        // The tooltip describes the coming click, not the present state: with one pane it offers
        // the split, with two it offers the return to one.
        const QString oneToTwo = QStringLiteral(
            "画面を左右2つに分ける（Ctrl+\\）。さらに分けるには「表示」メニューの「右に分ける」「下に分ける」");
        const QString twoToOne = QStringLiteral("1画面に戻す。操作中の画面だけを残す（Ctrl+\\）");
        QCOMPARE(item->toolTip(), oneToTwo);

        item->button()->click();
        QCOMPARE(controller->panes()->root()->panes().size(), 2);
        QCOMPARE(item->toolTip(), twoToOne);
        QCOMPARE(item->button()->toolTip(), twoToOne);

        // The same button undoes the split, so the pane count goes 1, 2, 1 and the tooltip has to
        // change back with it.
        item->button()->click();
        QCOMPARE(controller->panes()->root()->panes().size(), 1);
        QCOMPARE(item->toolTip(), oneToTwo);
    }

    void clickPerformsTheCommand()
    {
        auto controller = window({"/usr"});
        CommandPane *pane = activePane(controller.get());
        ToolbarButtonItem *back = controller->toolbarButtonItem("tovrel.back");
        ToolbarButtonItem *parent = controller->toolbarButtonItem("tovrel.parent");

        // The window has not been shown yet. That is enough for these items because the controller
        // is their direct target, so the command need not travel from a visible button.
        parent->button()->click();
        QCOMPARE(pane->currentLocation(), fileUrl("/"));
        // Moving to the parent counts as a visit: /usr is now behind, which enables back, and /
        // has no parent, which disables the parent item.
        QVERIFY(back->isEnabled());
        QVERIFY(!parent->isEnabled());
        back->button()->click();
        QCOMPARE(pane->currentLocation(), fileUrl("/usr"));
        QVERIFY(controller->toolbarButtonItem("tovrel.forward")->isEnabled());

        // The new-item commands reach the pane with the item as the sender.
        ToolbarButtonItem *newFolder = controller->toolbarButtonItem("tovrel.newFolder");
        newFolder->button()->click();
        controller->toolbarButtonItem("tovrel.newFile")->button()->click();
        // The toolbar's own actions, createFolderFromToolbar: and createFileFromToolbar:, reach
        // the pane under the names of the menu commands, in the order of the clicks.
        QCOMPARE(pane->performed, QStringList({"newFolder:", "newFile:"}));
        QCOMPARE(pane->senders.first(), static_cast<QAction *>(newFolder));

        // The sidebar item goes along the chain to the window, from its button on screen.
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));
        QVERIFY(controller->isSidebarShown());
        // This click needs the exposed window above, since the item has no fixed receiver and
        // looks for one starting at its button.
        controller->toolbarButtonItem(Id::toggleSidebar)->button()->click();
        QVERIFY(!controller->isSidebarShown());

        // A disabled button sends nothing.
        auto root = window({"/"});
        ToolbarButtonItem *rootParent = root->toolbarButtonItem("tovrel.parent");
        QVERIFY(!rootParent->button()->isEnabled());
        rootParent->button()->click();
        QCOMPARE(root->panes()->active()->currentLocation(), fileUrl("/"));
    }

    void validationWithoutAReceiver()
    {
        auto controller = window({"/usr"});
        // An action no object answers disables the item; a click does nothing.
        ToolbarButtonItem unanswered("tovrel.test");
        unanswered.setActionName("noSuchAction:");
        unanswered.setTarget(controller.get());
        unanswered.validate();
        QVERIFY(!unanswered.isEnabled());
        QVERIFY(!unanswered.button()->isEnabled());
        // There is nothing to compare afterwards; the call only has to return without a receiver
        // for the action.
        unanswered.perform();

        // A receiver without toolbar validation of its own enables the item by answering.
        PlainResponder plain;
        // Created after its receiver, so the item is gone before the target it points to.
        ToolbarButtonItem answered("tovrel.test");
        answered.setActionName("plain:");
        answered.setTarget(&plain);
        // Starts disabled, so the enabled state checked below can only come from validate().
        answered.setEnabled(false);
        answered.validate();
        QVERIFY(answered.isEnabled());
        answered.button()->click();
        QCOMPARE(plain.performed, 1);

        // Without an action nothing changes.
        ToolbarButtonItem idle("tovrel.test");
        // Disabled beforehand for the same reason: had validate() treated a missing action as
        // answered, the item would now be enabled.
        idle.setEnabled(false);
        idle.validate();
        QVERIFY(!idle.isEnabled());
        idle.perform();
    }

    void trackingSeparatorAlignsWithThePanes()
    {
        auto controller = window({"/usr"});
        controller->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));
        QToolBar *bar = controller->toolbar();
        // The separator widget is found by its object name, which equals the item's identifier.
        QWidget *separator = bar->findChild<QWidget *>(Id::sidebarTrackingSeparator);
        QVERIFY(separator);
        // Both positions are measured in the coordinates of the window's page, so they can be
        // compared directly. They are read again at each call because the layout moves them.
        const auto backStart = [&] {
            QWidget *button = controller->toolbarButtonItem("tovrel.back")->button();
            return button->mapTo(controller->window(), QPoint(0, 0)).x();
        };
        const auto panesStart = [&] {
            return controller->panes()->mapTo(controller->window(), QPoint(0, 0)).x();
        };
        // The layout settles in the event loop, so the check is repeated until it holds. The
        // button may be up to 12 pixels to either side: with panes starting at 200, anything from
        // 188 to 212 passes.
        QTRY_VERIFY(std::abs(backStart() - panesStart()) <= 12);
        controller->toggleSidebar();
        // With the sidebar hidden the separator no longer pushes the button towards the panes, so
        // it has to move to the left end.
        QTRY_VERIFY(backStart() < 80);
        controller->toggleSidebar();
        QTRY_VERIFY(std::abs(backStart() - panesStart()) <= 12);
        // Kept as an exact value, because after the tab change the button must return to this very
        // pixel and not just within the tolerance.
        const int aligned = backStart();

        // A second tab shows the tab bar, which resizes the first tab while it is hidden; shown
        // again, its toolbar is laid out as before.
        auto second = window({"/tmp"});
        TabGroupWindow *group = controller->tabGroup();
        // No delegate is involved here, so the second window is added to the first one's group by
        // hand.
        group->addPage(second->window(), second->title());
        second->showWindow();
        QTRY_VERIFY(group->tabBar()->isVisible());
        // The first page has to be really hidden before it is selected again, otherwise the case
        // of a resize while hidden would not be reached.
        QTRY_VERIFY(!controller->window()->isVisible());
        group->selectPage(controller->window());
        QTRY_VERIFY(controller->window()->isVisible());
        QTRY_COMPARE(backStart(), aligned);
        QVERIFY(std::abs(backStart() - panesStart()) <= 12);
        second->close();
        controller->close();
    }
};

// The test class is declared in a source file, so the code moc generates for it has to be included
// after the class; without it the test would not link.
TOVREL_TEST_GUI_MAIN(tst_Toolbar)
#include "tst_Toolbar.moc"
