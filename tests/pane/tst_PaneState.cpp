/*
 * Checks that the pane's state object reports its changes through signals, and that a status bar
 * built on it turns the state into the right text and layout. The tests write through the state's
 * setters, then count signals or read the bar back. The bar is given a pointer to the state, so
 * each test declares the state first and it outlives the bar. No fixture is shared, so the tests
 * can run in any order.
 */
#include "TestEnvironment.h"

#include "pane/PaneState.h"
#include "pane/StatusBarView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <QSignalSpy>

// Qt Test runs the private slots as tests, calling a slot with the _data suffix first to supply
// the rows of its namesake.
class tst_PaneState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A local path is cleaned on the way in: "x/.." cancels out and the trailing slash goes,
    // leaving "/tmp/y".
    void startsAsANewPaneDoes()
    {
        PaneState folder(QUrl::fromLocalFile("/tmp/x/../y/"));
        QCOMPARE(folder.history().current, QUrl::fromLocalFile("/tmp/y"));
        QVERIFY(folder.isActive());
        QVERIFY(!folder.isInSplit() && !folder.isLoading() && !folder.error());

        // A URL that is not a local file has to come through unchanged, with nothing to go back or
        // forward to.
        const QUrl tag("tovrel-tag:///6F9619FF-8B86-D011-B42D-00C04FC964FF");
        PaneState tagView(tag);
        QCOMPARE(tagView.history().current, tag);
        QVERIFY(tagView.history().backStack.isEmpty() && tagView.history().forwardStack.isEmpty());
    }

    void equalWritesNotifyNobody()
    {
        PaneState state(QUrl::fromLocalFile("/"));
        QSignalSpy items(&state, &PaneState::itemCountChanged);
        QSignalSpy errors(&state, &PaneState::errorChanged);
        QSignalSpy capacity(&state, &PaneState::availableCapacityChanged);
        QSignalSpy history(&state, &PaneState::historyChanged);
        // These three writes repeat what a new state already holds, so none may signal.
        state.setItemCount(0);
        state.setAvailableCapacity(std::nullopt);
        state.setHistory(state.history());
        // Signal counts cannot be negative, so a sum of zero proves that each is zero.
        QCOMPARE(items.size() + capacity.size() + history.size(), 0);

        state.setError(PaneError{"m", false});
        state.setError(PaneError{"m", false});
        QCOMPARE(errors.size(), 1);
        state.setError(PaneError{"m", true}); // same text, other flag
        QCOMPARE(errors.size(), 2);
        state.setAvailableCapacity(0); // present zero differs from absent
        QCOMPARE(capacity.size(), 1);
    }

    void historyOperationsNotifyOncePerCall()
    {
        PaneState state(QUrl::fromLocalFile("/a"));
        QSignalSpy history(&state, &PaneState::historyChanged);
        // The signal follows the call, not its effect, and the callable's result is handed back to
        // the caller.
        state.changeHistory([](NavigationHistory &h) {
            h.visit(QUrl::fromLocalFile("/a")); // the current path: no change, still one notice
            return 0;
        });
        QCOMPARE(history.size(), 1);
        // Visiting the current path left no back entry, so going back yields an empty result, yet
        // it still signals.
        const auto back = state.changeHistory([](NavigationHistory &h) { return h.goBack(); });
        QVERIFY(!back);
        QCOMPARE(history.size(), 2);
    }

    void statusBarSummary_data()
    {
        QTest::addColumn<qint64>("items");
        QTest::addColumn<qint64>("visible");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<qint64>("selected");
        QTest::addColumn<qint64>("capacity"); // -1: absent
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty folder") << qint64(0) << qint64(0) << "" << qint64(0) << qint64(-1)
                                      << "0 項目";
        // With no filter text the visible count is ignored: 120 items and 0 visible still read as
        // 120.
        QTest::newRow("filter bar open, nothing typed")
            << qint64(120) << qint64(0) << "" << qint64(0) << qint64(-1) << "120 項目";
        QTest::newRow("filtering with a selection")
            << qint64(120) << qint64(8) << "re" << qint64(2) << qint64(-1)
            << "8 / 120 項目（絞り込み中） / 2 項目を選択中";
        // Free space is in decimal units: 35200000000 bytes / 10^9 = 35.2 GB.
        QTest::newRow("everything") << qint64(120) << qint64(8) << "re" << qint64(2)
                                    << qint64(35200000000)
                                    << "8 / 120 項目（絞り込み中） / 2 項目を選択中 ・ 空き 35.2 GB";
        QTest::newRow("no grouping of digits")
            << qint64(100000) << qint64(0) << "" << qint64(0) << qint64(-1) << "100000 項目";
    }

    void statusBarSummary()
    {
        QFETCH(qint64, items);
        QFETCH(qint64, visible);
        QFETCH(QString, filter);
        QFETCH(qint64, selected);
        QFETCH(qint64, capacity);
        QFETCH(QString, expected);
        PaneState state(QUrl::fromLocalFile("/"));
        // The bar exists before the state is filled, so its text has to follow the later changes.
        StatusBarView bar(&state);
        state.setItemCount(items);
        // Filtering is on for every row, which leaves the filter text alone to decide between the
        // plain and the "visible / total" form.
        state.setIsFiltering(true);
        state.setFilterText(filter);
        state.setVisibleCount(visible);
        state.setSelectedCount(selected);
        // A negative capacity is never written, so the state keeps it absent and the summary has
        // no free-space part.
        if (capacity >= 0)
            state.setAvailableCapacity(capacity);
        QCOMPARE(bar.text(), expected);
    }

    // However narrow the pane, the bar's texts stand side by side within it, each shortened rather
    // than cut off or covered by the next.
    void statusBarTextsNeverOverlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow pane") << 160;
        QTest::newRow("one of six") << 240;
        QTest::newRow("half of a window") << 400;
        QTest::newRow("wide") << 900;
    }

    void statusBarTextsNeverOverlap()
    {
        QFETCH(int, width);
        PaneState state(QUrl::fromLocalFile("/"));
        state.setItemCount(20000);
        state.setSelectedCount(12345);
        state.setAvailableCapacity(qint64(71632000000));
        state.setGitBranch(QString("feature/a-rather-long-branch-name"));
        state.setGitChangeCount(3);
        QWidget pane;
        pane.setFixedWidth(width); // as a split view holds a pane, whatever its content asks
        auto *layout = new QVBoxLayout(&pane);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new StatusBarView(&state, &pane);
        layout->addWidget(bar);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // The layout may settle after the window is exposed, so the width is polled before any
        // label is measured.
        QTRY_COMPARE(bar->width(), width);

        QList<QRect> texts;
        // The search also finds nested labels, so positions are mapped to the bar before they are
        // compared.
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (!label->isVisible())
                continue;
            const QRect area(label->mapTo(bar, QPoint(0, 0)), label->size());
            QVERIFY2(bar->rect().contains(area), qPrintable(label->text()));
            // Not squeezed below what it needs to show itself whole or shortened.
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(label->text()));
            // Comparing with the labels already collected covers every pair once; rectangles that
            // merely touch do not intersect.
            for (const QRect &other : texts)
                QVERIFY2(!other.intersects(area), qPrintable(label->text()));
            texts.append(area);
        }
        // Without this count the loop would also pass if labels were hidden to make room.
        QCOMPARE(texts.size(), 4); // summary, symbol, branch, changes
    }

    void statusBarBranchAndSpinner()
    {
        PaneState state(QUrl::fromLocalFile("/"));
        // The bar is never shown here, so its answers cannot depend on the widgets being visible
        // on screen.
        StatusBarView bar(&state);
        QVERIFY(!bar.showsBranch() && !bar.showsSpinner());
        state.setGitBranch(QString("main"));
        QVERIFY(bar.showsBranch());
        QCOMPARE(bar.branchText(), QString("main")); // a clean tree: the branch alone
        state.setGitChangeCount(3);
        QCOMPARE(bar.branchText(), QString("main・3 件の変更"));
        state.setIsLoading(true);
        QVERIFY(bar.showsSpinner());
        state.setIsLoading(false);
        QVERIFY(!bar.showsSpinner());
    }
};

TOVREL_TEST_GUI_MAIN(tst_PaneState)

#include "tst_PaneState.moc"
