/*
 * Checks that tooltips and a settings switch outside the menus name the key a command has in the
 * shortcut store. Each data row names a text, a command, a new key and the wording expected;
 * show() builds the widget and returns a function that reads its text afresh at each call. The
 * test stores the key before the widget is built or while it is shown, reads the text, then resets
 * the shortcuts and, for the rows changed while shown, expects the first wording back. Before each
 * row init empties the store and installs a newly built main menu.
 */
#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/BrowserWindowController.h"
#include "app/MainMenu.h"
#include "app/PaneLayout.h"
#include "app/TabCloseButton.h"
#include "app/ToolbarButtonItem.h"
#include "model/AppDefaults.h"
#include "pane/BreadcrumbButton.h"
#include "pane/PaneState.h"
#include "pane/PathBarView.h"
#include "platform/DefaultsStore.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "preview/FilePreviewController.h"
#include "settings/GeneralSettingsView.h"
#include "settings/ShortcutStore.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QToolButton>

#include <functional>
#include <memory>

namespace
{
// Removed from the defaults before and after each row, so that a key set by one row is not loaded
// by the next.
const QString kOverridesKey = QStringLiteral("shortcutOverrides");
} // namespace

// The texts outside the menus that name a command's key (tooltips, a settings switch) name the
// key the user has for it in the shortcut store, follow a change made while they are shown, and
// name none when the command has none.
class tst_CommandKeyTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<MenuModel> m_menu;
    // Parent of the widgets that show() creates with new, and so their owner. The function show()
    // returned holds a bare pointer to one of them and must not be called once this is reset.
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<FilePreviewController> m_preview;
    std::unique_ptr<BrowserWindowController> m_window;
    std::unique_ptr<GeneralSettingsView> m_settings;

    // Makes what shows `text` and answers how to read it as the user sees it.
    std::function<QString()> show(const QString &text)
    {
        if (text == QLatin1String("pane close button") || text == QLatin1String("current crumb")) {
            m_host = std::make_unique<QWidget>();
            auto *state = new PaneState(QUrl::fromLocalFile(TestEnvironment::root()), m_host.get());
            auto *bar = new PathBarView(state, {}, m_host.get());
            if (text == QLatin1String("pane close button"))
                return [bar] { return bar->closeButton()->toolTip(); };
            // Looks for the current crumb at each read instead of keeping a pointer, so the reader
            // holds even if the bar has replaced its buttons in between.
            return [bar] {
                const QList<BreadcrumbButton *> crumbs = bar->crumbs();
                for (const BreadcrumbButton *crumb : crumbs) {
                    if (crumb->isCurrent())
                        return crumb->toolTip();
                }
                // No row expects this wording, so a missing crumb shows up as a readable mismatch.
                return QStringLiteral("(no current crumb)");
            };
        }
        // The prefix is eight characters long, as is "toolbar " below, so mid(8) leaves the name
        // of the button: "preview zoomOut:" gives "zoomOut:".
        if (text.startsWith(QLatin1String("preview "))) {
            m_preview = std::make_unique<FilePreviewController>(nullptr);
            const QString action = text.mid(8);
            return [this, action] { return m_preview->headerButton(action)->toolTip(); };
        }
        if (text.startsWith(QLatin1String("toolbar "))) {
            m_window = std::make_unique<BrowserWindowController>(
                PaneLayout::onePath(TestEnvironment::root()));
            ToolbarButtonItem *item = m_window->toolbarButtonItem(text.mid(8));
            // Reads both places at once: when the button and its item disagree, the added prefix
            // makes the comparison fail and the message shows what the button says.
            return [item] {
                // The button shows what the item holds.
                return item->button()->toolTip() == item->toolTip()
                    ? item->toolTip()
                    : QStringLiteral("button: ") + item->button()->toolTip();
            };
        }
        if (text == QLatin1String("tab close button")) {
            m_host = std::make_unique<QWidget>();
            auto *button = new TabCloseButton(m_host.get());
            button->setParent(m_host.get());
            return [button] { return button->toolTip(); };
        }
        if (text == QLatin1String("pane transfer switch")) {
            m_settings = std::make_unique<GeneralSettingsView>();
            return [this] {
                return m_settings->switchFor(QStringLiteral("confirmPaneTransfer"))->text();
            };
        }
        // A misspelt text in a data row ends here and fails on its wording, where an empty
        // function would fail on being called.
        return [] { return QStringLiteral("(unknown text)"); };
    }

