/*
 * Drives the shared palette with real key and mouse events over a fake browser window, then checks
 * what the fakes recorded. A typical case sets up the fakes, calls open, enters a query with type,
 * which waits for the search, and presses Return with submit, which waits for itemExecuted. The
 * palette is one shared object that outlives each case, while the folder, history, window and host
 * it works on are made anew by init. So cleanup has to close it and detach the history before
 * those objects go. A few tests leave the palette out and check the command catalogue or the row
 * painting directly.
 */
#include "PoolGate.h"
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "palette/CommandCatalog.h"
#include "palette/CommandUsage.h"
#include "palette/FolderHistory.h"
#include "palette/PaletteController.h"
#include "palette/PaletteHost.h"
#include "palette/PaletteModel.h"
#include "palette/PalettePanel.h"
#include "palette/PaletteRow.h"
#include "palette/PaletteTextField.h"
#include "palette/PaletteView.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/SystemFont.h"
#include "platform/ThreadPools.h"

#include <QCoroTask>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <QtTest>

namespace
{
// A browser window stand-in: records what the palette asks of its panes.
class FakeHost : public PaletteHost
{
public:
    // Both pointers are borrowed: the test class owns the window and the menu and sets them here
    // in init.
    QWidget *window = nullptr;
    const MenuModel *menu = nullptr;
    // Serves both as the base for relative paths and as the active location, so the two cannot
    // differ in these tests.
    QUrl folder;
    // splitRight raises this and navigateOtherPane reads it, so a split followed by a navigation
    // behaves as in a window that really gained a pane.
    int panes = 1;
    // Kept in the order the calls came, so comparing the list checks the order as well as the
    // content.
    QStringList calls;

    QWidget *browserWindow() const override { return window; }
    const MenuModel *mainMenu() const override { return menu; }
    QUrl folderForRelativePaths() const override { return folder; }
    QUrl activeLocation() const override { return folder; }
    int paneCount() const override { return panes; }
    void navigateActivePane(const QUrl &to, const QList<QUrl> &selecting) override
    {
        calls.append("active " + describe(to, selecting));
    }
    void splitRight(const QUrl &location) override
    {
        ++panes;
        calls.append("split " + location.toString());
    }
    // With a single pane this refuses and records nothing, so "other" in the list means that a
    // second pane existed at that moment.
    bool navigateOtherPane(const QUrl &to, const QList<QUrl> &selecting) override
    {
        if (panes < 2)
            return false;
        calls.append("other " + describe(to, selecting));
        return true;
    }
    bool openTab(const QUrl &location) override
    {
        calls.append("tab " + location.toString());
        return true;
    }
    void openInTerminal(const QUrl &location) override
    {
        calls.append("terminal " + location.toString());
    }

    // Gives one comparable string, such as "beta selecting beta/notes.txt" once the test has cut
    // the base address; with nothing to select only the target is left.
    static QString describe(const QUrl &to, const QList<QUrl> &selecting)
    {
        QString text = to.toString();
        for (const QUrl &url : selecting)
            text += " selecting " + url.toString();
        return text;
    }
};

// The window's own commands: records what it performs, with which sender.
class Recorder : public QWidget, public ActionResponder
{
public:
    QStringList performed;
    // Actions refused by validateAction. Filled before collecting, it keeps a command out of the
    // catalogue; filled while the palette is open, it makes a command already listed fail when
    // run.
    QSet<QString> disabled;
    // The prefix decides which menu items have a target: "recordOne:" is answered, while
    // "nobodyAnswers:" and "togglePalette:" are not.
    bool respondsToAction(const QString &action) const override
    {
        return action.startsWith(QLatin1String("rec"));
    }
    bool validateAction(const QString &action, QAction *) override
    {
        return !disabled.contains(action);
    }
    void performAction(const QString &action, QAction *sender) override
    {
        // The sender's data shows which menu item came along: "recordTwo: two" proves that the
        // item itself was passed, and "none" stands for a null sender.
        performed.append(action + ' ' + (sender ? sender->data().toString() : QString("none")));
    }
};
} // namespace

