#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneLayout.h"
#include "palette/CommandCatalog.h"
#include "pane/FileBrowserViewController.h"
#include "pane/PaneState.h"
#include "platform/ActionRouter.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"
#include "platform/WindowPlacement.h"
#include "settings/ShortcutSettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QTemporaryDir>

#include <functional>

namespace
{
// Calls back for each event of one type that the objects it filters receive.
class EventRecorder final : public QObject
{
public:
    EventRecorder(QEvent::Type type, std::function<void(QObject *)> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen(watched);
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void(QObject *)> m_seen;
};
} // namespace

// Browser windows as tabs of one window: the tab bar's "+" and tabs dragged out and in.
class tst_WindowTabs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QUrl folder(const QString &relative) const
    {
        return QUrl::fromLocalFile(QDir::cleanPath(m_dir.filePath(relative)));
    }

    static QList<BrowserWindowController *> tabsOf(AppDelegate &delegate, TabGroupWindow *group)
    {
        QList<BrowserWindowController *> result;
        const QList<QWidget *> pages = group->pages();
        for (QWidget *page : pages) {
            for (BrowserWindowController *controller : delegate.controllers()) {
                if (controller->window() == page)
                    result.append(controller);
            }
        }
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.filePath("a/b/c"));
        QDir().mkpath(m_dir.filePath("other"));
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
    }

    void cleanupTestCase() { PaneWidget::setFactory({}); }

    // "+" opens the active pane's current folder in a new tab right after its own.
    void plusOpensTheCurrentFolderBesideTheWindow()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching(); // the menu only, under the test harness
        BrowserWindowController *first = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        BrowserWindowController *second = delegate.openTab(folder("other"), first);
        TabGroupWindow *group = first->tabGroup();
        QCOMPARE(second->tabGroup(), group);
        group->selectPage(first->window());
        QVERIFY(QTest::qWaitForWindowActive(group));
        first->panes()->active()->navigate(folder("a/b"), {}, true);
        QTRY_COMPARE(first->title(), QStringLiteral("b"));

        QAbstractButton *plus = group->newTabButton();
        QVERIFY(plus->isVisible());
        QTest::mouseClick(plus, Qt::LeftButton);

        const QList<BrowserWindowController *> tabs = tabsOf(delegate, group);
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs.at(0), first);
        QCOMPARE(tabs.at(2), second);
        BrowserWindowController *opened = tabs.at(1);
        QCOMPARE(opened->panes()->active()->currentLocation(), folder("a/b"));
        QCOMPARE(group->selectedPage(), opened->window());
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *controller : open)
            controller->close();
    }

    // The tab keys switch tabs wherever the focus is in the shown tab: its list, its path entry
    // or its filter field; none of them takes Ctrl+Tab as a move of the focus. The keys then go
    // to the list of the tab shown.
    void tabKeysWorkFromEveryField_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<int>("shown"); // from the middle one of three tabs
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        for (const char *focus : {"list", "path entry", "filter"}) {
            const QByteArray name(focus);
            QTest::newRow(QByteArray(name + ", Ctrl+Tab").constData()) << focus << int(Qt::Key_Tab) << ctrl << 2;
            QTest::newRow(QByteArray(name + ", Ctrl+PgDn").constData()) << focus << int(Qt::Key_PageDown) << ctrl << 2;
            // As the keyboard reports it: Tab with Shift is Backtab.
            QTest::newRow(QByteArray(name + ", Ctrl+Shift+Tab").constData())
                << focus << int(Qt::Key_Backtab) << (ctrl | Qt::ShiftModifier) << 0;
            QTest::newRow(QByteArray(name + ", Ctrl+PgUp").constData()) << focus << int(Qt::Key_PageUp) << ctrl << 0;
        }
    }

    void tabKeysWorkFromEveryField()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(int, shown);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        BrowserWindowController *second = delegate.openTab(folder("a/b"), first);
        BrowserWindowController *third = delegate.openTab(folder("other"), second);
        const QList<BrowserWindowController *> tabs{first, second, third};
        TabGroupWindow *group = first->tabGroup();
        QCOMPARE(tabsOf(delegate, group), tabs);
        group->selectPage(second->window());
        QVERIFY(QTest::qWaitForWindowActive(group));
        PaneWidget *pane = second->panes()->active();
        QTRY_COMPARE(QApplication::focusWidget(), pane->outlineView());
        if (focus == QLatin1String("path entry"))
            QVERIFY(ActionRouter::send(delegate.mainMenu()->item("editPath:", "パスを入力…")));
        else if (focus == QLatin1String("filter"))
            QVERIFY(ActionRouter::send(delegate.mainMenu()->item("beginFilter:")));
        if (focus != QLatin1String("list"))
            QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        QWidget *field = QApplication::focusWidget();
        QVERIFY(pane->isAncestorOf(field));

        QTest::keyClick(field, Qt::Key(key), modifiers);
        QCOMPARE(group->selectedPage(), tabs.at(shown)->window());
        QTRY_COMPARE(QApplication::focusWidget(), tabs.at(shown)->panes()->active()->outlineView());
        for (BrowserWindowController *controller : tabs)
            controller->close();
    }

    // The window menu's tab commands are offered wherever the menu's commands are: the palette
    // lists them while there is something to act on, the shortcut settings always, with their
    // keys.
    void tabCommandsReachThePaletteAndTheShortcutSettings()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        BrowserWindowController *other
            = delegate.openWindow(AppDelegate::onePathLayout(folder("other")));
        const auto offered = [&](BrowserWindowController *window) {
            QStringList commands;
            for (const PaletteCommand &command :
                 CommandCatalog::collect(delegate.mainMenu(), window->tabGroup())) {
                if (command.menuPath == QStringLiteral("ウインドウ"))
                    commands.append(command.title + u' ' + command.shortcut);
            }
            return commands;
        };
        // One tab in each window: only the merge has something to act on.
        QVERIFY(offered(first).contains(QStringLiteral("すべてのウインドウを結合 ")));
        QVERIFY(!offered(first).contains(QStringLiteral("次のタブを表示 ⌘⇥")));

        BrowserWindowController *second = delegate.openTab(folder("a/b"), first);
        const QStringList commands = offered(second);
        for (const char *command : {"前のタブを表示 ⇧⌘⇥", "次のタブを表示 ⌘⇥",
                                    "タブを新しいウインドウに移動 ", "すべてのウインドウを結合 "})
            QVERIFY2(commands.contains(QString::fromUtf8(command)), command);

        ShortcutSettingsView view;
        view.reload();
        QStringList rows;
        for (const ShortcutSettingsView::Row &row : view.filteredRows()) {
            if (row.menu == QStringLiteral("ウインドウ"))
                rows.append(row.title + u'/' + KeyEquivalent::displayText(row.combo.displayText()));
        }
        for (const char *row : {"前のタブを表示/Ctrl+Shift+Tab", "次のタブを表示/Ctrl+Tab",
                                "タブを新しいウインドウに移動/", "すべてのウインドウを結合/"})
            QVERIFY2(rows.contains(QString::fromUtf8(row)), row);
        for (BrowserWindowController *controller : {first, second, other})
            controller->close();
    }

    // Folders opened together from a pane (Ctrl+O on two of them) come up as tabs after the
    // window's own, in the order they were chosen.
    void foldersOpenedTogetherKeepTheirOrder()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *window
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(m_dir.path())));
        TabGroupWindow *group = window->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        auto *pane = qobject_cast<FileBrowserPane *>(window->panes()->active());
        QTRY_COMPARE(pane->browser()->state()->itemCount(), 2);
        pane->browser()->select({folder("a"), folder("other")});
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item("openSelection:", "開く")));

        const QList<BrowserWindowController *> tabs = tabsOf(delegate, group);
        QCOMPARE(tabs.size(), 3);
        QCOMPARE(tabs.at(0), window);
        QCOMPARE(tabs.at(1)->panes()->active()->currentLocation(), folder("a"));
        QCOMPARE(tabs.at(2)->panes()->active()->currentLocation(), folder("other"));
        const QList<BrowserWindowController *> open = delegate.controllers();
        for (BrowserWindowController *controller : open)
            controller->close();
    }

    // A tab dragged out of the bar is a window of its own: its commands and its closing follow
    // it; dropped on the first window's bar, it is a tab there again.
    void draggedTabTakesItsWindowAlong()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        BrowserWindowController *second = delegate.openTab(folder("other"), first);
        QPointer<TabGroupWindow> group = first->tabGroup();
        group->setGeometry(0, 0, 600, 400);
        QVERIFY(QTest::qWaitForWindowActive(group));
        QTabBar *bar = group->tabBar();

        // Press on the second tab, drag it far below the window, let go.
        const QPoint start = bar->tabRect(1).center();
        const QPoint end = bar->mapFromGlobal(QPoint(300, 520));
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 6; ++step)
            QTest::mouseMove(bar, start + (end - start) * step / 6);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, end);

        QTRY_VERIFY(second->tabGroup() && second->tabGroup() != group);
        QPointer<TabGroupWindow> own = second->tabGroup();
        QCOMPARE(own->pages(), QList<QWidget *>{second->window()});
        QCOMPARE(group->pages(), QList<QWidget *>{first->window()});
        QCOMPARE(own->windowTitle(), QStringLiteral("other"));
        QTRY_VERIFY(own->isActiveWindow());
        // The keys go to the tab's pane there, as they did before it left.
        QTRY_COMPARE(QApplication::focusWidget(), second->panes()->active()->outlineView());

        // Dropped on the first window's bar (hidden now, one tab) it joins it after its tab.
        const QPoint onBar = group->tabDropArea().center() + QPoint(group->tabDropArea().width() / 4, 0);
        group->raise();
        group->activateWindow();
        QTRY_VERIFY(group->isActiveWindow());
        QCOMPARE(own->dropTab(second->window(), onBar), group.data());
        QCOMPARE(second->tabGroup(), group.data());
        QCOMPARE(tabsOf(delegate, group), (QList<BrowserWindowController *>{first, second}));
        QTRY_VERIFY(own.isNull()); // the empty window went away

        // Moved out once more, closing its window closes it, as its tab's button would.
        TabGroupWindow *again = group->moveTabToNewWindow(second->window());
        QVERIFY(again);
        QCOMPARE(second->tabGroup(), again);
        again->close();
        QTRY_COMPARE(delegate.controllers(), QList<BrowserWindowController *>{first});
        QCOMPARE(group->pages(), QList<QWidget *>{first->window()});
        first->close();
    }

    // A closed tab's page is deleted where it stands, and none of its widgets (its toolbar's
    // buttons among them) is taken out of the window first: each widget taken out walks every
    // widget the window still holds (Qt's focus chain), so a group of many tabs closing whole
    // (its close button, a quit) took time that grew with the square of its tabs. The tabs left,
    // if any, stay as they were, the one in front shown.
    void closedTabsAreDeletedWhereTheyStand_data()
    {
        QTest::addColumn<QString>("closing"); // the group, or one tab by its close button
        QTest::addColumn<QList<int>>("left"); // the tabs still open, in order
        QTest::addColumn<int>("shown");       // the tab in front then
        QTest::newRow("the group, as a quit closes it") << "group" << QList<int>{} << -1;
        QTest::newRow("the selected tab") << "tab 2" << QList<int>{0, 1, 3, 4, 5} << 3;
        QTest::newRow("a tab behind") << "tab 4" << QList<int>{0, 1, 2, 3, 5} << 2;
    }

    void closedTabsAreDeletedWhereTheyStand()
    {
        QFETCH(QString, closing);
        QFETCH(QList<int>, left);
        QFETCH(int, shown);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        int quitCount = 0;
        delegate.quitApplication = [&quitCount] { ++quitCount; };
        BrowserWindowController *first
            = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        for (int i = 1; i < 6; ++i)
            delegate.openTab(folder(i % 2 ? "other" : "a/b"), delegate.controllers().last());
        const QList<BrowserWindowController *> tabs = delegate.controllers();
        QPointer<TabGroupWindow> group = first->tabGroup();
        QCOMPARE(tabsOf(delegate, group), tabs);
        group->selectPage(tabs.at(2)->window());
        QVERIFY(QTest::qWaitForWindowExposed(group));
        QList<QPointer<QWidget>> pages;
        QList<QPointer<BrowserWindowController>> controllers;
        for (BrowserWindowController *tab : tabs) {
            pages.append(tab->window());
            controllers.append(tab);
        }
        // Every page or widget of a page that leaves its window, or moves within it, says so.
        QStringList moved;
        EventRecorder moving(QEvent::ParentChange, [&moved](QObject *widget) {
            moved.append(QString::fromLatin1(widget->metaObject()->className()) + u' '
                         + widget->objectName());
        });
        for (QWidget *page : std::as_const(pages)) {
            page->installEventFilter(&moving);
            const QList<QWidget *> widgets = page->findChildren<QWidget *>();
            for (QWidget *widget : widgets)
                widget->installEventFilter(&moving);
        }

        if (closing == QLatin1String("group")) {
            QVERIFY(group->close());
        } else {
            const int index = closing.section(u' ', 1).toInt();
            QWidget *button = group->tabButton(pages.at(index));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, 8));
        }

        for (int i = 0; i < tabs.size(); ++i) {
            if (left.contains(i))
                continue;
            QTRY_VERIFY(!pages.at(i));
            QTRY_VERIFY(!controllers.at(i));
        }
        QCOMPARE(moved, QStringList());
        QList<BrowserWindowController *> open;
        for (int i : std::as_const(left))
            open.append(controllers.at(i));
        QCOMPARE(delegate.controllers(), open);
        if (left.isEmpty()) {
            QTRY_VERIFY(!group);
            QTRY_COMPARE(quitCount, 1);
            return;
        }
        QCOMPARE(tabsOf(delegate, group), open);
        QCOMPARE(group->selectedPage(), pages.at(shown).data());
        QVERIFY(pages.at(shown)->isVisible());
        QCOMPARE(quitCount, 0);
        for (BrowserWindowController *controller : std::as_const(open))
            controller->close();
    }

    // A window that a command makes or grows comes whole onto the screen with its frame, and a
    // new one beside the window in front leaves that window's title bar in sight: however near
    // the screen's corner the window in front stands, and a tab that needs more room than its new
    // window has grows it within the screen.
    void windowsOfTheTabCommandsStayOnTheScreen_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("new window") << "newWindow:";
        QTest::newRow("tab moved to a new window") << "moveTabToNewWindow:";
        QTest::newRow("windows merged") << "mergeAllWindows:";
    }

    void windowsOfTheTabCommandsStayOnTheScreen()
    {
        QFETCH(QString, command);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // The tab that the merge brings in has two panes side by side: more width than the
        // window in front has.
        PaneLayout two = AppDelegate::onePathLayout(folder("other"));
        two.tree = PaneTreeLayout::group(
            true, {PaneTreeLayout::pane(folder("other").toLocalFile()),
                   PaneTreeLayout::pane(folder("a").toLocalFile())});
        two.paths = two.tree->paths();
        BrowserWindowController *other
            = command == QLatin1String("mergeAllWindows:") ? delegate.openWindow(two) : nullptr;
        BrowserWindowController *first
            = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        if (command == QLatin1String("moveTabToNewWindow:"))
            delegate.openTab(folder("a/b"), first);
        TabGroupWindow *group = first->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        // In the screen's bottom right corner, as small as it may be.
        const QRect area = group->screen()->availableGeometry();
        const QSize least = group->minimumSizeHint().expandedTo(group->minimumSize());
        const QRect frame = group->frameGeometry();
        const QMargins margins(group->geometry().left() - frame.left(),
                               group->geometry().top() - frame.top(),
                               frame.right() - group->geometry().right(),
                               frame.bottom() - group->geometry().bottom());
        const QRect corner(area.bottomRight() - QPoint(least.width() + margins.right(),
                                                        least.height() + margins.bottom()),
                           least);
        group->setGeometry(corner);
        QTRY_COMPARE(group->geometry(), corner);
        QVERIFY(area.contains(group->frameGeometry()));
        const QPoint titleBar = group->frameGeometry().topLeft();

        if (command == QLatin1String("newWindow:"))
            delegate.performAction(command, nullptr);
        else
            group->performAction(command, nullptr);

        TabGroupWindow *shown = command == QLatin1String("mergeAllWindows:")
            ? group
            : TabGroupWindow::groupOf(delegate.controllers().last()->window());
        QVERIFY(shown);
        if (other)
            QCOMPARE(other->tabGroup(), group);
        else
            QVERIFY(shown != group);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QTRY_VERIFY2(area.contains(shown->frameGeometry()),
                     qPrintable(QDebug::toString(shown->frameGeometry())));
        if (shown != group)
            QVERIFY(shown->frameGeometry().topLeft() != titleBar);
        for (BrowserWindowController *controller : delegate.controllers())
            controller->close();
    }

    // A tab that fits the window leaves it where the user put it, partly off the screen too: the
    // window is not pulled back, nor held against the user's moves for a while.
    void aTabThatFitsLeavesTheWindowWhereItIs()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        BrowserWindowController *first = delegate.openWindow(AppDelegate::onePathLayout(folder("a")));
        TabGroupWindow *group = first->tabGroup();
        QVERIFY(QTest::qWaitForWindowActive(group));
        QTRY_VERIFY(!WindowPlacement::isKeptOnScreen(group));
        const QRect area = group->screen()->availableGeometry();
        const QRect partlyOff(area.left() - 200, area.top() + 40, 1000, 600);
        group->setGeometry(partlyOff);
        QTRY_COMPARE(group->geometry(), partlyOff);

        delegate.openTab(folder("a/b"), first);

        QCOMPARE(first->tabGroup(), group);
        QVERIFY(!WindowPlacement::isKeptOnScreen(group));
        QCOMPARE(group->geometry(), partlyOff);
        for (BrowserWindowController *controller : delegate.controllers())
            controller->close();
    }
};

TOVREL_TEST_GUI_MAIN(tst_WindowTabs)
#include "tst_WindowTabs.moc"
