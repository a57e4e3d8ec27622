/*
 * Checks the menus that MainMenu::build makes, and how a key press or an opening menu gets from
 * their items through ActionRouter to the view that answers. A case that needs menus builds its
 * own model, so no title or check mark set in one case reaches another. The cases that press keys
 * put the model's menu bar in a real window, register a Recorder for the window or for a view in
 * it, wait until the window is active, and compare what was performed. They take the registration
 * back at the end, since the Recorder is a local variable.
 */
#include "TestEnvironment.h"

#include "app/MainMenu.h"
#include "palette/CommandCatalog.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/KeyEquivalent.h"
#include "platform/KeyboardFocus.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QVBoxLayout>

#include <functional>

namespace
{
// Answers the actions it is given and records what it performed.
class Recorder final : public ActionResponder
{
public:
    // The actions this responder claims. For others respondsToAction says no, as for a view that
    // does not know the command.
    QStringList answers;
    // The actions validateAction refuses. One that is in `answers` as well is known here but
    // cannot be used at the moment.
    QStringList disabled;
    // In the order performed and with repeats kept, so a comparison also finds a key that fired
    // twice.
    QStringList performed;
    QString retitled; // the title it gives the items it answers, none when empty

    bool respondsToAction(const QString &action) const override { return answers.contains(action); }
    // Retitles the item while validating it, as a view does that has its own name for a shared
    // command. The title is set for a disabled action too, and the null check lets an action be
    // validated without an item.
    bool validateAction(const QString &action, QAction *item) override
    {
        if (item && !retitled.isEmpty())
            item->setText(retitled);
        return !disabled.contains(action);
    }
    void performAction(const QString &action, QAction *) override { performed.append(action); }
};

// Goes down into submenus at any depth. An entry that opens a submenu is not counted itself, only
// what is in it: two separators in a menu and one in its submenu give 3.
int separatorCount(const MenuModel::Menu &menu)
{
    int count = 0;
    for (const MenuModel::Menu::Entry &entry : menu.entries) {
        if (entry.submenu)
            count += separatorCount(*entry.submenu);
        else if (entry.item->isSeparator())
            ++count;
    }
    return count;
}
} // namespace

