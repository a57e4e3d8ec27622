/*
 * Exercises the operations panel from its data up to its window: FileOperation's fields and
 * signals, the texts and bar of OperationRow, the store and view, and the controller that shows
 * and hides the panel. Most window tests follow one path: start an operation on the shared
 * controller, wait in the event loop until the panel's delay has run out, check the window, then
 * finish the operation and expect the panel to go at once. The controller, its store and its panel
 * live on from one test to the next, so an operation left running or a remembered position would
 * reach into later tests.
 */
#include "TestEnvironment.h"

#include "operations/FileOperation.h"
#include "operations/OperationRow.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "operations/OperationsView.h"
#include "platform/AlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QWindow>

#include <memory>
#include <vector>

using Kind = FileOperation::Kind;
// Lets QTest keep a Kind as a table cell in title_data and hand it back through QFETCH. The macro
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(FileOperation::Kind)

namespace
{
// In milliseconds. Tests that expect no panel wait testDelay * 3, 180 ms, so a show that was still
// pending would have had time to happen.
constexpr int testDelay = 60;

OperationsPanelController *controller()
{
    return OperationsPanelController::shared();
}

// The pointer is tested first: as long as no panel exists, the answer is simply "not visible".
bool panelVisible()
{
    return controller()->existingPanel() && controller()->existingPanel()->isVisible();
}
} // namespace

