#include "TestEnvironment.h"

#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/KeyboardFocus.h"
#include "platform/TabGroupWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSet>
#include <QTabBar>

#include <functional>
#include <memory>

namespace
{
// Answers newWindowForTab: for its page and records each request.
class PageOwner final : public ActionResponder
{
public:
    int newTabRequests = 0;

    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("newWindowForTab:");
    }
    void performAction(const QString &, QAction *) override { ++newTabRequests; }
};

// Two groups side by side on the screen: "left" with the tabs a, b, c and "right" with d, e (or
// d alone). Groups that the tests make later are closed with them.
struct Desk
{
    QPointer<TabGroupWindow> left = new TabGroupWindow;
    QPointer<TabGroupWindow> right = new TabGroupWindow;
    QMap<QString, QPointer<QWidget>> pages;

    explicit Desk(bool rightHasTwoTabs)
    {
        for (const char *name : {"a", "b", "c"})
            add(left, name);
        add(right, "d");
        if (rightHasTwoTabs)
            add(right, "e");
        left->setGeometry(0, 0, 380, 260);
        right->setGeometry(400, 0, 380, 260);
        left->show();
        right->show();
        left->selectPage(pages.value("a"));
        left->activateWindow();
    }

    ~Desk()
    {
        const QList<TabGroupWindow *> open = TabGroupWindow::groupsFrontToBack();
        for (TabGroupWindow *group : open)
            delete group;
        // A page taken out of its group is the taker's: the groups no longer delete it.
        for (const QPointer<QWidget> &page : std::as_const(pages))
            delete page.data();
    }

    void add(TabGroupWindow *group, const char *name)
    {
        auto *page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        pages.insert(QString::fromLatin1(name), page);
        group->addPage(page, QString::fromLatin1(name));
    }

    static QStringList titles(const TabGroupWindow *group)
    {
        QStringList result;
        if (!group)
            return result;
        const QList<QWidget *> shown = group->pages();
        for (const QWidget *page : shown)
            result.append(page->objectName());
        return result;
    }
};

// Calls back for each event of one type that the objects it filters receive.
class EventRecorder final : public QObject
{
public:
    EventRecorder(QEvent::Type type, std::function<void(QObject *, QEvent *)> seen)
        : m_type(type)
        , m_seen(std::move(seen))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen(watched, event);
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void(QObject *, QEvent *)> m_seen;
};

QPoint tabCentre(TabGroupWindow *group, int index)
{
    return group->tabBar()->mapToGlobal(group->tabBar()->tabRect(index).center());
}

QPoint globalPoint(const QString &where, const Desk &desk)
{
    TabGroupWindow *right = desk.right;
    TabGroupWindow *left = desk.left;
    const QRect rightArea = right->tabDropArea();
    const QRect leftArea = left->tabDropArea();
    if (where == "right: before its first tab")
        return right->tabBar()->mapToGlobal(right->tabBar()->tabRect(0).topLeft() + QPoint(3, 3));
    if (where == "right: past its last tab's middle")
        return right->tabBar()->mapToGlobal(right->tabBar()->tabRect(1).bottomRight()
                                            - QPoint(3, 3));
    if (where == "right: its tab strip")
        return rightArea.center();
    if (where == "right: its content")
        return QPoint(rightArea.center().x(), right->geometry().bottom() - 20);
    if (where == "left: along its own bar")
        return leftArea.center() + QPoint(0, leftArea.height() / 2 + 2);
    if (where == "left: well below its bar")
        return QPoint(leftArea.center().x(), left->geometry().bottom() - 20);
    if (where == "open desk")
        return QPoint(200, 450);
    return {};
}
} // namespace