private Q_SLOTS:
    void initTestCase() { PaneWidget::setFactory(PlaceholderPane::factory()); }

    // The saved overrides go before the store is reset, so that it starts from the built-in keys.
    // The menu is the main menu, with its keys applied, before show() builds anything that names
    // them.
    void init()
    {
        AppDefaults::store()->remove(kOverridesKey);
        ShortcutStore::resetForTesting();
        m_menu = MainMenu::build();
        MenuModel::setMainMenu(m_menu.get());
        ShortcutStore::apply(m_menu.get());
    }

    // The views go before the menu, since they follow the keys of its commands.
    void cleanup()
    {
        m_settings.reset();
        m_window.reset();
        m_preview.reset();
        m_host.reset();
        m_menu.reset();
        ShortcutStore::resetForTesting();
        AppDefaults::store()->remove(kOverridesKey);
    }

    void cleanupTestCase() { PaneWidget::setFactory({}); }

    // Each row's name says whether the key is changed, taken away or stored beforehand. The keys
    // are written in lower case with separate modifier bits, and the texts show them in upper
    // case: "k" with ctrl and shift reads Ctrl+Shift+K.
    void textsNameTheKeyAsSet_data()
    {
        QTest::addColumn<QString>("text");
        // Made of the action's name, a bar and the menu item's title, as in "closePane:|この画面を閉じる".
        QTest::addColumn<QString>("command"); // the store's identifier of the key changed
        QTest::addColumn<QString>("key");     // empty: the key taken away
        QTest::addColumn<uint>("modifiers");
        QTest::addColumn<bool>("whileShown"); // changed while shown, else stored before
        QTest::addColumn<QString>("expected");

        const uint ctrl = KeyEquivalent::command;
        const uint alt = KeyEquivalent::option;
        const uint shift = KeyEquivalent::shift;
        QTest::newRow("pane close button: another key while shown")
            << "pane close button" << "closePane:|この画面を閉じる" << "k" << (ctrl | shift)
            << true << "この画面を閉じる（Ctrl+Shift+K）";
        // Without a key the whole bracketed part goes, not just the key inside it.
        QTest::newRow("pane close button: its key taken away while shown")
            << "pane close button" << "closePane:|この画面を閉じる" << "" << 0u << true
            << "この画面を閉じる";
        QTest::newRow("current crumb: another key stored before")
            << "current crumb" << "editPath:|パスを入力…" << "l" << (ctrl | alt | shift) << false
            << "クリックでパスを入力（Ctrl+Alt+Shift+L）";
        QTest::newRow("current crumb: its key taken away while shown")
            << "current crumb" << "editPath:|パスを入力…" << "" << 0u << true
            << "クリックでパスを入力";
        QTest::newRow("preview zoom out: another key while shown")
            << "preview zoomOut:" << "zoomOutPreview:|プレビューを縮小" << "j" << (ctrl | alt)
            << true << "プレビューを縮小（Ctrl+Alt+J）";
        QTest::newRow("preview zoom: its key taken away while shown")
            << "preview resetZoom:" << "resetPreviewZoom:|プレビューを実際のサイズに" << "" << 0u
            << true << "実際のサイズに戻す（PDF はページの幅に合わせる）";
        // The hidden item's Ctrl+= is a further key the menus never show.
        QTest::newRow("preview zoom in: its shown key taken away")
            << "preview zoomIn:" << "zoomInPreview:|プレビューを拡大" << "" << 0u << true
            << "プレビューを拡大";
        QTest::newRow("preview editor: another key stored before")
            << "preview openInEditor:" << "openInEditor:|エディタで開く" << "e" << (ctrl | shift)
            << false << "このファイルをエディタで開く（Ctrl+Shift+E）";
        QTest::newRow("preview close: another key while shown")
            << "preview closePreview:" << "toggleFilePreview:|プレビュー" << "p" << (ctrl | shift)
            << true << "プレビューを閉じる（Ctrl+Shift+P で切り替え）";
        // Here the brackets also hold words about switching, and these must go together with the
        // key.
        QTest::newRow("preview close: its key taken away while shown")
            << "preview closePreview:" << "toggleFilePreview:|プレビュー" << "" << 0u << true
            << "プレビューを閉じる";
        // Without its own key the command keeps the desktop's, and the menus name that one.
        QTest::newRow("toolbar back: its own key taken away")
            << "toolbar tovrel.back" << "goBack:|戻る" << "" << 0u << true
            << QStringLiteral("前に見ていたフォルダへ戻る（%1）")
                   .arg(QKeySequence(Qt::ALT | Qt::Key_Left).toString(QKeySequence::NativeText));
        QTest::newRow("toolbar forward: another key while shown")
            << "toolbar tovrel.forward" << "goForward:|進む" << "]" << (ctrl | alt) << true
            << "戻る前のフォルダへ進む（Ctrl+Alt+]）";
        QTest::newRow("toolbar parent: another key while shown")
            << "toolbar tovrel.parent" << "goToParent:|親フォルダ" << "u" << (ctrl | alt) << true
            << "1つ上のフォルダへ移動（Ctrl+Alt+U）";
        QTest::newRow("toolbar copy path: another key while shown")
            << "toolbar tovrel.copyPath" << "copyPath:|パスをコピー" << "p" << (ctrl | alt | shift)
            << true
            << "選んだ項目のパスをコピー。選んでいなければ表示中のフォルダのパス"
               "（Ctrl+Alt+Shift+P）";
        QTest::newRow("toolbar new folder: its key taken away while shown")
            << "toolbar tovrel.newFolder" << "newFolder:|新規フォルダ" << "" << 0u << true
            << "表示中のフォルダに、新しいフォルダを作る";
        QTest::newRow("toolbar new file: another key stored before")
            << "toolbar tovrel.newFile" << "newFile:|新規ファイル" << "f" << (ctrl | alt) << false
            << "表示中のフォルダに、新しいファイルを作る（Ctrl+Alt+F）";
        // The key stands in the middle of this text, right after the sentence it belongs to; the
        // next row shows that the two sentences still join properly without it.
        QTest::newRow("toolbar split: another key while shown")
            << "toolbar tovrel.split" << "toggleSplit:|2画面表示" << "2" << (ctrl | alt) << true
            << "画面を左右2つに分ける（Ctrl+Alt+2）。さらに分けるには「表示」メニューの"
               "「右に分ける」「下に分ける」";
        QTest::newRow("toolbar split: its key taken away while shown")
            << "toolbar tovrel.split" << "toggleSplit:|2画面表示" << "" << 0u << true
            << "画面を左右2つに分ける。さらに分けるには「表示」メニューの"
               "「右に分ける」「下に分ける」";
        QTest::newRow("tab close button: another key while shown")
            << "tab close button" << "performClose:|閉じる" << "w" << (ctrl | shift) << true
            << "タブを閉じる（Ctrl+Shift+W）";
        QTest::newRow("tab close button: its key taken away while shown")
            << "tab close button" << "performClose:|閉じる" << "" << 0u << true << "タブを閉じる";
        // Function keys are single characters counted up from f1, so f1 + 5 is F6. Only the move
        // key changes, and the copy key keeps its built-in F5 in the same text.
        QTest::newRow("pane transfer switch: the move key changed while shown")
            << "pane transfer switch" << "moveToOtherPane:|反対側の画面へ移動"
            << QString(QChar(char16_t(KeyEquivalent::f1 + 5))) << ctrl << true
            << "F5 / Ctrl+F6 で反対側の画面へコピー・移動する前に確認する";
        // With a single key left, the text no longer opens with the pair of keys: F6 moves into
        // brackets directly after the word for moving, so that it is not taken for the copy key.
        QTest::newRow("pane transfer switch: the copy key taken away while shown")
            << "pane transfer switch" << "copyToOtherPane:|反対側の画面へコピー" << "" << 0u
            << true << "反対側の画面へコピー・移動（F6）する前に確認する";
    }

    // Runs one row in either of two ways: a key stored first tests what a text says when it is
    // built, a key stored later tests that a text already on show follows the change.
    void textsNameTheKeyAsSet()
    {
        QFETCH(QString, text);
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(uint, modifiers);
        QFETCH(bool, whileShown);
        QFETCH(QString, expected);
        const KeyCombo combo{key, modifiers};

        // Stored before show() runs, so the widget has to pick the key up while it is being built.
        if (!whileShown)
            ShortcutStore::set(combo, command);
        const std::function<QString()> read = show(text);
        QString builtIn;
        if (whileShown) {
            builtIn = read();
            // The wording must differ beforehand, or the row would pass even if the text never
            // followed the change.
            QVERIFY2(builtIn != expected, qPrintable(builtIn));
            ShortcutStore::set(combo, command);
        }
        // For rows changed while shown this reads the very widget that was read before the change,
        // with nothing rebuilt in between.
        QCOMPARE(read(), expected);
        // The shortcuts reset, the text names the built-in key again.
        ShortcutStore::setOverrides({});
        // The built-in keys are put back on this menu explicitly. Rows with a key stored
        // beforehand have no earlier wording to compare with, so the last check leaves them out.
        ShortcutStore::apply(m_menu.get());
        if (whileShown)
            QCOMPARE(read(), builtIn);
    }
};

TOVREL_TEST_GUI_MAIN(tst_CommandKeyTexts)
#include "tst_CommandKeyTexts.moc"
