#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/MainMenu.h"
#include "app/TabCloseButton.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QTabBar>

namespace
{
// A window that counts the requests to close it and lets them happen.
class CountingWindow : public QWidget
{
public:
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closeRequests;
        QWidget::closeEvent(event);
    }
};

QTabBar *tabBarOf(TabGroupWindow *group)
{
    return group->findChild<QTabBar *>();
}

void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}
} // namespace

class tst_TabCloseButton : public QObject
{
    Q_OBJECT

    // Every tab of the group carries exactly one button, the one made for its own window, at the
    // tab's right end, and the tab bar's stock close button is gone.
    static bool everyTabHasItsOwnButton(TabGroupWindow *group,
                                        const QList<BrowserWindowController *> &controllers)
    {
        QTabBar *bar = tabBarOf(group);
        const QList<QWidget *> pages = group->pages();
        if (bar->count() != pages.size())
            return false;
        for (int i = 0; i < pages.size(); ++i) {
            auto *button = qobject_cast<TabCloseButton *>(bar->tabButton(i, QTabBar::RightSide));
            if (!button || bar->tabButton(i, QTabBar::LeftSide)) {
                qWarning() << "tab" << i << "has" << bar->tabButton(i, QTabBar::RightSide)
                           << bar->tabButton(i, QTabBar::LeftSide);
                return false;
            }
            if (button->targetWindow() != pages.at(i) || group->tabButton(pages.at(i)) != button
                || TabGroupWindow::tabAccessory(pages.at(i)) != button
                || button->size() != QSize(16, 16)) {
                qWarning() << "tab" << i << "has a foreign or misshaped button";
                return false;
            }
            bool known = false;
            for (BrowserWindowController *controller : controllers)
                known = known || controller->window() == pages.at(i);
            if (!known)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    // The shell's own behaviour, over stand-in panes.
    void initTestCase() { PaneWidget::setFactory(PlaceholderPane::factory()); }
    void everyTabCarriesItsOwnButtonWhereverItGoes()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        // The button is made with the window, before the window is in any group.
        BrowserWindowController *loose =
            delegate.makeController(AppDelegate::onePathLayout(QUrl::fromLocalFile("/var")));
        auto *made = qobject_cast<TabCloseButton *>(TabGroupWindow::tabAccessory(loose->window()));
        QVERIFY(made);
        QCOMPARE(made->targetWindow(), loose->window());
        loose->close();

        BrowserWindowController *second = delegate.openTab(QUrl::fromLocalFile("/tmp"), first);
        BrowserWindowController *third = delegate.openTab(QUrl::fromLocalFile("/etc"), first);
        TabGroupWindow *group = first->tabGroup();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        // Opened beside the same window in one go, they follow each other in order.
        QCOMPARE(group->pages(), (QList<QWidget *>{first->window(), second->window(),
                                                   third->window()}));
        QVERIFY(everyTabHasItsOwnButton(group, delegate.controllers()));
        QTRY_VERIFY(group->tabButton(second->window())->isVisible());

        // Moved out into a new window, the tab keeps its very button; the others keep theirs.
        QPointer<QWidget> secondButton = group->tabButton(second->window());
        TabGroupWindow *moved = group->moveTabToNewWindow(second->window());
        QVERIFY(moved && moved != group);
        QCOMPARE(moved->tabButton(second->window()), secondButton.data());
        QVERIFY(everyTabHasItsOwnButton(moved, delegate.controllers()));
        QVERIFY(everyTabHasItsOwnButton(group, delegate.controllers()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(secondButton); // not taken down with the tab it left

        // Merged back, all three tabs are in one group, each with its own button.
        group->mergeAllWindows();
        QCOMPARE(group->pages().size(), 3);
        QCOMPARE(group->tabButton(second->window()), secondButton.data());
        QVERIFY(everyTabHasItsOwnButton(group, delegate.controllers()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(secondButton);

        // Tabs dragged into another order keep their buttons.
        tabBarOf(group)->moveTab(0, 2);
        QVERIFY(everyTabHasItsOwnButton(group, delegate.controllers()));
    }

    // Clicking a tab's button closes that tab's window only, also when the tab is not the
    // selected one and its group is not the active window.
    void clickClosesExactlyThatTabsWindow()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        BrowserWindowController *second = delegate.openTab(QUrl::fromLocalFile("/tmp"), first);
        BrowserWindowController *third = delegate.openTab(QUrl::fromLocalFile("/etc"), first);
        QPointer<TabGroupWindow> group = first->tabGroup();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        QCOMPARE(group->selectedPage(), third->window());

        // Another window in front: the group of the tabs is no longer the active one.
        BrowserWindowController *other =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/var")));
        QVERIFY(QTest::qWaitForWindowActive(other->tabGroup()));
        QVERIFY(!group->isActiveWindow());

        QWidget *button = group->tabButton(second->window());
        QTRY_VERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(!delegate.controllers().contains(second));
        QCOMPARE(delegate.controllers(), (QList<BrowserWindowController *>{first, third, other}));
        QCOMPARE(group->pages(), (QList<QWidget *>{first->window(), third->window()}));
        QCOMPARE(group->selectedPage(), third->window()); // the selection did not move
        QCOMPARE(delegate.closedTabs().last(), QUrl::fromLocalFile("/tmp"));
        QVERIFY(everyTabHasItsOwnButton(group, delegate.controllers()));
        QCOMPARE(other->tabGroup()->pages(), (QList<QWidget *>{other->window()})); // untouched

        // Closing the selected tab by its button selects a neighbour; the last one closes the group.
        QTest::mouseClick(group->tabButton(third->window()), Qt::LeftButton, {}, QPoint(8, 8));
        QCOMPARE(group->pages(), (QList<QWidget *>{first->window()}));
        QCOMPARE(delegate.controllers(), (QList<BrowserWindowController *>{first, other}));
        QVERIFY(!tabBarOf(group)->isVisible()); // one tab: no tab bar, as with one window
        auto *last = qobject_cast<TabCloseButton *>(group->tabButton(first->window()));
        QVERIFY(last);
        QVERIFY(last->accessibilityPerformPress());
        QCOMPARE(delegate.controllers(), (QList<BrowserWindowController *>{other}));
        QTRY_VERIFY(group.isNull());
    }

    // A tab moved into another group is closed by that group's close requests (閉じる, closing
    // the whole group) just as by its own button.
    void movedTabsCloseThroughTheirNewGroup()
    {
        // Windows dropped with their delegate leave no dead tabs behind to be merged later.
        {
            AppDelegate gone;
            gone.applicationDidFinishLaunching();
            BrowserWindowController *window =
                gone.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
            gone.openTab(QUrl::fromLocalFile("/tmp"), window);
        }
        for (TabGroupWindow *group : TabGroupWindow::groupsFrontToBack())
            QVERIFY(!group->pages().contains(nullptr));

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        BrowserWindowController *second = delegate.openTab(QUrl::fromLocalFile("/tmp"), first);
        BrowserWindowController *other =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/var")));
        TabGroupWindow *group = first->tabGroup();

        QPointer<TabGroupWindow> moved = group->moveTabToNewWindow(second->window());
        moved->performAction(QStringLiteral("performClose:"), nullptr);
        QCOMPARE(delegate.controllers(), (QList<BrowserWindowController *>{first, other}));
        QTRY_VERIFY(moved.isNull());

        other->tabGroup()->mergeAllWindows();
        QCOMPARE(other->tabGroup(), first->tabGroup());
        QPointer<TabGroupWindow> merged = other->tabGroup();
        QVERIFY(merged->close());
        QVERIFY(delegate.controllers().isEmpty());
        QTRY_VERIFY(merged.isNull());
    }

    void hoverAndPressChangeTheLook()
    {
        CountingWindow window;
        auto *button = new TabCloseButton(&window);
        button->setParent(&window);
        window.resize(60, 40);
        button->move(10, 10);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QColor label = button->palette().color(QPalette::WindowText);

        // Idle: nothing drawn behind the cross, which is in the secondary label colour.
        QVERIFY(!button->isHovering() && !button->isPressing());
        QVERIFY(!button->highlightColor().isValid());
        QCOMPARE(button->symbolColor().rgb(), label.rgb());
        QVERIFY(qAbs(button->symbolColor().alphaF() - label.alphaF() * 0.5f) < 0.01f);

        enter(button);
        QVERIFY(button->isHovering() && !button->isPressing());
        QCOMPARE(button->highlightColor().rgb(), label.rgb());
        QVERIFY(qAbs(button->highlightColor().alphaF() - 0.1f) < 0.01f);
        QCOMPARE(button->symbolColor(), label);

        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(button->isHovering() && button->isPressing());
        QVERIFY(qAbs(button->highlightColor().alphaF() - 0.2f) < 0.01f);

        // Leaving clears both states and the highlight.
        leave(button);
        QVERIFY(!button->isHovering() && !button->isPressing());
        QVERIFY(!button->highlightColor().isValid());
        QVERIFY(qAbs(button->symbolColor().alphaF() - label.alphaF() * 0.5f) < 0.01f);
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(40, 40));
        QCOMPARE(window.closeRequests, 0);

        // The symbol sits centred in the 16 × 16 button.
        QCOMPARE(button->size(), QSize(16, 16));
        QCOMPARE(button->imageView()->geometry().center(), button->rect().center());
    }

    void releaseClosesOnlyInside_data()
    {
        QTest::addColumn<QList<QPoint>>("path"); // press at the first point, release at the last
        QTest::addColumn<Qt::MouseButton>("mouseButton");
        QTest::addColumn<int>("closeRequests");
        QTest::newRow("click inside") << QList<QPoint>{{8, 8}, {8, 8}} << Qt::LeftButton << 1;
        QTest::newRow("click at the corner")
            << QList<QPoint>{{0, 15}, {15, 0}} << Qt::LeftButton << 1;
        QTest::newRow("dragged out, released outside")
            << QList<QPoint>{{8, 8}, {30, 8}, {30, 8}} << Qt::LeftButton << 0;
        QTest::newRow("released just past the edge")
            << QList<QPoint>{{8, 8}, {16, 8}} << Qt::LeftButton << 0;
        QTest::newRow("dragged out and back in")
            << QList<QPoint>{{8, 8}, {-10, 8}, {5, 5}} << Qt::LeftButton << 1;
        QTest::newRow("right button") << QList<QPoint>{{8, 8}, {8, 8}} << Qt::RightButton << 0;
    }

    void releaseClosesOnlyInside()
    {
        QFETCH(QList<QPoint>, path);
        QFETCH(Qt::MouseButton, mouseButton);
        QFETCH(int, closeRequests);
        QWidget host;
        CountingWindow window;
        auto *button = new TabCloseButton(&window);
        button->setParent(&host);
        host.resize(80, 60);
        button->move(30, 20);
        host.show();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QTest::mousePress(button, mouseButton, {}, path.first());
        QCOMPARE(button->isPressing(), mouseButton == Qt::LeftButton);
        for (qsizetype i = 1; i + 1 < path.size(); ++i)
            QTest::mouseMove(button, path.at(i));
        QTest::mouseRelease(button, mouseButton, {}, path.last());
        QVERIFY(!button->isPressing()); // the press highlight ends with the release
        QCOMPARE(window.closeRequests, closeRequests);
        QCOMPARE(window.isVisible(), closeRequests == 0);
    }

    void textsAndAccessibility()
    {
        const std::unique_ptr<MenuModel> mainMenu = MainMenu::build();
        MenuModel::setMainMenu(mainMenu.get());
        CountingWindow window;
        window.show();
        TabCloseButton button(&window);
        QCOMPARE(button.toolTip(), KeyEquivalent::displayText(QStringLiteral("タブを閉じる（⌘W）")));
        QCOMPARE(button.toolTip(), QStringLiteral("タブを閉じる（Ctrl+W）"));
        QCOMPARE(button.imageView()->accessibleName(), QStringLiteral("タブを閉じる"));

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("タブを閉じる"));
        QAccessibleActionInterface *actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(window.closeRequests, 1);
        QVERIFY(!window.isVisible());
    }

    // The button holds its window weakly: once the window is gone, presses do nothing.
    void goneWindowMakesPressesDoNothing()
    {
        auto *window = new CountingWindow;
        QWidget host;
        auto *button = new TabCloseButton(window);
        button->setParent(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        delete window;
        QCOMPARE(button->targetWindow(), nullptr);
        QVERIFY(button->accessibilityPerformPress());
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, 8));
        QVERIFY(!button->isPressing());
    }

    // A page of a group that brings no accessory keeps the tab bar's own close button, which
    // still asks the page's owner.
    void pagesWithoutAccessoryKeepTheStockButton()
    {
        // The delegates of earlier tests are gone, and with them their menus.
        TabGroupWindow::setMenuBarFactory(nullptr);
        auto *group = new TabGroupWindow;
        QPointer<TabGroupWindow> guard(group);
        auto *plain = new QWidget;
        auto *withButton = new QWidget;
        group->addPage(plain, QStringLiteral("plain"));
        group->addPage(withButton, QStringLiteral("with"));
        QWidget *stock = group->tabButton(plain);
        QVERIFY(stock && !qobject_cast<TabCloseButton *>(stock));
        QVERIFY(!qobject_cast<TabCloseButton *>(group->tabButton(withButton)));

        // Given later, the accessory takes the stock button's place at once.
        QPointer<QWidget> replaced = group->tabButton(withButton);
        auto *button = new TabCloseButton(withButton);
        TabGroupWindow::setTabAccessory(withButton, button);
        QCOMPARE(group->tabButton(withButton), button);
        QTRY_VERIFY(replaced.isNull());
        QTabBar *bar = tabBarOf(group);
        QCOMPARE(bar->tabButton(1, QTabBar::LeftSide), nullptr);

        // Taken out of the group, the page keeps (and owns) its accessory.
        group->removePage(withButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(TabGroupWindow::tabAccessory(withButton), button);
        QCOMPARE(button->parentWidget(), withButton);
        QPointer<TabCloseButton> owned(button);
        delete withButton;
        QVERIFY(owned.isNull());
        QCOMPARE(TabGroupWindow::tabAccessory(withButton), nullptr);
        group->removePage(plain);
        delete plain;
        QTRY_VERIFY(guard.isNull());
    }
};

TOVREL_TEST_GUI_MAIN(tst_TabCloseButton)
#include "tst_TabCloseButton.moc"
