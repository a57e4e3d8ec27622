#include "TestEnvironment.h"

#include "platform/TabGroupWindow.h"
#include "platform/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

namespace
{
// Two screens side by side, as a desk with a laptop and a monitor has them: the laptop (primary)
// with a panel along its top, the monitor to its right.
const QRect laptop(0, 32, 1024, 736);
const QRect monitor(1024, 0, 1920, 1080);
const QList<QRect> desk{laptop, monitor};
} // namespace

class tst_WindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void placed_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("expected");

        QTest::newRow("inside: as it was")
            << QRect(100, 100, 800, 600) << QSize(400, 300) << QRect(100, 100, 800, 600);
        QTest::newRow("larger than the screen: the whole area")
            << QRect(50, 25, 1300, 850) << QSize(400, 300) << QRect(0, 32, 1024, 736);
        QTest::newRow("under the panel: below it")
            << QRect(100, 0, 800, 600) << QSize(400, 300) << QRect(100, 32, 800, 600);
        QTest::newRow("off the top: down") << QRect(100, -82, 800, 600) << QSize(400, 300)
                                           << QRect(100, 32, 800, 600);
        QTest::newRow("off the left: right") << QRect(-300, 100, 800, 600) << QSize(400, 300)
                                             << QRect(0, 100, 800, 600);
        QTest::newRow("past the bottom: up")
            << QRect(100, 500, 800, 600) << QSize(400, 300) << QRect(100, 168, 800, 600);
        QTest::newRow("on the monitor: stays there")
            << QRect(1500, 100, 1300, 850) << QSize(400, 300) << QRect(1500, 100, 1300, 850);
        QTest::newRow("mostly on the monitor: whole on it")
            << QRect(900, 100, 800, 600) << QSize(400, 300) << QRect(1024, 100, 800, 600);
        QTest::newRow("mostly on the laptop: whole on it")
            << QRect(600, 100, 800, 600) << QSize(400, 300) << QRect(224, 100, 800, 600);
        QTest::newRow("on a screen that is gone: the primary")
            << QRect(3200, 200, 800, 600) << QSize(400, 300) << QRect(224, 168, 800, 600);
        QTest::newRow("far away and huge: the primary's area")
            << QRect(-900000, -900000, 900000, 900000) << QSize(400, 300)
            << QRect(0, 32, 1024, 736);
        QTest::newRow("no size: the least it takes")
            << QRect(100, 100, 0, 0) << QSize(400, 300) << QRect(100, 100, 400, 300);
        // A window grown by its content keeps what it has asked for.
        QTest::newRow("smaller than its minimum: grown, then moved in")
            << QRect(700, 100, 200, 200) << QSize(600, 300) << QRect(424, 100, 600, 300);
        // A minimum the area cannot hold: the title bar's end stays on the screen.
        QTest::newRow("minimum beyond the area: top left on it")
            << QRect(200, 200, 800, 600) << QSize(1200, 900) << QRect(0, 32, 1200, 900);
    }

    void placed()
    {
        QFETCH(QRect, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, expected);
        QCOMPARE(WindowPlacement::placed(frame, minimum, desk, 0), expected);
    }

    // Where a new window goes: beside the window in front, so that both title bars show, or in
    // the middle of the screen when it is the first; whole on the screen either way. Frames are
    // outer frames, decorations included.
    void newFrame_data()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("inFront"); // none when null
        QTest::addColumn<QRect>("expected");
        const QList<QRect> small{QRect(0, 0, 1024, 768)};
        // 1400 x 900 at a scale factor of 2.
        const QList<QRect> halved{QRect(0, 0, 700, 450)};
        // The first window of a start: its content 1000 x 700, framed.
        const QSize first(1002, 725);

        QTest::newRow("first, 1024 x 768: in the middle")
            << small << first << QRect() << QRect(11, 21, 1002, 725);
        QTest::newRow("first, scale factor 2: the whole screen")
            << halved << first << QRect() << QRect(0, 0, 700, 450);
        QTest::newRow("first, two screens: in the middle of the primary")
            << desk << QSize(800, 600) << QRect() << QRect(112, 100, 800, 600);
        QTest::newRow("beside the one in front")
            << small << QSize(600, 400) << QRect(100, 100, 600, 400) << QRect(122, 122, 600, 400);
        QTest::newRow("beside the one in front, off its screen: at the top left")
            << small << first << QRect(11, 21, 1002, 725) << QRect(0, 0, 1002, 725);
        QTest::newRow("scale factor 2, beside the one in front: the whole screen")
            << halved << first << QRect(0, 0, 700, 450) << QRect(0, 0, 700, 450);
        QTest::newRow("beside one on the monitor: on the monitor")
            << desk << QSize(800, 600) << QRect(1500, 100, 800, 600)
            << QRect(1522, 122, 800, 600);
        QTest::newRow("beside one at the monitor's edge: its top left")
            << desk << QSize(800, 600) << QRect(2130, 470, 800, 600)
            << QRect(1024, 0, 800, 600);
        QTest::newRow("beside one on the laptop, below its panel")
            << desk << QSize(800, 600) << QRect(300, 200, 800, 600) << QRect(0, 32, 800, 600);
    }

    void newFrame()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QSize, size);
        QFETCH(QRect, inFront);
        QFETCH(QRect, expected);
        const std::optional<QRect> front = inFront.isNull() ? std::nullopt
                                                           : std::optional<QRect>(inFront);
        const QRect frame = WindowPlacement::newFrame(size, QSize(400, 300), front, areas, 0);
        QCOMPARE(frame, expected);
    }

    // Every window, however it comes, is whole on the screen with its frame (the offscreen
    // platform frames a window with 2 points on each side), also when it asks for more than the
    // screen has.
    void windowsComeWholeOntoTheScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QRect>("asked"); // relative to the available area's bottom right
        QTest::newRow("the first window, larger than the screen")
            << "new" << QRect(0, 0, 1000, 900);
        QTest::newRow("beside a window at the bottom right")
            << "beside" << QRect(-400, -300, 400, 300);
        QTest::newRow("a tab let go at the bottom right") << "at" << QRect(-100, -50, 400, 300);
        QTest::newRow("a frame from another run, past the bottom right")
            << "restored" << QRect(-200, -100, 500, 400);
        QTest::newRow("a frame from another run, the screen's size")
            << "restored" << QRect(-800, -800, 800, 800);
    }

    void windowsComeWholeOntoTheScreen()
    {
        QFETCH(QString, how);
        QFETCH(QRect, asked);
        QWidget inFront;
        const QRect area = inFront.screen()->availableGeometry();
        const QRect geometry = asked.translated(area.bottomRight() + QPoint(1, 1));
        inFront.setMinimumSize(200, 150);
        if (how == QLatin1String("beside")) {
            inFront.setGeometry(geometry);
            inFront.show();
            QVERIFY(QTest::qWaitForWindowExposed(&inFront));
        }
        QWidget window;
        window.setMinimumSize(200, 150);
        window.resize(geometry.size());
        if (how == QLatin1String("new") || how == QLatin1String("beside"))
            WindowPlacement::placeNewWindow(&window, inFront.isVisible() ? &inFront : nullptr);
        else if (how == QLatin1String("at"))
            WindowPlacement::placeNewWindowAt(&window, geometry.topLeft());
        else
            WindowPlacement::placeRestoredWindow(&window, geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY2(area.contains(window.frameGeometry()),
                     qPrintable(QDebug::toString(window.frameGeometry())));
        QVERIFY(window.frameGeometry() != window.geometry()); // framed
        if (inFront.isVisible())
            QVERIFY(window.frameGeometry().topLeft() != inFront.frameGeometry().topLeft());
    }

    void frameText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isFrame");
        QTest::newRow("a frame") << "{{10, 20}, {800, 600}}" << true;
        QTest::newRow("fractions") << "{{10.5, 20.25}, {800.5, 600}}" << true;
        QTest::newRow("huge numbers") << "{{1e300, -1e300}, {1e300, 99999999999999999999}}"
                                      << false;
        QTest::newRow("more digits than a double holds")
            << "{{" + QString(400, '9') + ", 0}, {800, 600}}" << false;
        QTest::newRow("far beyond any screen") << "{{99999999999, 0}, {800, 99999999999}}" << true;
        QTest::newRow("no frame") << "f" << false;
        QTest::newRow("two dots") << "{{1..2, 0}, {800, 600}}" << false;
    }

    // Whatever the text holds, a frame read from it can be computed with.
    void frameText()
    {
        QFETCH(QString, text);
        QFETCH(bool, isFrame);
        const std::optional<QRect> frame = TabGroupWindow::frameFromText(text);
        QCOMPARE(frame.has_value(), isFrame);
        if (!frame)
            return;
        for (const int value : {frame->left(), frame->top(), frame->width(), frame->height()})
            QVERIFY(std::abs(qint64(value)) <= 2'000'000);
    }

    // A window kept on screen comes whole onto it however it was set, and stays there when its
    // content then grows it; a window that was not asked to stay is left where it is.
    void keptOnScreen_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("grownTo");
        QTest::newRow("larger than the screen") << QRect(50, 25, 1300, 850) << QSize();
        QTest::newRow("off the top left") << QRect(-200, -150, 400, 300) << QSize();
        QTest::newRow("grown past the bottom right")
            << QRect(500, 500, 250, 250) << QSize(400, 400);
    }

    void keptOnScreen()
    {
        QFETCH(QRect, geometry);
        QFETCH(QSize, grownTo);
        QWidget window;
        window.setMinimumSize(200, 150);
        window.setGeometry(geometry);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WindowPlacement::keepOnScreen(&window);
        const QRect area = window.screen()->availableGeometry();
        QTRY_VERIFY(area.contains(window.frameGeometry()));
        if (grownTo.isValid()) {
            window.setMinimumSize(grownTo);
            QTRY_COMPARE(window.size(), grownTo);
            QTRY_VERIFY(area.contains(window.frameGeometry()));
        }
    }

    // What growing took is given back as the content needs less, and the window returns to
    // where it stood; a size the user chose in between is theirs.
    void growthIsGivenBack_data()
    {
        QTest::addColumn<bool>("userResizes");
        QTest::newRow("grown and given back") << false;
        QTest::newRow("resized by the user meanwhile") << true;
    }

    void growthIsGivenBack()
    {
        QFETCH(bool, userResizes);
        QWidget window;
        const QRect area = window.screen()->availableGeometry();
        window.setMinimumSize(200, 150);
        window.setGeometry(area.right() - 320, 100, 300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();

        WindowPlacement::rememberGeometryBeforeGrowth(&window);
        WindowPlacement::keepOnScreen(&window);
        window.setMinimumSize(600, 150);
        QTRY_COMPARE(window.width(), 600);
        QTRY_VERIFY(area.contains(window.frameGeometry()));
        QVERIFY(window.x() < before.x()); // moved left to stay on the screen
        // Asked again, the first geometry is what is remembered.
        WindowPlacement::rememberGeometryBeforeGrowth(&window);

        if (userResizes) {
            // The keeping is over when the user takes the window in hand.
            WindowPlacement::keepOnScreen(&window, 0);
            QTRY_VERIFY(!WindowPlacement::isKeptOnScreen(&window));
            window.resize(650, 250);
            QTRY_COMPARE(window.size(), QSize(650, 250));
        }
        const QSize chosen = window.size();
        window.setMinimumSize(200, 150);
        WindowPlacement::giveBackGrowth(&window);
        if (userResizes) {
            QCOMPARE(window.size(), chosen);
            return;
        }
        QTRY_COMPARE(window.geometry(), before);
    }
};

TOVREL_TEST_GUI_MAIN(tst_WindowPlacement)
#include "tst_WindowPlacement.moc"
