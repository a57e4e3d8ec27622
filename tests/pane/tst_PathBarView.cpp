/*
 * Drives the path bar through its PaneState and reads back what it shows: the face, the crumbs,
 * the chip text and, for the look, pixels grabbed from a shown window. Apart from the check of the
 * static split into components, a test builds a state for some location, gives the bar a pointer
 * to it, changes the state and compares. The state is therefore declared before the bar and
 * outlives it. Clicks on crumbs come back through the PathBarActions callbacks, which record into
 * local variables. Theme and TagStore are shared by the tests, so what one sets there can reach
 * the next.
 */
#include "TestEnvironment.h"

#include "pane/BreadcrumbButton.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "pane/TagLocation.h"
#include "model/Theme.h"
#include "tags/TagStore.h"

#include <QStorageInfo>
#include <QToolButton>

namespace
{

// Mixes channel by channel and returns an opaque colour. With #FF5F57 at 0.1 over white, green is
// 95 * 0.1 + 255 * 0.9 = 239 and blue about 238, so the tint is roughly #FFEFEE.
QColor blended(const QColor &over, const QColor &under, double alpha)
{
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

// Allows 3 steps per channel for rounding in painting. That stays well below the 16 steps of green
// between white and the 10 % tint, so the two are not taken for each other.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

QString describe(const QColor &color)
{
    return color.name();
}

// The darkest grey level in an area: black text reads 0, text drawn at 55 % over white ~115.
int darkest(const QImage &image, const QRect &area)
{
    // Starts at white, so an empty rectangle reads 255. QRect's bottom() and right() are the last
    // row and column inside the area, hence the <= in both loops.
    int level = 255;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            level = std::min(level, qGray(image.pixel(x, y)));
    }
    return level;
}

} // namespace

class tst_PathBarView : public QObject
{
    Q_OBJECT

