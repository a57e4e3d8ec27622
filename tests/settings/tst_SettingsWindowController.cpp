/*
 * Drives the shared settings window the way a user and the rest of the application would, and
 * checks which tab it shows, how it is built, which keys it answers and what closes it. The tests
 * work on one SettingsWindowController::shared(), so the window, its pages and the selected tab
 * carry over from one test to the next. A request goes in through show() and is checked in two
 * places, the view's current index and SettingsNavigation. The tests that press keys first install
 * a small menu, and one of them also registers a recorder behind the window, so that a press can
 * be followed to the command name that arrives there.
 */
#include "TestEnvironment.h"

#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"
#include "platform/Beep.h"
#include "platform/KeyEquivalent.h"
#include "platform/MenuModel.h"
#include "settings/GeneralSettingsView.h"
#include "settings/HistorySettingsView.h"
#include "settings/IntegrationSettingsView.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutSettingsView.h"
#include "settings/ShortcutStore.h"
#include "settings/SidebarSettingsView.h"
#include "tags/TagEditorView.h"
#include "tags/TagManagerView.h"
#include "tags/TagStore.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>

namespace
{
// The application's end of the chain: records what reached it.
class ApplicationRecorder final : public ActionResponder
{
public:
    // Action names in order of arrival. The recorder is a local of the test, so each data row
    // starts with an empty list.
    QStringList performed;

    // Claims three names and refuses the others. That leaves newWindowForTab: with nobody to take
    // it, which the new-tab row expects to end in a beep, and performClose: to the settings window
    // itself.
    bool respondsToAction(const QString &action) const override
    {
        return action == QLatin1String("newWindow:") || action == QLatin1String("terminate:")
            || action == QLatin1String("showSettings:");
    }
    void performAction(const QString &action, QAction *) override { performed.append(action); }
};

// The application's keys as the main menu has them (quit, settings, new window, new tab, close).
std::unique_ptr<MenuModel> applicationMenu()
{
    // Each item has one key with the command modifier and no Shift. Command is what the test rows
    // press as Ctrl, so "q" here is met by Ctrl+Q there.
    auto model = std::make_unique<MenuModel>();
    auto app = model->addMenu(QStringLiteral("Tovrel"));
    app->addItem(QStringLiteral("設定…"), QStringLiteral("showSettings:"), QStringLiteral(","),
                 KeyEquivalent::command);
    app->addItem(QStringLiteral("Tovrel を終了"), QStringLiteral("terminate:"),
                 QStringLiteral("q"), KeyEquivalent::command);
    auto file = model->addMenu(QStringLiteral("ファイル"));
    file->addItem(QStringLiteral("新規ウィンドウ"), QStringLiteral("newWindow:"),
                  QStringLiteral("n"), KeyEquivalent::command);
    file->addItem(QStringLiteral("新規タブ"), QStringLiteral("newWindowForTab:"),
                  QStringLiteral("t"), KeyEquivalent::command);
    file->addItem(QStringLiteral("閉じる"), QStringLiteral("performClose:"), QStringLiteral("w"),
                  KeyEquivalent::command);
    return model;
}
} // namespace