class tst_MainMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void barHasSixMenus()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QStringList titles;
        int separators = 0;
        for (const auto &menu : model->menus()) {
            titles.append(menu->title);
            separators += separatorCount(*menu);
        }
        QCOMPARE(titles,
            (QStringList { "Tovrel", "ファイル", "編集", "表示", "移動", "ウインドウ" }));
        // The total over all the menus and their submenus, so a separator added or removed
        // anywhere in the main menu changes this number.
        QCOMPARE(separators, 21);
        QCOMPARE(model->menuWithRole(MenuModel::Menu::Role::windows)->title,
            QStringLiteral("ウインドウ"));
    }

    // What is empty or can never be used on Linux is not in the menus, nor are its keys.
    void nothingUselessIsShown_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("keys"); // empty: the item had none
        QTest::newRow("help menu") << "ヘルプ" << QKeySequence();
        QTest::newRow("services submenu") << "サービス" << QKeySequence();
        QTest::newRow("hide others") << "ほかを隠す" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H);
    }

    // Searches the menu bar made from the model, submenus included, for the title and the keys.
    // The lambda is held in a std::function because it calls itself, and a check that fails inside
    // it ends that call and still fails the row.
    void nothingUselessIsShown()
    {
        QFETCH(QString, title);
        QFETCH(QKeySequence, keys);
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QMainWindow window;
        QMenuBar *bar = model->createMenuBar(&window);
        std::function<void(QMenu *)> check = [&](QMenu *menu) {
            QVERIFY2(menu->title() != title, qPrintable(title));
            const QList<QAction *> items = menu->actions();
            for (QAction *item : items) {
                QVERIFY2(item->text() != title, qPrintable(title));
                // Rows without keys skip this: an empty sequence names no key to look for.
                if (!keys.isEmpty())
                    QVERIFY(!item->shortcuts().contains(keys));
                if (item->menu())
                    check(item->menu());
            }
        };
        const QList<QAction *> menus = bar->actions();
        for (QAction *menu : menus)
            check(menu->menu());
        // Asked by role as well as by title, so the services menu would be found under another
        // title too.
        QVERIFY(!model->menuWithRole(MenuModel::Menu::Role::services));
    }

    // Left out, they leave no empty menu and no separator at an end or beside another.
    void menusAreTidy()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        std::function<void(const MenuModel::Menu &)> check = [&](const MenuModel::Menu &menu) {
            // Has to come first: first() and last() below need at least one entry, and a failed
            // check leaves the lambda before they are reached.
            QVERIFY2(!menu.entries.isEmpty(), qPrintable(menu.title));
            QVERIFY2(!menu.entries.first().item->isSeparator(), qPrintable(menu.title));
            QVERIFY2(!menu.entries.last().item->isSeparator(), qPrintable(menu.title));
            // Starts at 1 to compare each entry with the one before it; a menu of one entry has no
            // pair to compare.
            for (qsizetype i = 1; i < menu.entries.size(); ++i) {
                QVERIFY2(!(menu.entries.at(i).item->isSeparator()
                           && menu.entries.at(i - 1).item->isSeparator()),
                         qPrintable(menu.title));
            }
            for (const MenuModel::Menu::Entry &entry : menu.entries) {
                if (entry.submenu)
                    check(*entry.submenu);
            }
        };
        for (const auto &menu : model->menus())
            check(*menu);
    }

    // An action name alone does not tell items apart, since sortBy: stands for five of them.
    // Action and title together must, because model->item(action, title) looks an item up by that
    // pair.
    void itemsAreIdentifiedByActionAndTitle()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QSet<QString> identities;
        QMap<QString, int> perAction;
        for (QAction *item : model->allItems()) {
            const QString action = ActionRouter::actionName(item);
            const QString identity = action + QLatin1Char('|') + item->text();
            QVERIFY2(!identities.contains(identity), qPrintable(identity));
            identities.insert(identity);
            ++perAction[action];
            // Each item must have a mask recorded, also one without a key: bulkRename: has no key
            // and yet carries the command modifier.
            QVERIFY2(MenuModel::hasModifierMask(item), qPrintable(identity));
        }
        QCOMPARE(perAction.value("editPath:"), 2);
        QCOMPARE(perAction.value("openSelection:"), 2);
        QCOMPARE(perAction.value("zoomInPreview:"), 2);
        QCOMPARE(perAction.value("sortBy:"), 5);
    }

    // Each row gives the key as Qt has it and the modifiers as the model records them. Command
    // stands for Ctrl, option for Alt and control for Meta, so command with control on T is
    // Ctrl+Meta+T. The function keys F5 and F6 have the mask 0.
    void keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<unsigned>("mask");

        const unsigned cmd = KeyEquivalent::command;
        QTest::newRow("F5") << "copyToOtherPane:"
                            << "反対側の画面へコピー" << QKeySequence(Qt::Key_F5) << 0u;
        QTest::newRow("F6") << "moveToOtherPane:"
                            << "反対側の画面へ移動" << QKeySequence(Qt::Key_F6) << 0u;
        QTest::newRow("trash") << "moveToTrash:"
                               << "ゴミ箱に入れる" << QKeySequence(Qt::CTRL | Qt::Key_Backspace)
                               << cmd;
        QTest::newRow("delete") << "deleteImmediately:"
                                << "すぐに削除…"
                                << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace)
                                << (cmd | KeyEquivalent::option);
        QTest::newRow("parent") << "goToParent:"
                                << "親フォルダ" << QKeySequence(Qt::CTRL | Qt::Key_Up) << cmd;
        QTest::newRow("right pane")
            << "openInRightPane:"
            << "右の画面で開く" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right)
            << (cmd | KeyEquivalent::option);
        QTest::newRow("favourite")
            << "addToSidebar:"
            << "お気に入りに追加" << QKeySequence(Qt::CTRL | Qt::META | Qt::Key_T)
            << (cmd | KeyEquivalent::control);
        QTest::newRow("split down")
            << "splitDown:"
            << "下に分ける" << QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_Backslash)
            << (cmd | KeyEquivalent::option | KeyEquivalent::shift);
        QTest::newRow("sort by size") << "sortBy:"
                                      << "サイズ" << QKeySequence(Qt::CTRL | Qt::META | Qt::Key_3)
                                      << (cmd | KeyEquivalent::control);
        QTest::newRow("no key") << "bulkRename:"
                                << "一括で名前を変更…" << QKeySequence() << cmd;
        // No key equivalent of its own: the menu shows the desktop's.
        QTest::newRow("rename") << "renameSelection:"
                                << "名前を変更" << QKeySequence(Qt::Key_F2) << cmd;
        // editPath: is in the menus twice, with a different key each time, so this row and the
        // next need the title to find their item.
        QTest::newRow("path entry") << "editPath:"
                                    << "パスを入力…" << QKeySequence(Qt::CTRL | Qt::Key_L) << cmd;
        QTest::newRow("folder entry")
            << "editPath:"
            << "フォルダへ移動…" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)
            << (cmd | KeyEquivalent::shift);
        // Hiding is minimising here; Ctrl+H belongs to the hidden files.
        QTest::newRow("hide: no key") << "hide:"
                                      << "Tovrel を隠す" << QKeySequence() << cmd;
        QTest::newRow("next tab") << "selectNextTab:"
                                  << "次のタブを表示" << QKeySequence(Qt::CTRL | Qt::Key_Tab) << cmd;
        // The menu names this key with Key_Tab and Shift, though a keyboard reports Key_Backtab;
        // standardKeysReachTheirCommands presses the reported form.
        QTest::newRow("previous tab")
            << "selectPreviousTab:"
            << "前のタブを表示" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)
            << (cmd | KeyEquivalent::shift);
        QTest::newRow("move tab") << "moveTabToNewWindow:"
                                  << "タブを新しいウインドウに移動" << QKeySequence() << cmd;
        QTest::newRow("merge windows") << "mergeAllWindows:"
                                       << "すべてのウインドウを結合" << QKeySequence() << cmd;
    }

    // The window menu holds the tab commands between the window's own and the list of windows.
    void windowMenuHasTheTabCommands()
    {
        // Reads the model's own entries. The open windows are not among them, as they are listed
        // only when the menu opens, see windowsMenuListsTheOpenWindows.
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QStringList titles;
        // A separator is written as "-", so one comparison covers the order of the commands and
        // their grouping.
        for (const MenuModel::Menu::Entry &entry :
             model->menuWithRole(MenuModel::Menu::Role::windows)->entries)
            titles.append(entry.item->isSeparator() ? QStringLiteral("-") : entry.item->text());
        QCOMPARE(titles, (QStringList{"しまう", "拡大／縮小", "-", "前のタブを表示", "次のタブを表示",
                                      "タブを新しいウインドウに移動", "すべてのウインドウを結合",
                                      "-", "すべてを手前に移動"}));
        // The palette and the shortcut settings carry the Tab key's glyph and show it as the
        // menus name the key.
        for (const char *action : {"selectNextTab:", "selectPreviousTab:"}) {
            // shortcutText gives the key in glyphs and displayText turns the glyphs into key
            // names; the outcome must match the text Qt itself makes of the shortcut.
            QAction *item = model->item(QString::fromLatin1(action));
            QCOMPARE(KeyEquivalent::displayText(CommandCatalog::shortcutText(item)),
                     item->shortcut().toString(QKeySequence::NativeText));
        }
        QCOMPARE(CommandCatalog::shortcutText(model->item("selectNextTab:")), QStringLiteral("⌘⇥"));
        // The names follow the desktop's order, not that of the glyphs: Shift is written first
        // here but comes after Ctrl.
        QCOMPARE(KeyEquivalent::displayText(QStringLiteral("⇧⌘⇥")),
                 QStringLiteral("Ctrl+Shift+Tab"));
    }

    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QKeySequence, shortcut);
        QFETCH(unsigned, mask);
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QAction *item = model->item(action, title);
        // item() gives null when no item has both this action and this title, so a changed title
        // ends the row here instead of at the first use of the pointer.
        QVERIFY(item);
        QCOMPARE(item->shortcut(), shortcut);
        QCOMPARE(MenuModel::modifierMask(item), mask);
    }

    // The sortBy: items share one action name, so the name does not tell the responder what to
    // sort by. The item's data() does, with a key that does not depend on the title shown.
    void sortItemsCarryTheirKey()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QCOMPARE(model->item("sortBy:", "サイズ")->data().toString(), QStringLiteral("size"));
        QCOMPARE(
            model->item("sortBy:", "変更日")->data().toString(), QStringLiteral("dateModified"));
    }

    void shortcutsFireThroughTheChain()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        // Declared after the model, so the window is destroyed first and takes its menu bar along
        // while the model still exists.
        QMainWindow window;
        window.setMenuBar(model->createMenuBar(&window));
        Recorder recorder;
        recorder.answers = { "copyToOtherPane:", "moveToOtherPane:", "zoomInPreview:" };
        ActionRouter::setResponder(&window, &recorder);
        window.show();
        window.activateWindow();
        // Qt fires a window's shortcuts only while that window is active; keys pressed earlier
        // would be lost.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keyClick(&window, Qt::Key_F5);
        QTest::keyClick(&window, Qt::Key_F6);
        // The hidden ⌘= item is in no menu, yet its key works.
        QAction *hidden = model->item("zoomInPreview:", "プレビューを拡大（⌘=）");
        QVERIFY(MenuModel::isHidden(hidden));
        const QList<QAction *> shown = window.menuBar()->actions();
        for (QAction *menuAction : shown)
            QVERIFY(!menuAction->menu()->actions().contains(hidden));
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(recorder.performed,
            (QStringList { "copyToOtherPane:", "moveToOtherPane:", "zoomInPreview:" }));

        // A disabled command's key beeps and does nothing; so does one nobody
        // answers.
        Beep::resetCount();
        // The action stays in `answers`, so F5 still finds the recorder and is refused by its
        // validateAction. Ctrl+K below gets to its beep the other way, by finding nobody who
        // answers.
        recorder.disabled = { "copyToOtherPane:" };
        QTest::keyClick(&window, Qt::Key_F5);
        QTest::keyClick(&window, Qt::Key_K,
            Qt::ControlModifier); // togglePalette: unanswered
        // Still the three from above: neither key performed anything, and each of them beeped
        // once.
        QCOMPARE(recorder.performed.size(), 3);
        QCOMPARE(Beep::count(), 2);
        // The recorder was declared after the window and is destroyed before it, so the window
        // must not keep it as its responder.
        ActionRouter::setResponder(&window, nullptr);
    }

    // Back, forward, up, the hidden files and the tabs answer the keys of a Linux desktop as well
    // as their own.
    void standardKeysReachTheirCommands_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("action");
        QTest::newRow("Alt+Left: back") << QKeySequence(Qt::ALT | Qt::Key_Left) << "goBack:";
        QTest::newRow("Alt+Right: forward")
            << QKeySequence(Qt::ALT | Qt::Key_Right) << "goForward:";
        QTest::newRow("Alt+Up: parent") << QKeySequence(Qt::ALT | Qt::Key_Up) << "goToParent:";
        QTest::newRow("Ctrl+[: back") << QKeySequence(Qt::CTRL | Qt::Key_BracketLeft) << "goBack:";
        QTest::newRow("Ctrl+Up: parent") << QKeySequence(Qt::CTRL | Qt::Key_Up) << "goToParent:";
        QTest::newRow("Ctrl+Alt+Left: left pane, not back")
            << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left) << "openInLeftPane:";
        QTest::newRow("Ctrl+H: hidden files")
            << QKeySequence(Qt::CTRL | Qt::Key_H) << "toggleHiddenFiles:";
        QTest::newRow("Ctrl+Shift+.: hidden files")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period) << "toggleHiddenFiles:";
        QTest::newRow("Ctrl+Shift+H: home, not hidden files")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H) << "goToHome:";
        QTest::newRow("Ctrl+Tab: next tab") << QKeySequence(Qt::CTRL | Qt::Key_Tab)
                                            << "selectNextTab:";
        QTest::newRow("Ctrl+PgDn: next tab") << QKeySequence(Qt::CTRL | Qt::Key_PageDown)
                                             << "selectNextTab:";
        // As the keyboard reports it: Shift+Tab is Backtab.
        QTest::newRow("Ctrl+Shift+Tab: previous tab")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab) << "selectPreviousTab:";
        QTest::newRow("Ctrl+PgUp: previous tab") << QKeySequence(Qt::CTRL | Qt::Key_PageUp)
                                                 << "selectPreviousTab:";
        QTest::newRow("F2: rename") << QKeySequence(Qt::Key_F2) << "renameSelection:";
        QTest::newRow("Delete: to the Trash") << QKeySequence(Qt::Key_Delete) << "moveToTrash:";
        QTest::newRow("Ctrl+Backspace: to the Trash")
            << QKeySequence(Qt::CTRL | Qt::Key_Backspace) << "moveToTrash:";
        QTest::newRow("Shift+Delete: delete for good")
            << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << "deleteImmediately:";
        QTest::newRow("Ctrl+Alt+Backspace: delete for good")
            << QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Backspace) << "deleteImmediately:";
    }

    void standardKeysReachTheirCommands()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, action);
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QMainWindow window;
        window.setMenuBar(model->createMenuBar(&window));
        Recorder recorder;
        // Holds the actions of all the rows, not just this one's, so a key that reaches the wrong
        // command is recorded under that command's name.
        recorder.answers = { "goBack:", "goForward:", "goToParent:", "openInLeftPane:",
            "toggleHiddenFiles:", "goToHome:", "selectNextTab:", "selectPreviousTab:",
            "renameSelection:", "moveToTrash:", "deleteImmediately:" };
        ActionRouter::setResponder(&window, &recorder);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::keySequence(&window, keys);
        // The whole list is compared, so a key that also sets off a neighbour fails: Ctrl+Shift+H
        // must give goToHome: alone, though the recorder would answer toggleHiddenFiles: too.
        QCOMPARE(recorder.performed, QStringList{action});
        // The menu shows the command's own key, and the desktop's where it has none (F2 for
        // rename); the desktop's key comes second.
        QAction *item = model->item(action);
        // shortcut() is the first of an item's keys and the one its menu shows. For the row of the
        // Delete key that is Ctrl+Backspace, not the key just pressed.
        QCOMPARE(item->shortcut(),
                 KeyEquivalent::keySequence(MenuModel::shownKeyEquivalent(item),
                                            MenuModel::shownModifierMask(item)));
        // Needed beside the comparison above, which two empty sequences would pass.
        QVERIFY(!item->shortcut().isEmpty());
        ActionRouter::setResponder(&window, nullptr);
    }

    // What the menus, the palette and the Shortcuts tab show of an item is its text: a key hint
    // in it names the keys pressed here, before and after a menu has opened, while the title as
    // written stays the item's identity.
    void titlesNameTheKeysPressedHere()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QWidget window;
        QMenuBar *bar = model->createMenuBar(&window);
        // Run twice, before and after the menus have opened, because opening and closing a menu
        // may each set the items' texts.
        const auto checkAll = [&] {
            for (QAction *item : model->allItems()) {
                QVERIFY2(!item->text().contains(QRegularExpression(QStringLiteral("[⌘⌥⌃⇧]"))),
                         qPrintable(item->text()));
            }
        };
        checkAll();
        // The signals are sent by hand, so the menus do their work for opening and closing without
        // being put on screen.
        for (QAction *menu : bar->actions()) {
            Q_EMIT menu->menu()->aboutToShow();
            Q_EMIT menu->menu()->aboutToHide();
        }
        checkAll();
        // Looked up by the title as written, with the glyph, although the item's text has Ctrl in
        // its place by now.
        QAction *zoom = model->item(QStringLiteral("zoomInPreview:"),
                                    QStringLiteral("プレビューを拡大（⌘=）"));
        QVERIFY(zoom);
        QCOMPARE(zoom->text(), QStringLiteral("プレビューを拡大（Ctrl+=）"));
    }

    void displayTextUsesTheKeysPressedHere()
    {
        // Only the key hint inside the title is replaced; the words and brackets around it stay as
        // they are.
        QCOMPARE(KeyEquivalent::displayText(QStringLiteral("プレビューを拡大（⌘=）")),
            QStringLiteral("プレビューを拡大（Ctrl+=）"));
        // The control glyph becomes Meta, and Ctrl is the command glyph's name. The names come in
        // one order, Meta, Ctrl, Alt, Shift, though command is the last of the glyphs here.
        QCOMPARE(KeyEquivalent::displayText(QStringLiteral("⌃⌥⇧⌘K")),
            QStringLiteral("Meta+Ctrl+Alt+Shift+K"));
    }

    // The windows menu lists every open tab, the key one checked; choosing one selects it.
    void windowsMenuListsTheOpenWindows()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        TabGroupWindow front;
        TabGroupWindow back;
        auto *a = new QWidget;
        auto *b = new QWidget;
        auto *c = new QWidget;
        back.addPage(c, QStringLiteral("tmp"));
        back.show();
        front.addPage(a, QStringLiteral("home"));
        front.addPage(b, QStringLiteral("src"), a);
        // Makes `a` the current page whatever adding `b` has done, so it is known which entry must
        // be checked.
        front.selectPage(a);
        front.show();
        front.raise();
        front.activateWindow();
        // The check mark depends on which window is active, so the menu is not opened before
        // `front` is.
        QTRY_VERIFY(front.isActiveWindow());

        QMenuBar *bar = model->createMenuBar(&front);
        // The last of the six menus, counted from 0. The title is compared next, so a menu moved
        // in the bar is noticed here.
        QMenu *windows = bar->actions().at(5)->menu();
        QCOMPARE(windows->title(), QStringLiteral("ウインドウ"));
        // Tells the entries for open tabs from the menu's commands by their lack of an action
        // name, and marks a checked one with "*".
        auto listed = [windows] {
            QStringList titles;
            const QList<QAction *> items = windows->actions();
            for (QAction *item : items) {
                if (!ActionRouter::actionName(item).isEmpty() || item->isSeparator())
                    continue;
                titles.append(item->text() + (item->isChecked() ? QStringLiteral("*") : QString()));
            }
            return titles;
        };
        Q_EMIT windows->aboutToShow();
        // The tabs of `front` come first although `back` was filled and shown before it. The only
        // tab of `back` is current in its own window and still has no mark, which belongs to the
        // active window alone.
        QCOMPARE(listed(), (QStringList{"home*", "src", "tmp"}));
        Q_EMIT windows->aboutToHide();

        // Shown again, the list is rebuilt rather than added to.
        Q_EMIT windows->aboutToShow();
        QCOMPARE(listed(), (QStringList{"home*", "src", "tmp"}));
        const QList<QAction *> items = windows->actions();
        for (QAction *item : items) {
            if (item->text() == QLatin1String("src"))
                item->trigger();
        }
        // `a` was selected until now, so `b` can be the current page only through the entry
        // triggered above.
        QCOMPARE(front.selectedPage(), b);
    }

    // A title is decided with its target for the one who shows it: a view that names a shared
    // command after what it does there (the sidebar's row) names it so only in the menu opened
    // from it and in the palette's list from it; the menu, once closed, and the palette from
    // another view show the title the command was built with.
    void titlesAreDecidedWithTheirTarget()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QMainWindow window;
        window.setMenuBar(model->createMenuBar(&window));
        auto *row = new QWidget;  // a view that retitles
        auto *list = new QWidget; // a view that does not
        row->setFocusPolicy(Qt::StrongFocus);
        list->setFocusPolicy(Qt::StrongFocus);
        auto *central = new QWidget;
        auto *box = new QVBoxLayout(central);
        box->addWidget(row);
        box->addWidget(list);
        window.setCentralWidget(central);
        Recorder renaming;
        renaming.answers = {"moveToTrash:"};
        renaming.retitled = QStringLiteral("お気に入りから外す");
        Recorder plain;
        plain.answers = {"moveToTrash:"};
        // Registered on the two views and not on the window, so the focus decides which of them is
        // asked about the same command.
        ActionRouter::setResponder(row, &renaming);
        ActionRouter::setResponder(list, &plain);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAction *trash = model->item("moveToTrash:");
        QVERIFY(trash);
        // The title before any view was asked, which the item must show again whenever no menu is
        // open.
        const QString built = trash->text();
        QMenu *file = window.menuBar()->actions().at(1)->menu();
        // The item must be in this very menu, or opening and closing it below would say nothing
        // about its title.
        QVERIFY(file->actions().contains(trash));
        // Collects the commands anew at each call, so the title is the one for the view that has
        // the focus then. It is empty when the command is missing, which fails the comparison.
        const auto paletteTitle = [&model, &window] {
            for (const PaletteCommand &command : CommandCatalog::collect(model.get(), &window)) {
                if (command.action == QLatin1String("moveToTrash:"))
                    return command.title;
            }
            return QString();
        };

        // With the focus in the view that retitles, its title is on the item only between the
        // menu's opening and closing. The palette then gets the same title in its own command, not
        // through the item's text.
        row->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), row);
        Q_EMIT file->aboutToShow();
        QCOMPARE(trash->text(), renaming.retitled);
        Q_EMIT file->aboutToHide();
        QCOMPARE(trash->text(), built);
        QCOMPARE(paletteTitle(), renaming.retitled);
        QTest::keyClick(row, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(renaming.performed, QStringList{"moveToTrash:"});
        // The key press asks the view about the command as well, and the view's title must not
        // stay on the item after it.
        QCOMPARE(trash->text(), built);

        // The same item seen from the other view: the palette and the opened menu must both be
        // back at the built title.
        list->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QCOMPARE(paletteTitle(), built);
        Q_EMIT file->aboutToShow();
        QCOMPARE(trash->text(), built);
        Q_EMIT file->aboutToHide();
        ActionRouter::setResponder(row, nullptr);
        ActionRouter::setResponder(list, nullptr);
    }

    // A view the user has hidden or collapsed keeps no say over the keys, even while Qt leaves
    // the focus in it: its command's key beeps and does nothing.
    void keysReachNoViewOffScreen_data()
    {
        // The word picks how the view is put away. "shown" matches neither branch of the test and
        // is the control: there the key must get through.
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("reached");
        QTest::newRow("shown") << "shown" << true;
        QTest::newRow("collapsed in a splitter") << "collapsed" << false;
        QTest::newRow("no height") << "no height" << false;
    }

    void keysReachNoViewOffScreen()
    {
        QFETCH(QString, view);
        QFETCH(bool, reached);
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QMainWindow window;
        window.setMenuBar(model->createMenuBar(&window));
        auto *split = new QSplitter;
        auto *side = new QWidget;
        side->setFocusPolicy(Qt::StrongFocus);
        split->addWidget(side);
        split->addWidget(new QWidget);
        // A splitter takes the size 0 for a collapsible widget only; another would keep its
        // minimum size and stay on screen.
        split->setCollapsible(0, true);
        window.setCentralWidget(split);
        Recorder recorder;
        recorder.answers = {"moveToTrash:"};
        ActionRouter::setResponder(side, &recorder);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus is given while the view is still visible, since the case is about focus that
        // stays behind in a view put away later.
        side->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), side);

        if (view == QLatin1String("collapsed"))
            split->setSizes({0, 600});
        else if (view == QLatin1String("no height"))
            side->setMaximumHeight(0);
        // Waits for the layout to catch up with the new sizes; pressing the key sooner could still
        // find the view at its old size.
        QTRY_COMPARE(KeyboardFocus::canTake(side), reached);
        // Without the focus still in the view, a key that does nothing would prove nothing about
        // views off screen.
        QCOMPARE(QApplication::focusWidget(), side);
        Beep::resetCount();
        QTest::keyClick(side, Qt::Key_Backspace, Qt::ControlModifier);
        QCOMPARE(recorder.performed, reached ? QStringList{"moveToTrash:"} : QStringList());
        // Exactly one of two outcomes: the command is performed in silence, or nothing is
        // performed and there is one beep.
        QCOMPARE(Beep::count(), reached ? 0 : 1);
        // Validation must agree with the key, so the command counts as unavailable for as long as
        // its view is off screen.
        QCOMPARE(ActionRouter::validate(model->item("moveToTrash:"), side), reached);
        ActionRouter::setResponder(side, nullptr);
    }
};

// The macro for tests with a GUI, unlike the one for the migration test: the widgets made here
// need a QApplication.
TOVREL_TEST_GUI_MAIN(tst_MainMenu)
#include "tst_MainMenu.moc"
