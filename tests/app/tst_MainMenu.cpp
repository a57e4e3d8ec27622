#include "TestEnvironment.h"

#include "app/MainMenu.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/TabGroupWindow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>

namespace
{
// Answers the actions it is given and records what it performed.
class Recorder final : public ActionResponder
{
public:
    QStringList answers;
    QStringList disabled;
    QStringList performed;

    bool respondsToAction(const QString &action) const override { return answers.contains(action); }
    bool validateAction(const QString &action, QAction *) override
    {
        return !disabled.contains(action);
    }
    void performAction(const QString &action, QAction *) override { performed.append(action); }
};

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
    void barHasSevenMenus()
    {
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QStringList titles;
        int separators = 0;
        for (const auto &menu : model->menus()) {
            titles.append(menu->title);
            separators += separatorCount(*menu);
        }
        QCOMPARE(titles,
            (QStringList { "Tovrel", "ファイル", "編集", "表示", "移動", "ウインドウ", "ヘルプ" }));
        QCOMPARE(separators, 21);
        QVERIFY(model->menus().last()->entries.isEmpty());
        QCOMPARE(model->menuWithRole(MenuModel::Menu::Role::help), model->menus().last());
        QCOMPARE(model->menuWithRole(MenuModel::Menu::Role::windows)->title,
            QStringLiteral("ウインドウ"));
        QCOMPARE(model->menuWithRole(MenuModel::Menu::Role::services)->title,
            QStringLiteral("サービス"));
    }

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
            QVERIFY2(MenuModel::hasModifierMask(item), qPrintable(identity));
        }
        QCOMPARE(perAction.value("editPath:"), 2);
        QCOMPARE(perAction.value("openSelection:"), 2);
        QCOMPARE(perAction.value("zoomInPreview:"), 2);
        QCOMPARE(perAction.value("sortBy:"), 5);
    }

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
        QTest::newRow("no key") << "renameSelection:"
                                << "名前を変更" << QKeySequence() << cmd;
        QTest::newRow("path entry") << "editPath:"
                                    << "パスを入力…" << QKeySequence(Qt::CTRL | Qt::Key_L) << cmd;
        QTest::newRow("folder entry")
            << "editPath:"
            << "フォルダへ移動…" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G)
            << (cmd | KeyEquivalent::shift);
    }

    void keys()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(QKeySequence, shortcut);
        QFETCH(unsigned, mask);
        const std::unique_ptr<MenuModel> model = MainMenu::build();
        QAction *item = model->item(action, title);
        QVERIFY(item);
        QCOMPARE(item->shortcut(), shortcut);
        QCOMPARE(MenuModel::modifierMask(item), mask);
    }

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
        QMainWindow window;
        window.setMenuBar(model->createMenuBar(&window));
        Recorder recorder;
        recorder.answers = { "copyToOtherPane:", "moveToOtherPane:", "zoomInPreview:" };
        ActionRouter::setResponder(&window, &recorder);
        window.show();
        window.activateWindow();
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
        recorder.disabled = { "copyToOtherPane:" };
        QTest::keyClick(&window, Qt::Key_F5);
        QTest::keyClick(&window, Qt::Key_K,
            Qt::ControlModifier); // togglePalette: unanswered
        QCOMPARE(recorder.performed.size(), 3);
        QCOMPARE(Beep::count(), 2);
        ActionRouter::setResponder(&window, nullptr);
    }

    void displayTextUsesTheKeysPressedHere()
    {
        QCOMPARE(KeyEquivalent::displayText(QStringLiteral("プレビューを拡大（⌘=）")),
            QStringLiteral("プレビューを拡大（Ctrl+=）"));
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
        front.selectPage(a);
        front.show();
        front.raise();
        front.activateWindow();
        QTRY_VERIFY(front.isActiveWindow());

        QMenuBar *bar = model->createMenuBar(&front);
        QMenu *windows = bar->actions().at(5)->menu();
        QCOMPARE(windows->title(), QStringLiteral("ウインドウ"));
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
        QCOMPARE(front.selectedPage(), b);
    }
};

TOVREL_TEST_GUI_MAIN(tst_MainMenu)
#include "tst_MainMenu.moc"