// Qt Test runs the slots in the order they are declared, and showsTheWindowOnTheTabAsked relies on
// being first: if another test showed the shared window before it, the check that window() is
// still null would fail.
class tst_SettingsWindowController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheWindowOnTheTabAsked()
    {
        SettingsWindowController &controller = SettingsWindowController::shared();
        QCOMPARE(&controller, &SettingsWindowController::shared());
        QVERIFY(!controller.window()); // made on first use

        controller.show(SettingsTab::tags);
        QWidget *window = controller.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("設定"));
        SettingsView *view = controller.view();
        QCOMPARE(view->count(), 6);
        // A title's place in this list is the tab's index in the view: タグ is 3 and 履歴 is 5, the
        // numbers compared below. A tab moved or inserted changes those numbers too.
        const QStringList titles{"一般", "連携", "サイドバー", "タグ", "ショートカット", "履歴"};
        for (int i = 0; i < view->count(); ++i)
            QCOMPARE(view->tabText(i), titles.at(i));
        QCOMPARE(view->currentIndex(), 3);
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        QVERIFY(qobject_cast<TagManagerView *>(view->currentWidget()));

        // The user picks another tab; show(tags) goes back to the Tags tab.
        view->setCurrentIndex(0);
        // A change made in the tab widget has to reach the shared navigation. The show() that
        // follows tests the other direction, from a request to the widget.
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::general);
        controller.show(SettingsTab::history);
        QCOMPARE(view->currentIndex(), 5);

        // Closing keeps the window: showing again shows the same one.
        window->close();
        QVERIFY(!window->isVisible());
        // Lets queued events run. If closing had scheduled the window for deletion, that would
        // happen here, before the controller is asked to show it again.
        QTest::qWait(0);
        controller.show(SettingsTab::tags);
        QCOMPARE(controller.window(), window);
        QVERIFY(window->isVisible());
        QCOMPARE(view->currentIndex(), 3);
    }

    // A fixed, titled and closable window; every tab carries its symbol and its content.
    void windowIsFixedWithLabelledTabs()
    {
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.show(SettingsTab::general);
        QWidget *window = controller.window();
        QCOMPARE(window->size(), QSize(620, 520));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
        SettingsView *view = controller.view();
        // The tab's text is the failure message, so a missing icon names its tab.
        for (int i = 0; i < view->count(); ++i)
            QVERIFY2(!view->tabIcon(i).isNull(), qPrintable(view->tabText(i)));
        // Pages are looked up by SettingsTab value, not by position, and the cast gives null for a
        // page of another class. The Tags page is cast in the tests before and after this one.
        QVERIFY(qobject_cast<GeneralSettingsView *>(view->page(SettingsTab::general)));
        QVERIFY(qobject_cast<ShortcutSettingsView *>(view->page(SettingsTab::shortcuts)));
        QVERIFY(qobject_cast<IntegrationSettingsView *>(view->page(SettingsTab::integration)));
        QVERIFY(qobject_cast<SidebarSettingsView *>(view->page(SettingsTab::sidebar)));
        QVERIFY(qobject_cast<HistorySettingsView *>(view->page(SettingsTab::history)));

        // Asking for the tab already shown notifies no one and still brings the window up.
        QSignalSpy changes(SettingsNavigation::shared(), &SettingsNavigation::selectedTabChanged);
        window->close();
        controller.show(SettingsTab::general);
        QCOMPARE(changes.count(), 0);
        QVERIFY(window->isVisible());
        window->close();
    }

    // Counts relative to what is there, because the shared store may already hold tags. Nothing is
    // called on the view between the two counts, so the extra row shows that it follows that
    // store.
    void tagManagerOfTheTagsTabUsesTheSharedStore()
    {
        SettingsWindowController::shared().show(SettingsTab::tags);
        auto *manager = qobject_cast<TagManagerView *>(
            SettingsWindowController::shared().view()->page(SettingsTab::tags));
        QVERIFY(manager);
        const qsizetype before = manager->rows().size();
        TagStore::shared()->createTag(QStringLiteral("from the store"));
        QCOMPARE(manager->rows().size(), before + 1);
    }

    // The settings window shows no menu bar, yet the application's keys work while it is in
    // front; a command that needs a browser window beeps there.
    void answersTheApplicationsKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("performed"); // empty: nothing reaches the application
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<int>("beeps");
        QTest::newRow("quit") << QKeySequence(Qt::CTRL | Qt::Key_Q) << "terminate:" << true << 0;
        QTest::newRow("new window")
            << QKeySequence(Qt::CTRL | Qt::Key_N) << "newWindow:" << true << 0;
        QTest::newRow("settings") << QKeySequence(Qt::CTRL | Qt::Key_Comma) << "showSettings:"
                                  << true << 0;
        // The application does not claim performClose:, and no beep is expected either, so the
        // window has to take the command and close itself.
        QTest::newRow("close this window") << QKeySequence(Qt::CTRL | Qt::Key_W) << "" << false
                                           << 0;
        QTest::newRow("new tab: no browser window here")
            << QKeySequence(Qt::CTRL | Qt::Key_T) << "" << true << 1;
    }

    void answersTheApplicationsKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, performed);
        QFETCH(bool, staysOpen);
        QFETCH(int, beeps);
        const std::unique_ptr<MenuModel> menu = applicationMenu();
        ShortcutStore::resetForTesting();
        MenuModel::setMainMenu(menu.get());
        ApplicationRecorder application;
        ActionRouter::setApplicationResponders({&application});

        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.show(SettingsTab::general);
        QWidget *window = controller.window();
        // Qt matches window shortcuts against the active window, so a press sent earlier could
        // miss the menu's keys.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The count is shared by all rows. Without the reset, a beep from an earlier row would be
        // added to this one.
        Beep::resetCount();
        QTest::keySequence(window, keys);

        // An empty cell has to become an empty list. Wrapped as it is, it would ask for a list
        // holding one empty name.
        QCOMPARE(application.performed,
                 performed.isEmpty() ? QStringList() : QStringList{performed});
        // Polls, so a close that takes effect only after the key event has returned is still seen.
        QTRY_COMPARE(window->isVisible(), staysOpen);
        QCOMPARE(Beep::count(), beeps);
        // Closed by its key, it is the same window when shown again.
        controller.showWindow();
        QCOMPARE(controller.window(), window);
        window->close();

        // The router was given the address of a local recorder, so it has to let go of it before
        // this function returns.
        ActionRouter::setApplicationResponders({});
        ShortcutStore::resetForTesting();
    }

    // Escape closes the window, as it closes every panel, unless what has the focus takes it:
    // a key being recorded stops recording and the window stays.
    void escapeClosesTheWindow_data()
    {
        QTest::addColumn<QString>("focus"); // "window", "filter field" or "recording"
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("nothing focused") << "window" << false;
        // The line edit has the focus but no use for Escape, so the press has to get past it and
        // still close the window.
        QTest::newRow("a text field") << "filter field" << false;
        QTest::newRow("a key being recorded") << "recording" << true;
    }

    void escapeClosesTheWindow()
    {
        QFETCH(QString, focus);
        QFETCH(bool, staysOpen);
        const std::unique_ptr<MenuModel> menu = applicationMenu();
        ShortcutStore::resetForTesting();
        MenuModel::setMainMenu(menu.get());
        SettingsWindowController &controller = SettingsWindowController::shared();
        controller.show(SettingsTab::shortcuts);
        QWidget *window = controller.window();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *page = qobject_cast<ShortcutSettingsView *>(
            controller.view()->page(SettingsTab::shortcuts));
        QVERIFY(page);
        QWidget *target = window;
        if (focus == "filter field") {
            target = page->findChild<QLineEdit *>();
            QVERIFY(target);
            target->setFocus();
            QTRY_VERIFY(target->hasFocus());
        } else if (focus == "recording") {
            // The first shortcut row's button, whichever menu the page was made from.
            auto *record = page->findChild<QPushButton *>(QStringLiteral("recordButton"));
            QVERIFY(record);
            record->click();
            // Proves that recording had begun. Without this, the check after Escape that nothing
            // is being recorded would also hold if the click had done nothing.
            QVERIFY(page->recordingID());
            target = record;
        }
        // Sent to the focused widget and not straight to the window, so the widget gets the first
        // chance to take the key. An ignored key event travels on to the parent widgets.
        QTest::keyClick(target, Qt::Key_Escape);
        QCOMPARE(window->isVisible(), staysOpen);
        QVERIFY(!page->recordingID());
        // Closed by its key, it is the same window when shown again.
        controller.showWindow();
        QCOMPARE(controller.window(), window);
        window->close();
        ShortcutStore::resetForTesting();
    }

    // "タグを管理…" of the editor reaches the window through the hook the settings library installs.
    void tagEditorOpensTheTagsTab()
    {
        // Has to come before the click on the button below, which finds its way to the settings
        // window only through this hook.
        SettingsWindowController::installHooks();
        SettingsWindowController &controller = SettingsWindowController::shared();
        // Leaves the window closed and on General, so that a visible window on the Tags tab at the
        // end can only be the work of the button.
        controller.show(SettingsTab::general);
        controller.window()->close();

        QWidget host;
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // QPointer turns null when the editor is destroyed, which is how the test sees the popup
        // go away without touching a dead object.
        QPointer<TagEditorView> editor = TagEditorView::popUp(
            {QUrl::fromLocalFile(TestEnvironment::root())}, TagStore::shared(), &host,
            TagEditorView::Anchor{QRect(0, 0, 10, 10), Qt::BottomEdge});
        QTest::mouseClick(editor->findChild<QAbstractButton *>("manageButton"), Qt::LeftButton);
        // Runs the event loop while it waits, so an editor that is deleted later, and not during
        // the click, passes too.
        QTRY_VERIFY(editor.isNull());
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        QCOMPARE(controller.view()->currentIndex(), 3);
    }
};

// The class with Q_OBJECT is declared in a source file, not a header, so its moc output has to be
// included below.
TOVREL_TEST_GUI_MAIN(tst_SettingsWindowController)
#include "tst_SettingsWindowController.moc"
