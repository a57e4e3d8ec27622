/*
 * Checks how browser windows are written to the defaults store and rebuilt from it at the next
 * start. Sessions are put under AppDelegate::savedWindowsKey, encoded from SavedWindow values or
 * written by hand as JSON where the encoder would not produce them. A new AppDelegate then reads
 * them, applicationDidFinishLaunching() first and restoreSession() after it, and the tests look at
 * the tab groups, tabs and panes that come up. The store and the list of groups belong to the
 * whole process, so cleanup() empties both between rows. Panes are placeholders except in the
 * keyboard focus test, which needs real file lists.
 */
#include "PaneTrees.h"
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/BrowserWindowController.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneGroupController.h"
#include "app/PaneWidget.h"
#include "pane/TagLocation.h"
#include "platform/DefaultsStore.h"
#include "platform/TabGroupWindow.h"
#include "platform/WindowPlacement.h"
#include "tags/TagStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>

namespace
{
using SavedWindow = AppDelegate::SavedWindow;

// Fills in both the flat list of paths and the tree, in the same order, so that `active` counts
// the same way in either: 0 is the left pane, 1 the right.
PaneLayout twoPanes(const QString &left, const QString &right, qint64 active)
{
    PaneLayout layout;
    layout.paths = {left, right};
    layout.activeIndex = active;
    layout.tree = PaneTreeLayout::group(
        true, {PaneTreeLayout::pane(left), PaneTreeLayout::pane(right)});
    return layout;
}

// Goes through the program's own encoder. Sessions that are damaged or oversized are set as raw
// bytes by the tests that need them.
void store(const QList<SavedWindow> &windows)
{
    DefaultsStore::standard()->setValue(AppDelegate::savedWindowsKey,
                                        AppDelegate::encodeSession(windows));
}

// Nothing stored and an unreadable session both come back as an empty list; a test that has to
// tell them apart reads the raw data itself.
QList<SavedWindow> stored()
{
    const std::optional<QByteArray> data
        = DefaultsStore::standard()->dataValue(AppDelegate::savedWindowsKey);
    if (!data)
        return {};
    return AppDelegate::decodeSession(*data).value_or(QList<SavedWindow>{});
}

// The delegate's list need not be in tab order, so the pages of the group lead and the matching
// controller is looked up for each. A page that belongs to no controller of this delegate adds
// nothing, which shows as a list that is too short.
QStringList tabLocations(TabGroupWindow *group, const AppDelegate &delegate)
{
    QStringList locations;
    const QList<QWidget *> pages = group->pages();
    for (QWidget *page : pages) {
        for (BrowserWindowController *controller : delegate.controllers()) {
            if (controller->window() == page)
                locations.append(controller->panes()->active()->currentLocation().path());
        }
    }
    return locations;
}

// The same walk as tabLocations(), giving the controllers themselves: position i in the result is
// the i-th tab.
QList<BrowserWindowController *> tabControllers(TabGroupWindow *group, const AppDelegate &delegate)
{
    QList<BrowserWindowController *> tabs;
    const QList<QWidget *> pages = group->pages();
    for (QWidget *page : pages) {
        for (BrowserWindowController *controller : delegate.controllers()) {
            if (controller->window() == page)
                tabs.append(controller);
        }
    }
    return tabs;
}

// The JSON of a tab: `panes` panes on `path` side by side, or one pane in `depth` nested groups
// each with a pane beside the next group (depth + 1 panes in all).
QByteArray tabJson(const QString &path, int panes, int depth = 0,
                   const QByteArray &fractions = QByteArray())
{
    // The path goes into the JSON as it is, so it must not hold a quote or a backslash.
    const QByteArray pane = R"({"pane":{"path":")" + path.toUtf8() + R"("}})";
    QByteArray tree;
    if (depth > 0) {
        // Built from the inside out: every level wraps the tree so far and puts one more pane
        // beside it, turning the direction each time. Depth 2 gives a group with "vertical" true
        // around one with false, three panes in all. `panes` and `fractions` have no effect in
        // this branch.
        tree = pane;
        for (int level = 0; level < depth; ++level) {
            tree = R"({"group":{"vertical":)" + QByteArray(level % 2 ? "true" : "false")
                 + R"(,"children":[)" + tree + "," + pane + "]}}";
        }
    } else {
        // `fractions` is JSON text put in unchanged, so that a test can pass shares no real window
        // would have. Without it the key is left out altogether.
        QByteArrayList children;
        for (int i = 0; i < panes; ++i)
            children.append(pane);
        tree = R"({"group":{"vertical":true,"children":[)" + children.join(',') + "]"
             + (fractions.isEmpty() ? QByteArray() : ",\"fractions\":" + fractions) + "}}";
    }
    // The list of paths stays empty on purpose: the tree alone says which panes the tab has.
    return R"({"paths":[],"activeIndex":0,"tree":)" + tree + "}";
}

// The frame is put in unescaped and the first tab is always the selected one. The tabs are
// finished JSON, as tabJson() makes them.
QByteArray windowJson(const QByteArray &frame, const QByteArrayList &tabs)
{
    return R"({"frame":")" + frame + R"(","tabs":[)" + tabs.join(',') + R"(],"selectedIndex":0})";
}

// Closes every window the test left open.
void closeAll()
{
    // A copy, so that deleting a group cannot change the list being walked.
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (TabGroupWindow *group : groups)
        delete group;
}
} // namespace

