/*
 * Tests how PaneContainerViewController builds, resizes and tidies its tree of panes, and how
 * PaneGroupController shares out the room within one group. The tests start from a layout, split,
 * close or activate panes, and compare the tree as text through describe(). New panes take the
 * names p2, p3 and so on from a counter that init() resets, which keeps the expected texts the
 * same for each test. Sizes settle through the event loop, so tests that depend on them show the
 * widget and wait before they read shares or geometry.
 */
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneSplitView.h"
#include "app/PaneWidget.h"
#include "app/WindowModel.h"
#include "platform/Beep.h"

#include <QScreen>
#include <QSignalSpy>

namespace
{
// The tree as text: H[...] side by side, V[...] stacked, a pane by its location's last part;
// a collapsed member is marked with "~".
QString describe(QWidget *member)
{
    // A leaf such as /p2 reads "p2", or "~p2" when collapsed. isHidden() reports an explicit hide,
    // so the text is also right in tests that leave the container unshown, where isVisible() would
    // be false throughout.
    if (auto *pane = qobject_cast<PaneWidget *>(member))
        return QString(pane->isHidden() ? "~" : "") + pane->currentLocation().fileName();
    // A member that is not a pane is taken to be a nested group and described the same way, which
    // gives texts such as "H[p1,V[p2,p3]]". A group for which isVertical() holds lays its members
    // side by side.
    auto *group = qobject_cast<PaneGroupController *>(member);
    QStringList parts;
    for (QWidget *child : group->members())
        parts.append(describe(child));
    return QString(group->isHidden() ? "~" : "") + (group->isVertical() ? "H[" : "V[")
        + parts.join(',') + ']';
}

QString describe(PaneContainerViewController &container)
{
    return describe(container.root());
}

// One path gives a bare leaf, several give one side-by-side group. The active index is passed on
// unchecked, which lets activeIndexIsClamped() hand in values out of range.
PaneLayout layoutOf(const QStringList &paths, qint64 active = 0)
{
    PaneLayout layout;
    layout.paths = paths;
    layout.activeIndex = active;
    std::vector<PaneTreeLayout> leaves;
    for (const QString &path : paths)
        leaves.push_back(PaneTreeLayout::pane(path));
    layout.tree = paths.size() == 1 ? leaves.front() : PaneTreeLayout::group(true, leaves);
    return layout;
}

// Names each new split pane after its number, so the tree reads as in the cases.
int g_nextPane = 2;
// The first call after init() gives /p2, the next /p3. The number is used up even when the split
// it was made for is refused.
std::optional<QUrl> nextLocation()
{
    return QUrl::fromLocalFile(QStringLiteral("/p%1").arg(g_nextPane++));
}
} // namespace

