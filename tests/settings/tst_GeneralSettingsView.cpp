/*
 * Clicks the controls of a real GeneralSettingsView and checks that what they show, what the
 * defaults store holds and which notifications go out agree with each other. The store, Theme,
 * NotificationHub and ShortcutStore are shared by the whole process, so init() empties the listed
 * settings first and each test builds its own view afterwards. Signal spies have to exist before
 * the action they count, and their counts add up until the spy goes away. An absent key means the
 * default applies, so several tests check that a key is missing rather than what value it has.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/Preferences.h"
#include "model/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "platform/NotificationHub.h"
#include "settings/GeneralSettingsView.h"
#include "settings/ShortcutStore.h"
#include "update/UpdateChecker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>

namespace
{
// Both the reset and the check that opening the tab writes nothing walk this list. A setting left
// out of it would keep its value from one test to the next.
const QStringList kKeys{"showHiddenFiles",   "calculateFolderSizes", "markdownPreview",
                        "colorFoldersByTag", "confirmPaneTransfer",  "vimKeyBindings",
                        "checkForUpdates",   "themeAppearance",      "themeAccentColor",
                        "shortcutOverrides"};

void clearSettings()
{
    // The keys are removed, not set to their defaults, because tests tell an untouched setting by
    // contains() being false.
    for (const QString &key : kKeys)
        AppDefaults::store()->remove(key);
    // Comes after the removals so that Theme takes its state from the emptied store and not from
    // what the previous test chose.
    Theme::shared()->reloadForTesting();
}

// Returns the tool tips of all checked swatches, in swatch order. Comparing the whole list also
// catches two swatches checked at once, and an empty list means the accent matches no preset.
QStringList checkedSwatches(const GeneralSettingsView &view)
{
    QStringList names;
    for (const QAbstractButton *swatch : view.swatches()) {
        if (swatch->isChecked())
            names.append(swatch->toolTip());
    }
    return names;
}
} // namespace

class tst_GeneralSettingsView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so a row never
    // sees what the row before it stored.
    void init() { clearSettings(); }

    // Showing the tab shows every default and writes nothing, posts nothing.
    void openingWritesNothing()
    {
        // The spies are connected before the view is built, so a write or post made by its
        // constructor counts too.
        QSignalSpy writes(AppDefaults::store(), &DefaultsStore::valueChanged);
        QSignalSpy display(NotificationHub::shared(),
                           &NotificationHub::tovrelDisplayPreferencesChanged);
        QSignalSpy theme(NotificationHub::shared(), &NotificationHub::tovrelThemeChanged);
        GeneralSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.close();

        QCOMPARE(writes.count(), 0);
        QCOMPARE(display.count(), 0);
        QCOMPARE(theme.count(), 0);
        // Looks at the store itself, independently of the signals counted above.
        for (const QString &key : kKeys)
            QVERIFY2(!AppDefaults::store()->contains(key), qPrintable(key));

        const QList<std::pair<const char *, bool>> shown{
            {"showHiddenFiles", false},   {"calculateFolderSizes", true},
            {"markdownPreview", true},    {"colorFoldersByTag", true},
            {"confirmPaneTransfer", true}, {"vimKeyBindings", false},
            {"checkForUpdates", true}};
        for (const auto &[key, on] : shown)
            QVERIFY2(view.switchFor(QLatin1String(key))->isChecked() == on, key);
        QVERIFY(view.appearanceButtons().first()->isChecked());
        // The swatch that follows the system says so as its segment does, in the Linux words.
        QCOMPARE(view.appearanceButtons().first()->text(), QStringLiteral("システムに合わせる"));
        QCOMPARE(checkedSwatches(view), QStringList{QStringLiteral("システムに合わせる")});
        QCOMPARE(view.versionLabel()->text(), UpdateChecker::currentVersion());
    }

    void switchesStoreAndPost_data()
    {
        QTest::addColumn<QString>("key");
        // Whether a click must also post the display preferences notification; the other switches
        // must store their value without posting it.
        QTest::addColumn<bool>("posts");
        QTest::newRow("hidden files") << "showHiddenFiles" << true;
        QTest::newRow("folder sizes") << "calculateFolderSizes" << true;
        QTest::newRow("preview") << "markdownPreview" << true;
        QTest::newRow("tag colours") << "colorFoldersByTag" << true;
        QTest::newRow("confirm transfers") << "confirmPaneTransfer" << false;
        QTest::newRow("vim keys") << "vimKeyBindings" << false;
        QTest::newRow("update check") << "checkForUpdates" << false;
    }

    void switchesStoreAndPost()
    {
        QFETCH(QString, key);
        QFETCH(bool, posts);
        GeneralSettingsView view;
        QCheckBox *box = view.switchFor(key);
        QVERIFY(box);
        // Read from the switch so that one body serves both defaults: showHiddenFiles starts off,
        // so the clicks must store true and then false, while calculateFolderSizes goes false and
        // then true.
        const bool before = box->isChecked();
        QSignalSpy display(NotificationHub::shared(),
                           &NotificationHub::tovrelDisplayPreferencesChanged);
        box->click();
        // Comparing optionals makes a missing value fail even where false is expected.
        QCOMPARE(AppDefaults::store()->boolValue(key), std::optional<bool>(!before));
        // Checked before the second click, which would raise the count again.
        QCOMPARE(display.count(), posts ? 1 : 0);
        box->click();
        // Returning to the default value by clicking leaves it stored explicitly; the key is not
        // removed.
        QCOMPARE(AppDefaults::store()->boolValue(key), std::optional<bool>(before));
    }

    // The menu command for hidden files flips the switch while the tab is shown.
    void followsChangesMadeElsewhere()
    {
        GeneralSettingsView view;
        QVERIFY(!view.switchFor(QStringLiteral("showHiddenFiles"))->isChecked());
        Preferences::setShowHiddenFiles(true);
        // Retries while events are processed, so the switch may follow some time after the setter
        // returns.
        QTRY_VERIFY(view.switchFor(QStringLiteral("showHiddenFiles"))->isChecked());
    }

    // The switches of menu commands name the keys those commands have now, and follow a change
    // made while the tab is open.
    void switchesNameTheKeysAsSet()
    {
        MenuModel menu;
        auto view = menu.addMenu(QStringLiteral("表示"));
        view->addItem(QStringLiteral("隠しファイルを表示"), QStringLiteral("toggleHiddenFiles:"),
                      QStringLiteral("."), KeyEquivalent::command | KeyEquivalent::shift);
        view->addItem(QStringLiteral("プレビュー"), QStringLiteral("toggleFilePreview:"),
                      QStringLiteral("p"), KeyEquivalent::command | KeyEquivalent::option);
        ShortcutStore::resetForTesting();
        // A failed check returns from the function early; the guard still drops the changed
        // shortcut, which would otherwise reach later tests.
        const auto forget = qScopeGuard([] { ShortcutStore::resetForTesting(); });
        MenuModel::setMainMenu(&menu);
        ShortcutStore::apply(&menu);

        GeneralSettingsView settings;
        QCheckBox *hidden = settings.switchFor(QStringLiteral("showHiddenFiles"));
        QCOMPARE(hidden->text(), QStringLiteral("隠しファイルを表示する（Ctrl+Shift+.）"));
        QCOMPARE(settings.switchFor(QStringLiteral("markdownPreview"))->text(),
                 QStringLiteral("Markdown・HTML・画像・PDF・動画などを選んだら、右にプレビューを出す（Ctrl+Alt+P）"));
        // The identifier is the item's action, a bar and its title, exactly as added to the menu
        // above; changing either there means changing it here.
        ShortcutStore::set(KeyCombo{QStringLiteral("j"), KeyEquivalent::command},
                           QStringLiteral("toggleHiddenFiles:|隠しファイルを表示"));
        // Checked without retrying: the label must already be new when set() returns.
        QCOMPARE(hidden->text(), QStringLiteral("隠しファイルを表示する（Ctrl+J）"));
    }

    void appearanceSegments()
    {
        GeneralSettingsView view;
        QSignalSpy theme(NotificationHub::shared(), &NotificationHub::tovrelThemeChanged);
        view.appearanceButtons().first()->click(); // the one shown: nothing happens
        QCOMPARE(theme.count(), 0);
        QVERIFY(!AppDefaults::store()->contains(QStringLiteral("themeAppearance")));
        view.appearanceButtons().at(2)->click();
        QCOMPARE(Theme::shared()->appearance(), Theme::Appearance::dark);
        QCOMPARE(AppDefaults::store()->stringValue(QStringLiteral("themeAppearance")),
                 QStringLiteral("dark"));
        QVERIFY(view.appearanceButtons().at(2)->isChecked());
        QVERIFY(!view.appearanceButtons().first()->isChecked());
        // Unlike the first click, this one lands on a segment that is not the current choice, so
        // it must take effect.
        view.appearanceButtons().first()->click();
        QCOMPARE(Theme::shared()->appearance(), Theme::Appearance::system);
    }

    // On either appearance the chosen segment stands out from the others: it is filled with the
    // palette's highlight.
    void chosenSegmentShows_data()
    {
        // An index into appearanceButtons(). Segment 0, which follows the system, is not a row
        // because it names no fixed appearance.
        QTest::addColumn<int>("chosen");
        QTest::newRow("light") << 1;
        QTest::newRow("dark") << 2;
    }

    void chosenSegmentShows()
    {
        QFETCH(int, chosen);
        GeneralSettingsView view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.appearanceButtons().at(chosen)->click();
        // Read after the click, since changing the appearance can change the application's palette
        // and an earlier colour would then be out of date.
        const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        // Samples one pixel away from the border and the centre; in an 80 by 24 image it is (10,
        // 6). Fractions of the image size keep the spot in place at any display scale.
        const auto inside = [](QAbstractButton *segment) {
            const QImage image = segment->grab().toImage();
            return image.pixelColor(image.width() / 8, image.height() / 4);
        };
        for (int i = 0; i < view.appearanceButtons().size(); ++i) {
            QAbstractButton *segment = view.appearanceButtons().at(i);
            QCOMPARE(segment->isChecked(), i == chosen);
            // Comparing the two conditions tests both directions: the chosen segment must have the
            // highlight colour and the others must not. Each retry grabs the segment afresh, which
            // allows for a late repaint.
            QTRY_VERIFY2((inside(segment) == highlight) == (i == chosen),
                     qPrintable(inside(segment).name() + QStringLiteral(" segment ")
                                + QString::number(i)));
        }
        view.appearanceButtons().first()->click();
    }

    void accentSwatchesAndColorWell()
    {
        GeneralSettingsView view;
        QSignalSpy theme(NotificationHub::shared(), &NotificationHub::tovrelThemeChanged);
        QSignalSpy writes(AppDefaults::store(), &DefaultsStore::valueChanged);
        view.swatches().first()->click(); // already the accent
        QCOMPARE(theme.count(), 0);
        QCOMPARE(writes.count(), 0);
        QVERIFY(view.swatches().first()->isChecked());

        view.swatches().at(3)->click(); // パープル
        QCOMPARE(AppDefaults::store()->stringValue(QStringLiteral("themeAccentColor")),
                 QStringLiteral("#BF5AF2"));
        QCOMPARE(checkedSwatches(view), QStringList{QStringLiteral("パープル")});

        // The first preset is the default accent, so choosing it removes the key instead of
        // storing its colour.
        view.swatches().first()->click();
        QVERIFY(!AppDefaults::store()->contains(QStringLiteral("themeAccentColor")));
        QCOMPARE(checkedSwatches(view), QStringList{Theme::presets().first().name});

        // A freely chosen colour that equals a preset checks that preset's swatch, whereas 0x12,
        // 0x34, 0x56 below is stored as "#123456" and leaves none checked.
        view.chooseColor(QColor(0x0A, 0x84, 0xFF));
        QCOMPARE(checkedSwatches(view), QStringList{QStringLiteral("ブルー")});
        view.chooseColor(QColor(0x12, 0x34, 0x56));
        QCOMPARE(AppDefaults::store()->stringValue(QStringLiteral("themeAccentColor")),
                 QStringLiteral("#123456"));
        QCOMPARE(checkedSwatches(view), QStringList());
    }

    // A stored accent that differs from a preset only in letter case selects no swatch.
    void storedAccentComparedExactly()
    {
        AppDefaults::store()->setValue(QStringLiteral("themeAccentColor"), QStringLiteral("#0a84ff"));
        // The value was put in the store behind Theme's back, so Theme has to reload before the
        // view is built from it.
        Theme::shared()->reloadForTesting();
        GeneralSettingsView view;
        // The text is compared, not the colour: "#0a84ff" is the same blue that checks a swatch
        // when chosen through chooseColor().
        QCOMPARE(checkedSwatches(view), QStringList());
    }
};

TOVREL_TEST_GUI_MAIN(tst_GeneralSettingsView)
#include "tst_GeneralSettingsView.moc"
