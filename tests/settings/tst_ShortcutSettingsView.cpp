/*
 * Checks the shortcut page against a small menu: which rows it lists, how its filter matches, and
 * what recording, replacing, removing and resetting a key do. Most tests build a Fixture, which
 * installs the menu and records its built-in keys, and then a Window, which hosts the page,
 * answers the menu's keys and collects the commands that run. A change is followed along one
 * route: the click or press on the page, the JSON object in AppDefaults, the text on the row's
 * button, and the command the same press runs afterwards. The stored object holds departures from
 * the built-in keys, so an empty one means that the menu's own keys apply.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/KeyboardLayout.h"
#include "platform/MenuModel.h"
#include "settings/ShortcutSettingsView.h"
#include "settings/ShortcutStore.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace
{
// The entry in AppDefaults that holds the overrides: a JSON object from command id to its key and
// modifiers.
const QString kKey = QStringLiteral("shortcutOverrides");
// A command id is the action name, a bar and the item's title. The titles here have to match those
// in Fixture letter for letter, or recordButton() finds no row.
const QString kPalette = QStringLiteral("togglePalette:|コマンドパレット…");
const QString kNewTab = QStringLiteral("newWindowForTab:|新規タブ");
const QString kHidden = QStringLiteral("toggleHiddenFiles:|隠しファイルを表示");
const QString kInfo = QStringLiteral("getInfo:|情報を見る");

// The application's end of the chain: records every command that reached it.
class Recorder final : public ActionResponder
{
public:
    // Grows for as long as the Window lives, so a later check in a test compares the whole history
    // and not just the last press.
    QStringList performed;
    // Claims every action, so a press that slips past recording into a menu command shows up in
    // the list. An empty list therefore means that no command got through.
    bool respondsToAction(const QString &) const override { return true; }
    void performAction(const QString &action, QAction *) override { performed.append(action); }
};

// A small main menu: new tab (command-T), the palette (command-K), a nested submenu with the
// hidden-files item (shift-command-.) and an item without a key, a separator, and a Services
// menu whose item must never be listed.
struct Fixture
{
    std::unique_ptr<MenuModel> model = std::make_unique<MenuModel>();
    QAction *newTab = nullptr;
    QAction *palette = nullptr;

    Fixture()
    {
        auto app = model->addMenu(QStringLiteral("Tovrel"));
        auto services = app->addSubmenu(QStringLiteral("サービス"), QStringLiteral("サービス"));
        // The role is what marks this submenu as one to leave out. Its item has a title, an action
        // and a key like the listed ones.
        services->role = MenuModel::Menu::Role::services;
        services->addItem(QStringLiteral("サービス項目"), QStringLiteral("service:"),
                          QStringLiteral("y"), KeyEquivalent::command);
        auto file = model->addMenu(QStringLiteral("ファイル"));
        newTab = file->addItem(QStringLiteral("新規タブ"), QStringLiteral("newWindowForTab:"),
                               QStringLiteral("t"), KeyEquivalent::command);
        file->addSeparator();
        auto view = model->addMenu(QStringLiteral("ウィンドウ"));
        palette = view->addItem(QStringLiteral("コマンドパレット…"), QStringLiteral("togglePalette:"),
                                QStringLiteral("k"), KeyEquivalent::command);
        auto nested = view->addSubmenu(QStringLiteral("その他"), QStringLiteral("その他"));
        nested->addItem(QStringLiteral("隠しファイルを表示"), QStringLiteral("toggleHiddenFiles:"),
                        QStringLiteral("."), KeyEquivalent::shift | KeyEquivalent::command);
        // The command modifier with an empty key counts as no key at all: the row's button reads
        // なし.
        nested->addItem(QStringLiteral("情報を見る"), QStringLiteral("getInfo:"), QString(),
                        KeyEquivalent::command);
        // Comes after the items are added, because apply() takes their present keys as the
        // built-in ones. Tests that add an item or a second key later call apply() again for the
        // same reason.
        ShortcutStore::resetForTesting();
        MenuModel::setMainMenu(model.get());
        ShortcutStore::apply(model.get()); // launch: records the built-in combos
    }
};

// A missing entry gives an empty byte array, which does not parse and ends up as an empty object.
// A missing entry and a stored {} therefore look the same through this helper.
QJsonObject storedObject()
{
    return QJsonDocument::fromJson(AppDefaults::store()->dataValue(kKey).value_or(QByteArray()))
        .object();
}

// One stored override. An empty key with modifiers 0 records that the user took the key away,
// which is not the same as having no entry, where the built-in key applies.
QJsonObject entry(const QString &key, qint64 modifiers)
{
    return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("modifiers"), modifiers}};
}

// A missing row gives a text that no button shows, so a comparison fails with a readable message
// and no null pointer is followed. It differs from なし, which is a row without a key.
QString recordText(const ShortcutSettingsView &view, const QString &id)
{
    QPushButton *button = view.recordButton(id);
    return button ? button->text() : QStringLiteral("(no row)");
}

// The tab inside a window that answers the menu's keys, as the settings window does.
struct Window
{
    QWidget window;
    // Belongs to the window once the layout has taken it in, and is deleted with it, so nothing
    // here deletes it.
    ShortcutSettingsView *view = new ShortcutSettingsView;
    Recorder application;

    // The tests declare the Fixture before the Window, so the Window is destroyed first and the
    // menu outlives the widget that answers its keys.
    explicit Window(MenuModel *menu)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        // Without this no press would run a command in this window, and the checks that nothing
        // ran while recording would pass for the wrong reason.
        menu->addShortcuts(&window);
        ActionRouter::setApplicationResponders({&application});
        window.show();
        window.activateWindow();
    }
    // The destructor's body runs before the members are destroyed, so the router lets go of the
    // recorder while it still exists.
    ~Window() { ActionRouter::setApplicationResponders({}); }
};
} // namespace

// The tests keep their menu and page in locals. What could outlast them is the stored entry,
// removed by init(), and the state of ShortcutStore, reset by Fixture.
class tst_ShortcutSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and before each data row, so no row starts with
    // overrides saved by the one before it.
    void init() { AppDefaults::store()->remove(kKey); }

    void rowsFollowTheMenu()
    {
        Fixture menu;
        ShortcutSettingsView view;
        view.reload();
        QStringList rows;
        // Joins menu, title and key into one text per row, so a single comparison covers content
        // and order. An item without a key ends at the second slash, as in "ウィンドウ/情報を見る/".
        for (const ShortcutSettingsView::Row &row : view.filteredRows())
            rows.append(row.menu + u'/' + row.title + u'/'
                        + KeyEquivalent::displayText(row.combo.displayText()));
        // No Services item, no separator, no submenu holder; nested items under the top menu.
        QCOMPARE(rows, (QStringList{"ファイル/新規タブ/Ctrl+T", "ウィンドウ/コマンドパレット…/Ctrl+K",
                                    "ウィンドウ/隠しファイルを表示/Ctrl+Shift+.", "ウィンドウ/情報を見る/"}));
        // The combo itself has an empty text; the word for "none" is put in only on the button.
        QCOMPARE(recordText(view, kInfo), QStringLiteral("なし"));
    }

    // The expected ids are in menu order. Titles match as written or by their reading in Latin
    // letters: "kakushi" finds 隠し and "paretto" finds パレット. The name of the menu is not searched,
    // so ウィンドウ finds nothing although three rows belong to that menu.
    void filterMatchesTitlesAndTheirReading_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty: all") << "" << QStringList{kNewTab, kPalette, kHidden, kInfo};
        QTest::newRow("spaces only: all") << "  " << QStringList{kNewTab, kPalette, kHidden, kInfo};
        QTest::newRow("Japanese subsequence") << "パレ" << QStringList{kPalette};
        QTest::newRow("romaji reading") << "kakushi" << QStringList{kHidden};
        QTest::newRow("romaji of katakana") << "paretto" << QStringList{kPalette};
        QTest::newRow("menu title only: nothing") << "ウィンドウ" << QStringList();
    }

    void filterMatchesTitlesAndTheirReading()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, ids);
        Fixture menu;
        ShortcutSettingsView view;
        view.reload();
        view.setFilter(filter);
        QStringList shown;
        for (const ShortcutSettingsView::Row &row : view.filteredRows())
            shown.append(row.id);
        QCOMPARE(shown, ids);
        // Being in the filtered list is not enough: each row shown must also have its button.
        for (const QString &id : ids)
            QVERIFY(view.recordButton(id));
    }

    // While a key is recorded, the press reaches no menu command, whatever key it is.
    void recordingTakesThePress_data()
    {
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QKeySequence>("press");
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("stillRecording");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("afterwards"); // what the same press runs once recording ends
        const QString hint = QStringLiteral(
            "ボタンを押してから、割り当てたいキーを押してください（Esc で取り消し）。");
        // Ctrl+J is stored as the key "j" with the command modifier, and the same press runs the
        // palette once recording is over.
        QTest::newRow("a free combination is stored")
            << kPalette << QKeySequence(Qt::CTRL | Qt::Key_J)
            << QJsonObject{{kPalette, entry(QStringLiteral("j"), KeyEquivalent::command)}}
            << false << hint << "togglePalette:";
        // Ctrl+K is what the menu already gives the palette, so there is no departure to store,
        // and the press must not count as a clash with the command itself.
        QTest::newRow("its own built-in key: nothing stored, the command does not run")
            << kPalette << QKeySequence(Qt::CTRL | Qt::Key_K) << QJsonObject() << false << hint
            << "togglePalette:";
        // A function key types nothing, so it may stand without a modifier. It is stored as the
        // single character U+F70A with modifiers 0.
        QTest::newRow("F7 alone is accepted")
            << kInfo << QKeySequence(Qt::Key_F7)
            << QJsonObject{{kInfo, entry(QString(QChar(0xF70A)), 0)}} << false << hint
            << "getInfo:";
        QTest::newRow("Escape cancels") << kPalette << QKeySequence(Qt::Key_Escape) << QJsonObject()
                                        << false << hint << "";
        // A key that writes a character, Shift or not, is typing and never a shortcut.
        const QString modifierNeeded
            = QStringLiteral("Ctrl・Alt・Meta などの修飾キーと一緒に押してください。");
        // A refused press does not end recording: the footer changes to the request for a modifier
        // and the page goes on waiting. Nothing is stored, so the same press runs nothing
        // afterwards either.
        QTest::newRow("a letter alone asks for a modifier")
            << kPalette << QKeySequence(Qt::Key_T) << QJsonObject() << true << modifierNeeded
            << "";
        QTest::newRow("Shift with a letter asks for a modifier")
            << kPalette << QKeySequence(Qt::SHIFT | Qt::Key_G) << QJsonObject() << true
            << modifierNeeded << "";
        QTest::newRow("Shift with a digit asks for a modifier")
            << kPalette << QKeySequence(Qt::SHIFT | Qt::Key_4) << QJsonObject() << true
            << modifierNeeded << "";
        QTest::newRow("Shift with punctuation asks for a modifier")
            << kPalette << QKeySequence(Qt::SHIFT | Qt::Key_Question) << QJsonObject() << true
            << modifierNeeded << "";
        QTest::newRow("Shift with Space asks for a modifier")
            << kPalette << QKeySequence(Qt::SHIFT | Qt::Key_Space) << QJsonObject() << true
            << modifierNeeded << "";
        QTest::newRow("Shift with F7 is accepted")
            << kInfo << QKeySequence(Qt::SHIFT | Qt::Key_F7)
            << QJsonObject{{kInfo, entry(QString(QChar(0xF70A)), KeyEquivalent::shift)}} << false
            << hint << "getInfo:";
        // The letter is stored in lower case and Shift is kept as a modifier: Alt+Shift+G becomes
        // "g" with option and shift, not "G". Alt is what makes it more than typing.
        QTest::newRow("Alt with Shift and a letter is accepted")
            << kPalette << QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_G)
            << QJsonObject{{kPalette, entry(QStringLiteral("g"),
                                            KeyEquivalent::option | KeyEquivalent::shift)}}
            << false << hint << "togglePalette:";
    }

    void recordingTakesThePress()
    {
        QFETCH(QString, recorded);
        QFETCH(QKeySequence, press);
        QFETCH(QJsonObject, stored);
        QFETCH(bool, stillRecording);
        QFETCH(QString, footer);
        QFETCH(QString, afterwards);
        Fixture menu;
        Window window(menu.model.get());
        QVERIFY(QTest::qWaitForWindowActive(&window.window));
        QPushButton *record = window.view->recordButton(recorded);
        QVERIFY(record);
        QTest::mouseClick(record, Qt::LeftButton);
        QCOMPARE(window.view->recordingID(), recorded);
        QCOMPARE(recordText(*window.view, recorded), QStringLiteral("キーを押してください…"));

        // The press goes to the window, not to the button, so recording has to catch it ahead of
        // the menu's shortcuts, which belong to that same window.
        QTest::keySequence(&window.window, press);
        QCOMPARE(window.application.performed, QStringList());
        QCOMPARE(storedObject(), stored);
        QCOMPARE(window.view->recordingID().has_value(), stillRecording);
        QCOMPARE(window.view->hint()->text(), footer);

        // Recording over, the menu's keys work again, with the new combination.
        window.view->stopRecording();
        QTest::keySequence(&window.window, press);
        QCOMPARE(window.application.performed,
                 afterwards.isEmpty() ? QStringList() : QStringList{afterwards});
    }

    // A combination another command holds waits for the user's answer.
    void conflictAsksFirst_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("やめる leaves both as they were") << false;
        QTest::newRow("置き換える moves the key") << true;
    }

    void conflictAsksFirst()
    {
        QFETCH(bool, replace);
        Fixture menu;
        Window window(menu.model.get());
        QVERIFY(QTest::qWaitForWindowActive(&window.window));
        // Asks for the widget's own hidden flag, which does not depend on whether its parents are
        // on the screen.
        QVERIFY(window.view->banner()->isHidden());
        QTest::mouseClick(window.view->recordButton(kPalette), Qt::LeftButton);
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_T));
        QCOMPARE(window.application.performed, QStringList()); // new tab did not run
        QVERIFY(window.view->pendingConflict());
        QVERIFY(!window.view->banner()->isHidden());
        // The hint and the banner take turns: while the question is open, only the banner is to be
        // seen.
        QVERIFY(window.view->hint()->isHidden());
        // The message is the last label found inside the banner.
        QCOMPARE(window.view->banner()->findChildren<QLabel *>().last()->text(),
                 QStringLiteral("Ctrl+T は「新規タブ」で使われています。"));
        // The clash is only remembered at this point. Storage changes with the answer, so やめる has
        // nothing to undo.
        QCOMPARE(storedObject(), QJsonObject());

        // The clash outlives other buttons until it is answered.
        QTest::mouseClick(window.view->findChild<QPushButton *>("resetAllButton"), Qt::LeftButton);
        QVERIFY(window.view->pendingConflict());

        QTest::mouseClick(window.view->findChild<QPushButton *>(replace ? "replaceButton"
                                                                         : "cancelButton"),
                          Qt::LeftButton);
        QVERIFY(!window.view->pendingConflict());
        QVERIFY(window.view->banner()->isHidden());
        if (replace) {
            // Moving the key takes two entries. Ctrl+T goes to the palette, and new tab gets an
            // explicit empty key; with no entry of its own it would fall back to its built-in
            // Ctrl+T and both would hold the same key.
            QCOMPARE(storedObject(),
                     (QJsonObject{{kPalette, entry(QStringLiteral("t"), KeyEquivalent::command)},
                                  {kNewTab, entry(QString(), 0)}}));
            QCOMPARE(recordText(*window.view, kPalette), QStringLiteral("Ctrl+T"));
            QCOMPARE(recordText(*window.view, kNewTab), QStringLiteral("なし"));
        } else {
            QCOMPARE(storedObject(), QJsonObject());
            QCOMPARE(recordText(*window.view, kPalette), QStringLiteral("Ctrl+K"));
            QCOMPARE(recordText(*window.view, kNewTab), QStringLiteral("Ctrl+T"));
        }
        // The press that raised the question now shows who holds it. The list was empty until
        // here, so it has to contain exactly one command.
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_T));
        QCOMPARE(window.application.performed,
                 QStringList{replace ? "togglePalette:" : "newWindowForTab:"});
    }

    // Shift with the = key of a US keyboard is also Ctrl++: the command holding Ctrl++ is named,
    // and the press is called by the name that command's menu item gives it, on the banner and,
    // once replaced, on the row.
    void shiftedKeyClashesWithWhatItWrites_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("やめる") << false;
        QTest::newRow("置き換える") << true;
    }

    void shiftedKeyClashesWithWhatItWrites()
    {
        QFETCH(bool, replace);
        // Which character Shift adds to a key depends on the keyboard layout, so the test fixes
        // one and does not rely on that of the machine it runs on.
        KeyboardLayout::setLayoutForTesting(QStringLiteral("us"));
        // A guard and not a last line, because the function can leave early: at a failed check, or
        // at the return for the row that does not replace.
        const auto restore = qScopeGuard([] { KeyboardLayout::setLayoutForTesting(QString()); });
        Fixture menu;
        // The last top-level menu is ウィンドウ, so the new item joins the menu that holds the palette.
        menu.model->menus().last()->addItem(QStringLiteral("プレビューを拡大"),
                                            QStringLiteral("zoomInPreview:"), QStringLiteral("+"),
                                            KeyEquivalent::command);
        ShortcutStore::apply(menu.model.get());
        Window window(menu.model.get());
        QVERIFY(QTest::qWaitForWindowActive(&window.window));
        QTest::mouseClick(window.view->recordButton(kPalette), Qt::LeftButton);
        // Built by hand because the event must carry the native code of the physical key next to
        // the character it writes. A press made from a QKeySequence has only the key and its
        // modifiers.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier,
                        21, 0, 0, QStringLiteral("+")); // the = key
        // Handed straight to the page, so the press does not pass through Qt's shortcut matching
        // first.
        QApplication::sendEvent(window.view, &press);
        QVERIFY(window.view->pendingConflict());
        QCOMPARE(window.view->banner()->findChildren<QLabel *>().last()->text(),
                 QStringLiteral("Ctrl++ は「プレビューを拡大」で使われています。"));
        QCOMPARE(storedObject(), QJsonObject());
        // The やめる row is done: it covers the naming of the other command and that nothing is
        // stored while the question is open.
        if (!replace)
            return;
        QTest::mouseClick(window.view->findChild<QPushButton *>("replaceButton"), Qt::LeftButton);
        // Shift is already used up in writing the character, so it is not stored again: Ctrl+Shift
        // with the = key is kept as "+" with command alone and is shown as Ctrl++.
        QCOMPARE(recordText(*window.view, kPalette), QStringLiteral("Ctrl++"));
        QCOMPARE(storedObject().value(kPalette).toObject(),
                 entry(QStringLiteral("+"), KeyEquivalent::command));
    }

    void rowButtonsRemoveAndReset()
    {
        Fixture menu;
        Window window(menu.model.get());
        ShortcutSettingsView &view = *window.view;
        // The button names are the same in every row, so the search starts from the line that
        // holds the given id's record button. The line is looked up anew for each click, so no
        // pointer to it is kept between clicks.
        const auto click = [&](const QString &id, const char *button) {
            QWidget *line = view.recordButton(id)->parentWidget();
            QTest::mouseClick(line->findChild<QWidget *>(QLatin1String(button)), Qt::LeftButton);
        };

        click(kPalette, "removeButton");
        QCOMPARE(recordText(view, kPalette), QStringLiteral("なし"));
        // Taking away a built-in key has to be stored, as an empty one, or the menu's Ctrl+K would
        // apply again.
        QCOMPARE(storedObject(), (QJsonObject{{kPalette, entry(QString(), 0)}}));
        click(kInfo, "removeButton"); // it never had one: nothing to store
        QCOMPARE(storedObject(), (QJsonObject{{kPalette, entry(QString(), 0)}}));

        // Changed in the store and not through the page, so reload() is called before the button's
        // text is read.
        ShortcutStore::set(KeyCombo{QStringLiteral("j"), KeyEquivalent::command}, kNewTab);
        view.reload();
        QCOMPARE(recordText(view, kNewTab), QStringLiteral("Ctrl+J"));
        click(kNewTab, "resetButton");
        QCOMPARE(recordText(view, kNewTab), QStringLiteral("Ctrl+T"));
        // A reset deletes the command's own entry and does not store Ctrl+T as an override. The
        // palette's entry is left as it was.
        QCOMPARE(storedObject(), (QJsonObject{{kPalette, entry(QString(), 0)}}));

        ShortcutStore::set(KeyCombo{QStringLiteral("i"), KeyEquivalent::command}, kInfo);
        QTest::mouseClick(view.findChild<QPushButton *>("resetAllButton"), Qt::LeftButton);
        // Compared as raw bytes, because storedObject() could not tell this from a missing entry:
        // after a full reset the entry stays, holding an empty object.
        QCOMPARE(AppDefaults::store()->dataValue(kKey), QByteArray("{}"));
        QCOMPARE(recordText(view, kPalette), QStringLiteral("Ctrl+K"));
        QCOMPARE(recordText(view, kInfo), QStringLiteral("なし"));
        QCOMPARE(recordText(view, kHidden), QStringLiteral("Ctrl+Shift+."));
    }

    // A command's second key (the desktop's Ctrl+H for hidden files) has a button of its own:
    // recorded there, or reused by another command after the notice, it changes alone; the row's
    // buttons take away and reset both keys.
    void secondKeyIsShownAndChangedAlone()
    {
        // The second key has an id of its own, the command's id with "|2" at the end, and so its
        // own record button and its own stored entry.
        const QString hiddenSecond = kHidden + QStringLiteral("|2");
        Fixture menu;
        QAction *hidden = menu.model->item(QStringLiteral("toggleHiddenFiles:"));
        // Set after Fixture has already applied the store, so apply() runs once more to count
        // Ctrl+H among the built-in keys.
        MenuModel::setSecondKeyEquivalent(hidden, QStringLiteral("h"), KeyEquivalent::command);
        ShortcutStore::apply(menu.model.get());
        Window window(menu.model.get());
        QVERIFY(QTest::qWaitForWindowActive(&window.window));
        ShortcutSettingsView &view = *window.view;
        view.reload();
        QCOMPARE(recordText(view, kHidden), QStringLiteral("Ctrl+Shift+."));
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("Ctrl+H"));
        QVERIFY(view.recordButton(hiddenSecond)->isVisibleTo(&window.window));
        // The palette's row contains the second button as well, but hidden, as that command has
        // one key. The check is relative to the window, so a hidden parent in between would count
        // too.
        QVERIFY(!view.recordButton(kPalette)->parentWidget()
                     ->findChild<QPushButton *>("secondKeyButton")
                     ->isVisibleTo(&window.window));

        // Ctrl+H for the palette names the command that holds it; replacing takes only that key.
        QTest::mouseClick(view.recordButton(kPalette), Qt::LeftButton);
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_H));
        QCOMPARE(window.application.performed, QStringList());
        QVERIFY(view.pendingConflict());
        QCOMPARE(view.banner()->findChildren<QLabel *>().last()->text(),
                 QStringLiteral("Ctrl+H は「隠しファイルを表示」で使われています。"));
        QTest::mouseClick(view.findChild<QPushButton *>("replaceButton"), Qt::LeftButton);
        // The emptied entry is the one ending in "|2". The command itself has no entry, which is
        // why its first key, Ctrl+Shift+., stays in force.
        QCOMPARE(storedObject(),
                 (QJsonObject{{kPalette, entry(QStringLiteral("h"), KeyEquivalent::command)},
                              {hiddenSecond, entry(QString(), 0)}}));
        QCOMPARE(recordText(view, kHidden), QStringLiteral("Ctrl+Shift+."));
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("なし"));
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_H));
        QCOMPARE(window.application.performed, QStringList{"togglePalette:"});

        // The second key recorded on its own button.
        QTest::mouseClick(view.recordButton(hiddenSecond), Qt::LeftButton);
        QCOMPARE(view.recordingID(), hiddenSecond);
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_J));
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("Ctrl+J"));
        QCOMPARE(recordText(view, kHidden), QStringLiteral("Ctrl+Shift+."));
        QTest::keySequence(&window.window, QKeySequence(Qt::CTRL | Qt::Key_J));
        // The first name is left over from the Ctrl+H press above; only the second comes from
        // Ctrl+J.
        QCOMPARE(window.application.performed,
                 (QStringList{"togglePalette:", "toggleHiddenFiles:"}));

        // The row's buttons act on both keys.
        QWidget *line = view.recordButton(kHidden)->parentWidget();
        QTest::mouseClick(line->findChild<QWidget *>("removeButton"), Qt::LeftButton);
        QCOMPARE(recordText(view, kHidden), QStringLiteral("なし"));
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("なし"));
        // Looks at the action itself: with both keys gone the menu item must have no shortcut
        // left, whatever the buttons say.
        QVERIFY(hidden->shortcuts().isEmpty());
        line = view.recordButton(kHidden)->parentWidget();
        QTest::mouseClick(line->findChild<QWidget *>("resetButton"), Qt::LeftButton);
        QCOMPARE(recordText(view, kHidden), QStringLiteral("Ctrl+Shift+."));
        // The palette still holds Ctrl+H, so the desktop's key stays with it.
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("なし"));
        // Resetting everything also returns the palette to Ctrl+K. That frees Ctrl+H, so the
        // hidden-files command gets back the second key that its own reset could not restore.
        QTest::mouseClick(view.findChild<QPushButton *>("resetAllButton"), Qt::LeftButton);
        QCOMPARE(recordText(view, hiddenSecond), QStringLiteral("Ctrl+H"));
        QCOMPARE(recordText(view, kPalette), QStringLiteral("Ctrl+K"));
    }
};

TOVREL_TEST_GUI_MAIN(tst_ShortcutSettingsView)
#include "tst_ShortcutSettingsView.moc"
