#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneWidget.h"
#include "operations/FileOperationManager.h"
#include "platform/ActionRouter.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>

class tst_BrowserWindowController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The shell's own behaviour, over stand-in panes.
    void initTestCase() { PaneWidget::setFactory(PlaceholderPane::factory()); }
    void paneCommandsReachTheActivePaneFromAnotherFocusedWidget()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        QVERIFY(delegate.controllers().isEmpty());
        BrowserWindowController* controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        controller->panes()->split(PaneSplitDirection::right, QUrl::fromLocalFile("/tmp"), true);
        TabGroupWindow* group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));

        // Focus in a text field of the window (where the sidebar's fields will be), not in a pane.
        // The stand-in's command names no view whose items it takes, so the window hands it on;
        // a real pane's commands on its items come only from its list (tst_CommandTargets).
        auto* field = new QLineEdit(controller->window()->findChild<QSplitter*>()->widget(0));
        field->show();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        QAction* copyPath = delegate.mainMenu()->item("copyPath:", "パスをコピー");
        QVERIFY(ActionRouter::validate(copyPath));
        QCOMPARE(ActionRouter::target("copyPath:"),
            static_cast<ActionResponder*>(controller->panes()->active()));
        QVERIFY(ActionRouter::send(copyPath));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("/tmp"));

        // The window controller's and the delegate's commands are reached the same way.
        QVERIFY(ActionRouter::validate(delegate.mainMenu()->item("closePane:")));
        QVERIFY(!ActionRouter::validate(delegate.mainMenu()->item("reopenClosedTab:")));
        QVERIFY(ActionRouter::validate(delegate.mainMenu()->item("newWindow:")));

        // The field answers its own edit commands before the pane does.
        field->setText(QStringLiteral("abc"));
        field->deselect();
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item("selectAll:")));
        QCOMPARE(field->selectedText(), QStringLiteral("abc"));
    }

    // The window's minimum follows its panes: made as small as it goes, every pane is still
    // shown at its full thickness (stacked here: the test screen is 800 wide). The window stays
    // on that screen, so the sidebar makes way: a pane area below 700 points would show only
    // its active pane.
    void windowMinimumFollowsThePanes()
    {
        AppDelegate delegate;
        BrowserWindowController* controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        TabGroupWindow* group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        controller->toggleSidebar();
        for (int i = 0; i < 2; ++i)
            QVERIFY(controller->panes()->split(PaneSplitDirection::down, std::nullopt, true));
        const int needed = 3 * PaneGroupController::stackedMinimum + 2;
        QTRY_VERIFY(group->minimumHeight() >= needed);

        group->resize(group->width(), BrowserWindowController::minimumSize.height());
        const auto panesKeepThickness = [controller] {
            for (PaneWidget* pane : controller->panes()->root()->panes()) {
                if (pane->isHidden() || pane->height() < PaneGroupController::stackedMinimum)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(panesKeepThickness());
    }

    void titleFollowsTheActivePane()
    {
        AppDelegate delegate;
        BrowserWindowController* controller = delegate.makeController(
            AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr/share")));
        QCOMPARE(controller->title(), QStringLiteral("share"));
        PaneWidget* first = controller->panes()->active();
        PaneWidget* second = controller->panes()->split(
            PaneSplitDirection::right, QUrl::fromLocalFile("/tmp"), false);
        QCOMPARE(controller->title(), QStringLiteral("share"));
        second->navigate(QUrl::fromLocalFile("/var"), {}, true); // not active: no change
        QCOMPARE(controller->title(), QStringLiteral("share"));
        controller->panes()->activate(second, false);
        QCOMPARE(controller->title(), QStringLiteral("var"));
        first->navigate(QUrl::fromLocalFile("/"), {}, true);
        QCOMPARE(controller->title(), QStringLiteral("var"));
        QCOMPARE(BrowserWindowController::displayName(
                     QUrl("tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87")),
            QStringLiteral("タグ: （削除済み）"));
    }

    void closedTabsReopenNewestFirst()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        const QStringList folders { "/usr", "/var", "/tmp" };
        for (const QString& folder : folders) {
            BrowserWindowController* controller
                = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder)));
            controller->close();
        }
        QVERIFY(delegate.controllers().isEmpty());
        QCOMPARE(delegate.closedTabs().size(), 3);
        QAction* reopen = delegate.mainMenu()->item("reopenClosedTab:");
        QStringList reopened;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(ActionRouter::send(reopen));
            reopened.append(
                delegate.controllers().last()->panes()->active()->currentLocation().toLocalFile());
        }
        QCOMPARE(reopened, (QStringList { "/tmp", "/var", "/usr" }));
        QVERIFY(!ActionRouter::validate(reopen));

        // Tabs reopened beside the current window share its tab group.
        QCOMPARE(
            delegate.controllers().at(1)->tabGroup(), delegate.controllers().at(0)->tabGroup());

        // While terminating, closing windows records nothing.
        delegate.applicationWillTerminate();
        delegate.controllers().first()->close();
        QVERIFY(delegate.closedTabs().isEmpty());
    }

    // A closed tab comes back where it was: in its own window while that is open, whichever
    // window is current, else in the current one, at its old place or the end when that window
    // has fewer tabs.
    void closedTabComesBackInItsPlace()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        const auto location = [](BrowserWindowController *controller) {
            return controller->panes()->active()->currentLocation().toLocalFile();
        };
        const auto tabs = [&](TabGroupWindow *group) {
            QStringList shown;
            for (QWidget *page : group->pages()) {
                for (BrowserWindowController *controller : delegate.controllers()) {
                    if (controller->window() == page)
                        shown.append(location(controller));
                }
            }
            return shown;
        };
        // The window showing a folder now (a reopened tab is a new window).
        const auto showing = [&](const QString &folder) -> BrowserWindowController * {
            for (BrowserWindowController *controller : delegate.controllers()) {
                if (location(controller) == folder)
                    return controller;
            }
            return nullptr;
        };
        QAction *reopen = delegate.mainMenu()->item("reopenClosedTab:");
        BrowserWindowController *usr
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        BrowserWindowController *var = delegate.openTab(QUrl::fromLocalFile("/var"), usr);
        delegate.openTab(QUrl::fromLocalFile("/tmp"), var);
        QPointer<TabGroupWindow> group = usr->tabGroup();
        QCOMPARE(tabs(group), (QStringList{"/usr", "/var", "/tmp"}));

        // The middle tab closed while the last is shown: it comes back in the middle.
        var->close();
        group->selectPage(showing("/tmp")->window());
        QVERIFY(ActionRouter::send(reopen));
        QCOMPARE(tabs(group), (QStringList{"/usr", "/var", "/tmp"}));
        QCOMPARE(delegate.keyController(), showing("/var"));

        // The first tab closed while another window is current: back first in its own window.
        usr->close();
        BrowserWindowController *etc
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/etc")));
        QVERIFY(QTest::qWaitForWindowActive(etc->tabGroup()));
        QVERIFY(ActionRouter::send(reopen));
        QCOMPARE(tabs(group), (QStringList{"/usr", "/var", "/tmp"}));
        QCOMPARE(tabs(etc->tabGroup()), QStringList{"/etc"});

        // A window with fewer tabs now takes it back at its end.
        showing("/tmp")->close();
        QPointer<TabGroupWindow> alone = group->moveTabToNewWindow(showing("/var")->window());
        QCOMPARE(tabs(group), QStringList{"/usr"});
        QVERIFY(ActionRouter::send(reopen));
        QCOMPARE(tabs(group), (QStringList{"/usr", "/tmp"}));

        // Its window gone, a tab comes back in the current window, at the place it had.
        showing("/var")->close();
        QTRY_VERIFY(alone.isNull());
        BrowserWindowController *lib = delegate.openTab(QUrl::fromLocalFile("/lib"), etc);
        QVERIFY(QTest::qWaitForWindowActive(etc->tabGroup()));
        QCOMPARE(delegate.keyController(), lib);
        QVERIFY(ActionRouter::send(reopen));
        QCOMPARE(tabs(etc->tabGroup()), (QStringList{"/var", "/etc", "/lib"}));
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *controller : open)
            controller->close();
    }

    // Becoming key (the panes refresh their git status then) follows the selected tab of the
    // active group, once per change.
    void becomingKeyFollowsTheSelectedTab()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first =
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        QSignalSpy firstKey(first, &BrowserWindowController::didBecomeKey);
        QVERIFY(QTest::qWaitForWindowActive(first->tabGroup()));
        QTRY_COMPARE(firstKey.count(), 1);

        // The new tab is selected and becomes key as it opens.
        BrowserWindowController *second = delegate.openTab(QUrl::fromLocalFile("/tmp"), first);
        QSignalSpy secondKey(second, &BrowserWindowController::didBecomeKey);
        TabGroupWindow *group = first->tabGroup();
        QCOMPARE(second->tabGroup(), group);
        QCOMPARE(group->selectedPage(), second->window());

        group->selectPage(first->window());
        first->panes()->active()->outlineView()->setFocus();
        QTRY_COMPARE(firstKey.count(), 2);
        QCOMPARE(secondKey.count(), 0);

        group->selectPage(second->window());
        second->panes()->active()->outlineView()->setFocus();
        QTRY_COMPARE(secondKey.count(), 1);
        QCOMPARE(firstKey.count(), 2);
    }

    void reopenWithNoVisibleWindowOpensHome()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(!delegate.hasVisibleWindows());
        QVERIFY(delegate.applicationShouldHandleReopen(delegate.hasVisibleWindows()));
        QCOMPARE(delegate.controllers().size(), 1);
        QCOMPARE(delegate.controllers().first()->panes()->active()->currentLocation(),
            QUrl::fromLocalFile(QDir::homePath()));
        QVERIFY(delegate.applicationShouldHandleReopen(delegate.hasVisibleWindows()));
        QCOMPARE(delegate.controllers().size(), 1);
    }

    // Undo in any window undoes the file operations: every window hands out their history.
    void windowsHandOutTheFileOperationsUndoManager()
    {
        AppDelegate delegate;
        BrowserWindowController* first
            = delegate.makeController(AppDelegate::onePathLayout(QUrl::fromLocalFile("/usr")));
        BrowserWindowController* second
            = delegate.makeController(AppDelegate::onePathLayout(QUrl::fromLocalFile("/tmp")));
        UndoManager* history = FileOperationManager::shared()->undoManager();
        QCOMPARE(first->undoManager(), history);
        QCOMPARE(second->undoManager(), history);
        QCOMPARE(BrowserWindowController::sharedUndoManager(), history);
    }
};

TOVREL_TEST_GUI_MAIN(tst_BrowserWindowController)
#include "tst_BrowserWindowController.moc"