// The palette over a stand-in browser window, run through its real view, keys and panel.
class tst_PaletteController : public QObject
{
    Q_OBJECT

private:
    // The history file and the host's folder lie in here, so it is made first and removed last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FolderHistory> m_history;
    std::unique_ptr<MenuModel> m_menu;
    std::unique_ptr<Recorder> m_window;
    std::unique_ptr<FakeHost> m_host;

    // There is one palette for the whole run, so whatever a case leaves open in it would still be
    // there for the next one.
    PaletteController *palette() { return PaletteController::shared(); }
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }

    // Opens the panel and waits for the search field to get the focus, which may need the event
    // loop to run. A failed check returns from this helper alone; the calling test still goes on.
    void open(const QString &query = {})
    {
        palette()->open(m_host.get(), query);
        QVERIFY(palette()->isPanelVisible());
        QTRY_COMPARE(QApplication::focusWidget(), palette()->view()->searchField());
    }

    // Sends one key event per character, as a user would, and returns when no search is pending,
    // so the caller reads the items of the full text.
    void type(const QString &text)
    {
        QTest::keyClicks(palette()->view()->searchField(), text);
        QTRY_VERIFY(!palette()->model()->isSearchPending());
    }

    // Runs the highlighted row with the keys of `modifiers` and waits for what it does.
    void submit(Qt::KeyboardModifiers modifiers)
    {
        // The spy has to exist before the key press, or a signal sent while the key is handled
        // would be missed.
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Return, modifiers);
        QTRY_COMPARE(executed.size(), 1);
        // By the time the item reports that it ran, the panel must already be gone.
        QVERIFY(!palette()->isPanelVisible());
    }