// QTest runs the slots in the order they are declared, and a function with a matching _data slot
// once per row. Operations are mostly locals of a test, and the controller only points to them, so
// each has to be finished or destroyed before the test ends.
class tst_OperationsPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, ahead of the tests, so that the first start() already uses the short delay.
    void initTestCase() { controller()->setShowDelayForTesting(testDelay); }

    // Runs after each test and each data row, including those that failed halfway. The check at
    // the end pins a panel left open on the test that left it, not on the one that follows.
    void cleanup()
    {
        // A list of its own, because finish() takes entries out of the store while the loop runs.
        const QList<FileOperation *> left = controller()->store()->operations();
        for (FileOperation *operation : left)
            controller()->finish(operation);
        QVERIFY(!panelVisible());
    }

    // A cell has to have exactly the type of its column, hence qint64(3) where a bare 3 would be
    // an int. Plain literals fit the QString column because QTest converts them from UTF-8.
    void title_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("copy") << Kind::copy << qint64(3) << "3 項目をコピー中…";
        QTest::newRow("move") << Kind::move << qint64(1) << "1 項目を移動中…";
        QTest::newRow("delete") << Kind::delete_ << qint64(12) << "12 項目を削除中…";
        QTest::newRow("compress") << Kind::compress << qint64(2) << "2 項目を圧縮中…";
        QTest::newRow("expand") << Kind::expand << qint64(1) << "1 項目を展開中…";
        // The count is written without a grouping separator: 12345, not 12,345.
        QTest::newRow("large count, plain digits")
            << Kind::copy << qint64(12345) << "12345 項目をコピー中…";
    }
    void title()
    {
        QFETCH(Kind, kind);
        QFETCH(qint64, count);
        QFETCH(QString, title);
        const FileOperation operation(kind, count);
        QCOMPARE(operation.title(), title);
        QCOMPARE(operation.itemCount(), count);
        QCOMPARE(operation.kind(), kind);
        QCOMPARE(operation.totalBytes(), 0);
        QCOMPARE(operation.completedBytes(), 0);
        QVERIFY(operation.currentName().isEmpty());
        QVERIFY(!operation.isFinished());
        QVERIFY(!operation.progress().isCancelled());
        QVERIFY(!operation.id().isNull());
        // The id belongs to the object, not to its contents: the same kind and count still give a
        // different one.
        QVERIFY(FileOperation(kind, count).id() != operation.id());
    }

    // A total of zero or less means that the size is unknown, whatever has been completed. With a
    // known total the result is capped: 250 of 100 would be 2.5 and has to come out as 1.0.
    void fraction_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<double>("fraction"); // -1: absent
        QTest::newRow("no total") << qint64(0) << qint64(500) << -1.0;
        QTest::newRow("negative total") << qint64(-5) << qint64(0) << -1.0;
        QTest::newRow("half") << qint64(200) << qint64(100) << 0.5;
        QTest::newRow("nothing yet") << qint64(1) << qint64(0) << 0.0;
        QTest::newRow("beyond the total: full") << qint64(100) << qint64(250) << 1.0;
    }
    void fraction()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, completed);
        QFETCH(double, fraction);
        FileOperation operation(Kind::copy, 1);
        operation.setTotalBytes(total);
        operation.setCompletedBytes(completed);
        // Absent and zero are different answers. The row "nothing yet" expects 0.0 and so takes
        // the else branch, where value() needs a fraction to be there.
        if (fraction < 0)
            QVERIFY(!operation.fraction());
        else
            QCOMPARE(operation.fraction().value(), fraction);

        // The row's bar: determinate with the fraction, moving without a total.
        OperationRow row(&operation);
        QProgressBar *bar = row.progressBar();
        // QProgressBar shows its moving, indeterminate bar when minimum and maximum are both 0, so
        // a maximum of 0 stands for "no fraction".
        if (fraction < 0) {
            QCOMPARE(bar->maximum(), 0);
        } else {
            // Keeps the division below from dividing by zero. For the row "half", the bar's
            // maximum must also be divisible so that value / maximum gives 0.5.
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(double(bar->value()) / bar->maximum(), fraction);
        }
    }

    // Observers hear only of real changes.
    void observedFieldsNotifyOnChange()
    {
        // The spies are connected before the first setter runs, so their sizes count each signal
        // from the start of the test.
        FileOperation operation(Kind::copy, 2);
        QSignalSpy total(&operation, &FileOperation::totalBytesChanged);
        QSignalSpy completed(&operation, &FileOperation::completedBytesChanged);
        QSignalSpy name(&operation, &FileOperation::currentNameChanged);
        QSignalSpy finished(&operation, &FileOperation::isFinishedChanged);
        // These are the values a new operation already has, so none of the four setters may emit.
        operation.setTotalBytes(0);
        operation.setCompletedBytes(0);
        operation.setCurrentName(QString());
        operation.setFinished(false);
        QCOMPARE(total.size() + completed.size() + name.size() + finished.size(), 0);

        // The first call changes 0 to 10 and emits, the second finds 10 already there and stays
        // silent. The name behaves likewise.
        operation.setTotalBytes(10);
        operation.setTotalBytes(10);
        operation.setCurrentName(QStringLiteral("a"));
        operation.setCurrentName(QStringLiteral("a"));
        QCOMPARE(total.size(), 1);
        QCOMPARE(name.size(), 1);

        // The worker's counters arrive through syncFromProgress, bytes and name; the total is
        // left to the run.
        operation.progress().beginItem(QStringLiteral("写真.jpg"));
        operation.progress().setCurrentFileBytes(300);
        // Adds the finished file's 300 bytes to the sum and lets the next file count from zero.
        // The 40 bytes that follow therefore make 300 + 40 = 340, not 40.
        operation.progress().finishCurrentFile();
        operation.progress().setCurrentFileBytes(40);
        operation.syncFromProgress();
        QCOMPARE(operation.completedBytes(), 340);
        QCOMPARE(operation.currentName(), QStringLiteral("写真.jpg"));
        QCOMPARE(operation.totalBytes(), 10);
        // One signal for the whole jump from 0 to 340: the steps made on progress() do not show in
        // the operation until the sync.
        QCOMPARE(completed.size(), 1);
        operation.syncFromProgress();
        QCOMPARE(completed.size(), 1);
        // Two changes in all: "a" from the setter and the photo's name from the first sync. The
        // second sync brought nothing new.
        QCOMPARE(name.size(), 2);
    }

    // Sizes use decimal units: 35'400'000 bytes are 35.4 MB. The separator stands only between
    // figures and a name, so a row lacking either has none.
    void detail_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("completed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");
        QTest::newRow("figures and name")
            << qint64(35'400'000) << qint64(1'200'000) << "IMG_0042.JPG"
            << "1.2 MB / 35.4 MB ・ IMG_0042.JPG";
        QTest::newRow("figures only") << qint64(35'400'000) << qint64(1'200'000) << ""
                                      << "1.2 MB / 35.4 MB";
        // Without a total the figures are dropped altogether, even though 5000 bytes are done.
        QTest::newRow("name only: no total") << qint64(0) << qint64(5000) << "メモ.txt"
                                             << "メモ.txt";
        QTest::newRow("nothing") << qint64(0) << qint64(0) << "" << "";
        // Zero bytes have a wording of their own, "ゼロ KB", instead of "0 バイト".
        QTest::newRow("nothing copied yet") << qint64(2'000) << qint64(0) << "a"
                                            << "ゼロ KB / 2 KB ・ a";
        // Below one kilobyte the bytes are written out. Gigabytes get two decimals, so 4.368 is
        // rounded to 4.37, while the megabytes above show one.
        QTest::newRow("bytes and gigabytes") << qint64(4'368'000'000) << qint64(512) << ""
                                             << "512 バイト / 4.37 GB";
    }
    void detail()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, completed);
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QCOMPARE(OperationRow::detail(total, completed, name), detail);

        FileOperation operation(Kind::copy, 1);
        // The row is built before the values are set, so the text can only be right if the row
        // follows the operation's signals. fraction() does the reverse and checks what a row takes
        // over when it is built.
        OperationRow row(&operation);
        operation.setTotalBytes(total);
        operation.setCompletedBytes(completed);
        operation.setCurrentName(name);
        QCOMPARE(row.detailText(), detail);
    }

    void panelAppearsOnlyForLongRuns()
    {
        FileOperation operation(Kind::copy, 3);
        controller()->start(&operation);
        QCOMPARE(controller()->store()->operations(), QList<FileOperation *>{&operation});
        // Listed at once, shown later: start() fills the store immediately, while the panel waits
        // for the delay. QTRY_VERIFY then runs the event loop until the panel is up.
        QVERIFY(!panelVisible());
        QTRY_VERIFY(panelVisible());

        QWidget *panel = controller()->existingPanel();
        QCOMPARE(panel->windowTitle(), QStringLiteral("ファイル操作"));
        QVERIFY(panel->windowFlags() & Qt::Tool);
        // Kept above every window, it would cover the questions of its own runs.
        QVERIFY(!(panel->windowFlags() & Qt::WindowStaysOnTopHint));
        // Showing the panel must not take the keyboard focus from the window the user is working
        // in.
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(panel->width(), 400);
        const QList<OperationRow *> rows = controller()->view()->rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->titleLabel()->text(), QStringLiteral("3 項目をコピー中…"));
        QVERIFY(!controller()->view()->emptyLabel()->isVisible());

        // The checks after this use plain QVERIFY, without the event loop: finish() has to mark
        // the operation, unlist it, drop its row and hide the panel before it returns.
        controller()->finish(&operation);
        QVERIFY(operation.isFinished());
        QVERIFY(controller()->store()->operations().isEmpty());
        QVERIFY(!panelVisible());
        QVERIFY(controller()->view()->rows().isEmpty());
    }

    void shortRunNeverShowsThePanel()
    {
        FileOperation operation(Kind::move, 1);
        controller()->start(&operation);
        // No event loop runs between start() and finish(), so the panel cannot have come up yet.
        // The wait then shows that the pending show was dropped too.
        controller()->finish(&operation);
        QTest::qWait(testDelay * 3);
        QVERIFY(!panelVisible());
    }

    // An operation that goes away before the delay counts as finished.
    void destroyedOperationIsUnlisted()
    {
        auto operation = std::make_unique<FileOperation>(Kind::copy, 1);
        controller()->start(operation.get());
        // Destroyed without finish(). The store has to let go of the pointer during the
        // destruction itself, or it would be left pointing at freed memory.
        operation.reset();
        QVERIFY(controller()->store()->operations().isEmpty());
        QTest::qWait(testDelay * 3);
        QVERIFY(!panelVisible());
    }

    void twoOperations()
    {
        FileOperation first(Kind::copy, 1);
        FileOperation second(Kind::delete_, 4);
        controller()->start(&first);
        controller()->start(&second);
        QTRY_VERIFY(panelVisible());
        QCOMPARE(controller()->view()->rows().size(), 2);
        // Rows keep the order in which the operations were started.
        QCOMPARE(controller()->view()->rows().at(1)->operation(), &second);

        controller()->finish(&first);
        // The panel stays as long as one operation is left, and goes with the last one, as the end
        // of this test checks.
        QVERIFY(panelVisible());
        QCOMPARE(controller()->store()->operations(), QList<FileOperation *>{&second});
        QCOMPARE(controller()->view()->rows().size(), 1);
        QCOMPARE(controller()->view()->rows().first()->operation(), &second);

        // A second finish removes nothing more.
        controller()->finish(&first);
        QCOMPARE(controller()->store()->operations().size(), 1);
        QVERIFY(panelVisible());

        // A short run beside a shown one: its row goes away at once, the panel stays.
        FileOperation quick(Kind::expand, 1);
        // The delay holds back only the panel's first appearance. With the panel already up, the
        // new row is there without waiting.
        controller()->start(&quick);
        QCOMPARE(controller()->view()->rows().size(), 2);
        controller()->finish(&quick);
        QCOMPARE(controller()->view()->rows().size(), 1);
        QVERIFY(panelVisible());

        controller()->finish(&second);
        QVERIFY(!panelVisible());
    }

    void finishingAnUnstartedOperation()
    {
        FileOperation running(Kind::copy, 1);
        controller()->start(&running);
        QTRY_VERIFY(panelVisible());
        FileOperation stranger(Kind::copy, 1);
        controller()->finish(&stranger);
        // finish() marks the operation even when the store does not hold it. List and panel belong
        // to the running one and stay as they were.
        QVERIFY(stranger.isFinished());
        QVERIFY(panelVisible());
        QCOMPARE(controller()->store()->operations().size(), 1);
        controller()->finish(&running);
        QVERIFY(!panelVisible());
    }

    void cancelButtonOnlyRaisesTheFlag()
    {
        FileOperation operation(Kind::copy, 2);
        operation.setTotalBytes(100);
        operation.setCompletedBytes(30);
        controller()->start(&operation);
        QTRY_VERIFY(panelVisible());
        OperationRow *row = controller()->view()->rows().first();
        QCOMPARE(row->cancelButton()->toolTip(), QStringLiteral("中止"));
        QVERIFY(!operation.progress().isCancelled());
        // The click sets only the flag in progress(). Ending the operation and taking its row away
        // remains the job of the run, which calls finish() when it has stopped.
        row->cancelButton()->click();
        QVERIFY(operation.progress().isCancelled());
        // The row stays, with its figures, until the run finishes it.
        QVERIFY(!operation.isFinished());
        QCOMPARE(controller()->view()->rows().size(), 1);
        QCOMPARE(row->detailText(), QStringLiteral("30 バイト / 100 バイト"));
        controller()->finish(&operation);
    }

    void closedPanelComesBackWhereTheUserLeftIt()
    {
        FileOperation first(Kind::copy, 1);
        controller()->start(&first);
        QTRY_VERIFY(panelVisible());
        QWidget *panel = controller()->existingPanel();
        // An offset from the place the controller chose, so that placing the panel afresh would
        // give a different position and be noticed below.
        const QPoint moved = panel->pos() + QPoint(37, 23);
        panel->move(moved);
        panel->close(); // the user's close button: the runs go on
        QVERIFY(!panel->isVisible());
        // Closing only hides the panel: the same widget is kept and comes back for the second
        // operation, which is how it can keep its position.
        QCOMPARE(controller()->existingPanel(), panel);
        QCOMPARE(controller()->store()->operations().size(), 1);

        FileOperation second(Kind::copy, 1);
        controller()->start(&second);
        QTRY_VERIFY(panelVisible());
        QCOMPARE(controller()->existingPanel(), panel);
        QCOMPARE(panel->pos(), moved);
        controller()->finish(&first);
        controller()->finish(&second);
    }

    // The expected points follow from placement()'s panel of 400 x 120 and a gap of 8. The right
    // of the window is tried first, then its left, then its bottom right corner inside, and the
    // result is kept on the screen.
    void placement_data()
    {
        QTest::addColumn<QRect>("key");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("expected");
        const QRect screen(0, 0, 1400, 900);
        // The window ends at x = 100 + 600 = 700, and the gap makes it 708. The top is the
        // window's own.
        QTest::newRow("room on the right") << QRect(100, 100, 600, 400) << screen
                                           << QPoint(708, 100);
        // On the right the panel would reach 900 + 480 + 8 + 400 = 1788, beyond 1400. On the left
        // it starts at 900 - 8 - 400 = 492.
        QTest::newRow("at the right edge: on the left")
            << QRect(900, 100, 480, 400) << screen << QPoint(492, 100);
        // The window's top, 850, would put the panel's bottom at 970, so it moves up to 900 - 120
        // = 780.
        QTest::newRow("low window: kept on the screen")
            << QRect(100, 850, 600, 400) << screen << QPoint(708, 780);
        // No room on either side, so the panel sits inside the corner, with the gap to both edges:
        // 1400 - 400 - 8 = 992 and 900 - 120 - 8 = 772.
        QTest::newRow("filling the screen: its bottom right corner")
            << screen << screen << QPoint(992, 772);
        // The window reaches x = 1500, but the corner is taken from its part on the screen, which
        // gives the same point as the row above.
        QTest::newRow("larger than the screen: the screen's corner")
            << QRect(-100, -50, 1600, 1000) << screen << QPoint(992, 772);
        // The screen spans x from 1400 to 2400. On the right the panel would end at 2408, on the
        // left it would start at 1092, so the window's corner is used: 2000 - 408 = 1592 and 400 -
        // 128 = 272.
        QTest::newRow("second screen, no room beside: the window's corner")
            << QRect(1500, 100, 500, 300) << QRect(1400, 0, 1000, 800) << QPoint(1592, 272);
    }

    void placement()
    {
        QFETCH(QRect, key);
        QFETCH(QRect, screen);
        QFETCH(QPoint, expected);
        const QSize panel(400, 120);
        const QPoint at = OperationsPanelController::placement(key, panel, screen);
        QCOMPARE(at, expected);
        QVERIFY(screen.contains(QRect(at, panel)));
    }

    // The panel comes up beside the window the user works in, not over it.
    void panelComesUpBesideTheKeyWindow()
    {
        QWidget key;
        key.setGeometry(20, 40, 300, 200);
        key.show();
        key.activateWindow();
        // The panel is placed by the active window, so the window has to be active before start().
        QVERIFY(QTest::qWaitForWindowActive(&key));
        // The shared controller keeps the panel's last position, as the test of the closed panel
        // relies on. Without forgetting it here, the panel would not be placed beside this window.
        controller()->forgetPlacementForTesting();
        FileOperation operation(Kind::copy, 1);
        controller()->start(&operation);
        QTRY_VERIFY(panelVisible());
        const QRect panel = controller()->existingPanel()->frameGeometry();
        QVERIFY(!panel.intersects(key.frameGeometry()));
        // QRect::right() is the last column inside the rectangle, left + width - 1. The + 1 gives
        // the real edge, and 8 is the gap.
        QCOMPARE(panel.left(), key.frameGeometry().right() + 1 + 8);
        QCOMPARE(panel.top(), key.frameGeometry().top());
        // It belongs to that window, as its tool window, not above every window.
        QCOMPARE(controller()->existingPanel()->windowHandle()->transientParent(),
                 key.windowHandle());
        controller()->finish(&operation);
    }

    // A question the user has to answer (a name conflict over the window) stays in front of the
    // panel that comes up meanwhile.
    void questionStaysInFrontOfThePanel()
    {
        QWidget key;
        key.setGeometry(20, 40, 500, 400);
        key.show();
        key.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&key));
        AlertPresenter::useMessageBoxes();
        AlertPresenter::Alert alert;
        alert.title = QStringLiteral("「a.txt」という名前の項目がすでにこの場所にあります。");
        alert.buttons = {{QStringLiteral("両方残す")}, {QStringLiteral("中止")}};
        // Returns a future at once, so the test can go on while the question is open.
        QFuture<AlertPresenter::Response> answer = AlertPresenter::presentAsync(alert, &key);
        QTRY_VERIFY(QApplication::activeModalWidget());
        // A QPointer turns null if the box is deleted, so the check further down can tell a
        // vanished question from a visible one.
        QPointer<QWidget> question = QApplication::activeModalWidget();

        // The order in which the two windows show and come to the front.
        struct Recorder : QObject
        {
            QStringList events;
            QPointer<QWidget> question;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                // Asked anew for each event, since the panel may not exist yet when the filter is
                // installed.
                const bool isPanel
                    = watched == OperationsPanelController::shared()->existingPanel();
                const char *who = isPanel ? "panel" : watched == question ? "question" : nullptr;
                if (who && event->type() == QEvent::Show)
                    events.append(QStringLiteral("%1 shown").arg(QLatin1String(who)));
                if (who && event->type() == QEvent::ZOrderChange)
                    events.append(QStringLiteral("%1 raised").arg(QLatin1String(who)));
                // The recorder only watches: returning true would keep the events from their
                // receivers.
                return false;
            }
        } recorder;
        recorder.question = question;
        // A filter on the application object sees the events of all widgets, so both windows end
        // up in one list, in their true order.
        qApp->installEventFilter(&recorder);

        FileOperation operation(Kind::copy, 1);
        controller()->start(&operation);
        QTRY_VERIFY(panelVisible());
        qApp->removeEventFilter(&recorder);
        QVERIFY2(recorder.events.contains(QStringLiteral("panel shown")),
                 qPrintable(recorder.events.join(", ")));
        // The last word belongs to the question: whatever the panel does on showing, the question
        // has to be raised after it.
        QCOMPARE(recorder.events.last(), QStringLiteral("question raised"));
        QVERIFY(question && question->isVisible());

        // The question is answered as ever.
        const QList<QAbstractButton *> buttons = question->findChildren<QAbstractButton *>();
        for (QAbstractButton *button : buttons) {
            if (button->text() == QStringLiteral("中止"))
                button->click();
        }
        QTRY_VERIFY(answer.isFinished());
        // Responses count up in the order of alert.buttons, and "中止" is the second of them.
        QCOMPARE(answer.result().response, AlertPresenter::firstButtonResponse + 1);
        controller()->finish(&operation);
        AlertPresenter::setResponder({});
    }

    // The panel grows with its rows but stays whole on the screen's free area: a panel whose
    // bottom sits at the bottom of the screen moves up for a second row, and rows it cannot hold
    // scroll.
    void panelStaysOnTheScreen_data()
    {
        QTest::addColumn<int>("operations");
        QTest::newRow("a second row at the bottom of the screen") << 2;
        QTest::newRow("more rows than the screen holds") << 30;
    }

    void panelStaysOnTheScreen()
    {
        QFETCH(int, operations);
        FileOperation first(Kind::copy, 1);
        controller()->start(&first);
        QTRY_VERIFY(panelVisible());
        QWidget *panel = controller()->existingPanel();
        // The screen without the areas the system reserves, such as a taskbar.
        const QRect free = panel->screen()->availableGeometry();
        // Where the user may have put it: at the bottom of the screen.
        panel->move(panel->x(), free.bottom() + 1 - panel->frameGeometry().height());
        QTRY_COMPARE(panel->frameGeometry().bottom(), free.bottom());
        const int oneRow = panel->height();

        // The store holds pointers to the operations, so each gets its own allocation and keeps
        // its address while the vector grows.
        std::vector<std::unique_ptr<FileOperation>> more;
        // Also runs when a failed check leaves the function early. Declared after the vector, it
        // is run before the vector destroys its operations.
        const auto finishAll = qScopeGuard([&] {
            controller()->finish(&first);
            for (const auto &operation : more)
                controller()->finish(operation.get());
        });
        // Starts at 1 because the operation already running counts too: 30 means 29 more.
        for (int i = 1; i < operations; ++i) {
            more.push_back(std::make_unique<FileOperation>(Kind::move, i));
            controller()->start(more.back().get());
        }
        QCOMPARE(controller()->view()->rows().size(), operations);
        QTRY_VERIFY(panel->height() > oneRow);
        // Growing and moving up may take several passes of the event loop, hence the retry. On
        // failure the message gives the frame as x,y width x height.
        QTRY_VERIFY2(free.contains(panel->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(panel->frameGeometry().x())
                                    .arg(panel->frameGeometry().y())
                                    .arg(panel->frameGeometry().width())
                                    .arg(panel->frameGeometry().height())));
        // Every row can be reached: the last one scrolled into sight lies within the panel.
        auto *area = panel->findChild<QScrollArea *>();
        OperationRow *last = controller()->view()->rows().last();
        // If there is no scroll area, the last row has to lie within the panel as it is.
        if (area)
            area->ensureWidgetVisible(last, 0, 0);
        const QRect lastInPanel(last->mapTo(panel, QPoint(0, 0)), last->size());
        QVERIFY(QRect(QPoint(0, 0), panel->size()).contains(lastInPanel));
    }

    // The panel is never the active window; the cancel button's tooltip shows all the same.
    void cancelTooltipShowsInTheInactivePanel()
    {
        QWidget key;
        key.setGeometry(20, 40, 300, 200);
        key.show();
        key.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&key));
        FileOperation operation(Kind::copy, 1);
        controller()->start(&operation);
        // Hides the tooltip too, so that it does not outlast the test, and finishes the operation
        // while it still exists.
        const auto finish = qScopeGuard([&] {
            QToolTip::hideText();
            controller()->finish(&operation);
        });
        QTRY_VERIFY(panelVisible());
        QWidget *panel = controller()->existingPanel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The user goes on working in the window.
        key.activateWindow();
        QTRY_VERIFY(key.isActiveWindow());
        // The point of the test: Qt normally shows tooltips only in the active window, so the
        // panel has to allow them explicitly.
        QVERIFY(!panel->isActiveWindow());
        QToolButton *cancel = controller()->view()->rows().first()->cancelButton();
        // Two different points, so that at least one is a real move even if the pointer already
        // rests on the button. The tooltip comes after a delay, hence the retry below.
        QTest::mouseMove(cancel, cancel->rect().center() - QPoint(1, 1));
        QTest::mouseMove(cancel, cancel->rect().center());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("中止"));
    }

    void emptyViewSaysSo()
    {
        // A store and view of its own, without the controller, so no delay and no panel are
        // involved.
        OperationsStore store;
        OperationsView view(&store);
        // isHidden() and not isVisible(): the view itself is not shown, so isVisible() would be
        // false for the label in either state.
        QVERIFY(!view.emptyLabel()->isHidden());
        QCOMPARE(view.emptyLabel()->text(), QStringLiteral("実行中の操作はありません"));
        FileOperation operation(Kind::compress, 2);
        QSignalSpy changed(&store, &OperationsStore::operationsChanged);
        store.append(&operation);
        QVERIFY(view.emptyLabel()->isHidden());
        OperationRow *row = view.rows().first();
        QCOMPARE(row->progressBar()->maximum(), 0); // compress has no total: a moving bar
        QVERIFY(row->detailText().isEmpty());
        // Setting the list it already has must not signal: the count stays at the one change made
        // by append().
        store.setOperations(store.operations());
        QCOMPARE(changed.size(), 1);
        store.removeAll(&operation);
        QVERIFY(!view.emptyLabel()->isHidden());
        QVERIFY(view.rows().isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp, so the code moc generates for it has to be included
// here, after the class, for its slots to be found and linked.
TOVREL_TEST_GUI_MAIN(tst_OperationsPanel)
#include "tst_OperationsPanel.moc"