    static QStringList paths(const QList<QUrl> &urls)
    {
        QStringList result;
        for (const QUrl &url : urls)
            result.append(url.path());
        return result;
    }

private Q_SLOTS:
    void components_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("root") << "/" << QStringList{"/"};
        QTest::newRow("deep") << "/home/user/a/b"
                              << QStringList{"/", "/home", "/home/user", "/home/user/a", "/home/user/a/b"};
        // The closing slash adds no empty component: three entries, the last without the slash.
        QTest::newRow("trailing slash") << "/media/disk/" << QStringList{"/", "/media", "/media/disk"};
    }

    void components()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, expected);
        QCOMPARE(paths(PathBarView::components(QUrl::fromLocalFile(path))), expected);
    }

    void crumbsOfTheRootAndOfADeepFolder()
    {
        // The callbacks below capture the two counters by reference, so these too must be declared
        // before the bar that holds the callbacks.
        PaneState state(QUrl::fromLocalFile("/"));
        QList<QUrl> navigated;
        int editing = 0;
        PathBarActions actions;
        actions.navigate = [&](const QUrl &url) { navigated.append(url); };
        actions.beginEditing = [&] { ++editing; };
        PathBarView bar(&state, actions);
        QCOMPARE(bar.face(), PathBarView::Face::breadcrumbs);
        QList<BreadcrumbButton *> crumbs = bar.crumbs();
        QCOMPARE(crumbs.size(), 1);
        QVERIFY(crumbs.first()->isCurrent());
        // The root's title depends on the machine: the volume's display name, or "/" where that is
        // empty.
        const QString volume = QStorageInfo::root().displayName();
        QCOMPARE(crumbs.first()->text(), volume.isEmpty() ? QString("/") : volume);
        crumbs.first()->click(); // the last crumb begins path entry
        QCOMPARE(editing, 1);

        state.setHistory(NavigationHistory(QUrl::fromLocalFile("/usr/share/doc")));
        QTRY_COMPARE(bar.crumbs().size(), 4);
        // Read again because the earlier list holds the buttons of the former path.
        crumbs = bar.crumbs();
        QStringList titles;
        for (BreadcrumbButton *crumb : crumbs)
            titles.append(crumb->text());
        // Skips the root crumb, whose title was checked above and varies between machines.
        QCOMPARE(titles.mid(1), (QStringList{"usr", "share", "doc"}));
        QVERIFY(!crumbs.at(1)->isCurrent() && crumbs.at(3)->isCurrent());
        crumbs.at(1)->click();
        QCOMPARE(navigated, QList<QUrl>{QUrl::fromLocalFile("/usr")});
        QCOMPARE(editing, 1);
    }

    void tagViewShowsAChip_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nested tag") << false << "Work › Reports";
        QTest::newRow("deleted tag") << true << "（削除されたタグ）";
    }

    void tagViewShowsAChip()
    {
        QFETCH(bool, deleted);
        QFETCH(QString, expected);
        const auto tag = TagStore::shared()->createTag("Work/Reports");
        QVERIFY(tag);
        // Deleted before the bar exists, so the bar meets a location whose identifier the store no
        // longer knows. The identifier itself is still at hand in the local tag.
        if (deleted)
            TagStore::shared()->deleteTag(tag->id);
        PaneState state(TagLocation::url(tag->id));
        PathBarView bar(&state, {});
        QCOMPARE(bar.face(), PathBarView::Face::tagChip);
        QCOMPARE(bar.tagChipText(), expected);
        QVERIFY(bar.crumbs().isEmpty());
    }

    void tagSchemeWithoutAnIdentifierShowsCrumbs()
    {
        PaneState state(QUrl("tovrel-tag:///not-a-uuid"));
        PathBarView bar(&state, {});
        QCOMPARE(bar.face(), PathBarView::Face::breadcrumbs);
        // The path "/not-a-uuid" gives the root and one name.
        QCOMPARE(bar.crumbs().size(), 2);
    }

    // The bar's look follows the pane's place in the window through every change: the active pane
    // of a split is tinted and underlined in the accent colour, the other one's face is dimmed,
    // a pane alone looks plain. The face never hides the tint or the line.
    void looksInEveryState_data()
    {
        QTest::addColumn<bool>("tagView");
        QTest::newRow("breadcrumbs") << false;
        QTest::newRow("tag chip") << true;
    }

    void looksInEveryState()
    {
        QFETCH(bool, tagView);
        Theme::shared()->setAccentHex(QStringLiteral("#FF5F57"));
        const QColor accent(0xFF, 0x5F, 0x57);
        const QColor background(Qt::white);
        QUrl location = QUrl::fromLocalFile("/usr/share");
        if (tagView) {
            const auto tag = TagStore::shared()->createTag("Look");
            QVERIFY(tag);
            TagStore::shared()->setColor(tag->id, "#000000");
            location = TagLocation::url(tag->id);
        }
        PaneState state(location);
        QWidget host;
        QPalette palette = host.palette();
        // A white window behind the bar makes the expected tint computable, and the fill below
        // makes sure the grabbed image has that white under whatever the bar leaves unpainted.
        palette.setColor(QPalette::Window, background);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        host.resize(600, 30);
        auto *bar = new PathBarView(&state, {}, &host);
        // Placed by hand, with no layout that could undo the resizing in the steps. The pixel
        // positions below rely on the height of 30.
        bar->setGeometry(0, 0, 600, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        struct Step
        {
            const char *name;
            bool split;
            bool active;
            int width;
        };
        // The order matters: a step starts from the look the one before it left behind. The
        // inactive look, for example, is reached from the active one and also straight from a pane
        // alone, so a leftover tint, line or dimming shows up.
        const Step steps[] = {
            {"alone", false, false, 600},
            {"split, active", true, true, 600},
            {"split, inactive", true, false, 600},
            {"active again", true, true, 600},
            {"inactive again", true, false, 600},
            {"split undone", false, false, 600},
            {"split restored, inactive", true, false, 600},
            {"narrower, as with the sidebar shown", true, false, 420},
            {"wider again, active", true, true, 600},
            {"wider again, inactive", true, false, 600},
        };
        for (const Step &step : steps) {
            state.setIsInSplit(step.split);
            state.setIsActive(step.active);
            bar->resize(step.width, 30);
            // At most one of the two holds; both are false for a pane alone, which must then show
            // plain white, no line and full-strength text.
            const bool marked = step.split && step.active;
            const bool dimmed = step.split && !step.active;
            // What differs from the look the step asks for; empty once the bar shows it.
            const auto problems = [&]() -> QByteArray {
                const QImage image = host.grab().toImage();
                QByteArray found;
                // An empty part of the face, right of the crumbs or the chip.
                const QColor empty = image.pixelColor(step.width - 60, 6);
                if (!near(empty, marked ? blended(accent, background, 0.1) : background))
                    found += " face background " + describe(empty).toUtf8();
                // The bottom edge, under the face as well as beside it.
                for (int x : {4, 30, step.width / 2, step.width - 4}) {
                    // Rows 28 and 29 are the last two of the bar. A marked bar needs the accent in
                    // both, so a line one pixel thick fails; an unmarked one must not have it in
                    // row 29.
                    const QColor edge = image.pixelColor(x, 29);
                    const bool line = near(edge, accent) && near(image.pixelColor(x, 28), accent);
                    if (near(edge, accent) != marked || (marked && !line))
                        found += " edge at " + QByteArray::number(x) + " " + describe(edge).toUtf8();
                }
                // The face's text, drawn at 55 % while dimmed.
                const int level = darkest(image, QRect(14, 4, 140, 20));
                // Black at 55 % over white gives 255 * 0.45, about 115, so the dimmed limit is 100
                // and the plain one 80. A level from 80 to 99 fails in either state.
                if (dimmed ? level < 100 : level >= 80)
                    found += " darkest text " + QByteArray::number(level);
                return found;
            };
            // Declared outside the macro, which evaluates its condition again on each retry; the
            // failure message can then name what the last try found.
            QByteArray found;
            QTRY_VERIFY2((found = problems()).isEmpty(), QByteArray(step.name + found).constData());
        }
        // Clears the accent set at the start, since the theme outlives this test.
        Theme::shared()->setAccentHex(std::nullopt);
    }

    // A path wider than the bar shows its last crumb whole, however the bar is sized; the first
    // crumbs lie beyond the leading edge.
    void deepPathShowsItsEnd()
    {
        PaneState state(QUrl::fromLocalFile(
            "/usr/share/doc/some/deeply/nested/folder/of/many/files/kept/here"));
        QWidget host;
        host.resize(600, 30);
        auto *bar = new PathBarView(&state, {}, &host);
        bar->setGeometry(0, 0, 600, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Shrinks and then grows the bar, checking right after the resize without waiting, so the
        // scroll position has to follow within the resize itself.
        for (int width : {600, 260, 400}) {
            bar->resize(width, 30);
            const QList<BreadcrumbButton *> crumbs = bar->crumbs();
            QVERIFY(!crumbs.isEmpty());
            const QRect last(crumbs.last()->mapTo(bar, QPoint(0, 0)), crumbs.last()->size());
            const QRect first(crumbs.first()->mapTo(bar, QPoint(0, 0)), crumbs.first()->size());
            // Leaves 14 pixels free at either end: at width 260 the last crumb must lie between 14
            // and 246. The first crumb starting left of 14 proves that the path really overflows,
            // even at 600.
            QVERIFY2(last.right() < width - 14 && last.left() > 14, QByteArray::number(width));
            QVERIFY2(first.left() < 14, QByteArray::number(width));
        }
    }

    void splitLookAndCloseButton()
    {
        PaneState state(QUrl::fromLocalFile("/tmp"));
        PathBarView bar(&state, {});
        bar.resize(400, 30);
        bar.show();
        // isHidden() reads the button's own flag, so the answer does not depend on the window
        // being exposed yet.
        QVERIFY(bar.closeButton()->isHidden());
        state.setIsInSplit(true);
        QVERIFY(!bar.closeButton()->isHidden());
        // Path entry takes precedence over the split: the close button goes away although the pane
        // is still in one.
        state.setIsEditingPath(true);
        QCOMPARE(bar.face(), PathBarView::Face::pathField);
        QVERIFY(bar.closeButton()->isHidden());
    }
};

TOVREL_TEST_GUI_MAIN(tst_PathBarView)

#include "tst_PathBarView.moc"