private Q_SLOTS:
    // QtTest runs this before each test and before each row of a test's data, so recorded calls
    // and visits do not carry over.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(path("alpha")));
        QVERIFY(QDir().mkpath(path("beta")));
        // An empty file is enough: it lets a typed path name a file, which opens the parent folder
        // with the file selected.
        QFile file(path("beta/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // This file lies in the very folder the tests list. clickRunsWithoutModifiers counts three
        // rows there, and this file must not be one of them.
        m_history = std::make_unique<FolderHistory>(path(".history.sqlite"));
        // Hands over a plain pointer while m_history keeps the ownership, which is why cleanup
        // takes it back before the reset.
        FolderHistory::setSharedForTesting(m_history.get());
        m_menu = std::make_unique<MenuModel>();
        auto tools = m_menu->addMenu(QStringLiteral("ツール"));
        // The title ends in "…" on purpose: the catalogue is expected to list it without that
        // mark.
        tools->addItem(QStringLiteral("記録する…"), QStringLiteral("recordOne:"), QStringLiteral("r"),
                       KeyEquivalent::command | KeyEquivalent::shift)
            ->setData(QStringLiteral("one"));
        auto sub = tools->addSubmenu(QStringLiteral("もっと"), QStringLiteral("もっと"));
        sub->addItem(QStringLiteral("二つ目"), QStringLiteral("recordTwo:"), QString(), 0u)
            ->setData(QStringLiteral("two"));
        // Visible and enabled, but the window does not answer this action, so only the lack of a
        // target can keep it out of the catalogue.
        sub->addItem(QStringLiteral("答えなし"), QStringLiteral("nobodyAnswers:"), QString(), 0u);
        // The window would answer this action, as its name starts with "rec", so only the hidden
        // flag can keep it out.
        MenuModel::setHidden(tools->addItem(QStringLiteral("隠れた"), QStringLiteral("recordHidden:"),
                                            QString(), 0u),
                             true);
        // Supplies the shortcut that keysMoveAndClose presses as Ctrl+K. The window does not
        // answer the action, so it adds no row to the command list.
        tools->addItem(QStringLiteral("パレット"), QStringLiteral("togglePalette:"),
                       QStringLiteral("k"), KeyEquivalent::command);
        m_window = std::make_unique<Recorder>();
        m_window->resize(900, 600);
        m_window->setFocusPolicy(Qt::StrongFocus);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_host = std::make_unique<FakeHost>();
        m_host->window = m_window.get();
        m_host->menu = m_menu.get();
        m_host->folder = QUrl::fromLocalFile(m_dir->path());
        // The beep count and the stored command usage outlive a case. Without these two resets,
        // the tests expecting exactly one beep or one used command would also see those of earlier
        // cases.
        Beep::resetCount();
        AppDefaults::store()->remove(CommandUsage::settingsKey);
    }

    // The order matters: the palette closes while its window and host still exist, and the history
    // is detached before it is destroyed. The menu stays until the next init replaces it; the host
    // that points to it is gone by then.
    void cleanup()
    {
        palette()->close();
        FolderHistory::setSharedForTesting(nullptr);
        m_window.reset();
        m_host.reset();
        // The history has written what was queued before the folder it writes into goes.
        m_history.reset();
        m_dir.reset();
    }

    void catalogueListsWhatCouldBeChosen()
    {
        m_window->disabled = {};
        QList<PaletteCommand> commands = CommandCatalog::collect(m_menu.get(), m_window.get());
        // Of the five menu items two remain. The unanswered one, the hidden one and the palette's
        // own command drop out.
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands.at(0).title, QStringLiteral("記録する"));
        QCOMPARE(commands.at(0).menuPath, QStringLiteral("ツール"));
        QCOMPARE(commands.at(0).shortcut, QStringLiteral("⇧⌘R"));
        QCOMPARE(commands.at(1).title, QStringLiteral("二つ目"));
        QCOMPARE(commands.at(1).menuPath, QStringLiteral("ツール › もっと"));
        QCOMPARE(commands.at(1).shortcut, QString());
        // A command its target refuses now is not offered.
        m_window->disabled = {"recordTwo:"};
        // Collected anew, because the list taken before is a snapshot that does not follow later
        // changes of what the window accepts.
        commands = CommandCatalog::collect(m_menu.get(), m_window.get());
        QCOMPARE(commands.size(), 1);
    }

    // The expected calls are written relative to the temporary folder. Only Ctrl, Alt and
    // Ctrl+Shift have a meaning of their own here; Shift alone, Meta alone and Alt+Ctrl act like
    // no modifier at all.
    void openingLocations_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("panes");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("folder, no modifiers") << "alpha" << 1 << Qt::KeyboardModifiers()
                                              << QStringList{"active alpha"};
        QTest::newRow("file, no modifiers") << "beta/notes.txt" << 1 << Qt::KeyboardModifiers()
                                            << QStringList{"active beta selecting beta/notes.txt"};
        QTest::newRow("shift alone") << "alpha" << 1 << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                     << QStringList{"active alpha"};
        QTest::newRow("control key alone")
            << "alpha" << 1 << Qt::KeyboardModifiers(Qt::MetaModifier) << QStringList{"active alpha"};
        QTest::newRow("alt and ctrl")
            << "alpha" << 1 << Qt::KeyboardModifiers(Qt::AltModifier | Qt::ControlModifier)
            << QStringList{"active alpha"};
        // With one pane the split comes first and raises the count from 1 to 2, after which the
        // navigation of the other pane succeeds. With two panes, as in the next row, there is no
        // split.
        QTest::newRow("ctrl, one pane")
            << "alpha" << 1 << Qt::KeyboardModifiers(Qt::ControlModifier)
            << QStringList{"split alpha", "other alpha"};
        QTest::newRow("ctrl, two panes") << "alpha" << 2
                                         << Qt::KeyboardModifiers(Qt::ControlModifier)
                                         << QStringList{"other alpha"};
        QTest::newRow("ctrl on a file") << "beta/notes.txt" << 2
                                        << Qt::KeyboardModifiers(Qt::ControlModifier)
                                        << QStringList{"other beta selecting beta/notes.txt"};
        // A tab is opened with a location only, so for a file its folder is shown and nothing is
        // selected.
        QTest::newRow("alt on a file") << "beta/notes.txt" << 1
                                       << Qt::KeyboardModifiers(Qt::AltModifier)
                                       << QStringList{"tab beta"};
        QTest::newRow("ctrl and shift") << "alpha" << 1
                                        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)
                                        << QStringList{"terminal alpha"};
    }

    void openingLocations()
    {
        QFETCH(QString, item);
        QFETCH(int, panes);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QStringList, expected);
        m_host->panes = panes;
        open();
        // The slash removed by mid(1) is put back by the literal, so the typed text is the
        // absolute path. Its leading slash is what puts the palette in folder mode.
        type(QStringLiteral("/") + path(item).mid(1));
        // Checked before Return, because with no row to run the palette only beeps and submit
        // would wait in vain for itemExecuted.
        QVERIFY(!palette()->model()->items().isEmpty());
        submit(modifiers);
        QStringList calls = m_host->calls;
        // Cut from every place it occurs in a call, so both the target and the selected file
        // become relative: "active <base>beta selecting <base>beta/notes.txt" turns into "active
        // beta selecting beta/notes.txt".
        const QString base = QUrl::fromLocalFile(m_dir->path()).toString() + u'/';
        for (QString &call : calls)
            call.replace(base, QString());
        QCOMPARE(calls, expected);
    }

    void clickRunsWithoutModifiers()
    {
        open(m_dir->path() + u'/');
        QTRY_VERIFY(!palette()->model()->isSearchPending());
        QListView *list = palette()->view()->results();
        QCOMPARE(list->model()->rowCount(), 3); // the folder, alpha/, beta/
        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        const QRect row = list->visualRect(list->model()->index(2, 0));
        // The click goes to the viewport, since visualRect gives viewport coordinates. Ctrl is
        // held: with Return it would split the window, but a click must still give a plain
        // "active" call.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row.center());
        QTRY_COMPARE(executed.size(), 1);
        QCOMPARE(m_host->calls, QStringList{"active " + url("beta").toString()});
    }

    // Return runs the row highlighted when it is pressed, whether the current folder's entries
    // (read in the background, here held back) come in before it or after it.
    void returnRunsTheHighlightedRow_data()
    {
        QTest::addColumn<bool>("entriesFirst");
        QTest::newRow("the entries come in, then Return") << true;
        QTest::newRow("Return before the entries come in") << false;
    }

    void returnRunsTheHighlightedRow()
    {
        QFETCH(bool, entriesFirst);
        QVERIFY(QDir().mkpath(path("axe")));
        // Both names match "ax" but lie in beta, outside the host's own folder, so they can come
        // only from the history. The folder "axe" made above can come only from the listing.
        for (const char *visited : {"beta/ax1", "beta/ax2"}) {
            QVERIFY(QDir().mkpath(path(visited)));
            m_history->visit(url(visited), QDateTime::currentDateTimeUtc());
        }
        // The remembered folders are read on the same pool: read them before it is held, so that
        // only the folder's listing comes late.
        QCoro::waitFor(m_history->entries());
        PoolGate gate(ThreadPools::userInitiated());
        open(QStringLiteral("ax"));
        PaletteModel *model = palette()->model();
        QCOMPARE(model->items().size(), 2); // the two remembered folders
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Down);
        QCOMPARE(model->selectedIndex(), 1);
        // Copied by value, as the item behind the pointer may be replaced when the entries come
        // in.
        const QUrl highlighted = model->selectedItem()->url;

        QSignalSpy executed(palette(), &PaletteController::itemExecuted);
        if (entriesFirst) {
            gate.release();
            QTRY_VERIFY(model->hasReadCurrentFolder());
            QCOMPARE(model->items().size(), 3); // and the folder's own "axe", below them
            QCOMPARE(model->selectedItem()->url, highlighted);
            QListView *list = palette()->view()->results();
            // The highlight drawn by the list has to agree with the model's selection after the
            // rows have grown from 2 to 3.
            QCOMPARE(list->currentIndex().row(), model->selectedIndex());
        }
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Return);
        // When Return came first, this lets the listing arrive only after the key press, so a late
        // row cannot change what runs. In the other case the gate was already released above.
        gate.release();
        QTRY_COMPARE(executed.size(), 1);
        QCOMPARE(m_host->calls, QStringList{"active " + highlighted.toString()});
    }

    // The home and temporary folders are known only at run time, so the rows hold upper-case
    // markers that the test replaces: "/ALPH" becomes the temporary folder followed by "/alph",
    // which Tab should complete to ".../alpha/".
    void tabCompletion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("beeps");
        QTest::newRow("folder of the history under home") << "Projects" << "~/Projects/" << 0;
        QTest::newRow("home itself") << "HOME" << "~/" << 0;
        QTest::newRow("typed path") << "/ALPH" << "/ALPHA/" << 0;
        QTest::newRow("typed path that cannot grow") << "/ZZZ" << "/ZZZ" << 1;
    }

    void tabCompletion()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QFETCH(int, beeps);
        const QString home = QDir::homePath();
        QVERIFY(QDir().mkpath(home + "/Projects"));
        m_history->visit(QUrl::fromLocalFile(home + "/Projects"), QDateTime::currentDateTimeUtc());
        m_history->visit(QUrl::fromLocalFile(home), QDateTime::currentDateTimeUtc());
        const QString base = m_dir->path();
        typed.replace("/ALPH", base + "/alph").replace("/ZZZ", base + "/zzz");
        expected.replace("/ALPHA/", base + "/alpha/").replace("/ZZZ", base + "/zzz");
        // Types the last part of the home path, for example "user" for "/home/user". It is found
        // through the visit recorded above and completes to "~/".
        if (typed == QLatin1String("HOME"))
            typed = QDir(home).dirName();
        open();
        type(typed);
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Tab);
        QTRY_COMPARE(palette()->model()->query(), expected);
        QTRY_COMPARE(Beep::count(), beeps);
        QCOMPARE(palette()->view()->searchField()->text(), expected);
        // The cursor must end up behind the completed text, so that the user can go on typing the
        // next part of the path.
        QCOMPARE(palette()->view()->searchField()->cursorPosition(), int(expected.size()));
        QVERIFY(palette()->isPanelVisible());
    }

    void commandsRunWithTheirMenuItem()
    {
        // The leading ">" limits the search to commands, and the rest matches the title of the
        // submenu's item alone.
        open(QStringLiteral(">二つ"));
        QCOMPARE(palette()->model()->items().size(), 1);
        submit(Qt::NoModifier);
        QCOMPARE(m_window->performed, QStringList{"recordTwo: two"});
        // Its use is counted for this command only.
        QCOMPARE(CommandUsage::all().keys(), QStringList{"recordTwo:|二つ目"});
    }

    void refusedCommandBeepsAfterClosing()
    {
        open(QStringLiteral(">記録"));
        QCOMPARE(palette()->model()->items().size(), 1);
        // Refused only after the list was built, so the row is still there and the refusal comes
        // when it runs. submit still expects the panel to close and itemExecuted to be sent.
        m_window->disabled = {"recordOne:"};
        submit(Qt::NoModifier);
        QCOMPARE(m_window->performed, QStringList());
        QCOMPARE(Beep::count(), 1);
    }

    void nothingToRunBeepsAndStaysOpen()
    {
        open(QStringLiteral(">nothing at all"));
        QVERIFY(palette()->model()->items().isEmpty());
        // submit is not used here, since it waits for an executed item and a closed panel, and
        // this case must give neither.
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Return);
        QCOMPARE(Beep::count(), 1);
        QVERIFY(palette()->isPanelVisible());
    }

    void keysMoveAndClose()
    {
        open(QStringLiteral(">"));
        QCOMPARE(palette()->model()->items().size(), 2);
        QLineEdit *field = palette()->view()->searchField();
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(palette()->model()->selectedIndex(), 1);
        // The second Down finds the last of two rows already selected and stays there: the
        // selection does not wrap round to the top.
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(palette()->model()->selectedIndex(), 1);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(palette()->model()->selectedIndex(), 0);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!palette()->isPanelVisible());
        // The palette command's own key closes it too.
        open();
        // Sent to the search field, which has the keyboard while the panel is open, so the
        // shortcut has to work from there and not only from the browser window.
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_K, Qt::ControlModifier);
        QVERIFY(!palette()->isPanelVisible());
    }

    void anotherWindowTakingTheKeyboardCloses()
    {
        open();
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(!palette()->isPanelVisible());
    }

    void emptyMessages_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty query, empty history") << "" << "フォルダを開くと、ここに履歴が出ます";
        QTest::newRow("no results") << ">qqqq" << "見つかりません";
        QTest::newRow("while collecting files") << "@x" << "ファイルを集めています…";
    }

    // The open() helper is avoided on purpose: its wait for the focus runs the event loop, during
    // which the file index could arrive.
    void emptyMessages()
    {
        QFETCH(QString, query);
        QFETCH(QString, message);
        // Before the event loop runs again: the file index cannot have arrived yet.
        palette()->open(m_host.get(), query);
        if (query.startsWith(u'@') && !palette()->model()->isIndexingFiles()) {
            // A loaded machine can index this small folder before the task first waits; then
            // the palette must not claim to be collecting.
            QVERIFY(palette()->view()->shownMessage() != message);
            return;
        }
        QCOMPARE(palette()->view()->shownMessage(), message);
    }

    void modeSymbols_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("nothing") << "" << "magnifyingglass";
        QTest::newRow("commands") << ">" << "command";
        QTest::newRow("slash") << "/" << "folder";
        QTest::newRow("tilde") << "~" << "folder";
        QTest::newRow("files") << "@" << "doc.text.magnifyingglass";
        QTest::newRow("sidebar") << "#" << "sidebar.left";
    }

    void modeSymbols()
    {
        QFETCH(QString, typed);
        QFETCH(QString, symbol);
        open();
        type(typed);
        QCOMPARE(palette()->view()->modeSymbol(), symbol);
        // Each typed prefix is one character, so a single Backspace empties the query and the
        // search symbol must return. In the row with nothing typed the key changes nothing.
        QTest::keyClick(palette()->view()->searchField(), Qt::Key_Backspace);
        QCOMPARE(palette()->view()->modeSymbol(), QStringLiteral("magnifyingglass"));
    }

    // The script alone does not decide: "12 項目" holds Japanese and is still monospaced, while "F5"
    // is plain Latin and is not.
    void detailFont_data()
    {
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("monospaced");
        QTest::newRow("shortcut") << "⇧⌘N" << true;
        QTest::newRow("count") << "12 項目" << true;
        QTest::newRow("Japanese word") << "履歴" << false;
        QTest::newRow("function key") << "F5" << false;
    }

    void detailFont()
    {
        QFETCH(QString, detail);
        QFETCH(bool, monospaced);
        QCOMPARE(PaletteRow::detailIsMonospaced(detail), monospaced);
    }

    // A subtitle that holds Japanese is drawn on a line taller than its font's own: the "_" at
    // its end still shows whole.
    void subtitleUnderscoresShowWhole()
    {
        // The "_" is measured by difference: the subtitle is drawn with and without it, and the
        // pixels that change are counted. The same count from text drawn with ample room tells how
        // many there should be.
        PaletteRow row;
        const auto drawn = [&row](const QString &subtitle) {
            PaletteItem item;
            item.title = QStringLiteral("写真");
            item.subtitle = subtitle;
            // A model of one cell carries the item under the role the row reads, so paint runs
            // without a palette or a list.
            QStandardItemModel model(1, 1);
            model.setData(model.index(0, 0), QVariant::fromValue(item), PaletteRow::itemRole);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 500, PaletteRow::height);
            option.font = QApplication::font();
            option.palette = QApplication::palette();
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            row.paint(&painter, option, model.index(0, 0));
            return image;
        };
        // Counts the pixels that are not equal; each comparison adds 0 or 1. Both images must have
        // the same size, as the loops use only that of the first.
        const auto differing = [](const QImage &a, const QImage &b) {
            int count = 0;
            for (int y = 0; y < a.height(); ++y) {
                for (int x = 0; x < a.width(); ++x)
                    count += a.pixel(x, y) != b.pixel(x, y);
            }
            return count;
        };
        // The reference drawing: the image is 200 high with the baseline at 100, so nothing is cut
        // off. The font size has to match that of the row's subtitle, or the two counts could not
        // be compared.
        const auto free = [](const QString &text) {
            QImage image(500, 200, QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(SystemFont::ofSize(QApplication::font(), 11));
            painter.setPen(Qt::black);
            painter.drawText(QPoint(10, 100), text);
            return image;
        };
        const QString subtitle = QStringLiteral("~/写真の一覧表");
        const int shown = differing(drawn(subtitle + u'_'), drawn(subtitle));
        const int whole = differing(free(subtitle + u'_'), free(subtitle));
        // Without this, a font that draws nothing for "_" would give 0 of 0 pixels and pass the
        // next check.
        QVERIFY(whole > 0);
        // At least nine tenths must show, reckoned in whole numbers: if the free "_" changes 40
        // pixels, 36 in the row pass (360 >= 360) and 35 fail (350 < 360).
        QVERIFY2(shown * 10 >= whole * 9, qPrintable(QStringLiteral("%1 of %2 pixels of the _ shown")
                                                          .arg(shown)
                                                          .arg(whole)));
    }

    // The key hints name this platform's keys as the menus do ("Ctrl+Shift+Return"): no glyph of
    // a key is left, and all of them fit the panel.
    void footerShowsEveryHint()
    {
        open();
        auto *footer = palette()->view()->findChild<QLabel *>(QStringLiteral("footer"));
        QVERIFY(footer);
        // Waits for the layout to give the footer the full panel width; the measurement at the end
        // would mean nothing before that.
        QTRY_COMPARE(footer->width(), PaletteView::size.width());
        QCOMPARE(footer->text(), PaletteView::footerText());
        for (const QKeySequence &keys :
             {QKeySequence(Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Return),
              QKeySequence(Qt::ALT | Qt::Key_Return),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::Key_Tab),
              QKeySequence(Qt::Key_Escape)}) {
            const QString name = keys.toString(QKeySequence::NativeText);
            // The space makes sure that the key's name ends there, so "Esc" would not be found in
            // a longer word such as "Escape".
            QVERIFY2(footer->text().contains(name + u' '), qPrintable(name));
        }
        // Rejects any one of the key glyphs and also "esc" in small letters. The match is
        // case-sensitive, so the "Esc" required above passes.
        QVERIFY2(!footer->text().contains(QRegularExpression(QStringLiteral("[⌘⌥⌃⇧↩⇥⌫⎋]|esc"))),
                 qPrintable(footer->text()));
        QVERIFY(QFontMetricsF(footer->font()).horizontalAdvance(footer->text())
                <= footer->contentsRect().width());
    }

    void panelSitsOverTheWindow()
    {
        open();
        const QRect frame = m_window->frameGeometry();
        QCOMPARE(palette()->panel()->size(), QSize(640, 420));
        // Centred across, as 320 is half the panel's width, with its top 90 below that of the
        // window's frame, title bar included. For a frame 900 wide starting at x = 0, the centre
        // is 449 and the panel starts at 129.
        QCOMPARE(palette()->panel()->pos(),
                 QPoint(frame.center().x() - 320, frame.top() + 90));
    }
};

TOVREL_TEST_GUI_MAIN(tst_PaletteController)
#include "tst_PaletteController.moc"
