/*
 * These tests pin down how menu shortcuts are overridden, stored as JSON, put on menu items and
 * searched for clashes. Most build a small menu, let apply record the built-in keys and lay the
 * stored overrides over them, then change keys through set or setOverrides and compare both the
 * stored bytes and the live QAction shortcuts. Settings, recorded built-ins, the main menu and the
 * keyboard layout are shared state, so init clears the first two before each run and the layout
 * tests put the layout back. The last tests cover the key combination type alone: reading one from
 * a key press, comparing two and writing one for display.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/KeyboardLayout.h"
#include "platform/MenuModel.h"
#include "settings/KeyCombo.h"
#include "settings/ShortcutStore.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include <memory>

namespace
{
// The whole set of overrides lives under this one settings key, as a JSON object from item
// identifier to key and modifiers. Copies of values that could not be fully read sit beside it,
// under names that start with this key and ".unreadable-".
const QString kKey = QStringLiteral("shortcutOverrides");
// The stored form of an item's identity is its action, a bar and the title it was built with. Both
// palette items in the fixture share it, so one override has to reach both.
const QString kPalette = QStringLiteral("togglePalette:|コマンドパレット…");
// As a number this is 0x20000 + 0x100000 = 0x120000, or 1179648, which is the value the raw JSON
// and the stored-object checks below spell out in decimal.
constexpr unsigned kShiftCommand = KeyEquivalent::shift | KeyEquivalent::command;

// A small main menu: a palette item (built-in command-K) shown twice, an item without a key,
// a copy item, a hidden item, an item without an action and a Services menu.
struct Fixture
{
    // The fixture holds the model and releases it with itself. The raw pointers that follow are
    // what addItem returned and are not deleted here.
    std::unique_ptr<MenuModel> model = std::make_unique<MenuModel>();
    QAction *palette = nullptr;
    QAction *paletteTwin = nullptr;
    QAction *noKey = nullptr;
    QAction *copy = nullptr;
    QAction *hidden = nullptr;
    QAction *noAction = nullptr;
    QAction *service = nullptr;

    // The order of the calls is part of the fixture: the walk and the clash tests expect items in
    // menu order, with the submenu's items between the palette item and the copy item. Moving a
    // line here changes those results.
    Fixture()
    {
        auto app = model->addMenu(QStringLiteral("Tovrel"));
        auto services = app->addSubmenu(QStringLiteral("サービス"), QStringLiteral("サービス"));
        services->role = MenuModel::Menu::Role::services;
        // This item shares command-Y with the copy item and comes before it in the menu. A clash
        // search that entered Services would therefore stop here first, which makes the exclusion
        // of Services visible in a test.
        service = services->addItem(QStringLiteral("サービス項目"), QStringLiteral("service:"),
                                    QStringLiteral("y"), KeyEquivalent::command);
        app->addSeparator();
        // The key is empty although a command mask is given, so this stands for a command that has
        // no shortcut as built.
        noKey = app->addItem(QStringLiteral("すべてを表示"), QStringLiteral("unhideAllApplications:"),
                             QString(), KeyEquivalent::command);
        auto view = model->addMenu(QStringLiteral("表示"));
        palette = view->addItem(QStringLiteral("コマンドパレット…"), QStringLiteral("togglePalette:"),
                                QStringLiteral("k"), KeyEquivalent::command);
        auto sub = view->addSubmenu(QStringLiteral("その他"), QStringLiteral("その他"));
        // Same title, action and key as the item above it in the parent menu, and so the same
        // identifier. It shows that overrides go to each holder of an identifier and that a clash
        // search leaves out both.
        paletteTwin = sub->addItem(QStringLiteral("コマンドパレット…"),
                                   QStringLiteral("togglePalette:"), QStringLiteral("k"),
                                   KeyEquivalent::command);
        hidden = sub->addItem(QStringLiteral("隠し項目"), QStringLiteral("hiddenThing:"),
                              QStringLiteral("j"), KeyEquivalent::command);
        MenuModel::setHidden(hidden, true);
        // Without an action the item has no identifier, so no override can name it, yet its key is
        // still taken as far as clashes are concerned.
        noAction = sub->addItem(QStringLiteral("動作なし"), QString(), QStringLiteral("u"),
                                kShiftCommand);
        copy = view->addItem(QStringLiteral("反対側の画面へコピー"), QStringLiteral("copyToOtherPane:"),
                             QStringLiteral("y"), KeyEquivalent::command);
    }
};

// A missing value comes back as an empty array. Tests that compare raw bytes rely on this to tell
// "nothing stored" from a stored "{}".
QByteArray storedData()
{
    return AppDefaults::store()->dataValue(kKey).value_or(QByteArray());
}

// Missing or malformed data and an array all read as an empty object here. A check against an
// empty object therefore only shows that no entry is left, not that anything was written.
QJsonObject storedObject()
{
    return QJsonDocument::fromJson(storedData()).object();
}

// Builds one stored member, so an expected value reads like the JSON: entry("p", 1179648) is
// {"key":"p","modifiers":1179648}.
QJsonObject entry(const QString &key, qint64 modifiers)
{
    return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("modifiers"), modifiers}};
}

// Reduces the search result to the item, with null for no clash, so that both outcomes fit a plain
// QCOMPARE. Tests that care which of an item's two keys was hit call conflict directly.
QAction *conflictingItem(const KeyCombo &combo, const QString &excluding, const MenuModel *menu)
{
    const std::optional<ShortcutStore::Holder> holder
        = ShortcutStore::conflict(combo, excluding, menu);
    return holder ? holder->item : nullptr;
}
} // namespace

// QtTest runs the private slots as tests, feeds each one the rows of the slot with the same name
// plus "_data", and calls init before each test function and again before each row.
class tst_ShortcutStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Stored settings outlive a single test, so the overrides and the copies kept aside are
    // removed first. The store's own memory, such as the built-ins recorded by an earlier menu, is
    // dropped last.
    void init()
    {
        AppDefaults::store()->remove(kKey);
        // The names are taken as a list before the loop, so removing entries does not disturb the
        // iteration.
        const QStringList keys = AppDefaults::store()->keys();
        for (const QString &key : keys) {
            if (key.startsWith(kKey + QStringLiteral(".unreadable-")))
                AppDefaults::store()->remove(key);
        }
        ShortcutStore::resetForTesting();
    }

    // Identifiers join the action and the title with a bar. An item without an action gives no
    // identifier at all rather than one with an empty first part.
    void identifierIsActionBarTitle()
    {
        Fixture menu;
        QCOMPARE(ShortcutStore::identifier(menu.copy),
                 QStringLiteral("copyToOtherPane:|反対側の画面へコピー"));
        QCOMPARE(ShortcutStore::identifier(menu.palette), kPalette);
        QCOMPARE(ShortcutStore::identifier(menu.noAction), std::nullopt);
    }

    void walkSkipsServicesSeparatorsAndSubmenuHolders()
    {
        Fixture menu;
        QList<QAction *> visited;
        // The callback records visits in order, so one comparison checks what is left out as well
        // as the sequence: depth first, with the submenu's three items where the submenu stands.
        // Hidden items and items without an action are visited too.
        ShortcutStore::forEachItem(menu.model.get(), [&](QAction *item) { visited.append(item); });
        const QList<QAction *> expected{menu.noKey, menu.palette, menu.paletteTwin, menu.hidden,
                                        menu.noAction, menu.copy};
        QCOMPARE(visited, expected);
        // Walking a null menu must simply visit nothing. QFAIL leaves only the lambda here, but
        // the failure is still recorded for the test.
        ShortcutStore::forEachItem(nullptr, [&](QAction *) { QFAIL("visited without a menu"); });
    }

    void applyRecordsBuiltInsOnceAndWritesOverrides()
    {
        Fixture menu;
        // set takes no menu argument; it reaches the items through the main menu. Without this
        // line the checks right after each set would still find the old keys, because no apply
        // stands between them.
        MenuModel::setMainMenu(menu.model.get());
        ShortcutStore::apply(menu.model.get()); // launch: records command-K

        ShortcutStore::set(KeyCombo{QStringLiteral("p"), kShiftCommand}, kPalette);
        // The extra parentheses around the expected object are needed because the preprocessor
        // splits macro arguments at commas inside braces.
        QCOMPARE(storedObject(), (QJsonObject{{kPalette, entry(QStringLiteral("p"), 1179648)}}));
        // One change has to show in both items with the identifier, and in both forms of the key:
        // the menu's key and mask, and the QKeySequence that Qt acts on, where command becomes
        // Qt::CTRL.
        for (QAction *item : {menu.palette, menu.paletteTwin}) {
            QCOMPARE(MenuModel::keyEquivalent(item), QStringLiteral("p"));
            QCOMPARE(MenuModel::modifierMask(item), 1179648u);
            QCOMPARE(item->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        }

        // The live key is now shift-command-P, yet the built-in stays the one recorded first:
        // choosing command-K again removes the entry.
        ShortcutStore::apply(menu.model.get());
        ShortcutStore::set(KeyCombo{QStringLiteral("k"), KeyEquivalent::command}, kPalette);
        // Choosing the built-in key deletes the entry instead of storing a copy of it. Had the
        // second apply taken shift-command-P for the built-in, command-K would have been stored as
        // an override here.
        QCOMPARE(storedObject(), QJsonObject());
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));

        // Going back to all built-ins leaves an empty object.
        ShortcutStore::set(KeyCombo{QStringLiteral("p"), kShiftCommand}, kPalette);
        ShortcutStore::setOverrides({});
        ShortcutStore::apply(MenuModel::mainMenu());
        // Compared as bytes because storedObject would give the same answer if the value had been
        // removed.
        QCOMPARE(storedData(), QByteArray("{}"));
        QCOMPARE(menu.paletteTwin->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    }

    // Validation retitles items while the application runs (Undo names what it undoes); their
    // identity, and with it their override, stays the title they were built with.
    void retitledItemKeepsItsOverride_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("undo naming its step") << QStringLiteral("「コピー」を取り消す");
        QTest::newRow("favourite item turned round") << QStringLiteral("お気に入りから外す");
    }

    void retitledItemKeepsItsOverride()
    {
        QFETCH(QString, title);
        Fixture menu;
        MenuModel::setMainMenu(menu.model.get());
        ShortcutStore::apply(menu.model.get()); // launch: records command-K and command-Y
        ShortcutStore::set(KeyCombo{QStringLiteral("p"), kShiftCommand}, kPalette);

        // setText changes what the user sees but not the identity. The identifier and the model's
        // own lookup by action and title must both go on using the built title, or the override
        // would lose its item.
        menu.palette->setText(title);
        QCOMPARE(ShortcutStore::identifier(menu.palette), kPalette);
        QCOMPARE(menu.model->item(QStringLiteral("togglePalette:"), QStringLiteral("コマンドパレット…")),
                 menu.palette);
        // A change to another item applies every override again, this one included.
        ShortcutStore::set(KeyCombo{QStringLiteral("e"), KeyEquivalent::command},
                           QStringLiteral("copyToOtherPane:|反対側の画面へコピー"));
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        // Its built-in is still the one recorded at launch.
        ShortcutStore::set(KeyCombo{QStringLiteral("k"), KeyEquivalent::command}, kPalette);
        // Only the copy item's entry is left: command-K matched the palette item's recorded
        // built-in, so that entry was removed even though the item was showing another title at
        // the time.
        QCOMPARE(storedObject(),
                 (QJsonObject{{QStringLiteral("copyToOtherPane:|反対側の画面へコピー"),
                               entry(QStringLiteral("e"), KeyEquivalent::command)}}));
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    }

    // At the next launch the item may already show its other title when the overrides are
    // applied; the override stored under the built title still reaches it.
    void retitledItemKeepsItsOverrideAfterARestart()
    {
        // Written straight to the settings to stand for an earlier run. The retitling below comes
        // before the first apply, so the store has no earlier sight of the item to fall back on.
        AppDefaults::store()->setValue(
            kKey, QByteArray(R"({"togglePalette:|コマンドパレット…":{"key":"p","modifiers":1179648}})"));
        Fixture menu;
        menu.palette->setText(QStringLiteral("お気に入りから外す"));
        ShortcutStore::apply(menu.model.get());
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    }

    // An item's second key (the desktop's Alt+Left for back) is kept, changed and reset like its
    // key equivalent, under an identifier of its own; left as built, it yields to a key the user
    // chose for another command, so that an override stored before the store kept it still means
    // what it meant.
    void secondKeyIsAKeyOfTheStore()
    {
        const QString copyID = QStringLiteral("copyToOtherPane:|反対側の画面へコピー");
        // The second key's identifier is the item's own with "|2" added, so its override is a
        // separate member of the same stored object.
        const QString copySecond = copyID + QStringLiteral("|2");
        const QString left(QChar(KeyEquivalent::leftArrow));
        const QKeySequence altLeft(Qt::ALT | Qt::Key_Left);
        const QKeySequence ctrlY(Qt::CTRL | Qt::Key_Y);
        Fixture menu;
        // The second key has to be in place before apply, which records the built-in keys. An item
        // without one, like the palette item, has no second identifier.
        MenuModel::setSecondKeyEquivalent(menu.copy, left, KeyEquivalent::option);
        QCOMPARE(ShortcutStore::secondIdentifier(menu.copy), copySecond);
        QCOMPARE(ShortcutStore::secondIdentifier(menu.palette), std::nullopt);
        MenuModel::setMainMenu(menu.model.get());
        ShortcutStore::apply(menu.model.get());
        // The order matters: QAction treats the first entry of the list as its primary shortcut,
        // so the key equivalent comes before the second key.
        QCOMPARE(menu.copy->shortcuts(), (QList<QKeySequence>{ctrlY, altLeft}));

        // The conflict search finds it, as the second key of its item.
        const KeyCombo optionLeft{left, KeyEquivalent::option};
        const std::optional<ShortcutStore::Holder> holder
            = ShortcutStore::conflict(optionLeft, kPalette, menu.model.get());
        QVERIFY(holder);
        QCOMPARE(holder->item, menu.copy);
        QCOMPARE(holder->identifier, copySecond);
        QCOMPARE(holder->combo, optionLeft);
        // A command's own keys never clash with each other.
        QVERIFY(!ShortcutStore::conflict(optionLeft, copyID, menu.model.get()));

        // Given to another command by the user, it leaves the item it was built for.
        ShortcutStore::set(optionLeft, kPalette);
        QCOMPARE(menu.palette->shortcut(), altLeft);
        QCOMPARE(menu.copy->shortcuts(), QList<QKeySequence>{ctrlY});
        ShortcutStore::set(KeyCombo{QStringLiteral("k"), KeyEquivalent::command}, kPalette);
        QCOMPARE(menu.copy->shortcuts(), (QList<QKeySequence>{ctrlY, altLeft}));

        // Changed and taken away alone; the menu shows the second key where the item has no key
        // equivalent of its own.
        ShortcutStore::set(KeyCombo{QString(QChar(KeyEquivalent::deleteForward)), 0}, copySecond);
        QCOMPARE(storedObject(), (QJsonObject{{copySecond, entry(QString(QChar(0xF728)), 0)}}));
        const QKeySequence deleteKey(Qt::Key_Delete);
        QCOMPARE(menu.copy->shortcuts(), (QList<QKeySequence>{ctrlY, deleteKey}));
        // An empty combo clears just the key that the identifier names. With command-Y gone,
        // Delete is the only shortcut left and is also what the menu shows for the item.
        ShortcutStore::set(KeyCombo{}, copyID);
        QCOMPARE(menu.copy->shortcuts(), QList<QKeySequence>{deleteKey});
        QCOMPARE(MenuModel::shownKeyEquivalent(menu.copy), QString(QChar(0xF728)));
        ShortcutStore::set(KeyCombo{}, copySecond);
        QVERIFY(menu.copy->shortcuts().isEmpty());

        // Back to the built-in keys.
        ShortcutStore::setOverrides({});
        ShortcutStore::apply(menu.model.get());
        QCOMPARE(menu.copy->shortcuts(), (QList<QKeySequence>{ctrlY, altLeft}));
    }

    // Overrides written before the store kept second keys keep their meaning: the key a user gave
    // another command stays that command's alone, and an item's own override leaves its second
    // key as it was.
    void overridesStoredBeforeKeepTheirMeaning()
    {
        // In numbers, U+F702 with 524288 is option and the left arrow, and "e" with 1048576 is
        // command-E. The first is the copy item's built-in second key; the second overrides the
        // copy item's first key only.
        AppDefaults::store()->setValue(
            kKey, QByteArray(R"({"togglePalette:|コマンドパレット…":{"key":"\uf702","modifiers":524288},)"
                             R"("copyToOtherPane:|反対側の画面へコピー":{"key":"e","modifiers":1048576}})"));
        Fixture menu;
        MenuModel::setSecondKeyEquivalent(menu.copy, QString(QChar(KeyEquivalent::leftArrow)),
                                          KeyEquivalent::option);
        // Function keys have consecutive codes, so F1 plus 1 is F2.
        const QString f2(QChar(char16_t(KeyEquivalent::f1 + 1)));
        MenuModel::setSecondKeyEquivalent(menu.noKey, f2, 0);
        ShortcutStore::apply(menu.model.get());
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Left));
        // Command-E alone remains: the first key follows the item's own override, and Alt+Left is
        // withheld because the palette item has it by the user's choice.
        QCOMPARE(menu.copy->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_E)});
        // No override touches F2, so it stays, and it is the only entry because this item has no
        // first key.
        QCOMPARE(menu.noKey->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F2)});
    }

    void storedOverridesApplyAtTheNextLaunch()
    {
        // The stored value also holds an unknown member, "note", and an entry for a command that
        // no menu item has. Neither may keep the palette item's override from being applied.
        AppDefaults::store()->setValue(
            kKey, QByteArray(R"({"togglePalette:|コマンドパレット…":{"key":"p","modifiers":1179648,)"
                             R"("note":1},"gone:|なし":{"key":"x","modifiers":1048576}})"));
        Fixture menu;
        ShortcutStore::apply(menu.model.get());
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        // An override with flags beyond the four keeps only those four on the item.
        const KeyCombo withOtherFlag{QStringLiteral("p"), 0x1000000 | KeyEquivalent::command};
        ShortcutStore::setOverrides({{kPalette, withOtherFlag}});
        ShortcutStore::apply(menu.model.get());
        // The mask given was 0x1000000 + 0x100000 = 0x1100000. Only 0x100000, command, is left on
        // the item.
        QCOMPARE(MenuModel::modifierMask(menu.palette), unsigned(KeyEquivalent::command));
    }

    void emptyComboRemovesABuiltInShortcut()
    {
        {
            Fixture menu;
            MenuModel::setMainMenu(menu.model.get());
            ShortcutStore::apply(menu.model.get());
            ShortcutStore::set(KeyCombo{}, QStringLiteral("unhideAllApplications:|すべてを表示"));
            QCOMPARE(storedObject(), QJsonObject()); // it never had one
            ShortcutStore::set(KeyCombo{}, kPalette);
            // "No shortcut" is itself an override when the built-in has a key, and is stored as an
            // empty key with modifiers 0. Without the entry the next launch would bring command-K
            // back.
            QCOMPARE(storedObject(), (QJsonObject{{kPalette, entry(QString(), 0)}}));
            QVERIFY(menu.palette->shortcut().isEmpty());
            QVERIFY(MenuModel::keyEquivalent(menu.palette).isEmpty());
        }
        // After a restart the item still has no shortcut.
        ShortcutStore::resetForTesting();
        Fixture menu;
        ShortcutStore::apply(menu.model.get());
        QVERIFY(menu.palette->shortcut().isEmpty());
        QCOMPARE(menu.copy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    }

    // A member that does not decode costs that member only; the value as stored is kept aside
    // before a change writes over it.
    void undecodableMembersAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("keepsB"); // the readable member "b:|B" survives
        QTest::newRow("lacks modifiers, beside a good one")
            << QByteArray(R"({"a:|A":{"key":"p"},"b:|B":{"key":"q","modifiers":0}})") << true;
        QTest::newRow("lacks key, beside a good one")
            << QByteArray(R"({"a:|A":{"modifiers":1048576},"b:|B":{"key":"q","modifiers":0}})")
            << true;
        // Modifiers have to be a whole number that is not negative; -1, 1.5 and the text "1" each
        // make the member unreadable.
        QTest::newRow("negative") << QByteArray(R"({"a:|A":{"key":"p","modifiers":-1}})") << false;
        QTest::newRow("fraction") << QByteArray(R"({"a:|A":{"key":"p","modifiers":1.5}})") << false;
        QTest::newRow("text modifiers, beside a good one")
            << QByteArray(R"({"b:|B":{"key":"q","modifiers":0},"a:|A":{"key":"p","modifiers":"1"}})")
            << true;
        QTest::newRow("null member, beside a good one")
            << QByteArray(R"({"a:|A":null,"b:|B":{"key":"q","modifiers":0}})") << true;
        QTest::newRow("number key") << QByteArray(R"({"a:|A":{"key":1,"modifiers":0}})") << false;
        // When the value as a whole is not an object, or not JSON, there are no members to save
        // and the result is empty.
        QTest::newRow("not an object") << QByteArray(R"([{"key":"p","modifiers":0}])") << false;
        QTest::newRow("not JSON") << QByteArray("{\"a:|A\":") << false;
    }

    void undecodableMembersAreLeftOut()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, keepsB);
        QByteArray value = stored;
        value.replace("a:|A", kPalette.toUtf8());
        AppDefaults::store()->setValue(kKey, value);
        const QHash<QString, KeyCombo> read = ShortcutStore::overrides();
        // At most one member survives in any row, so the unordered keys of the hash can be
        // compared with a list.
        QCOMPARE(read.keys(), keepsB ? QStringList{"b:|B"} : QStringList());
        Fixture menu;
        ShortcutStore::apply(menu.model.get());
        QCOMPARE(menu.palette->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        // Reading and applying must leave the stored bytes as they were. Only a change may rewrite
        // them, and by then the copy has been made.
        QCOMPARE(storedData(), value);

        // A change writes what was read; what was stored is still there to take back.
        ShortcutStore::set(KeyCombo{QStringLiteral("y"), KeyEquivalent::command},
                           *ShortcutStore::identifier(menu.copy));
        QStringList aside;
        for (const QString &name : AppDefaults::store()->keys()) {
            if (name.startsWith(kKey + QStringLiteral(".unreadable-")))
                aside.append(name);
        }
        QCOMPARE(aside.size(), 1);
        // The copy is the full value byte for byte, good members included, not just the part that
        // failed to decode.
        QCOMPARE(AppDefaults::store()->dataValue(aside.first()), std::optional(value));
        QCOMPARE(ShortcutStore::overrides().contains(QStringLiteral("b:|B")), keepsB);
    }

    void conflictFindsTheFirstOtherItem()
    {
        Fixture menu;
        ShortcutStore::apply(menu.model.get());
        const MenuModel *model = menu.model.get();
        const KeyCombo commandK{QStringLiteral("k"), KeyEquivalent::command};
        // Both palette items hold command-K; the first in menu order is the one returned. The
        // excluded identifier here matches no item.
        QCOMPARE(conflictingItem(commandK, QStringLiteral("x:|X"), model), menu.palette);
        // Both palette items are excluded by their shared identifier.
        QCOMPARE(conflictingItem(commandK, kPalette, model), nullptr);
        // A hidden item still blocks its key, and so does the item without an action in the next
        // check.
        QCOMPARE(conflictingItem(KeyCombo{QStringLiteral("j"), KeyEquivalent::command},
                                         kPalette, model),
                 menu.hidden);
        QCOMPARE(conflictingItem(KeyCombo{QStringLiteral("u"), kShiftCommand}, kPalette,
                                         model),
                 menu.noAction);
        // command-Y is held in Services too, which is never found.
        QCOMPARE(conflictingItem(KeyCombo{QStringLiteral("y"), KeyEquivalent::command},
                                         kPalette, model),
                 menu.copy);
        // An upper-case "K" stands for a press with Shift, so it does not match the items that
        // hold a plain command-K.
        QCOMPARE(conflictingItem(KeyCombo{QStringLiteral("K"), KeyEquivalent::command},
                                         QString(), model),
                 nullptr);
        QCOMPARE(conflictingItem(commandK, QString(), nullptr), nullptr);
    }

    // Two combos clash when one press matches both: a press with Shift held is also read as the
    // character Shift writes, by the keyboard layout in use.
    void conflictComparesWhatThePressProduces_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("recordedKey");
        QTest::addColumn<unsigned>("recordedModifiers");
        QTest::addColumn<QString>("heldKey");
        QTest::addColumn<unsigned>("heldModifiers");
        QTest::addColumn<bool>("clash");
        const QString us = QStringLiteral("us");
        // QtTest checks each streamed value against its column's type, so the flags are held as
        // unsigned here and cast where they are used directly.
        constexpr unsigned command = KeyEquivalent::command;
        constexpr unsigned option = KeyEquivalent::option;
        const QString up(QChar(KeyEquivalent::upArrow));
        const QString f5(QChar(char16_t(KeyEquivalent::f1 + 4)));
        QTest::newRow("shift-command-= takes command-+") << us << "=" << kShiftCommand << "+"
                                                         << command << true;
        QTest::newRow("command-+ takes shift-command-=") << us << "+" << command << "="
                                                         << kShiftCommand << true;
        // Only Shift is used up in writing the character. Option stays on both sides, and a later
        // row shows that a difference in Option alone prevents the clash.
        QTest::newRow("shift-option-command-= takes option-command-+")
            << us << "=" << (kShiftCommand | option) << "+" << (command | option) << true;
        QTest::newRow("shift-command-. takes command->") << us << "." << kShiftCommand << ">"
                                                         << command << true;
        QTest::newRow("shift-command-1 takes command-!") << us << "1" << kShiftCommand << "!"
                                                         << command << true;
        QTest::newRow("command-K (upper case) takes shift-command-k")
            << us << "K" << command << "k" << kShiftCommand << true;
        // The layout decides the outcome: Shift with "-" writes "=" on this keyboard, and Shift
        // with "0" does so on the German one. On a US layout Shift with "0" writes ")", so the
        // same pair as in the German row does not clash there.
        QTest::newRow("shift-command-- takes command-= on a Japanese keyboard")
            << "jp" << "-" << kShiftCommand << "=" << command << true;
        QTest::newRow("shift-command-0 takes command-= on a German keyboard")
            << "de" << "0" << kShiftCommand << "=" << command << true;
        QTest::newRow("the same combo") << us << "=" << kShiftCommand << "=" << kShiftCommand
                                        << true;
        QTest::newRow("shift-command-0 and command-= on a US keyboard")
            << us << "0" << kShiftCommand << "=" << command << false;
        QTest::newRow("command-= and command-+") << us << "=" << command << "+" << command
                                                 << false;
        // Sharing a key is not enough. This press can be read as shift-command-= or as command-+,
        // and neither is command-=.
        QTest::newRow("shift-command-= and command-=") << us << "=" << kShiftCommand << "="
                                                       << command << false;
        QTest::newRow("shift-command-= and option-command-+")
            << us << "=" << kShiftCommand << "+" << (command | option) << false;
        // Shift with "t" writes "T", not "t", so the shifted and unshifted letter stay two
        // separate shortcuts. Arrows and function keys write no character, so for them Shift
        // simply tells two combos apart.
        QTest::newRow("shift-command-T and command-T") << us << "t" << kShiftCommand << "t"
                                                       << command << false;
        QTest::newRow("shift-command-up and command-up") << us << up << kShiftCommand << up
                                                         << command << false;
        QTest::newRow("shift-F5 and F5") << us << f5 << unsigned(KeyEquivalent::shift) << f5
                                         << 0u << false;
    }

    void conflictComparesWhatThePressProduces()
    {
        QFETCH(QString, layout);
        QFETCH(QString, recordedKey);
        QFETCH(unsigned, recordedModifiers);
        QFETCH(QString, heldKey);
        QFETCH(unsigned, heldModifiers);
        QFETCH(bool, clash);
        KeyboardLayout::setLayoutForTesting(layout);
        // A failing QCOMPARE returns from the function at once, so the layout is put back by a
        // guard instead of by a last line that might not be reached. Otherwise the test layout
        // would leak into later rows and tests.
        const auto restore = qScopeGuard([] { KeyboardLayout::setLayoutForTesting(QString()); });
        MenuModel model;
        auto view = model.addMenu(QStringLiteral("表示"));
        QAction *held = view->addItem(QStringLiteral("プレビューを拡大"),
                                      QStringLiteral("zoomInPreview:"), heldKey, heldModifiers);
        // The shortcut is being recorded for this item, so it is the one left out of the search.
        // Its command-K is not used by any row.
        view->addItem(QStringLiteral("コマンドパレット…"), QStringLiteral("togglePalette:"),
                      QStringLiteral("k"), KeyEquivalent::command);
        ShortcutStore::apply(&model);
        const KeyCombo recorded{recordedKey, recordedModifiers};
        QCOMPARE(conflictingItem(recorded, kPalette, &model), clash ? held : nullptr);
        // Whichever of the two is recorded.
        const KeyCombo other{heldKey, heldModifiers};
        // Swaps the roles and expects the same answer, as a clash has no direction. The key is
        // changed after apply, so the search has to read the item's present key and not the one
        // recorded at launch.
        MenuModel::setKeyEquivalent(held, recordedKey, recordedModifiers);
        QCOMPARE(conflictingItem(other, kPalette, &model), clash ? held : nullptr);
    }

    // Qt's Control modifier stands for command, Meta for control and Alt for option. Where the
    // expected key is null, the expected modifiers are not looked at.
    void comboFromKeyPress_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("expectedKey"); // null: no combo
        QTest::addColumn<quint64>("expectedModifiers");
        QTest::addColumn<quint32>("scanCode"); // the hardware key; 0 for a synthesized press
        QTest::addColumn<QString>("layout");
        using M = Qt::KeyboardModifiers;
        // Widened to the column's 64-bit type, which is also the type of a combo's modifiers that
        // the test compares with.
        const quint64 shiftCommand = kShiftCommand;
        const quint32 synthesized = 0;
        QTest::newRow("shift-command-T") << int(Qt::Key_T)
                                         << M(Qt::ShiftModifier | Qt::ControlModifier)
                                         << QStringLiteral("t") << shiftCommand
                                         << synthesized << QString();
        QTest::newRow("shift-command-=") << int(Qt::Key_Equal)
                                         << M(Qt::ShiftModifier | Qt::ControlModifier)
                                         << QStringLiteral("=") << shiftCommand
                                         << synthesized << QString();
        // The keypad flag that comes with this press is dropped; only the real modifiers end up in
        // the combo.
        QTest::newRow("control-option-up")
            << int(Qt::Key_Up) << M(Qt::MetaModifier | Qt::AltModifier | Qt::KeypadModifier)
            << QString(QChar(KeyEquivalent::upArrow))
            << quint64(KeyEquivalent::control | KeyEquivalent::option) << synthesized << QString();
        QTest::newRow("command-backspace") << int(Qt::Key_Backspace) << M(Qt::ControlModifier)
                                           << QString(QChar(KeyEquivalent::backspace))
                                           << quint64(KeyEquivalent::command)
                                           << synthesized << QString();
        QTest::newRow("command-tab") << int(Qt::Key_Tab) << M(Qt::ControlModifier)
                                     << QStringLiteral("\t") << quint64(KeyEquivalent::command)
                                     << synthesized << QString();
        // The keyboard reports Tab pressed with Shift as Backtab.
        QTest::newRow("shift-command-tab") << int(Qt::Key_Backtab)
                                           << M(Qt::ShiftModifier | Qt::ControlModifier)
                                           << QStringLiteral("\t") << shiftCommand
                                           << synthesized << QString();
        // F5 is accepted without modifiers and so is F12, while F13 needs one. The codes count up
        // from F1 at 0xF704: F12 is 0xF704 + 11 = 0xF70F and F13 is 0xF710.
        QTest::newRow("F5 alone") << int(Qt::Key_F5) << M() << QString(QChar(0xF708)) << quint64(0)
            << synthesized << QString();
        QTest::newRow("F12 alone") << int(Qt::Key_F12) << M() << QString(QChar(0xF70F))
                                   << quint64(0) << synthesized << QString();
        QTest::newRow("F13 alone") << int(Qt::Key_F13) << M() << QString() << quint64(0)
            << synthesized << QString();
        QTest::newRow("command-F13") << int(Qt::Key_F13) << M(Qt::ControlModifier)
                                     << QString(QChar(0xF710)) << quint64(KeyEquivalent::command)
                                     << synthesized << QString();
        // Letters, arrows and backspace are refused alone, since such a shortcut would take over
        // ordinary typing and movement.
        QTest::newRow("T alone") << int(Qt::Key_T) << M() << QString() << quint64(0)
            << synthesized << QString();
        QTest::newRow("arrow alone") << int(Qt::Key_Left) << M() << QString() << quint64(0)
            << synthesized << QString();
        QTest::newRow("backspace alone") << int(Qt::Key_Backspace) << M() << QString()
                                         << quint64(0) << synthesized << QString();
        // The keypad flag does not count as a modifier, so this is the same as pressing 5 alone.
        QTest::newRow("keypad modifier only")
            << int(Qt::Key_5) << M(Qt::KeypadModifier) << QString() << quint64(0)
            << synthesized << QString();
        // Home has no combo even with command held, unlike Page Down further on.
        QTest::newRow("command-home") << int(Qt::Key_Home) << M(Qt::ControlModifier) << QString()
                                      << quint64(0) << synthesized << QString();
        // The keys a Linux desktop gives commands can be recorded back: Delete even alone.
        QTest::newRow("Delete alone") << int(Qt::Key_Delete) << M()
                                      << QString(QChar(KeyEquivalent::deleteForward)) << quint64(0)
                                      << synthesized << QString();
        QTest::newRow("shift-Delete") << int(Qt::Key_Delete) << M(Qt::ShiftModifier)
                                      << QString(QChar(KeyEquivalent::deleteForward))
                                      << quint64(KeyEquivalent::shift) << synthesized << QString();
        QTest::newRow("command-Page Down")
            << int(Qt::Key_PageDown) << M(Qt::ControlModifier)
            << QString(QChar(KeyEquivalent::pageDown)) << quint64(KeyEquivalent::command)
            << synthesized << QString();
        QTest::newRow("Page Up alone") << int(Qt::Key_PageUp) << M() << QString() << quint64(0)
                                       << synthesized << QString();
        // Real presses name their key: with shift held the press reports the shifted character,
        // the combo the one the key writes without it.
        const QString us = QStringLiteral("us");
        // Qt reports Plus here, but scan code 21 is the "=" key on this layout, so the combo is
        // "=" with Shift kept. Using the reported key would give "+" with Shift, which is a
        // different combo.
        QTest::newRow("shift-command on the = key, US layout")
            << int(Qt::Key_Plus) << M(Qt::ShiftModifier | Qt::ControlModifier)
            << QStringLiteral("=") << shiftCommand << quint32(21) << us;
        QTest::newRow("shift-command on the 1 key, US layout")
            << int(Qt::Key_Exclam) << M(Qt::ShiftModifier | Qt::ControlModifier)
            << QStringLiteral("1") << shiftCommand << quint32(10) << us;
        // The reported key is the same "=" as in the synthesized US row above, but the scan code
        // leads to "-". The physical key and layout decide, not the reported character.
        QTest::newRow("shift-command on the - key, Japanese layout")
            << int(Qt::Key_Equal) << M(Qt::ShiftModifier | Qt::ControlModifier)
            << QStringLiteral("-") << shiftCommand << quint32(20) << QStringLiteral("jp");
        QTest::newRow("command on the T key") << int(Qt::Key_T) << M(Qt::ControlModifier)
                                              << QStringLiteral("t")
                                              << quint64(KeyEquivalent::command) << quint32(28)
                                              << us;
        QTest::newRow("the = key alone")
            << int(Qt::Key_Equal) << M() << QString() << quint64(0) << quint32(21) << us;
        QTest::newRow("F7 alone, a real press")
            << int(Qt::Key_F7) << M() << QString(QChar(0xF70A)) << quint64(0) << quint32(73) << us;
    }

    void comboFromKeyPress()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, expectedKey);
        QFETCH(quint64, expectedModifiers);
        QFETCH(quint32, scanCode);
        QFETCH(QString, layout);
        KeyboardLayout::setLayoutForTesting(layout);
        const auto restore = qScopeGuard([] { KeyboardLayout::setLayoutForTesting(QString()); });
        // The scan code is passed as a native value and the text is left empty, so the result can
        // only come from the key, the modifiers and the scan code.
        const QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0);
        const std::optional<KeyCombo> combo = KeyCombo::from(event);
        // The test is for null, not for empty: a null expected key is the rows' way of saying that
        // the press must be refused.
        if (expectedKey.isNull()) {
            QCOMPARE(combo, std::nullopt);
        } else {
            // Has to come before the lines that look inside the optional, which may hold nothing
            // if the press was refused.
            QVERIFY(combo);
            QCOMPARE(combo->key, expectedKey);
            QCOMPARE(combo->modifiers, expectedModifiers);
        }
    }

    // Equality is stricter than the clash search: shift-command-= and command-+ clash on a US
    // layout but are different values. Equal combos must also hash alike to work as hash keys, and
    // letter case counts.
    void combosCompareByTextAndMask()
    {
        const KeyCombo shiftEquals{QStringLiteral("="), kShiftCommand};
        QVERIFY(shiftEquals != (KeyCombo{QStringLiteral("+"), KeyEquivalent::command}));
        QVERIFY(shiftEquals == (KeyCombo{QStringLiteral("="), kShiftCommand}));
        QVERIFY(qHash(shiftEquals) == qHash(KeyCombo{QStringLiteral("="), kShiftCommand}));
        QVERIFY((KeyCombo{QStringLiteral("T"), 0}) != (KeyCombo{QStringLiteral("t"), 0}));
    }

    void displayText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<QString>("text");
        // 0x1E0000 is all four flags together. They are written in the fixed order control,
        // option, shift, command, and the letter is shown in upper case though it is stored in
        // lower case.
        QTest::newRow("all four") << QStringLiteral("n") << quint64(0x1E0000)
                                  << QStringLiteral("⌃⌥⇧⌘N");
        QTest::newRow("command-up") << QString(QChar(0xF700)) << quint64(KeyEquivalent::command)
                                    << QStringLiteral("⌘↑");
        QTest::newRow("arrows") << QString(QChar(0xF702)) << quint64(KeyEquivalent::option)
                                << QStringLiteral("⌥←");
        // The number shown is the distance from F1 plus one: 0xF708 - 0xF704 + 1 = 5.
        QTest::newRow("F5") << QString(QChar(0xF708)) << quint64(0) << QStringLiteral("F5");
        QTest::newRow("F6") << QString(QChar(0xF709)) << quint64(0) << QStringLiteral("F6");
        QTest::newRow("F1") << QString(QChar(0xF704)) << quint64(0) << QStringLiteral("F1");
        QTest::newRow("F7") << QString(QChar(0xF70A)) << quint64(0) << QStringLiteral("F7");
        QTest::newRow("command-F12") << QString(QChar(0xF70F)) << quint64(KeyEquivalent::command)
                                     << QStringLiteral("⌘F12");
        // Backspace (U+0008) and forward delete (U+F728) are separate keys and get mirrored
        // symbols, so the two must not be mixed up.
        QTest::newRow("backspace") << QString(QChar(0x0008)) << quint64(KeyEquivalent::command)
                                   << QStringLiteral("⌘⌫");
        QTest::newRow("return") << QStringLiteral("\r") << quint64(KeyEquivalent::command)
                                << QStringLiteral("⌘↩");
        QTest::newRow("punctuation") << QStringLiteral("=") << quint64(kShiftCommand)
                                     << QStringLiteral("⇧⌘=");
        QTest::newRow("delete") << QString(QChar(0xF728)) << quint64(KeyEquivalent::shift)
                                << QStringLiteral("⇧⌦");
        QTest::newRow("page up") << QString(QChar(0xF72C)) << quint64(KeyEquivalent::command)
                                 << QStringLiteral("⌘⇞");
        // Without a key the text is empty, even with a modifier set; a lone command sign would
        // look like a shortcut.
        QTest::newRow("no key") << QString() << quint64(KeyEquivalent::command) << QString();
    }

    void displayText()
    {
        QFETCH(QString, key);
        QFETCH(quint64, modifiers);
        QFETCH(QString, text);
        QCOMPARE((KeyCombo{key, modifiers}).displayText(), text);
    }
};

// The class uses Q_OBJECT inside a source file, so moc's output for it has to be included here,
// after the class is complete.
TOVREL_TEST_GUI_MAIN(tst_ShortcutStore)
#include "tst_ShortcutStore.moc"