class tst_TabGroupWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The "+" shows with the tab bar and asks the selected page's owner for a new tab.
    void plusAsksTheSelectedPagesOwnerForANewTab()
    {
        Desk desk(true);
        PageOwner ownerOfD;
        PageOwner ownerOfE;
        ActionRouter::setResponder(desk.pages.value("d"), &ownerOfD);
        ActionRouter::setResponder(desk.pages.value("e"), &ownerOfE);
        QAbstractButton *plus = desk.right->newTabButton();
        QVERIFY(plus);
        QVERIFY(QTest::qWaitForWindowExposed(desk.right));
        QVERIFY(plus->isVisible());
        QCOMPARE(plus->text(), QStringLiteral("+"));

        desk.right->selectPage(desk.pages.value("d"));
        QTest::mouseClick(plus, Qt::LeftButton);
        QCOMPARE(ownerOfD.newTabRequests, 1);
        QCOMPARE(ownerOfE.newTabRequests, 0);
        desk.right->selectPage(desk.pages.value("e"));
        plus->click();
        QCOMPARE(ownerOfE.newTabRequests, 1);

        // With one tab the bar is hidden, and the "+" with it.
        desk.right->removePage(desk.pages.value("e"));
        QVERIFY(!plus->isVisible());
        ActionRouter::setResponder(desk.pages.value("d"), nullptr);
    }

    void dropTab_data()
    {
        QTest::addColumn<bool>("rightHasTwoTabs");
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<QStringList>("newWindow"); // empty: no new window

        QTest::newRow("onto another bar, before its first tab")
            << true << "b" << "right: before its first tab" << QStringList{"a", "c"}
            << QStringList{"b", "d", "e"} << QStringList{};
        QTest::newRow("onto another bar, past its last tab's middle")
            << true << "a" << "right: past its last tab's middle" << QStringList{"b", "c"}
            << QStringList{"d", "e", "a"} << QStringList{};
        QTest::newRow("onto a window of one tab, where its bar would be")
            << false << "c" << "right: its tab strip" << QStringList{"a", "b"}
            << QStringList{"d", "c"} << QStringList{};
        QTest::newRow("onto another window's content: a window of its own")
            << true << "c" << "right: its content" << QStringList{"a", "b"}
            << QStringList{"d", "e"} << QStringList{"c"};
        QTest::newRow("along its own bar: stays")
            << true << "b" << "left: along its own bar" << QStringList{"a", "b", "c"}
            << QStringList{"d", "e"} << QStringList{};
        QTest::newRow("into its own window's content: a window of its own")
            << true << "a" << "left: well below its bar" << QStringList{"b", "c"}
            << QStringList{"d", "e"} << QStringList{"a"};
        QTest::newRow("onto the open desk: a window of its own there")
            << true << "b" << "open desk" << QStringList{"a", "c"} << QStringList{"d", "e"}
            << QStringList{"b"};
    }

    void dropTab()
    {
        QFETCH(bool, rightHasTwoTabs);
        QFETCH(QString, dragged);
        QFETCH(QString, where);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(QStringList, newWindow);
        Desk desk(rightHasTwoTabs);
        QVERIFY(QTest::qWaitForWindowExposed(desk.left));
        QVERIFY(QTest::qWaitForWindowExposed(desk.right));
        QTRY_VERIFY(desk.left->isActiveWindow());

        const QPoint point = globalPoint(where, desk);
        QWidget *page = desk.pages.value(dragged);
        TabGroupWindow *holder = desk.left->dropTab(page, point);

        QCOMPARE(Desk::titles(desk.left), left);
        QCOMPARE(Desk::titles(desk.right), right);
        QCOMPARE(TabGroupWindow::groupOf(page), holder);
        if (holder != desk.left)
            QCOMPARE(holder->selectedPage(), page); // a moved tab is the one shown
        if (newWindow.isEmpty()) {
            QVERIFY(holder == desk.left || holder == desk.right);
        } else {
            QVERIFY(holder != desk.left && holder != desk.right);
            QCOMPARE(Desk::titles(holder), newWindow);
            QVERIFY(holder->isVisible());
            // It comes up where the tab was let go.
            QVERIFY2(holder->frameGeometry().contains(point), qPrintable(where));
            QCOMPARE(holder->size(), desk.left->size());
        }
        QCOMPARE(holder->pageTitle(page), dragged);
    }

    // The window menu's tab commands, as the action chain delivers them to the group: the
    // neighbouring tabs round the ends, the selected tab into a window of its own, every
    // window's tabs into this one. Each is disabled where it has nothing to act on.
    void tabCommands_data()
    {
        QTest::addColumn<bool>("rightShown");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("selectedAfter"); // in the left group, or the new window's
        QTest::addColumn<QStringList>("newWindow"); // empty: no new window

        QTest::newRow("next") << true << "b" << "selectNextTab:" << true
                              << QStringList{"a", "b", "c"} << "c" << QStringList{};
        QTest::newRow("next from the last goes to the first")
            << true << "c" << "selectNextTab:" << true << QStringList{"a", "b", "c"} << "a"
            << QStringList{};
        QTest::newRow("previous") << true << "b" << "selectPreviousTab:" << true
                                  << QStringList{"a", "b", "c"} << "a" << QStringList{};
        QTest::newRow("previous from the first goes to the last")
            << true << "a" << "selectPreviousTab:" << true << QStringList{"a", "b", "c"} << "c"
            << QStringList{};
        QTest::newRow("move the tab to a new window")
            << true << "b" << "moveTabToNewWindow:" << true << QStringList{"a", "c"} << "b"
            << QStringList{"b"};
        QTest::newRow("merge all windows: the shown tab stays shown")
            << true << "b" << "mergeAllWindows:" << true << QStringList{"a", "b", "c", "d", "e"}
            << "b" << QStringList{};
        QTest::newRow("merge with no other window shown")
            << false << "b" << "mergeAllWindows:" << false << QStringList{"a", "b", "c"} << "b"
            << QStringList{};
    }

    void tabCommands()
    {
        QFETCH(bool, rightShown);
        QFETCH(QString, selected);
        QFETCH(QString, action);
        QFETCH(bool, enabled);
        QFETCH(QStringList, left);
        QFETCH(QString, selectedAfter);
        QFETCH(QStringList, newWindow);
        Desk desk(true);
        if (!rightShown)
            desk.right->hide();
        desk.left->selectPage(desk.pages.value(selected));
        desk.left->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(desk.left));
        const QSet<TabGroupWindow *> before(TabGroupWindow::groupsFrontToBack().cbegin(),
                                            TabGroupWindow::groupsFrontToBack().cend());

        // From the selected page, as a menu item or its key sends it.
        QAction item;
        ActionRouter::setActionName(&item, action);
        QCOMPARE(ActionRouter::target(action, desk.pages.value(selected)),
                 static_cast<ActionResponder *>(desk.left.data()));
        QCOMPARE(ActionRouter::validate(&item, desk.pages.value(selected)), enabled);
        QCOMPARE(ActionRouter::send(&item, desk.pages.value(selected)), enabled);

        QCOMPARE(Desk::titles(desk.left), left);
        TabGroupWindow *made = nullptr;
        for (TabGroupWindow *group : TabGroupWindow::groupsFrontToBack()) {
            if (!before.contains(group))
                made = group;
        }
        QCOMPARE(Desk::titles(made), newWindow);
        TabGroupWindow *shown = made ? made : desk.left.data();
        QCOMPARE(shown->selectedPage(), desk.pages.value(selectedAfter).data());
        if (made)
            QTRY_VERIFY(made->isActiveWindow());
        if (action == QLatin1String("mergeAllWindows:") && enabled)
            QTRY_VERIFY(desk.right.isNull()); // emptied, it went away
    }

    // With one tab there is no other tab to show and none to move out.
    void tabCommandsNeedTwoTabs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("next") << "selectNextTab:";
        QTest::newRow("previous") << "selectPreviousTab:";
        QTest::newRow("move to a new window") << "moveTabToNewWindow:";
    }

    void tabCommandsNeedTwoTabs()
    {
        QFETCH(QString, action);
        TabGroupWindow group;
        auto *page = new QWidget;
        group.addPage(page, QStringLiteral("alone"));
        group.show();
        QAction item;
        ActionRouter::setActionName(&item, action);
        QVERIFY(!ActionRouter::validate(&item, page));
        QVERIFY(!ActionRouter::send(&item, page));
        QCOMPARE(group.pages(), QList<QWidget *>{page});
        QCOMPARE(TabGroupWindow::groupsFrontToBack().size(), 1);
    }

    // Closing a group (its window's close button, a quit) closes each of its tabs, and each costs
    // its own page only: no tab comes to the front meanwhile (shown, laid out, its views filled)
    // only to be closed in turn, wherever the selected tab is.
    void closingTheGroupBringsNoTabToTheFront_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("the first tab selected") << "a";
        QTest::newRow("a middle tab selected") << "c";
        QTest::newRow("the last tab selected") << "e";
    }

    void closingTheGroupBringsNoTabToTheFront()
    {
        QFETCH(QString, selected);
        QPointer<TabGroupWindow> group = new TabGroupWindow;
        QList<QWidget *> pages;
        for (const char *name : {"a", "b", "c", "d", "e"}) {
            auto *page = new QWidget;
            page->setObjectName(QString::fromLatin1(name));
            group->addPage(page, page->objectName());
            pages.append(page);
        }
        const auto deletePages = qScopeGuard([&pages] { qDeleteAll(pages); });
        group->selectPage(pages.at(int(QStringLiteral("abcde").indexOf(selected))));
        group->setGeometry(0, 0, 380, 260);
        group->show();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        // The owners take their pages out, as the browser windows do.
        connect(group, &TabGroupWindow::pageCloseRequested, group,
                [group](QWidget *page) { group->removePage(page); });
        QStringList shown;
        EventRecorder showing(QEvent::Show, [&shown](QObject *page, QEvent *) {
            shown.append(page->objectName());
        });
        for (QWidget *page : std::as_const(pages))
            page->installEventFilter(&showing);
        QSignalSpy brought(group.data(), &TabGroupWindow::selectedPageChanged);

        QVERIFY(group->close());
        QCOMPARE(shown, QStringList());
        // The selected tab keeps its place at the front as those before it go.
        for (const QList<QVariant> &signal : std::as_const(brought))
            QCOMPARE(signal.first().value<QWidget *>()->objectName(), selected);
        QTRY_VERIFY(!group);
    }

    // A page its owner lets go for good leaves its tab at once and is deleted where it stands,
    // later: it is never taken out of the window, which walks every widget the window holds (Qt's
    // focus chain) for each page taken out. The keyboard focus leaves it all the same (an edit
    // in it ends), the tab selected next shows; a group left without pages closes.
    void discardedPagesAreDeletedWhereTheyStand_data()
    {
        QTest::addColumn<QString>("discarded"); // "all": the group closes, its owners discarding
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a tab behind") << "b" << QStringList{"a", "c", "d"} << "c";
        QTest::newRow("the selected tab") << "c" << QStringList{"a", "b", "d"} << "d";
        QTest::newRow("every tab, closing the group") << "all" << QStringList{} << "";
    }

    void discardedPagesAreDeletedWhereTheyStand()
    {
        QFETCH(QString, discarded);
        QFETCH(QStringList, left);
        QFETCH(QString, shown);
        QPointer<TabGroupWindow> group = new TabGroupWindow;
        const auto closeGroup = qScopeGuard([&group] { delete group.data(); });
        QMap<QString, QPointer<QWidget>> pages;
        for (const char *name : {"a", "b", "c", "d"}) {
            auto *page = new QWidget;
            page->setObjectName(QString::fromLatin1(name));
            new QLineEdit(page); // a field, as every real page has
            group->addPage(page, page->objectName());
            pages.insert(page->objectName(), page);
        }
        group->selectPage(pages.value("c"));
        group->setGeometry(0, 0, 380, 260);
        group->show();
        QVERIFY(QTest::qWaitForWindowActive(group));
        // The field in front holds the keyboard; whether it takes losing it for the user moving
        // on (which ends an edit) or for its window going to the background (which keeps it).
        QWidget *field = pages.value("c")->findChild<QLineEdit *>();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QList<bool> movedOn;
        EventRecorder leaving(QEvent::FocusOut, [&movedOn, field](QObject *, QEvent *event) {
            movedOn.append(KeyboardFocus::hasMovedOn(field, static_cast<QFocusEvent *>(event)));
        });
        field->installEventFilter(&leaving);
        QStringList moved;
        EventRecorder moving(QEvent::ParentChange, [&moved](QObject *page, QEvent *) {
            moved.append(page->objectName());
        });
        for (QWidget *page : std::as_const(pages))
            page->installEventFilter(&moving);

        if (discarded == QLatin1String("all")) {
            connect(group, &TabGroupWindow::pageCloseRequested, group,
                    [group](QWidget *page) { group->discardPage(page); });
            QVERIFY(group->close());
        } else {
            group->discardPage(pages.value(discarded));
        }

        QCOMPARE(Desk::titles(group), left);
        QCOMPARE(moved, QStringList());
        QCOMPARE(movedOn, left.contains("c") ? QList<bool>{} : QList<bool>{true});
        for (auto it = pages.cbegin(); it != pages.cend(); ++it) {
            if (!left.contains(it.key()))
                QTRY_VERIFY(!it.value());
        }
        if (left.isEmpty()) {
            QTRY_VERIFY(!group);
            return;
        }
        QCOMPARE(group->selectedPage(), pages.value(shown).data());
        QVERIFY(pages.value(shown)->isVisible());
        for (const QString &name : std::as_const(left))
            QVERIFY(pages.value(name));
    }

    // A lone tab is its window already: dragging it nowhere changes nothing.
    void loneTabStays()
    {
        TabGroupWindow group;
        auto *page = new QWidget;
        group.addPage(page, QStringLiteral("alone"));
        group.setGeometry(0, 0, 300, 200);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QCOMPARE(group.dropTab(page, QPoint(600, 500)), &group);
        QCOMPARE(group.pages(), QList<QWidget *>{page});
        QCOMPARE(TabGroupWindow::groupsFrontToBack().size(), 1);
    }

    // The mouse: press on a tab, drag it away from the bar, let go.
    void draggingATabWithTheMouse_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<bool>("newWindow");
        QTest::newRow("out onto the desk") << "open desk" << QStringList{"a", "c"}
                                           << QStringList{"d", "e"} << true;
        QTest::newRow("onto the other window's bar")
            << "right: before its first tab" << QStringList{"a", "c"}
            << QStringList{"b", "d", "e"} << false;
        QTest::newRow("back along its own bar") << "left: along its own bar"
                                                << QStringList{"a", "b", "c"}
                                                << QStringList{"d", "e"} << false;
    }

    void draggingATabWithTheMouse()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(bool, newWindow);
        Desk desk(true);
        QVERIFY(QTest::qWaitForWindowExposed(desk.left));
        QVERIFY(QTest::qWaitForWindowExposed(desk.right));
        desk.left->activateWindow();
        QTRY_VERIFY(desk.left->isActiveWindow());
        QPointer<QWidget> page = desk.pages.value("b");
        QTabBar *bar = desk.left->tabBar();
        const QPoint start = tabCentre(desk.left, 1);
        const QPoint end = globalPoint(where, desk);

        QTest::mousePress(bar, Qt::LeftButton, {}, bar->mapFromGlobal(start));
        // In steps, as a hand moves: the bar sees a drag, then the pointer leaving it.
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = start + (end - start) * step / 8;
            QTest::mouseMove(bar, bar->mapFromGlobal(at));
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->mapFromGlobal(end));

        if (newWindow) {
            QTRY_VERIFY(TabGroupWindow::groupOf(page) != desk.left);
            TabGroupWindow *holder = TabGroupWindow::groupOf(page);
            QVERIFY(holder != desk.right);
            QVERIFY(holder->isVisible());
            QVERIFY(holder->frameGeometry().contains(end));
        } else if (Desk::titles(desk.right) != right) {
            QTRY_COMPARE(Desk::titles(desk.right), right);
        }
        // Whatever the bar did with the drag, the page list and the tabs agree.
        QTRY_COMPARE(Desk::titles(desk.left), left);
        QCOMPARE(Desk::titles(desk.right), right);
        for (TabGroupWindow *group : TabGroupWindow::groupsFrontToBack()) {
            QCOMPARE(group->tabBar()->count(), group->pages().size());
            for (int i = 0; i < group->pages().size(); ++i)
                QCOMPARE(group->tabBar()->tabText(i), group->pages().at(i)->objectName());
        }
        // No picture of the page is left on the screen.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows)
            QVERIFY(!(window->isVisible() && window->windowType() == Qt::ToolTip));
    }
};

TOVREL_TEST_GUI_MAIN(tst_TabGroupWindow)
#include "tst_TabGroupWindow.moc"
