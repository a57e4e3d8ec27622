/*
 * Sends synthesized key presses to a file list and checks which rows end up selected, which folder
 * the pane shows and which hook ran. Most tests open a pane with show() on a folder built in
 * initTestCase(), put the selection into a known state, send keys through press() and read the
 * outcome with selectedTopRows() or selectedNames(); hooks() uses a bare list over its own model
 * instead. The folders are shared and must stay unchanged, because expected row numbers depend on
 * their contents; the one test that adds and removes files makes its own. Sort order and vim key
 * setting outlive a pane, so init() resets both before every data row.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileColumn.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "pane/PaneState.h"
#include "platform/DefaultsStore.h"
#include "preview/QuickLookPanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace
{

// Opening for writing is what creates the file, empty; it closes again when the local goes out of
// scope. The folder must exist already, otherwise the open fails and the result is false, so
// callers wrap the call in QVERIFY.
bool makeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// A pane in a shown, active window with the focus in its list, as the user meets it.
struct Window
{
    // Held by value, so destroying the Window destroys the host and, with it, the pane that the
    // layout made its child. The pane pointer is therefore only borrowed and must not be deleted
    // or kept beyond the Window.
    QWidget host;
    FileBrowserViewController *pane = nullptr;
};

// Returns null when activation, focus or the listing does not come about in time, so each caller
// checks the result with QVERIFY before using it. The rows argument is the exact number of
// top-level rows expected, and reaching it is the sign that the folder has been listed. For an
// empty folder that sign says nothing, as a model without rows matches 0 from the start.
std::unique_ptr<Window> show(const QString &folder, int rows, QSize size = {800, 500})
{
    auto window = std::make_unique<Window>();
    window->pane = new FileBrowserViewController(QUrl::fromLocalFile(folder));
    auto *layout = new QVBoxLayout(&window->host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window->pane);
    window->host.resize(size);
    window->host.show();
    window->host.activateWindow();
    // A widget reports hasFocus() only in the active window, so activation has to come before the
    // wait for the focus below.
    if (!QTest::qWaitForWindowActive(&window->host))
        return nullptr;
    FileOutlineView *list = window->pane->outlineView();
    list->setFocus(Qt::OtherFocusReason);
    // qWaitFor processes events while it polls, so focus changes and listing results can arrive.
    // The focus is waited for first and the row count second; a timeout of either ends in null.
    if (!QTest::qWaitFor([&] { return list->hasFocus(); })
        || !QTest::qWaitFor([&] { return window->pane->outlineModel()->rowCount() == rows; }))
        return nullptr;
    return window;
}

// Walks down one path component at a time, with an invalid index standing for the root. The result
// is invalid as soon as a component has no row, which includes children the model has not listed
// yet, so a folder must be expanded and filled before its items are looked up. For "docs/y.txt"
// the first pass finds docs and the second searches only the rows under it.
QModelIndex rowNamed(const FileBrowserViewController &pane, const QString &path)
{
    // "docs/x.txt": the row of x.txt inside the row of docs.
    FileOutlineModel *model = pane.outlineModel();
    QModelIndex parent;
    for (const QString &name : path.split(u'/')) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(parent) && !found.isValid(); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (model->node(index)->entry.name == name)
                found = index;
        }
        if (!found.isValid())
            return {};
        parent = found;
    }
    return parent;
}

// Sorted because the selection model makes no promise about the order of its rows, while the tests
// compare whole lists. QModelIndex::row() counts within the parent, so the numbers are unambiguous
// only where no folder is expanded; tests with a tree compare names instead.
QList<int> selectedTopRows(const FileBrowserViewController &pane)
{
    QList<int> rows;
    for (const QModelIndex &index : pane.outlineView()->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Keeps the order in which the pane reports its nodes, without sorting; the tests here compare it
// with lists of at most one name.
QStringList selectedNames(const FileBrowserViewController &pane)
{
    QStringList names;
    for (FileNode *node : pane.selectedNodes())
        names.append(node->entry.name);
    return names;
}

// Presses a key as the list receives it: "j", "G", "Ctrl+g", "Down", "Shift+Up", "Ctrl+Down".
void press(QWidget *list, const QString &key)
{
    // Looked up before the prefixes are tested, since "Ctrl+Down" also starts with "Ctrl+" and
    // would otherwise be sent as Ctrl+n, its last letter. A key with a name needs an entry here:
    // anything that matches neither the table nor a prefix is reduced to its first character, so
    // an unlisted "Left" would type an L. Plain characters keep their case, which is how "g" and
    // "G" reach the list as different keys.
    const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> arrows{
        {"Down", {Qt::Key_Down, Qt::NoModifier}},
        {"Up", {Qt::Key_Up, Qt::NoModifier}},
        {"Shift+Down", {Qt::Key_Down, Qt::ShiftModifier}},
        {"Shift+Up", {Qt::Key_Up, Qt::ShiftModifier}},
        {"Ctrl+Down", {Qt::Key_Down, Qt::ControlModifier}},
        {"Home", {Qt::Key_Home, Qt::NoModifier}},
        {"End", {Qt::Key_End, Qt::NoModifier}},
        {"PageUp", {Qt::Key_PageUp, Qt::NoModifier}},
        {"PageDown", {Qt::Key_PageDown, Qt::NoModifier}},
        {"Shift+Home", {Qt::Key_Home, Qt::ShiftModifier}},
        {"Ctrl+Home", {Qt::Key_Home, Qt::ControlModifier}},
        {"Keypad Up", {Qt::Key_Up, Qt::KeypadModifier}},
    };
    if (const auto arrow = arrows.constFind(key); arrow != arrows.constEnd())
        QTest::keyClick(list, arrow->first, arrow->second);
    else if (key.startsWith(QLatin1String("Ctrl+")))
        QTest::keyClick(list, key.back().toLatin1(), Qt::ControlModifier);
    else if (key.startsWith(QLatin1String("Alt+")))
        QTest::keyClick(list, key.back().toLatin1(), Qt::AltModifier);
    else
        QTest::keyClick(list, key.front().toLatin1());
}

} // namespace

// The list's own keys: "/" and Escape for the filter, the vim keys when the setting is on, h to
// collapse or go up, typing to jump by name, and the hooks of Return, Space and Tab.
class tst_FileBrowserViewControllerKeys : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes the stored setting itself, not a property of one pane, so it affects a window that is
    // already open as well. init() takes the value out again before the next data row.
    static void setVimKeys(bool on)
    {
        AppDefaults::store()->setBool(QStringLiteral("vimKeyBindings"), on);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Ten rows, the last one named with a j.
        QVERIFY(QDir().mkpath(path("rows")));
        // With the default sort a name's row is its place in the alphabet: a.txt is row 0, g.txt
        // row 6 and juliet.txt row 9. No name starts with k. The tests with the vim keys off
        // depend on all of this, and every show() of this folder expects exactly ten rows.
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt", "g.txt",
                                 "h.txt", "i.txt", "juliet.txt"})
            QVERIFY(makeFile(path("rows/") + name));
        QVERIFY(QDir().mkpath(path("empty")));
        // Three top-level rows, docs, pics and z.txt, which is the count passed to show(); the
        // files inside the folders are not part of it.
        QVERIFY(QDir().mkpath(path("tree/docs")));
        QVERIFY(QDir().mkpath(path("tree/pics")));
        QVERIFY(makeFile(path("tree/docs/x.txt")));
        QVERIFY(makeFile(path("tree/docs/y.txt")));
        QVERIFY(makeFile(path("tree/pics/p.png")));
        QVERIFY(makeFile(path("tree/z.txt")));
        QVERIFY(QDir().mkpath(path("long")));
        // Numbers are padded to two digits, item00.txt to item79.txt, so that the order is the
        // same whether names are compared as text or by number, and row 79 is item79.txt.
        for (int i = 0; i < 80; ++i)
            QVERIFY(makeFile(path("long/") + QStringLiteral("item%1.txt").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(QDir().mkpath(path("sizes")));
        QVERIFY(makeFile(path("sizes/apple.txt")));
        QVERIFY(makeFile(path("sizes/banana.txt")));
        QVERIFY(makeFile(path("sizes/cherry.txt")));
        // All three names start with "My", but only the two folders go on with a space. Typing
        // that space is thus what separates them from Myth.txt.
        QVERIFY(QDir().mkpath(path("spaced/My Files")));
        QVERIFY(QDir().mkpath(path("spaced/My Music")));
        QVERIFY(makeFile(path("spaced/Myth.txt")));
    }

    void init()
    {
        // Qt Test runs init() before each data row, not just before each test function. Expected
        // row numbers assume the default sort, and removing the key, rather than storing false,
        // puts the setting back to its default.
        Preferences::setSort(FileSort{});
        AppDefaults::store()->remove(QStringLiteral("vimKeyBindings"));
    }

    // Each row runs on the ten files of "rows": the rows in "selected" are selected in the order
    // given, the keys are pressed one after the other, and "expected" is the whole selection
    // afterwards, in ascending order.
    void vimKeys_data()
    {
        QTest::addColumn<bool>("vim");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("j with nothing selected selects the first row")
            << true << QList<int>{} << QStringList{"j"} << QList<int>{0};
        QTest::newRow("k with nothing selected selects the last row")
            << true << QList<int>{} << QStringList{"k"} << QList<int>{9};
        QTest::newRow("j on the last row stays there")
            << true << QList<int>{9} << QStringList{"j"} << QList<int>{9};
        QTest::newRow("k on the first row stays there")
            << true << QList<int>{0} << QStringList{"k"} << QList<int>{0};
        // Row 7 is selected last and is therefore the current one. j goes from there to 7 + 1 = 8
        // and k, in the next case, to 7 - 1 = 6; neither starts from the top of the block, and the
        // other rows are dropped.
        QTest::newRow("j after rows 3 to 7 selects row 8 alone")
            << true << QList<int>{3, 4, 5, 6, 7} << QStringList{"j"} << QList<int>{8};
        QTest::newRow("k after rows 3 to 7 selects row 6 alone")
            << true << QList<int>{3, 4, 5, 6, 7} << QStringList{"k"} << QList<int>{6};
        QTest::newRow("G selects the last row")
            << true << QList<int>{2} << QStringList{"G"} << QList<int>{9};
        QTest::newRow("gg selects the first row")
            << true << QList<int>{5} << QStringList{"g", "g"} << QList<int>{0};
        QTest::newRow("a single g waits for the second")
            << true << QList<int>{5} << QStringList{"g"} << QList<int>{5};
        // j moves from 5 to 6 and clears the pending g, so the last g opens a new pair and waits.
        // Had the first g survived, the last one would complete "gg" and the result would be row
        // 0.
        QTest::newRow("g then j: j moves and the g is forgotten")
            << true << QList<int>{5} << QStringList{"g", "j", "g"} << QList<int>{6};
        // The Ctrl+g neither completes the pair nor leaves the first g pending, so the last g only
        // waits and row 5 stays. Either mistake would end on row 0.
        QTest::newRow("Ctrl+g forgets a pending g")
            << true << QList<int>{5} << QStringList{"g", "Ctrl+g", "g"} << QList<int>{5};
        // Down produces no text, so a handler that looked only at typed characters would miss it
        // and keep the g pending. Here it moves from 5 to 6, and the g after it starts afresh.
        QTest::newRow("a key without characters forgets a pending g")
            << true << QList<int>{5} << QStringList{"g", "Down", "g"} << QList<int>{6};
        QTest::newRow("Alt+j is no vim key")
            << true << QList<int>{5} << QStringList{"Alt+j"} << QList<int>{5};
        QTest::newRow("vim keys off: j jumps to the name with a j")
            << false << QList<int>{} << QStringList{"j"} << QList<int>{9};
        // The jump by name ignores case: an upper-case G finds g.txt in row 6. With the vim keys
        // on, the same key would go to row 9.
        QTest::newRow("vim keys off: G jumps to the name with a g")
            << false << QList<int>{0} << QStringList{"G"} << QList<int>{6};
        QTest::newRow("vim keys off: k finds no name and moves nothing")
            << false << QList<int>{2} << QStringList{"k"} << QList<int>{2};
    }

    void vimKeys()
    {
        QFETCH(bool, vim);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, expected);
        setVimKeys(vim);
        const auto window = show(path("rows"), 10);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        FileOutlineModel *model = pane.outlineModel();
        // Select without Clear lets the rows add up, while each call also makes its row the
        // current one. The last row in the list is therefore where the keys start from.
        for (int row : selected) {
            list->selectionModel()->setCurrentIndex(
                model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        for (const QString &key : keys)
            press(list, key);
        QCOMPARE(selectedTopRows(pane), expected);
    }

    // With nothing selected, Down selects the first row and Up the last, Shift or not, however
    // the list came to have nothing selected and whichever row is current then; that row is
    // where a Shift+arrow grows the selection from. With a selection, the arrows move from it.
    // Home and End select the first and the last row, also before any row was current.
    void arrowsWithNothingSelected_data()
    {
        // A string literal streamed into a row is stored as a QString, so it fits this column. The
        // text is also what the test function compares to choose its setup, so renaming a value
        // here means changing it there.
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("expected");

        // How the list came to have nothing selected: it took the focus once its rows were
        // listed (a start, a restored window, a tab switch), it was focused while they were
        // listed, the pane navigated while it had the focus, or the selection was cleared.
        const char *befores[] = {"focus after listing", "focus before listing", "navigation",
                                 "navigation, then focus again", "selection cleared"};
        // Five ways to arrive at an empty selection times six keys makes thirty rows. The expected
        // rows are the same for each way, which is the point: the history of the list must not
        // show through.
        for (const char *before : befores) {
            QTest::addRow("%s: Down", before) << before << QStringList{"Down"} << QList<int>{0};
            QTest::addRow("%s: Up", before) << before << QStringList{"Up"} << QList<int>{9};
            QTest::addRow("%s: Shift+Down", before)
                << before << QStringList{"Shift+Down"} << QList<int>{0};
            QTest::addRow("%s: Shift+Up", before)
                << before << QStringList{"Shift+Up"} << QList<int>{9};
            QTest::addRow("%s: Home", before) << before << QStringList{"Home"} << QList<int>{0};
            QTest::addRow("%s: End", before) << before << QStringList{"End"} << QList<int>{9};
        }
        QTest::newRow("all selected before any row was current: End")
            << "all selected" << QStringList{"End"} << QList<int>{9};
        QTest::newRow("Down, then Shift+Down grows from the first row")
            << "focus after listing" << QStringList{"Down", "Shift+Down"} << QList<int>{0, 1};
        QTest::newRow("Up, then Shift+Up grows from the last row")
            << "selection cleared" << QStringList{"Up", "Shift+Up"} << QList<int>{8, 9};
        // Control moves the current row without selecting it, so the selection stays empty. The
        // check of the current row is skipped for this case, as it depends on a non-empty
        // expectation.
        QTest::newRow("Ctrl+Down moves the current row only")
            << "focus after listing" << QStringList{"Ctrl+Down"} << QList<int>{};
        QTest::newRow("row 5 selected: Down moves from it")
            << "row 5 selected" << QStringList{"Down"} << QList<int>{6};
        QTest::newRow("row 5 selected: Up moves from it")
            << "row 5 selected" << QStringList{"Up"} << QList<int>{4};
        QTest::newRow("row 5 selected: Shift+Up grows from it")
            << "row 5 selected" << QStringList{"Shift+Up"} << QList<int>{4, 5};
    }

    void arrowsWithNothingSelected()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, expected);
        const auto window = show(path("rows"), 10);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        FileOutlineModel *model = pane.outlineModel();
        // A child of the host but not in its layout, so it takes no space from the pane. It is
        // needed because setting the focus on a widget that already has it sends no new focus
        // event; the focus has to leave the list first.
        auto *elsewhere = new QLineEdit(&window->host); // where the focus goes meanwhile
        elsewhere->show();
        const auto focusAgain = [&] {
            elsewhere->setFocus(Qt::OtherFocusReason);
            list->setFocus(Qt::OtherFocusReason);
            return list->hasFocus();
        };
        // "focus before listing" has no branch of its own: show() sets the focus before it waits
        // for the rows, so a freshly shown window is already in that state.
        if (before == QLatin1String("focus after listing")) {
            QVERIFY(focusAgain());
        } else if (before.startsWith(QLatin1String("navigation"))) {
            // The pane goes to the folder it already shows, so ten rows may still be those of the
            // earlier listing. Waiting for the count alone could let the keys arrive too early;
            // the loading state is waited for too.
            pane.navigate(QUrl::fromLocalFile(path("rows")), std::nullopt, true);
            QTRY_COMPARE(model->rowCount(), 10);
            QTRY_VERIFY(!pane.state()->isLoading());
            if (before.endsWith(QLatin1String("again")))
                QVERIFY(focusAgain());
        } else if (before == QLatin1String("selection cleared")) {
            // clearSelection() leaves the current index alone, so row 5 is still current with
            // nothing selected. Up must then give row 9 and not 4, and Down row 0 and not 6.
            list->selectionModel()->setCurrentIndex(
                model->index(5, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            list->selectionModel()->clearSelection();
        } else if (before == QLatin1String("all selected")) {
            // The current index is dropped first, so that every row is selected while none is
            // current. End then has no row to start from and must still leave row 9 alone.
            list->selectionModel()->clearCurrentIndex();
            list->selectAll();
            QCOMPARE(pane.state()->selectedCount(), 10);
        } else if (before == QLatin1String("row 5 selected")) {
            QVERIFY(focusAgain());
            list->selectionModel()->setCurrentIndex(
                model->index(5, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        for (const QString &key : keys)
            press(list, key);
        QCOMPARE(selectedTopRows(pane), expected);
        QCOMPARE(pane.state()->selectedCount(), expected.size());
        // The current row is the end of the selection that the last key moved toward. Up and
        // Shift+Up leave it at the first row, as in {8, 9} with row 8 current; the other keys
        // leave it at the last, as in {0, 1} with row 1 current.
        if (!expected.isEmpty())
            QCOMPARE(list->currentIndex().row(), keys.last().endsWith("Up") ? expected.first()
                                                                            : expected.last());
    }

    // A plain Up, Down, Home, End, Page Up or Page Down leaves exactly the row it lands on
    // selected, also when the current row is already at the end it moves toward and did not move;
    // Shift grows the selection and Control moves the current row alone, as before.
    void plainMovesLeaveOneRowSelected_data()
    {
        QTest::addColumn<int>("current");         // the current row before
        QTest::addColumn<QList<int>>("selected"); // every row: by Select All (Ctrl+A)
        QTest::addColumn<QString>("key");
        QTest::addColumn<QList<int>>("expected");
        // Besides being the expected result of some rows, this list selects the setup: having as
        // many entries as the model has rows makes the test press Ctrl+A instead of selecting row
        // by row.
        const QList<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

        QTest::newRow("all selected, first row current: Home")
            << 0 << all << "Home" << QList<int>{0};
        QTest::newRow("all selected, first row current: Up") << 0 << all << "Up" << QList<int>{0};
        QTest::newRow("all selected, first row current: Page Up")
            << 0 << all << "PageUp" << QList<int>{0};
        // Keys from the keypad carry KeypadModifier. It must not count as a modifier like Shift or
        // Control, so this press has to behave as a plain Up.
        QTest::newRow("all selected, first row current: keypad Up")
            << 0 << all << "Keypad Up" << QList<int>{0};
        QTest::newRow("all selected, last row current: End")
            << 9 << all << "End" << QList<int>{9};
        QTest::newRow("all selected, last row current: Down")
            << 9 << all << "Down" << QList<int>{9};
        QTest::newRow("all selected, last row current: Page Down")
            << 9 << all << "PageDown" << QList<int>{9};
        QTest::newRow("all selected, first row current: End")
            << 0 << all << "End" << QList<int>{9};
        QTest::newRow("all selected, last row current: Home")
            << 9 << all << "Home" << QList<int>{0};
        QTest::newRow("all selected, row 5 current: Down") << 5 << all << "Down" << QList<int>{6};
        QTest::newRow("all selected, row 5 current: Up") << 5 << all << "Up" << QList<int>{4};
        // Row 9 is current and already the last, so Down cannot move. It still has to select row 9
        // and drop 2 and 4, which shows that the result follows the current row and not the
        // selected ones.
        QTest::newRow("rows 2 and 4 selected, the last row current but not selected: Down")
            << 9 << QList<int>{2, 4} << "Down" << QList<int>{9};
        QTest::newRow("the first row alone: Up keeps it") << 0 << QList<int>{0} << "Up"
                                                          << QList<int>{0};
        QTest::newRow("all selected, first row current: Shift+Home keeps them all")
            << 0 << all << "Shift+Home" << all;
        QTest::newRow("all selected, first row current: Ctrl+Home keeps them all")
            << 0 << all << "Ctrl+Home" << all;
    }

    void plainMovesLeaveOneRowSelected()
    {
        QFETCH(int, current);
        QFETCH(QList<int>, selected);
        QFETCH(QString, key);
        QFETCH(QList<int>, expected);
        const auto window = show(path("rows"), 10);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        FileOutlineModel *model = pane.outlineModel();
        QItemSelectionModel *selection = list->selectionModel();
        // Sets the current row for both branches below. ClearAndSelect also selects it, which the
        // second branch has to undo.
        selection->setCurrentIndex(model->index(current, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (selected.size() == model->rowCount()) {
            press(list, "Ctrl+a"); // Select All, the current row staying where it is
        } else {
            // Neither clearSelection() nor select() touches the current index, so the wanted rows
            // can be selected while the row set above stays current, even if it is not among them.
            selection->clearSelection();
            for (int row : selected)
                selection->select(model->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // Both halves of the starting state are confirmed before the key is pressed, so a failure
        // in the setup is not mistaken for wrong handling of the key.
        QCOMPARE(selectedTopRows(pane), selected);
        QCOMPARE(list->currentIndex().row(), current);

        press(list, key);
        QCOMPARE(selectedTopRows(pane), expected);
        QCOMPARE(pane.state()->selectedCount(), expected.size());
        // With a single row left, that row must also be the current one. The Shift and Control
        // cases keep all ten rows and leave the current row unchecked.
        if (expected.size() == 1)
            QCOMPARE(list->currentIndex().row(), expected.first());
    }

    // The vim keys read the setting at each key: turning it on takes effect at once.
    void settingIsReadAtEachKey()
    {
        const auto window = show(path("rows"), 10);
        QVERIFY(window);
        FileOutlineView *list = window->pane->outlineView();
        // With the setting off, k is a letter typed to jump by name. No file starts with k, so
        // nothing gets selected; the same key in the same open pane selects row 9 once the setting
        // is on.
        press(list, "k");
        QVERIFY(selectedTopRows(*window->pane).isEmpty());
        setVimKeys(true);
        press(list, "k");
        QCOMPARE(selectedTopRows(*window->pane), QList<int>{9});
    }

    // G and gg bring the row they select into view.
    void movesScrollTheRowIntoView()
    {
        setVimKeys(true);
        // A window 300 pixels high cannot show 80 rows, so the first and the last are never in
        // view together and each move has to scroll.
        const auto window = show(path("long"), 80, {600, 300});
        QVERIFY(window);
        FileOutlineView *list = window->pane->outlineView();
        const QModelIndex last = window->pane->outlineModel()->index(79, 0);
        const QModelIndex first = window->pane->outlineModel()->index(0, 0);
        // Makes sure the last row starts out of view; otherwise the check after G would pass
        // without any scrolling. contains() asks for the whole rectangle, so a row cut off at the
        // edge does not count.
        QVERIFY(!list->viewport()->rect().contains(list->visualRect(last)));
        press(list, "G");
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(last)));
        press(list, "j"); // clamped, and still in view
        QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));
        press(list, "g");
        press(list, "g");
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(first)));
        QCOMPARE(selectedTopRows(*window->pane), QList<int>{0});
    }

    // On an empty list the moves do nothing.
    void emptyListIgnoresTheMoves()
    {
        setVimKeys(true);
        const auto window = show(path("empty"), 0);
        QVERIFY(window);
        // show() was satisfied by zero rows at once, possibly before the folder was read. Waiting
        // for the end of loading makes the keys meet a list that is really empty.
        QTRY_VERIFY(!window->pane->state()->isLoading());
        // The two g entries are next to each other so that they form a full "gg"; the j after them
        // would clear a single one.
        for (const char *key : {"G", "g", "g", "j", "k"})
            press(window->pane->outlineView(), key);
        QVERIFY(selectedTopRows(*window->pane).isEmpty());
        // The moves must not lead out of the folder either: the pane still shows the same
        // location.
        QCOMPARE(window->pane->state()->history().current, QUrl::fromLocalFile(path("empty")));
    }

    // h collapses an expanded folder, selects the folder of an item inside one, and otherwise
    // shows the parent folder with the folder left selected.
    void collapseOrGoUp_data()
    {
        // Paths are relative to the temporary folder, and an empty shownAfter means that folder
        // itself, the parent of "tree". In those rows docsExpandedAfter is a filler, because docs
        // is no longer listed and its state is not checked.
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("docsExpandedAfter");

        QTest::newRow("an expanded folder collapses, still selected")
            << "docs" << "tree" << "docs" << false;
        // Selecting the enclosing folder is a step of its own: docs stays expanded, and only
        // another h, now with docs selected as in the case above, would collapse it.
        QTest::newRow("an item in an expanded folder selects the folder")
            << "docs/y.txt" << "tree" << "docs" << true;
        QTest::newRow("a collapsed top-level item shows the parent folder")
            << "pics" << "" << "tree" << false;
        QTest::newRow("a top-level file shows the parent folder")
            << "z.txt" << "" << "tree" << false;
        QTest::newRow("nothing selected shows the parent folder") << "" << "" << "tree" << false;
    }

    void collapseOrGoUp()
    {
        QFETCH(QString, selected);
        QFETCH(QString, shownAfter);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, docsExpandedAfter);
        setVimKeys(true);
        const auto window = show(path("tree"), 3);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        list->expand(rowNamed(pane, "docs"));
        // rowNamed() can find "docs/y.txt" only once the children are in the model, so both files
        // of docs are waited for before anything is selected.
        QTRY_COMPARE(pane.outlineModel()->rowCount(rowNamed(pane, "docs")), 2);
        if (!selected.isEmpty()) {
            list->selectionModel()->setCurrentIndex(
                rowNamed(pane, selected), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }

        press(list, "h");
        const QString shown = shownAfter.isEmpty() ? m_dir.path() : path(shownAfter);
        // The location is compared at once, as it changes with the key press itself. The selection
        // on the next line is polled, because after going up the parent folder has to be listed
        // before "tree" has a row to select.
        QCOMPARE(pane.state()->history().current, QUrl::fromLocalFile(shown));
        QTRY_COMPARE(selectedNames(pane), QStringList{selectedAfter});
        if (!shownAfter.isEmpty())
            QCOMPARE(list->isExpanded(rowNamed(pane, "docs")), docsExpandedAfter);
    }

    // l opens the selected folder in the pane.
    void lOpensTheSelection()
    {
        setVimKeys(true);
        const auto window = show(path("tree"), 3);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        pane.outlineView()->selectionModel()->setCurrentIndex(
            rowNamed(pane, "pics"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        press(pane.outlineView(), "l");
        // Compared without waiting: the pane's history must name the new folder as soon as the key
        // press returns, whether or not its contents are listed.
        QCOMPARE(pane.state()->history().current, QUrl::fromLocalFile(path("tree/pics")));
    }

    // "/" opens the filter with or without the vim keys; with Ctrl it is no filter key.
    void slashOpensTheFilter_data()
    {
        QTest::addColumn<bool>("vim");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("vim keys off") << false << Qt::KeyboardModifiers() << true;
        QTest::newRow("vim keys on") << true << Qt::KeyboardModifiers() << true;
        // Wrapped in Qt::KeyboardModifiers because Qt Test demands the exact type of the column;
        // the bare Qt::ControlModifier is an enum value of another type.
        QTest::newRow("Ctrl+/") << false << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
    }

    void slashOpensTheFilter()
    {
        QFETCH(bool, vim);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, opens);
        setVimKeys(vim);
        const auto window = show(path("rows"), 10);
        QVERIFY(window);
        int activated = 0;
        window->pane->onActivate = [&activated] { ++activated; };
        QTest::keyClick(window->pane->outlineView(), Qt::Key_Slash, modifiers);
        QCOMPARE(window->pane->state()->isFiltering(), opens);
        // Only whether the pane announced itself matters, not how often: opening the filter must
        // call onActivate at least once, and Ctrl+/ must not call it.
        QCOMPARE(activated > 0, opens);
    }

    // Typing a name into the filter selects the first row it keeps; the row the user then
    // chooses among the matches stays through a read of the folder that adds one (another
    // program made it), and when its item is taken away nothing is chosen in its place.
    void aReadKeepsTheRowChosenAmongTheMatches_data()
    {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QStringList>("selected");
        // The new name sorts first, so "cherry 2.txt" moves from row 1 to row 2. A selection
        // restored by row number would land on "cherry 1.txt"; the expected name shows that it
        // follows the item.
        QTest::newRow("a match added before the row")
            << "cherry 0.txt" << "" << QStringList{"cherry 2.txt"};
        QTest::newRow("the row itself taken away") << "" << "cherry 2.txt" << QStringList{};
    }

    void aReadKeepsTheRowChosenAmongTheMatches()
    {
        QFETCH(QString, added);
        QFETCH(QString, removed);
        QFETCH(QStringList, selected);
        // Named after the data row, so each row starts with the same four files and leaves the
        // shared folders and the other row's folder untouched. The tag becomes part of a path and
        // must not contain a slash.
        const QString folder = path(QStringLiteral("matches-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        for (const char *name : {"cherry 1.txt", "cherry 2.txt", "cherry 3.txt", "other.txt"})
            QVERIFY(makeFile(folder + "/" + name));
        const auto window = show(folder, 4);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        QTest::keyClick(list, Qt::Key_Slash);
        QTRY_VERIFY(pane.filterBar()->field()->hasFocus());
        QTest::keyClicks(pane.filterBar()->field(), QStringLiteral("cherry"));
        // Checked without waiting, so the filter must have been applied when the last key returns.
        // Three of the four files match; other.txt is the one left out.
        QCOMPARE(pane.outlineModel()->rowCount(), 3);
        QCOMPARE(selectedNames(pane), QStringList{"cherry 1.txt"});
        // Return hands the focus back to the list with the filter still on, so the Down that
        // follows moves among the matches, from the first to the second.
        QTest::keyClick(pane.filterBar()->field(), Qt::Key_Return);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(selectedNames(pane), QStringList{"cherry 2.txt"});

        // The change is made directly on disk and the pane is not told, so it has to notice by
        // itself, as it would with a change made by another program.
        if (!added.isEmpty())
            QVERIFY(makeFile(folder + "/" + added));
        if (!removed.isEmpty())
            QVERIFY(QFile::remove(folder + "/" + removed));
        const auto shown = [&pane] {
            const FileOutlineModel *model = pane.outlineModel();
            QStringList names;
            for (int row = 0; row < model->rowCount(); ++row)
                names.append(model->node(model->index(row, 0))->entry.name);
            return names;
        };
        // Each wait passes at once when its name is empty, so a row waits just for the change it
        // made. The lambda reads the model anew at each poll. Once the change is visible the
        // selection is compared without further waiting.
        QTRY_VERIFY(added.isEmpty() || shown().contains(added));
        QTRY_VERIFY(removed.isEmpty() || !shown().contains(removed));
        QVERIFY(pane.state()->isFiltering());
        QCOMPARE(selectedNames(pane), selected);
    }

    // Typing jumps by name, also when the cell last clicked is in another column.
    void typingJumpsByName_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("from the name column") << int(FileColumn::name);
        QTest::newRow("from the size column") << int(FileColumn::size);
        QTest::newRow("from the kind column") << int(FileColumn::kind);
    }

    void typingJumpsByName()
    {
        QFETCH(int, column);
        const auto window = show(path("sizes"), 3);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        // The whole row is selected, but the current index lies in the given column. A search that
        // took its column from there would compare the letter with sizes or kinds and miss
        // cherry.txt.
        list->selectionModel()->setCurrentIndex(
            pane.outlineModel()->index(0, column),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(list, 'c');
        QCOMPARE(selectedNames(pane), QStringList{"cherry.txt"});
    }

    // While typing jumps by name, a space is one of the letters; on its own, Space opens Quick
    // Look.
    void spaceWhileTypingJumpsByName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("quickLook");
        // "My" fits all three names, the space rules out Myth.txt, and the next M rules out "My
        // Files". If the space opened Quick Look instead of joining the search, the name could not
        // be typed to its end.
        QTest::newRow("a name with a space") << "My Music" << "My Music" << false;
        QTest::newRow("a space after the letters") << "My " << "My Files" << false;
        // With no letters before it, the space starts no search: Myth.txt, selected beforehand,
        // stays selected and the panel opens.
        QTest::newRow("a space alone") << " " << "Myth.txt" << true;
    }

    void spaceWhileTypingJumpsByName()
    {
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(bool, quickLook);
        // However loaded the machine, the keys of one row come within the interval.
        const int interval = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(60 * 1000);
        // Runs on every way out, including the early return of a failed QVERIFY, so the long
        // interval and an open panel do not carry over into the next row. Being declared before
        // the window, it runs after the window is gone.
        const auto restore = qScopeGuard([interval] {
            QApplication::setKeyboardInputInterval(interval);
            if (QuickLookPanel::sharedExists())
                QuickLookPanel::shared()->orderOut();
        });
        const auto window = show(path("spaced"), 3);
        QVERIFY(window);
        FileBrowserViewController &pane = *window->pane;
        FileOutlineView *list = pane.outlineView();
        list->selectionModel()->setCurrentIndex(
            rowNamed(pane, "Myth.txt"), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QTest::keyClicks(list, typed);
        QCOMPARE(selectedNames(pane), QStringList{selected});
        const auto panelShown = [] {
            return QuickLookPanel::sharedExists() && QuickLookPanel::shared()->isVisible();
        };
        // The panel may take a moment to appear, so its presence is polled. Its absence is checked
        // once, right after the keys.
        if (quickLook)
            QTRY_VERIFY(panelShown());
        else
            QVERIFY(!panelShown());
    }

    // Return, Space and Tab go to the list's hooks; with Shift they keep the list's own handling.
    // A plain Return or Space without its hook does nothing at all.
    void hooks_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("hooksSet");
        QTest::addColumn<QString>("called");  // the hook, or "" for none
        QTest::addColumn<bool>("activated");  // the list's own Return handling ran

        const Qt::KeyboardModifiers none;
        QTest::newRow("Return") << int(Qt::Key_Return) << none << true << "return" << false;
        // Enter on the keypad arrives as a key of its own with KeypadModifier set; it has to be
        // treated as a plain Return and reach the same hook.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                      << true << "return" << false;
        QTest::newRow("Shift+Return: the list's own")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << "" << true;
        QTest::newRow("Return without its hook is swallowed")
            << int(Qt::Key_Return) << none << false << "" << false;
        QTest::newRow("Space") << int(Qt::Key_Space) << none << true << "space" << false;
        QTest::newRow("Space without its hook is swallowed")
            << int(Qt::Key_Space) << none << false << "" << false;
        QTest::newRow("Tab") << int(Qt::Key_Tab) << none << true << "tab" << false;
        // Qt reports Tab with Shift held as Key_Backtab, so this is the pair a real key press
        // delivers. The expected empty name means that onTab must not be called for it.
        QTest::newRow("Shift+Tab: the list's own")
            << int(Qt::Key_Backtab) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << "" << false;
    }

    void hooks()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, hooksSet);
        QFETCH(QString, called);
        QFETCH(bool, activated);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *list = new FileOutlineView;
        layout->addWidget(list);
        QStandardItemModel model;
        for (const char *name : {"one", "two", "three"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        list->setModel(&model);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // NoUpdate makes row 1 current without selecting it. An item view's own handling of Space
        // would select the current row, so a Space that slipped through would show up in the last
        // check of this test.
        list->selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
        QStringList calls;
        if (hooksSet) {
            list->onReturn = [&] { calls.append("return"); };
            list->onSpace = [&] { calls.append("space"); };
            list->onTab = [&] { calls.append("tab"); };
        }
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Created after the setup, so it records just the activations caused by the key under
        // test.
        QSignalSpy activations(list, &QAbstractItemView::activated);

        QTest::keyClick(list, Qt::Key(key), modifiers);
        // Comparing whole lists catches a hook called twice or a second hook called along with the
        // right one, not just a missing call.
        QCOMPARE(calls, called.isEmpty() ? QStringList{} : QStringList{called});
        // A plain Return must not activate the row in addition to calling its hook, nor when the
        // hook is unset; only Shift+Return is expected to.
        QCOMPARE(!activations.isEmpty(), activated);
        // Space without its hook leaves the selection alone.
        QVERIFY(list->selectionModel()->selectedRows().isEmpty());
    }
};

// The include that follows has to stay: the Q_OBJECT class is defined in a .cpp and not in a
// header, so the code moc generates for it must be compiled here, after the class.
TOVREL_TEST_GUI_MAIN(tst_FileBrowserViewControllerKeys)
#include "tst_FileBrowserViewControllerKeys.moc"