class tst_SavedWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Only builds the path. The folders a to d exist once initTestCase() has run; any other name
    // is a folder that is not there.
    QString folder(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        PaneWidget::setFactory(PlaceholderPane::factory());
        // Real folders are needed even with placeholder panes, because restoring drops a pane
        // whose folder is gone.
        for (const char *name : {"a", "b", "c", "d"})
            QVERIFY(QDir().mkpath(folder(QString::fromLatin1(name))));
        // Two files each in a and b, the row count the focus test waits for before it types.
        for (const char *name : {"a/a1.txt", "a/a2.txt", "b/b1.txt", "b/b2.txt"}) {
            QFile file(folder(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    // Runs after every row, also a failed one. Windows left open would be counted by the next test
    // through groupsFrontToBack(), and a session left in the store would be restored by it.
    void cleanup()
    {
        closeAll();
        DefaultsStore::standard()->remove(AppDelegate::savedWindowsKey);
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("windows"); // -1: unreadable as a whole
        QTest::addColumn<QList<int>>("tabs"); // of each window read
        QTest::addColumn<bool>("unreadable"); // something was left out
        // A tab with paths and no tree is complete as far as reading goes, so this one serves as
        // the good tab in the rows below.
        const QByteArray tab = R"({"paths":["/a"],"activeIndex":0})";
        const QByteArray good = R"({"frame":"{{0, 0}, {800, 600}}","tabs":[)" + tab
                                + R"(],"selectedIndex":0})";
        QTest::newRow("one record") << ("[" + good + "]") << 1 << QList<int>{1} << false;
        QTest::newRow("extra keys")
            << QByteArray(R"([{"frame":"f","tabs":[],"selectedIndex":0,"x":1}])") << 1
            << QList<int>{0} << false;
        QTest::newRow("empty list") << QByteArray("[]") << 0 << QList<int>() << false;
        // A key missing from a window costs that whole window, yet the list itself was read: the
        // result is an empty list with something left out, not a failure.
        QTest::newRow("no selectedIndex")
            << QByteArray(R"([{"frame":"f","tabs":[]}])") << 0 << QList<int>() << true;
        QTest::newRow("no frame")
            << QByteArray(R"([{"tabs":[],"selectedIndex":0}])") << 0 << QList<int>() << true;
        QTest::newRow("frame not text")
            << QByteArray(R"([{"frame":1,"tabs":[],"selectedIndex":0}])") << 0 << QList<int>()
            << true;
        // An index that is not a whole number is refused, not rounded; 1.5 costs the window.
        QTest::newRow("fractional index")
            << QByteArray(R"([{"frame":"f","tabs":[],"selectedIndex":1.5}])") << 0
            << QList<int>() << true;
        // Damage inside a tab costs only that tab. The window stays with the one good tab, and the
        // loss is still reported.
        QTest::newRow("bad tab beside a good one")
            << QByteArray(R"([{"frame":"f","tabs":[{}, )" + tab + R"(],"selectedIndex":0}])")
            << 1 << QList<int>{1} << true;
        QTest::newRow("a null window beside a good one")
            << ("[null, " + good + "]") << 1 << QList<int>{1} << true;
        // Here the whole text is refused, so there is no list to count and decoding() stops before
        // it looks at the last column.
        QTest::newRow("not a list") << QByteArray(R"({"frame":"f"})") << -1 << QList<int>()
                                    << false;
        QTest::newRow("not JSON") << QByteArray("[{") << -1 << QList<int>() << false;
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, windows);
        QFETCH(QList<int>, tabs);
        QFETCH(bool, unreadable);
        bool leftOut = false;
        const auto decoded = AppDelegate::decodeSession(json, &leftOut);
        // Zero windows and an unreadable text are different answers: an empty list has a value,
        // while -1 in the data stands for none. Returning here keeps the lines below from reading
        // a missing value.
        QCOMPARE(decoded.has_value(), windows >= 0);
        if (!decoded)
            return;
        QCOMPARE(decoded->size(), windows);
        QList<int> counts;
        for (const SavedWindow &window : *decoded)
            counts.append(int(window.tabs.size()));
        QCOMPARE(counts, tabs);
        QCOMPARE(leftOut, unreadable);
    }

    // A saved window that cannot be read costs itself only; the session as stored is kept aside
    // before the next quit writes over it.
    void restoreKeepsWhatItCannotRead()
    {
        SavedWindow window;
        window.frame = QStringLiteral("{{10, 10}, {700, 500}}");
        window.tabs = {PaneLayout::onePath(folder("a"))};
        // The encoder gives "[{...}]". mid(1) drops the opening bracket, so the result is "[null,
        // {...}]", one entry that cannot be read before one that can.
        const QByteArray session = "[null, " + AppDelegate::encodeSession({window}).mid(1);
        DefaultsStore::standard()->setValue(AppDelegate::savedWindowsKey, session);

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        QCOMPARE(delegate.controllers().size(), 1);
        // The key set aside has an ending that is not known here, so it is searched for by its
        // beginning.
        QStringList aside;
        for (const QString &key : DefaultsStore::standard()->keys()) {
            if (key.startsWith(AppDelegate::savedWindowsKey + QStringLiteral(".unreadable-")))
                aside.append(key);
        }
        QCOMPARE(aside.size(), 1);
        // Compared byte for byte with what was stored, the null entry included: the copy is the
        // session as it was, not the part that could be read.
        QCOMPARE(DefaultsStore::standard()->dataValue(aside.first()), std::optional(session));
        // cleanup() removes only the main key, so this one has to be removed here or it would stay
        // in the store for the tests that follow.
        DefaultsStore::standard()->remove(aside.first());
    }

    // Two tabs in one group and a window alone: two records, back to front, tabs in tab order
    // with the selected one's position; restoring rebuilds the same arrangement.
    void saveAndRestoreKeepGroupsAndOrder()
    {
        // Declared outside the block so that it outlives the first delegate. The block ends that
        // delegate before the windows are closed, and the one made further down then stands for
        // the next start.
        QList<SavedWindow> saved;
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            BrowserWindowController *first
                = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder("a"))));
            // Each tab is opened from the one before it, which gives the order a, b, c. Opening c
            // leaves it selected, so b is chosen by hand: a position of 1 can be neither the first
            // tab nor the last by accident.
            BrowserWindowController *second
                = delegate.openTab(QUrl::fromLocalFile(folder("b")), first);
            delegate.openTab(QUrl::fromLocalFile(folder("c")), second);
            first->tabGroup()->selectPage(second->window());
            // Opened last and therefore in front, which is why its record is expected second.
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder("d"))));
            delegate.saveSession();
            saved = stored();
        }
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).tabs.size(), 3);
        QCOMPARE(saved.at(0).tabs.at(0).paths, QStringList{folder("a")});
        QCOMPARE(saved.at(0).tabs.at(2).paths, QStringList{folder("c")});
        QCOMPARE(saved.at(0).selectedIndex, 1);
        // The tree is written even for a tab with a single pane.
        QVERIFY(saved.at(0).tabs.at(0).tree.has_value());
        QCOMPARE(saved.at(1).tabs.size(), 1);
        QCOMPARE(saved.at(1).tabs.at(0).paths, QStringList{folder("d")});
        QVERIFY(saved.at(0).frame.startsWith(QLatin1String("{{")));
        closeAll();

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
        QCOMPARE(groups.size(), 2);
        // The group stored last is in front.
        QCOMPARE(tabLocations(groups.at(0), delegate), QStringList{folder("d")});
        // The records run back to front and this list front to back, so the first record, the
        // group of three, is the second entry here.
        TabGroupWindow *group = groups.at(1);
        QCOMPARE(tabLocations(group, delegate),
                 (QStringList{folder("a"), folder("b"), folder("c")}));
        QCOMPARE(group->pages().indexOf(group->selectedPage()), 1);

        // Saving again keeps the order and the selection.
        delegate.saveSession();
        // Only the tabs and the selection are compared; the frames are left out.
        const QList<SavedWindow> again = stored();
        QCOMPARE(again.size(), 2);
        QCOMPARE(again.at(0).tabs, saved.at(0).tabs);
        QCOMPARE(again.at(0).selectedIndex, 1);
    }

    void restoreDropsWhatVanished()
    {
        QTemporaryDir gone;
        // A path inside a folder that exists, though nothing is ever made there: it is missing for
        // certain, with no need to delete anything.
        const QString vanished = gone.path() + QStringLiteral("/gone");
        // A random id that no tag was given, the same to the program as a tag that has since been
        // deleted.
        const QUuid deletedTag = QUuid::createUuid();
        // A tag is checked against the store when its tab is restored, so the one to be kept must
        // really exist before the start.
        const Tag kept = *TagStore::shared()->createTag(QStringLiteral("keep"));

        SavedWindow window;
        window.frame = QStringLiteral("{{10, 10}, {700, 500}}");
        window.tabs = {
            twoPanes(folder("a"), vanished, 1),                          // one pane left
            PaneLayout::onePath(TagLocation::url(deletedTag).toString()), // dropped
            PaneLayout::onePath(TagLocation::url(kept.id).toString()),   // kept
        };
        window.selectedIndex = 7; // beyond the tabs left: the last
        // A window whose only tab is gone is not opened at all. The two controllers counted below
        // are the two tabs left of the first window.
        SavedWindow allGone;
        allGone.frame = window.frame;
        allGone.tabs = {PaneLayout::onePath(vanished)};
        store({window, allGone});

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        QCOMPARE(delegate.controllers().size(), 2);
        PaneContainerViewController *panes = delegate.controllers().at(0)->panes();
        // The saved active pane was number 1, the one that vanished. The pane that is left takes
        // over as number 0.
        QCOMPARE(panes->activeIndex(), 0);
        QCOMPARE(panes->active()->currentLocation(), QUrl::fromLocalFile(folder("a")));
        QCOMPARE(delegate.controllers().at(1)->panes()->active()->currentLocation(),
                 TagLocation::url(kept.id));
        TabGroupWindow *group = delegate.controllers().at(0)->tabGroup();
        // Position 7 is cut to the last of the two tabs left, number 1, which is the one on the
        // kept tag.
        QCOMPARE(group->selectedPage(), delegate.controllers().at(1)->window());
    }

    // Restoring builds each tab in turn, each shown while it is the last one added: only the tab
    // shown at the end holds the keyboard focus, in its active pane, so that the keys and the
    // commands act on it and never on a tab behind it. Switching tabs takes the focus along.
    void restoredTabsTakeTheKeysInTheShownTab_data()
    {
        QTest::addColumn<int>("selected");
        QTest::newRow("first tab shown") << 0;
        QTest::newRow("last tab shown") << 1;
    }

    void restoredTabsTakeTheKeysInTheShownTab()
    {
        QFETCH(int, selected);
        // Placeholders are not enough here: the test types into real lists and reads what is
        // selected in them.
        PaneWidget::setFactory([](const QUrl &location) { return new FileBrowserPane(location); });
        // A failed check returns from the test at once. The guard puts the placeholder factory
        // back in that case too, so later tests do not get real panes.
        const auto placeholders
            = qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });
        store({SavedWindow{QStringLiteral("{{0, 0}, {1000, 700}}"),
                           {PaneLayout::onePath(folder("a")), PaneLayout::onePath(folder("b"))},
                           selected}});
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        TabGroupWindow *group = TabGroupWindow::groupsFrontToBack().value(0);
        QVERIFY(group);
        const QList<BrowserWindowController *> tabs = tabControllers(group, delegate);
        QCOMPARE(tabs.size(), 2);
        PaneWidget *shown = tabs.at(selected)->panes()->active();
        // With two tabs, 1 - selected is always the other one: 1 when the first is shown, 0 when
        // the last is.
        PaneWidget *behind = tabs.at(1 - selected)->panes()->active();
        QCOMPARE(group->selectedPage(), tabs.at(selected)->window());
        QVERIFY(QTest::qWaitForWindowActive(group));
        // Both lists must have their two rows before any key is sent. With no rows in the tab
        // behind, its empty selection would prove nothing.
        for (PaneWidget *pane : {shown, behind}) {
            auto *list = qobject_cast<QAbstractItemView *>(pane->outlineView());
            QTRY_COMPARE(list->model()->rowCount(), 2);
        }
        // Checked before any click or key, so the focus can only have come from the restoring
        // itself.
        QCOMPARE(QApplication::focusWidget(), shown->outlineView());

        // A key to the window, as the user types it: a row of the shown tab is selected.
        QTest::keyClick(group->windowHandle(), Qt::Key_Down);
        QCOMPARE(shown->selectedURLs().size(), 1);
        QVERIFY(behind->selectedURLs().isEmpty());
        // Emptied first, so that the path found afterwards can only have been put there by the key
        // below.
        QApplication::clipboard()->clear();
        QTest::keyClick(group->windowHandle(), Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QTRY_COMPARE(QApplication::clipboard()->text(), shown->selectedURLs().first().toLocalFile());

        // The other tab, once chosen, takes the keys.
        group->selectPage(tabs.at(1 - selected)->window());
        QTRY_COMPARE(QApplication::focusWidget(), behind->outlineView());
        QTest::keyClick(group->windowHandle(), Qt::Key_Down);
        QCOMPARE(behind->selectedURLs().size(), 1);
        // The key went to the newly shown tab only; the tab left behind keeps its one selected
        // row.
        QCOMPARE(shown->selectedURLs().size(), 1);
    }

    void nothingToRestore_data()
    {
        // The test tells "nothing stored" by isNull(). QByteArray() is null, while
        // QByteArray("[]") is a value that gets stored.
        QTest::addColumn<QByteArray>("data"); // null: nothing stored
        QTest::newRow("nothing stored") << QByteArray();
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("unreadable") << QByteArray(R"([{"frame":"f","tabs":[]}])");
        // Perfectly readable, unlike the row above: here it is the folder that is missing, so no
        // tab is left to open.
        QTest::newRow("every pane gone")
            << QByteArray(R"([{"frame":"f","tabs":[{"paths":["/nonexistent/x"],"activeIndex":0}],)"
                          R"("selectedIndex":0}])");
    }

    // Nothing restored: the launch opens the home window instead, and unreadable data stays.
    void nothingToRestore()
    {
        QFETCH(QByteArray, data);
        if (!data.isNull())
            DefaultsStore::standard()->setValue(AppDelegate::savedWindowsKey, data);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        // Both hooks are replaced before finishLaunching(), so that the launch neither offers to
        // move the program nor starts its update check during the test.
        delegate.offerMove = [] { return false; };
        delegate.startLaunchUpdateCheck = [] {};
        delegate.finishLaunching();
        QCOMPARE(delegate.controllers().size(), 1);
        QCOMPARE(delegate.controllers().first()->panes()->active()->currentLocation(),
                 QUrl::fromLocalFile(QDir::homePath()));
        // Failing to restore must not wipe what was stored: the bytes are still the same after the
        // launch has opened its own window.
        if (!data.isNull())
            QCOMPARE(DefaultsStore::standard()->dataValue(AppDelegate::savedWindowsKey), data);
    }

    void restoredLayoutRules_data()
    {
        QTest::addColumn<QByteArray>("tab");
        QTest::addColumn<QStringList>("locations");
        QTest::addColumn<int>("active");
        QTest::newRow("neither paths nor tree: home")
            << QByteArray(R"({"paths":[],"activeIndex":0})") << QStringList{QDir::homePath()} << 0;
        // Without a tree the flat list is used, cut to two panes. The active position falls back
        // to 0 although 1 would still fit the two panes left.
        QTest::newRow("three paths, no tree: the first two, index reset")
            << QByteArray(R"({"paths":["A","B","C"],"activeIndex":1})")
            << QStringList{folder("a"), folder("b")} << 0;
    }

    void restoredLayoutRules()
    {
        QFETCH(QByteArray, tab);
        QFETCH(QStringList, locations);
        QFETCH(int, active);
        for (const char *name : {"A", "B", "C"}) {
            // The quotes are part of what is replaced, so only a whole JSON string matches: "A"
            // becomes the path of folder a, and a capital letter inside a path already put in
            // stays untouched.
            const QByteArray quoted = QByteArray("\"") + name + '"';
            const QString path = folder(QString::fromLatin1(name).toLower());
            tab.replace(quoted, QByteArray('"' + path.toUtf8() + '"'));
        }
        DefaultsStore::standard()->setValue(
            AppDelegate::savedWindowsKey,
            QByteArray(QByteArray(R"([{"frame":"{{0, 0}, {900, 600}}","tabs":[)") + tab
                       + QByteArray(R"(],"selectedIndex":0}])")));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        PaneContainerViewController *panes = delegate.controllers().first()->panes();
        QCOMPARE(panes->activeIndex(), active);
        QStringList shown;
        // Read from the tree in its own order, so panes that came back in the wrong order fail as
        // well as missing ones.
        for (const QString &path : panes->root()->layoutTree().paths())
            shown.append(path);
        QCOMPARE(shown, locations);
    }

    // A window comes back whole inside the available area of a screen: the one its frame was
    // on, or the primary when that one is gone; shrunk to it when it was larger, and showing the
    // panes that screen has room for (as a split would have been refused there), keeping all.
    void restoredWindowsStayOnTheScreen_data()
    {
        QTest::addColumn<QByteArray>("frame"); // y counted from the bottom of the screen
        QTest::addColumn<int>("panes");
        QTest::addColumn<int>("restoredPanes");
        const int height = QGuiApplication::primaryScreen()->geometry().height();
        QTest::newRow("larger than the screen") << QByteArray("{{50, 25}, {1300, 850}}") << 1 << 1;
        // The bottom edge lies 418 below the top of the screen and the window is 500 high, so its
        // top edge, and the title bar with it, ends up 82 above the screen.
        QTest::newRow("title bar above the screen")
            << QStringLiteral("{{40, %1}, {700, 500}}").arg(height - 418).toUtf8() << 1 << 1;
        // From -400 with a width of 700, only the right 300 of the window is on the screen.
        QTest::newRow("off the left") << QByteArray("{{-400, 100}, {700, 500}}") << 1 << 1;
        QTest::newRow("on a screen that is gone") << QByteArray("{{4000, 100}, {700, 500}}") << 1
                                                  << 1;
        QTest::newRow("far away and huge")
            << QByteArray("{{-99999999, -99999999}, {99999999, 99999999}}") << 1 << 1;
        QTest::newRow("two panes, larger than the screen")
            << QByteArray("{{0, 0}, {1300, 850}}") << 2 << 2;
        // All six panes are expected to be kept, though a smaller screen may not have the room to
        // show them all at once.
        QTest::newRow("six panes side by side from a wide screen")
            << QByteArray("{{0, 0}, {2400, 900}}") << 6 << 6;
    }

    void restoredWindowsStayOnTheScreen()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, panes);
        QFETCH(int, restoredPanes);
        DefaultsStore::standard()->setValue(
            AppDelegate::savedWindowsKey,
            QByteArray("[" + windowJson(frame, {tabJson(folder("a"), panes)}) + "]"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        QCOMPARE(delegate.controllers().size(), 1);
        BrowserWindowController *controller = delegate.controllers().first();
        // Counts every pane in the tree, shown or not: panes are kept even when there is no room
        // for them.
        QCOMPARE(controller->panes()->root()->panes().size(), restoredPanes);
        TabGroupWindow *group = controller->tabGroup();
        QVERIFY(QTest::qWaitForWindowExposed(group));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Tried repeatedly, because the frame settles only after the window is on the screen.
        // frameGeometry() takes in the title bar, which has to be inside as well.
        QTRY_VERIFY2(area.contains(group->frameGeometry()),
                     qPrintable(QDebug::toString(group->frameGeometry())));
        // Shrinking to fit has a lower limit: the window is never made narrower than the program
        // allows.
        QVERIFY(group->width() >= BrowserWindowController::minimumSize.width());
    }

    // A tab saved with four panes on a large screen and brought back on a small one (the laptop
    // without its monitor) shows what that screen holds, and keeps every pane: the session saved
    // then names them all, the active one included, and they show again once the window has the
    // room, whether it is moved to the monitor or the next start brings it back there.
    void panesFromALargerScreenAreKept_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<qint64>("active");
        QTest::newRow("four side by side, the third active") << "H[a,b,c,d]" << qint64(2);
        QTest::newRow("nested, the last active") << "H[a,V[b,H[c,d]]]" << qint64(3);
        QTest::newRow("stacked, the first active") << "V[a,b,c,d]" << qint64(0);
    }

    void panesFromALargerScreenAreKept()
    {
        QFETCH(QString, tree);
        QFETCH(qint64, active);
        // The test depends on its screens: exactly two, the primary one less than 1000 wide and
        // the other at least 1600. It fails here, before anything is restored, when they are
        // different.
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QScreen *laptop = QGuiApplication::primaryScreen();
        QScreen *monitor = screens.at(screens.at(0) == laptop ? 1 : 0);
        QVERIFY(laptop->size().width() < 1000 && monitor->size().width() >= 1600);
        PaneLayout layout;
        // In the rows' notation H puts panes side by side and V stacks them, and groups may be
        // nested. The paths are then taken from the tree, so both name the panes in the same order
        // and `active` fits either.
        layout.tree = parseTree(tree, m_dir.path());
        layout.paths = layout.tree->paths();
        layout.activeIndex = active;
        // The frame the window had on the monitor, in the stored form (y from the bottom of the
        // primary screen): the start finds the monitor gone when the frame says the laptop.
        const int primaryHeight = laptop->geometry().height();
        // Qt counts y down from the top and the stored form counts it up from the bottom of the
        // primary screen. With a primary screen 800 high, a frame at y 40 and 1000 high is stored
        // as 800 - 40 - 1000 = -240.
        const auto frameOn = [primaryHeight](const QRect &area) {
            const QRect frame(area.topLeft() + QPoint(40, 40), QSize(1600, 1000));
            return QStringLiteral("{{%1, %2}, {%3, %4}}")
                .arg(frame.x())
                .arg(primaryHeight - frame.y() - frame.height())
                .arg(frame.width())
                .arg(frame.height());
        };
        // Checks the conversion above against the program's own reading before the test relies on
        // it: the text must lead back to the monitor.
        QCOMPARE(WindowPlacement::screenFor(*TabGroupWindow::frameFromText(
                     frameOn(monitor->availableGeometry()))),
                 monitor);
        store({SavedWindow{frameOn(laptop->availableGeometry()), {layout}, 0}});

        // isVisibleTo() asks whether a pane would show if the group did, so the list leaves out
        // panes that are hidden for want of room and does not depend on the group itself being on
        // the screen.
        const auto shownPanes = [](BrowserWindowController *controller) {
            QStringList shown;
            for (PaneWidget *pane : controller->panes()->root()->panes()) {
                if (pane->isVisibleTo(controller->tabGroup()))
                    shown.append(pane->currentLocation().fileName());
            }
            return shown;
        };
        const QStringList all{"a", "b", "c", "d"};
        // Every tree in the data lists its panes as a, b, c, d, so the active position also finds
        // the name.
        const QString activeName = all.at(active);
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            QVERIFY(delegate.restoreSession());
            BrowserWindowController *controller = delegate.controllers().first();
            TabGroupWindow *group = controller->tabGroup();
            QVERIFY(QTest::qWaitForWindowExposed(group));
            QTRY_VERIFY2(laptop->availableGeometry().contains(group->frameGeometry()),
                         qPrintable(QDebug::toString(group->frameGeometry())));
            PaneContainerViewController *container = controller->panes();
            // The tree is complete and the active position unchanged, although fewer panes are on
            // the screen, as the checks below find.
            QCOMPARE(container->root()->layoutTree(), *layout.tree);
            QCOMPARE(container->activeIndex(), int(active));
            QTRY_VERIFY(shownPanes(controller).size() < 4);
            // Whichever panes give way, the active one has to be among those shown, or the keys
            // would act on a pane the user cannot see.
            QVERIFY(shownPanes(controller).contains(activeName));

            // Saved while some panes are hidden. This is the moment they could be lost for good,
            // so paths, position and tree are each compared with the full layout.
            delegate.saveSession();
            const QList<SavedWindow> saved = stored();
            QCOMPARE(saved.size(), 1);
            QCOMPARE(saved.first().tabs.size(), 1);
            QCOMPARE(saved.first().tabs.first().paths, layout.paths);
            QCOMPARE(saved.first().tabs.first().activeIndex, active);
            QVERIFY(saved.first().tabs.first().tree);
            QCOMPARE(saved.first().tabs.first().tree->paths(), layout.paths);

            // Moved onto the monitor and made large there, the window shows every pane.
            group->setGeometry(QRect(monitor->availableGeometry().topLeft() + QPoint(40, 40),
                                     QSize(1600, 1000)));
            QTRY_COMPARE(shownPanes(controller), all);
            // Seeing four panes is not enough; the container must not go on counting any as set
            // aside or itself as collapsed once there is room.
            QVERIFY(container->panesSetAside().isEmpty());
            QVERIFY(!container->isTemporarilyCollapsed());
            QCOMPARE(container->active()->currentLocation().fileName(), activeName);
        }
        closeAll();

        // The next start brings the saved tab back on the monitor whole.
        QList<SavedWindow> saved = stored();
        // Only the frame is changed. The tree and the active pane are the ones written by the run
        // on the small screen.
        saved.first().frame = frameOn(monitor->availableGeometry());
        store(saved);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        BrowserWindowController *controller = delegate.controllers().first();
        QVERIFY(QTest::qWaitForWindowExposed(controller->tabGroup()));
        QTRY_VERIFY(monitor->availableGeometry().contains(controller->tabGroup()->frameGeometry()));
        QTRY_COMPARE(shownPanes(controller), all);
        QCOMPARE(controller->panes()->activeIndex(), int(active));
    }

    // However a stored session was made, the start restores only what windows can hold, and
    // soon: every window with at most six panes inside the screen, the front windows first.
    void hostileSessionsAreCut_data()
    {
        // `windows` counts the tab groups and `tabs` the tabs of all of them together.
        QTest::addColumn<QByteArray>("session");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("tabs");
        const QByteArray frame("{{0, 0}, {900, 600}}");
        const QString a = folder("a");
        // Far more panes than the six a window may hold. They are still one tab in one window, so
        // only the panes are cut.
        QTest::newRow("3,000 panes in one split")
            << ("[" + windowJson(frame, {tabJson(a, 3000)}) + "]") << 1 << 1;
        QByteArrayList many;
        // The tabs of one window are cut at 100, and the window itself still opens.
        for (int i = 0; i < 2000; ++i)
            many.append(tabJson(a, 1));
        QTest::newRow("2,000 tabs") << ("[" + windowJson(frame, many) + "]") << 1 << 100;
        // 301 panes, one inside the other's group: reading and building the tree must cope with
        // the depth as well as with the number.
        QTest::newRow("a tree 300 groups deep")
            << ("[" + windowJson(frame, {tabJson(a, 0, 300)}) + "]") << 1 << 1;
        QByteArrayList windows;
        for (int i = 0; i < 2000; ++i)
            windows.append(windowJson(frame, {tabJson(a, 1)}));
        // Cut at 30 windows of one tab each, which makes 30 tabs in all.
        QTest::newRow("2,000 windows") << ("[" + windows.join(',') + "]") << 30 << 30;
        // Each list fails for two panes in its own way: 1e308 twice adds up past what a double
        // holds, -1 is negative although the sum is 1, two zeros share out nothing, and a single
        // share is one too few. Bad shares do not cost the tab, so all four tabs are expected.
        const QByteArrayList unusable{tabJson(a, 2, 0, "[1e308,1e308]"), tabJson(a, 2, 0, "[-1,2]"),
                                      tabJson(a, 2, 0, "[0,0]"), tabJson(a, 2, 0, "[1]")};
        QTest::newRow("shares that cannot be used")
            << ("[" + windowJson(frame, unusable) + "]") << 1 << 4;
    }

    void hostileSessionsAreCut()
    {
        QFETCH(QByteArray, session);
        QFETCH(int, windows);
        QFETCH(int, tabs);
        DefaultsStore::standard()->setValue(AppDelegate::savedWindowsKey, session);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.restoreSession());
        const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
        QCOMPARE(groups.size(), windows);
        QCOMPARE(delegate.controllers().size(), tabs);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        for (BrowserWindowController *controller : delegate.controllers()) {
            PaneContainerViewController *panes = controller->panes();
            QVERIFY(panes->root()->panes().size() <= 6);
            // Every pane shown keeps its share of the window.
            panes->window()->show();
            // Widths mean nothing until the layout has run, so the panes are measured only after
            // the container has one.
            QTRY_VERIFY(panes->width() > 0);
            for (PaneWidget *pane : panes->root()->panes()) {
                // Panes set aside for want of room are skipped; those that are shown must not be
                // squeezed below the least width for panes side by side.
                if (pane->isVisibleTo(panes))
                    QVERIFY(pane->width() >= PaneGroupController::sideBySideMinimum);
            }
        }
        for (TabGroupWindow *group : groups)
            QTRY_VERIFY2(area.contains(group->frameGeometry()),
                         qPrintable(QDebug::toString(group->frameGeometry())));
    }

    // Quitting with no browser window stores an empty list.
    void savingWithNoWindowStoresAnEmptyList()
    {
        // An older session is stored first, so the test shows that saving replaces it with an
        // empty list and does not just leave the store alone.
        store({SavedWindow{QStringLiteral("f"), {PaneLayout::onePath(folder("a"))}, 0}});
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.saveSession();
        // The exact bytes are compared: "[]" is a stored value, and a missing key would fail here.
        QCOMPARE(DefaultsStore::standard()->dataValue(AppDelegate::savedWindowsKey),
                 std::optional<QByteArray>(QByteArray("[]")));
    }
};

TOVREL_TEST_GUI_MAIN(tst_SavedWindow)
#include "tst_SavedWindow.moc"