class tst_PaneContainer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Once for the class is enough here, since no test replaces the factory.
    void initTestCase() { PaneWidget::setFactory(PlaceholderPane::factory()); }

    // Runs before each test and each data row, so pane names start at p2 and the tests can compare
    // the beep count with absolute numbers.
    void init()
    {
        g_nextPane = 2;
        Beep::resetCount();
    }

    void activeIndexIsClamped_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("one leaf") << QStringList{"/p1"} << qint64(0) << 0;
        // Three panes have the indexes 0 to 2, so 7 becomes 2, and -1 in the next row becomes 0.
        QTest::newRow("beyond the end") << QStringList{"/p1", "/p2", "/p3"} << qint64(7) << 2;
        QTest::newRow("negative") << QStringList{"/p1", "/p2", "/p3"} << qint64(-1) << 0;
    }

    void activeIndexIsClamped()
    {
        QFETCH(QStringList, paths);
        QFETCH(qint64, index);
        QFETCH(int, expected);
        PaneContainerViewController container(layoutOf(paths, index));
        QCOMPARE(container.activeIndex(), expected);
        // The window model must follow the clamped index as well: it holds the state object of the
        // pane that is active.
        QCOMPARE(container.model()->activePane(), container.active()->state());
        for (PaneWidget *pane : container.root()->panes()) {
            QCOMPARE(pane->isActivePane(), pane == container.active());
            // All panes know whether they share the window, not just the active one. The focus on
            // first appearance, by contrast, belongs to the active pane alone.
            QCOMPARE(pane->isInSplit(), paths.size() > 1);
            QCOMPARE(pane->focusesOnFirstAppear, pane == container.active());
        }
    }

    // The three ways a split can change the tree: a second pane in the root, a nested group when
    // the direction differs from the surrounding group, and a further member when it is the same.
    void splitsBuildTheTree()
    {
        PaneContainerViewController container(layoutOf({"/p1"}));
        container.resize(1200, 800);
        container.show();
        // The last argument makes the new pane active, so the next split starts from it.
        container.split(PaneSplitDirection::right, nextLocation(), true);
        QCOMPARE(describe(container), QStringLiteral("H[p1,p2]"));
        container.split(PaneSplitDirection::down, nextLocation(), true);
        QCOMPARE(describe(container), QStringLiteral("H[p1,V[p2,p3]]"));
        // p3 is active in a stacked group already, so p4 joins that group instead of opening
        // another level in it.
        container.split(PaneSplitDirection::down, nextLocation(), true);
        QCOMPARE(describe(container), QStringLiteral("H[p1,V[p2,p3,p4]]"));

        // The stacked group's three members share its height equally.
        auto *stacked = qobject_cast<PaneGroupController *>(container.root()->members().at(1));
        QVERIFY(stacked);
        // Shares read from a group without a size would be the requested ones, not those on
        // screen, so the test waits for the layout.
        QTRY_VERIFY(stacked->extent() > 0);
        const std::vector<double> shares = stacked->currentFractions();
        QCOMPARE(shares.size(), size_t(3));
        QVERIFY(qAbs(shares[0] - shares[2]) < 0.01);
        QVERIFY(qAbs(shares[1] - shares[2]) < 0.01);
        QCOMPARE(container.active()->currentLocation().fileName(), QStringLiteral("p4"));
        QCOMPARE(container.previous()->currentLocation().fileName(), QStringLiteral("p3"));
    }

    // With a single pane the root itself changes direction, giving V[p1,p2] rather than a stacked
    // group inside a side-by-side one. The last argument is false, so p1 stays active.
    void splittingASinglePaneDownTurnsTheRoot()
    {
        PaneContainerViewController container(layoutOf({"/p1"}));
        container.split(PaneSplitDirection::down, nextLocation(), false);
        QCOMPARE(describe(container), QStringLiteral("V[p1,p2]"));
        QCOMPARE(container.active()->currentLocation().fileName(), QStringLiteral("p1"));
    }

    // Follows the beep count through both limits: six panes are the most a container takes, and
    // one is the least. Reaching a limit beeps and leaves the tree as it is.
    void seventhPaneAndLastCloseBeep()
    {
        PaneContainerViewController container(layoutOf({"/p1"}));
        // Six panes in a tree the screen has room for.
        QVERIFY(container.split(PaneSplitDirection::right, nextLocation(), true));
        for (int i = 0; i < 3; ++i)
            QVERIFY(container.split(PaneSplitDirection::down, nextLocation(), true));
        // Going back to p1 puts the sixth pane beneath it: the tree so far is
        // H[p1,V[p2,p3,p4,p5]], and stacking all of them in one column would need more height.
        container.activate(container.root()->panes().first(), true);
        QVERIFY(container.split(PaneSplitDirection::down, nextLocation(), true));
        QCOMPARE(describe(container), QStringLiteral("H[V[p1,p6],V[p2,p3,p4,p5]]"));
        QCOMPARE(Beep::count(), 0);
        QVERIFY(!container.split(PaneSplitDirection::right, nextLocation(), true));
        QCOMPARE(Beep::count(), 1);
        QCOMPARE(container.root()->panes().size(), 6);

        // p6 was split off last and is active, so it is the one that stays. Its nested group is
        // dissolved, and it sits directly in the root.
        container.closeOtherPanes();
        QCOMPARE(describe(container), QStringLiteral("H[p6]"));
        QCOMPARE(Beep::count(), 1);
        // The last pane cannot be closed: the request beeps, and the pane count stays at 1.
        container.close(container.active());
        QCOMPARE(Beep::count(), 2);
        QCOMPARE(container.root()->panes().size(), 1);
        container.closeOtherPanes(); // silently nothing
        QCOMPARE(Beep::count(), 2);
    }

    // Every pane keeps its thickness (240 side by side, 160 stacked, also inside nested groups):
    // a split that needs more room grows the window, up to what its screen (800 x 800 here) can
    // hold; a split beyond that beeps and changes nothing. The room is given back as the panes
    // close.
    void splitsGrowTheWindowWithinTheScreen_data()
    {
        QTest::addColumn<QSize>("start");
        QTest::addColumn<QList<int>>("accepted");
        QTest::addColumn<int>("refused");
        const int right = int(PaneSplitDirection::right);
        const int down = int(PaneSplitDirection::down);
        // Three panes of 240 need 720, more than the 710 at the start and less than 800; a fourth
        // would need 960. The start width also stays above the 700 below which the panes collapse.
        QTest::newRow("side by side") << QSize(710, 400) << QList<int>{right, right} << right;
        // Four stacked panes need 640 and fit; a fifth brings the minimum heights alone to 800,
        // with no room left for the dividers.
        QTest::newRow("stacked") << QSize(710, 300) << QList<int>{down, down, down} << down;
        // The tree becomes H[p1,V[p2,H[p3,p4]]]. Its widest row has three panes and needs 720, so
        // the nested groups count towards the width, and a fourth pane in that row is refused.
        QTest::newRow("nested") << QSize(710, 400) << QList<int>{right, down, right} << right;
    }

    // Grows the window with the accepted splits, checks that one more changes nothing, then closes
    // down to one pane and expects the starting geometry again.
    void splitsGrowTheWindowWithinTheScreen()
    {
        QFETCH(QSize, start);
        QFETCH(QList<int>, accepted);
        QFETCH(int, refused);
        PaneContainerViewController container(layoutOf({"/p1"}));
        container.resize(start);
        // At the screen's bottom right corner: the grown window moves to stay on the screen.
        const QRect room = container.screen()->availableGeometry();
        // For a room of 800 x 800 at the origin and a window of 710 x 400 this is (79, 389), ten
        // pixels or so from both edges. Growing by more than that without moving would leave the
        // screen.
        container.move(room.bottomRight() - QPoint(start.width() + 10, start.height() + 10));
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // Taken once the window is exposed, so that the comparison at the end, which includes the
        // position, starts from settled values.
        const QRect before = container.geometry();
        for (int direction : accepted)
            QVERIFY(container.split(PaneSplitDirection(direction), nextLocation(), true));
        QCOMPARE(Beep::count(), 0);

        // Checks a pane along the axis it shares with its neighbours: its width in a side-by-side
        // group, its height in a stacked one. The group asked is the one that directly holds the
        // pane, so nested groups are measured in their own direction.
        const auto keepsThickness = [&container] {
            for (PaneWidget *pane : container.root()->panes()) {
                const PaneGroupController *group = container.root()->group(pane);
                if (group->isVertical() ? pane->width() < PaneGroupController::sideBySideMinimum
                                        : pane->height() < PaneGroupController::stackedMinimum)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(keepsThickness());
        // The window has grown to what its panes need (the panes may take their places first).
        QTRY_VERIFY(container.width() >= container.minimumSizeHint().width()
                    && container.height() >= container.minimumSizeHint().height());
        QVERIFY(container.width() >= start.width() && container.height() >= start.height());
        // The frame counts too, not just the content, and the move onto the screen may come a
        // little after the growth.
        QTRY_VERIFY(room.contains(container.frameGeometry()));

        const QString tree = describe(container);
        const QSize size = container.size();
        // A refused split beeps once and leaves both the tree and the window size as they were, so
        // the window must not grow before the split is known to fit.
        QVERIFY(!container.split(PaneSplitDirection(refused), nextLocation(), true));
        QCOMPARE(Beep::count(), 1);
        QCOMPARE(describe(container), tree);
        QCOMPARE(container.size(), size);
        QVERIFY(keepsThickness());

        // Closing the panes that needed the room gives it back, and the window goes back where
        // it stood.
        while (container.root()->panes().size() > 1)
            container.close(container.active());
        QTRY_COMPARE(container.geometry(), before);
    }

    // Both rows start from H[p1,V[p2,p3]]. Closing p3 leaves a group of one, which is replaced by
    // its member; closing p1 leaves the root with one group, which takes the root's place.
    void closingKeepsTheTreeTidy_data()
    {
        QTest::addColumn<QString>("closing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last of the stacked group") << "p3" << "H[p1,p2]";
        QTest::newRow("first hoists the stacked group") << "p1" << "V[p2,p3]";
    }

    void closingKeepsTheTreeTidy()
    {
        QFETCH(QString, closing);
        QFETCH(QString, expected);
        PaneContainerViewController container(layoutOf({"/p1"}));
        container.resize(1200, 800);
        container.show();
        container.split(PaneSplitDirection::right, nextLocation(), true);
        container.split(PaneSplitDirection::down, nextLocation(), true);
        QCOMPARE(describe(container), QStringLiteral("H[p1,V[p2,p3]]"));
        // Stays null when no pane has the name, and the check on the cast below then stops the
        // test before close() is called.
        PaneWidget *target = nullptr;
        for (PaneWidget *pane : container.root()->panes()) {
            if (pane->currentLocation().fileName() == closing)
                target = pane;
        }
        auto *placeholder = qobject_cast<PlaceholderPane *>(target);
        QVERIFY(placeholder);
        container.close(target);
        // Read after close(), so the closed pane object must still exist at this point; it is torn
        // down first and deleted later.
        QVERIFY(placeholder->isTornDown());
        QCOMPARE(describe(container), expected);
    }

    // p3 and then p2 are activated, so p3 is the previous pane and takes over when p2 closes.
    void closingTheActivePaneActivatesThePrevious()
    {
        PaneContainerViewController container(layoutOf({"/p1", "/p2", "/p3"}, 0));
        const QList<PaneWidget *> panes = container.root()->panes();
        container.activate(panes.at(2), false);
        container.activate(panes.at(1), false);
        QCOMPARE(container.previous(), panes.at(2));
        container.close(panes.at(1));
        QCOMPARE(container.active(), panes.at(2));
        // Taking over uses up the memory of the previous pane: p1 was active before p3, but it is
        // not remembered as a second step back.
        QVERIFY(!container.previous());

        // Without a previous pane: the pane now at the closed one's place (the last when it was last).
        container.close(panes.at(2));
        // p3 stood in the last place, and p1 is what remains there. A pane that is alone must also
        // stop reporting that it is in a split.
        QCOMPARE(container.active(), panes.at(0));
        QVERIFY(!container.active()->isInSplit());
    }

    // The callback reports real changes only: activating the pane that is already active gives 0
    // calls, activating the other one gives 1.
    void activatingTheActivePaneIsNoChange()
    {
        PaneContainerViewController container(layoutOf({"/p1", "/p2"}));
        int changes = 0;
        container.onActivePaneChanged = [&] { ++changes; };
        container.activate(container.active(), true);
        QCOMPARE(changes, 0);
        container.activate(container.root()->panes().at(1), false);
        QCOMPARE(changes, 1);
    }

    // Walks the width over the limit in both directions: 699 collapses to the active pane, 700
    // shows both again. The shares set before must survive the time in which one pane had all the
    // room.
    void narrowLayoutShowsOnlyTheActivePane()
    {
        PaneContainerViewController container(layoutOf({"/p1", "/p2"}));
        container.resize(1000, 600);
        container.show();
        QVERIFY(QTest::qWaitForWindowExposed(&container));
        // Uneven shares, so that a fall back to equal halves would be noticed at the end.
        container.root()->applyFractions({0.4, 0.6});
        const std::vector<double> before = container.root()->currentFractions();

        container.resize(699, 600);
        QTRY_VERIFY(container.isTemporarilyCollapsed());
        QCOMPARE(describe(container), QStringLiteral("H[p1,~p2]"));
        // Activating the hidden pane while collapsed exchanges the two: p2 is shown and p1 is
        // hidden.
        container.activate(container.root()->panes().at(1), true);
        QCOMPARE(describe(container), QStringLiteral("H[~p1,p2]"));

        container.resize(700, 600);
        QTRY_VERIFY(!container.isTemporarilyCollapsed());

        QCOMPARE(describe(container), QStringLiteral("H[p1,p2]"));
        container.resize(1000, 600);
        // The shares are read at the width they were first measured at, because rounding to whole
        // pixels differs between widths.
        QTRY_COMPARE(container.root()->extent(), 1000.0);
        const std::vector<double> after = container.root()->currentFractions();
        QVERIFY2(qAbs(after[0] - before[0]) < 0.02, qPrintable(QString::number(after[0])));
    }

    // At 600 wide only p1 is shown. Closing it must bring p2 out of hiding, and with one pane left
    // the collapsed state ends, although the window is as narrow as before.
    void closingTheVisiblePaneWhileNarrowShowsTheOther()
    {
        PaneContainerViewController container(layoutOf({"/p1", "/p2"}));
        container.resize(600, 600);
        container.show();
        QTRY_VERIFY(container.isTemporarilyCollapsed());
        container.close(container.active());
        QVERIFY(!container.isTemporarilyCollapsed());
        QCOMPARE(describe(container), QStringLiteral("H[p2]"));
    }

    void dividerPositions_data()
    {
        QTest::addColumn<std::vector<double>>("fractions");
        QTest::addColumn<std::vector<double>>("positions");
        // Two dividers of width 1 leave 998 for the members, and the shares add up to 4. The first
        // divider stands at 998 / 4 = 249.5, the second at 249.5 + 1 + 249.5 = 500.
        QTest::newRow("1,1,2 over 1000") << std::vector<double>{1, 1, 2}
                                         << std::vector<double>{249.5, 500.0};
        // A sum of zero must not be divided by: the members get no room, and the dividers stand
        // next to each other at 0 and 1.
        QTest::newRow("all zero") << std::vector<double>{0, 0, 0} << std::vector<double>{0.0, 1.0};
    }

    void dividerPositions()
    {
        QFETCH(std::vector<double>, fractions);
        QFETCH(std::vector<double>, positions);
        // The vectors are compared with plain ==, without the tolerance QCOMPARE has for single
        // doubles, so the expected values must be exact in binary, as 249.5 is.
        QCOMPARE(PaneGroupController::dividerPositions(fractions, 1000, 1), positions);
    }

    // Shares given to a group without a size are kept in pendingFractions and returned unchanged
    // by currentFractions(), until a size comes and they are laid out.
    void fractionsWaitForASize()
    {
        PaneGroupController group(true);
        group.append(PaneWidget::create(QUrl::fromLocalFile("/a")));
        group.append(PaneWidget::create(QUrl::fromLocalFile("/b")));
        group.resize(0, 0);
        group.applyFractions({0.25, 0.75});
        QCOMPARE(group.currentFractions(), (std::vector<double>{0.25, 0.75}));
        // One divider of width 1 leaves 1000 for the two members, so a share of 0.25 is 250
        // pixels.
        group.resize(1001, 400);
        group.show();
        QTRY_VERIFY(!group.pendingFractions);
        const std::vector<double> shares = group.currentFractions();
        QVERIFY2(qAbs(shares[0] - 0.25) < 0.01, qPrintable(QString::number(shares[0])));

        // Three numbers for two members: equal halves.
        group.applyFractions({0.1, 0.1, 0.8});
        QVERIFY(qAbs(group.currentFractions()[0] - 0.5) < 0.01);
    }

    // Each group has its own shares: a double click on a divider makes the members of that group
    // equal and leaves the groups around or inside it alone.
    void doubleClickEqualizesOnlyThatGroup()
    {
        PaneLayout layout;
        layout.paths = {"/p1", "/p2", "/p3"};
        layout.tree = PaneTreeLayout::group(
            true,
            {PaneTreeLayout::pane("/p1"),
             PaneTreeLayout::group(false, {PaneTreeLayout::pane("/p2"), PaneTreeLayout::pane("/p3")},
                                   std::vector<double>{0.2, 0.8})},
            std::vector<double>{0.3, 0.7});
        PaneContainerViewController container(layout);
        // Large enough for the requested shares: 0.3 of 1000 is above the 240 a pane needs side by
        // side, and 0.2 of 800 is just the 160 it needs when stacked.
        container.resize(1000, 800);
        container.show();
        auto *nested = qobject_cast<PaneGroupController *>(container.root()->members().at(1));
        // Both groups must have laid out their requested shares first, or the reads below would
        // return the requests themselves.
        QTRY_VERIFY(!nested->pendingFractions && !container.root()->pendingFractions);
        QVERIFY(qAbs(nested->currentFractions()[0] - 0.2) < 0.02);
        nested->splitView()->doubleClickDivider();
        QVERIFY(qAbs(nested->currentFractions()[0] - 0.5) < 0.02);
        // The root still has its 0.3 after the click in the nested group; its own divider is what
        // equalizes it in the next step.
        QVERIFY(qAbs(container.root()->currentFractions()[0] - 0.3) < 0.02);
        container.root()->splitView()->doubleClickDivider();
        QVERIFY(qAbs(container.root()->currentFractions()[0] - 0.5) < 0.02);
    }

    // The written tree must match the one read in: a local folder comes back as a plain path, a
    // location with another scheme as its whole URL.
    void layoutTreeWritesLocations()
    {
        const QString tag = QStringLiteral("tovrel-tag:///6F1C2A9E-0B7D-4C1E-9C55-3A2B1D0E9F87");
        PaneContainerViewController container(layoutOf({"/p1", tag}));
        const PaneTreeLayout tree = container.root()->layoutTree();
        QCOMPARE(tree.paths(), (QStringList{"/p1", tag}));
        PaneContainerViewController single(layoutOf({"/p1"}));
        // A root with one pane is written as a bare leaf, not as a group of one, which is the form
        // layoutOf() gives for a single path.
        QVERIFY(single.root()->layoutTree() == PaneTreeLayout::pane("/p1"));
    }
};

TOVREL_TEST_GUI_MAIN(tst_PaneContainer)
#include "tst_PaneContainer.moc"
