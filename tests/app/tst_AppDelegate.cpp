#include "PlaceholderPane.h"
#include "TestEnvironment.h"

#include "app/AppDelegate.h"
#include "app/FileBrowserPane.h"
#include "app/PaneContainerViewController.h"
#include "app/PaneWidget.h"
#include "model/AppDefaults.h"
#include "model/FileTransfer.h"
#include "operations/FileOperationManager.h"
#include "operations/FileOperation.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "pane/FileBrowserViewController.h"
#include "pane/FileOutlineModel.h"
#include "pane/FileOutlineView.h"
#include "pane/FilterBarView.h"
#include "platform/DefaultsStore.h"
#include "platform/MenuModel.h"
#include "platform/NotificationHub.h"
#include "platform/TabGroupWindow.h"
#include "platform/AlertPresenter.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutStore.h"
#include "tags/TagEditorView.h"

#include "platform/ActionRouter.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSemaphore>
#include <QToolButton>

class tst_AppDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The shell's own behaviour, over stand-in panes.
    void initTestCase() { PaneWidget::setFactory(PlaceholderPane::factory()); }
    // The lower layers reach the settings window and the alerts through hooks installed at launch.
    void launchInstallsTheHooks()
    {
        QVERIFY(!AlertPresenter::hasHandler());
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(AlertPresenter::hasHandler());

        QVERIFY(TagEditorView::openTagManager());
        QWidget *window = SettingsWindowController::shared().window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::tags);
        window->close();
    }

    // The user's shortcuts are on the main menu as soon as it is installed, and later changes
    // reach that same menu.
    void launchAppliesStoredShortcuts()
    {
        AppDefaults::store()->setValue(
            QStringLiteral("shortcutOverrides"),
            QByteArray(R"({"togglePalette:|コマンドパレット…":{"key":"p","modifiers":1179648}})"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *palette = delegate.mainMenu()->item(QStringLiteral("togglePalette:"));
        QVERIFY(palette);
        QCOMPARE(palette->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
        QCOMPARE(MenuModel::mainMenu(), delegate.mainMenu());

        ShortcutStore::set(KeyCombo{}, QStringLiteral("togglePalette:|コマンドパレット…"));
        QVERIFY(palette->shortcut().isEmpty());
    }

    void applicationCommandsAreAlwaysEnabled_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *action :
             {"newWindow:", "checkForUpdates:", "showSettings:", "installCommandLineTool:"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void applicationCommandsAreAlwaysEnabled()
    {
        QFETCH(QString, action);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *item = delegate.mainMenu()->item(action);
        QVERIFY(item);
        QCOMPARE(ActionRouter::target(action), static_cast<ActionResponder *>(&delegate));
        QVERIFY(ActionRouter::validate(item));
    }

    // The settings command shows the window on whatever tab was chosen last.
    void showSettingsKeepsTheSelectedTab()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        SettingsNavigation::shared()->setSelectedTab(SettingsTab::history);
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("showSettings:"))));
        QWidget *window = SettingsWindowController::shared().window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(SettingsNavigation::shared()->selectedTab(), SettingsTab::history);
        window->close();
    }

    // The about item shows Tovrel's own name and version, once, however often it is chosen.
    void aboutPanelNamesTheApplication()
    {
        QApplication::setApplicationVersion(QStringLiteral("1.2.3"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QAction *about = delegate.mainMenu()->item(QStringLiteral("orderFrontStandardAboutPanel:"));
        QVERIFY(ActionRouter::send(about));
        QVERIFY(ActionRouter::send(about));
        QList<QMessageBox *> panels;
        const QList<QWidget *> windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
                panels.append(box);
        }
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first()->windowTitle(), QStringLiteral("Tovrel について"));
        QCOMPARE(panels.first()->informativeText(), QStringLiteral("バージョン 1.2.3"));
        // Wide enough for its title in a title bar's bold face, with the bar's icon and three
        // buttons beside it.
        QFont titleFont = panels.first()->font();
        titleFont.setBold(true);
        QVERIFY(QTest::qWaitForWindowExposed(panels.first()));
        QVERIFY2(panels.first()->width()
                     >= QFontMetrics(titleFont).horizontalAdvance(panels.first()->windowTitle()) + 120,
                 qPrintable(QString::number(panels.first()->width())));
        panels.first()->close();
        QApplication::setApplicationVersion(QString());
    }

    void launchAfterTheMenu_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<QVariant>("checkSetting");
        QTest::addColumn<int>("checks");
        QTest::newRow("normal launch, setting absent") << false << QVariant() << 1;
        QTest::newRow("setting on") << false << QVariant(true) << 1;
        QTest::newRow("setting off") << false << QVariant(false) << 0;
        QTest::newRow("moving: no activation, no check") << true << QVariant(true) << 0;
    }

    // The first window opens before the move offer; a move under way ends the launch there.
    void launchAfterTheMenu()
    {
        QFETCH(bool, moving);
        QFETCH(QVariant, checkSetting);
        QFETCH(int, checks);
        if (checkSetting.isValid())
            AppDefaults::store()->setValue(QStringLiteral("checkForUpdates"), checkSetting.toBool());
        else
            AppDefaults::store()->remove(QStringLiteral("checkForUpdates"));
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.controllers().isEmpty()); // the test harness ends the launch early
        int offers = 0;
        int started = 0;
        delegate.offerMove = [&] {
            ++offers;
            // The window is already there when the offer is made.
            return delegate.controllers().size() == 1 && moving;
        };
        delegate.startLaunchUpdateCheck = [&] { ++started; };
        delegate.finishLaunching();
        QCOMPARE(offers, 1);
        QCOMPARE(started, checks);
        QCOMPARE(delegate.controllers().size(), 1);
        QCOMPARE(delegate.controllers().first()->panes()->active()->currentLocation(),
                 QUrl::fromLocalFile(QDir::homePath()));
    }

    // Paths given to the first start open in the launch's one window, in place of the home
    // folder; a file opens its folder.
    void launchWithPathsOpensThem_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder") << "sub" << "sub";
        QTest::newRow("relative file") << "sub/notes.txt" << "sub";
    }

    void launchWithPathsOpensThem()
    {
        QFETCH(QString, argument);
        QFETCH(QString, shown);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("sub")));
        QFile file(folder.filePath(QStringLiteral("sub/notes.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.offerMove = [] { return false; };
        delegate.startLaunchUpdateCheck = [] {};
        delegate.setLaunchArguments({argument}, folder.path());
        delegate.finishLaunching();
        QCOMPARE(delegate.controllers().size(), 1);
        QCOMPARE(delegate.controllers().first()->panes()->active()->currentLocation(),
                 QUrl::fromLocalFile(folder.filePath(shown)));
    }

    // The menu command checks the feed and always tells the outcome.
    void checkForUpdatesReportsTheOutcome()
    {
        QTemporaryDir folder;
        QFile feed(folder.filePath(QStringLiteral("version.json")));
        QVERIFY(feed.open(QIODevice::WriteOnly));
        feed.write("{\"version\": \"0\", \"download\": \"https://example.invalid/t.dmg\"}");
        feed.close();
        qputenv("TOVREL_UPDATE_URL", QUrl::fromLocalFile(feed.fileName()).toEncoded());
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QStringList titles;
        AlertPresenter::setHandler([&](const AlertPresenter::Alert &alert, QObject *) {
            titles.append(alert.title);
            return 0;
        });
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("checkForUpdates:"))));
        QTRY_COMPARE(titles, QStringList{QStringLiteral("Tovrel は最新です")});
        AlertPresenter::setHandler({});
        qunsetenv("TOVREL_UPDATE_URL");
    }

    // An item that a change of letter case could give neither of its names (another program
    // took both meanwhile) took a free name: the user is told which, and where it stands.
    void anItemGivenAFreeNameIsSaid()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QList<AlertPresenter::Alert> shown;
        AlertPresenter::setHandler([&](const AlertPresenter::Alert &alert, QObject *) {
            shown.append(alert);
            return 0;
        });
        const auto restore = qScopeGuard([] { AlertPresenter::setHandler({}); });
        Q_EMIT NotificationHub::shared()->tovrelItemGivenFreeName(
            QStringLiteral("/media/stick/a 2.txt"), QStringLiteral("a.txt"),
            QStringLiteral("A.TXT"));
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("「a.txt」の名前を「A.TXT」に変更できませんでした。"));
        QCOMPARE(shown.first().message,
                 QStringLiteral("変更の途中で、ほかのアプリがどちらの名前も使ったため、項目は"
                                "「a 2.txt」という名前で「/media/stick」にあります。"));
    }

    // The main menu goes with its delegate: windows made afterwards build no bar from it.
    void menuIsForgottenWithItsDelegate()
    {
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            QCOMPARE(MenuModel::mainMenu(), delegate.mainMenu());
        }
        QCOMPARE(MenuModel::mainMenu(), nullptr);
        TabGroupWindow window;
        window.addPage(new QWidget, QStringLiteral("page"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // There is no menu bar without a window: closing the last browser window quits as the Quit
    // command does, once no file operation runs, and the next start brings back what was open
    // when the user began closing it (a whole tab group closed at once keeps all its tabs).
    void closingTheLastWindowQuits_data()
    {
        QTest::addColumn<QStringList>("tabs");       // of one tab group, in order
        QTest::addColumn<QStringList>("otherWindow"); // a window of its own that stays open
        QTest::addColumn<QString>("closing");         // "tab": the selected tab; "group": all
        QTest::addColumn<bool>("operationRunning");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<QStringList>("saved"); // the tabs the session keeps, when it quits

        QTest::newRow("the only window's tab")
            << QStringList{"a"} << QStringList{} << "tab" << false << true << QStringList{"a"};
        QTest::newRow("a group of three closed at once")
            << QStringList{"a", "b", "c"} << QStringList{} << "group" << false << true
            << QStringList{"a", "b", "c"};
        QTest::newRow("the last tab of a group whose others were closed one by one")
            << QStringList{"a", "b"} << QStringList{} << "tabs" << false << true
            << QStringList{"a"};
        QTest::newRow("another window stays")
            << QStringList{"a"} << QStringList{"b"} << "group" << false << false << QStringList{};
        QTest::newRow("an operation still runs")
            << QStringList{"a"} << QStringList{} << "tab" << true << true << QStringList{"a"};
    }

    void closingTheLastWindowQuits()
    {
        QFETCH(QStringList, tabs);
        QFETCH(QStringList, otherWindow);
        QFETCH(QString, closing);
        QFETCH(bool, operationRunning);
        QFETCH(bool, quits);
        QFETCH(QStringList, saved);

        QTemporaryDir root;
        const auto folder = [&root](const QString &name) {
            QDir().mkpath(root.filePath(name));
            return root.filePath(name);
        };
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        int quitCount = 0;
        delegate.quitApplication = [&quitCount] { ++quitCount; };

        BrowserWindowController *first
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder(tabs.first()))));
        for (const QString &name : tabs.mid(1))
            delegate.openTab(QUrl::fromLocalFile(folder(name)), delegate.controllers().last());
        TabGroupWindow *group = first->tabGroup();
        QCOMPARE(group->pages().size(), tabs.size());
        for (const QString &name : otherWindow)
            delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(folder(name))));
        // The first tab is the one that stays when tabs close one by one.
        group->selectPage(first->window());

        FileOperation operation(FileOperation::Kind::copy, 1);
        OperationsPanelController *panel = OperationsPanelController::shared();
        const auto unlist = qScopeGuard([&] {
            if (panel->store()->operations().contains(&operation))
                panel->finish(&operation);
        });
        panel->setShowDelayForTesting(0);
        if (operationRunning) {
            panel->start(&operation);
            QTRY_VERIFY(panel->existingPanel() && panel->existingPanel()->isVisible());
            panel->existingPanel()->hide(); // the user closed the panel
        }

        if (closing == QLatin1String("group")) {
            group->close();
        } else {
            // The tabs after the first, then the first: each on its own, as its close button does.
            const QList<BrowserWindowController *> inGroup = delegate.controllers();
            for (int i = int(inGroup.size()) - 1; i >= 0; --i) {
                if (inGroup.at(i)->tabGroup() == group)
                    inGroup.at(i)->close();
            }
        }
        QCoreApplication::processEvents();

        if (operationRunning) {
            // The application waits for the run, with its panel on screen.
            QCOMPARE(quitCount, 0);
            QVERIFY(!delegate.isTerminating());
            QVERIFY(panel->existingPanel()->isVisible());
            panel->finish(&operation);
        }
        if (!quits) {
            QCoreApplication::processEvents();
            QCOMPARE(quitCount, 0);
            QVERIFY(!delegate.isTerminating());
            return;
        }
        QTRY_COMPARE(quitCount, 1);
        QVERIFY(delegate.isTerminating());

        // The test harness saves no session by itself: save it as the quit would.
        delegate.saveSession();
        const std::optional<QByteArray> data
            = DefaultsStore::standard()->dataValue(AppDelegate::savedWindowsKey);
        QVERIFY(data);
        const std::optional<QList<AppDelegate::SavedWindow>> session
            = AppDelegate::decodeSession(*data);
        QVERIFY(session);
        QCOMPARE(session->size(), 1);
        QStringList savedTabs;
        for (const PaneLayout &tab : session->first().tabs)
            savedTabs.append(QFileInfo(tab.paths.value(0)).fileName());
        QCOMPARE(savedTabs, saved);
    }

    // A window opened while the application waits for its operations keeps it running.
    void aWindowOpenedWhileWaitingKeepsTheApplication()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        int quitCount = 0;
        delegate.quitApplication = [&quitCount] { ++quitCount; };
        FileOperation operation(FileOperation::Kind::move, 1);
        OperationsPanelController *panel = OperationsPanelController::shared();
        const auto unlist = qScopeGuard([&] {
            if (panel->store()->operations().contains(&operation))
                panel->finish(&operation);
        });
        panel->start(&operation);
        delegate.openWindow(AppDelegate::homeLayout())->close();
        QCoreApplication::processEvents();
        QCOMPARE(quitCount, 0);

        delegate.applicationShouldHandleReopen(false); // another start with no window open
        QCOMPARE(delegate.controllers().size(), 1);
        panel->finish(&operation);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(quitCount, 0);
        QVERIFY(!delegate.isTerminating());
    }

    // The update's relaunch goes through the same wait for running operations as the last
    // window's closing; a Quit meanwhile asks first, and a quit drops the update.
    void anUpdateQuitsOnceOperationsEnd_data()
    {
        QTest::addColumn<bool>("operationRunning");
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("relaunches");
        QTest::addColumn<int>("abandons");
        QTest::addColumn<int>("quits");

        QTest::newRow("nothing runs: at once") << false << "" << 1 << 0 << 1;
        QTest::newRow("a copy runs: after it") << true << "" << 1 << 0 << 1;
        QTest::newRow("Quit meanwhile, not confirmed") << true << "quit, cancel" << 1 << 0 << 1;
        QTest::newRow("Quit meanwhile, confirmed") << true << "quit, confirm" << 0 << 1 << 1;
        QTest::newRow("update cancelled meanwhile") << true << "withdraw" << 0 << 0 << 0;
        QTest::newRow("ended by a signal meanwhile") << true << "terminate" << 0 << 1 << 1;
    }

    void anUpdateQuitsOnceOperationsEnd()
    {
        QFETCH(bool, operationRunning);
        QFETCH(QString, meanwhile);
        QFETCH(int, relaunches);
        QFETCH(int, abandons);
        QFETCH(int, quits);

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        int quitCount = 0;
        delegate.quitApplication = [&quitCount] { ++quitCount; };
        // A window stays open: it does not hold the update back.
        delegate.openWindow(AppDelegate::homeLayout());
        QList<AlertPresenter::Alert> asked;
        const int answer = meanwhile == QLatin1String("quit, confirm")
                               ? AlertPresenter::firstButtonResponse
                               : AlertPresenter::firstButtonResponse + 1;
        AlertPresenter::setResponder([&asked, answer](const AlertPresenter::Request &request) {
            asked.append(request.alert);
            return QtFuture::makeReadyFuture(AlertPresenter::Response{answer, false});
        });
        const auto restore = qScopeGuard([] { AlertPresenter::setResponder({}); });
        FileOperation operation(FileOperation::Kind::copy, 1);
        OperationsPanelController *panel = OperationsPanelController::shared();
        const auto unlist = qScopeGuard([&] {
            if (panel->store()->operations().contains(&operation))
                panel->finish(&operation);
        });
        if (operationRunning)
            panel->start(&operation);

        int relaunchCount = 0;
        int abandonCount = 0;
        // The relaunch runs right before the quit, never after it.
        const bool waits = delegate.quitAfterOperations(
            [&] {
                QCOMPARE(quitCount, 0);
                ++relaunchCount;
            },
            [&] { ++abandonCount; });
        QCOMPARE(waits, operationRunning);
        if (operationRunning) {
            QCoreApplication::processEvents();
            QCOMPARE(relaunchCount, 0);
            QCOMPARE(quitCount, 0);
            QVERIFY(delegate.isRelaunchPending());
        }

        if (meanwhile.startsWith(QLatin1String("quit"))) {
            delegate.quitFromMenu();
            QTRY_COMPARE(asked.size(), 1);
            QCOMPARE(asked.first(), AppDelegate::quitDuringUpdateAlert());
            QCOMPARE(asked.first().buttons.size(), 2);
            QCOMPARE(asked.first().buttons.at(0).text, QStringLiteral("終了"));
        } else if (meanwhile == QLatin1String("withdraw")) {
            delegate.withdrawQuit();
        } else if (meanwhile == QLatin1String("terminate")) {
            delegate.quitCancellingOperations();
            // The run is told to stop; the end waits for it to finish.
            QVERIFY(operation.progress().isCancelled());
            QCOMPARE(quitCount, 0);
        }
        if (operationRunning && delegate.controllers().size() == 1)
            panel->finish(&operation);

        QTRY_COMPARE(quitCount, quits);
        QCOMPARE(relaunchCount, relaunches);
        QCOMPARE(abandonCount, abandons);
        QVERIFY(!delegate.isRelaunchPending());
        // Nothing is left to run later.
        if (panel->store()->operations().contains(&operation))
            panel->finish(&operation);
        QCoreApplication::processEvents();
        QCOMPARE(quitCount, quits);
        QCOMPARE(relaunchCount, relaunches);
    }

    // A quit that waits for a running operation (Ctrl+Q, or the last window closed) says so in
    // the operations panel, and the user takes it back there: with its button, or with an Escape
    // that no widget takes for itself (the filter's field ends the filter with its Escape, and
    // the quit still waits). Taken back, the application goes on when the operation ends; after
    // the last window had closed, that window comes back. Over real panes: the keys go where
    // the user's keys go.
    void aWaitingQuitIsShownAndTakenBack_data()
    {
        QTest::addColumn<QString>("start");  // "Ctrl+Q" or "last window"
        QTest::addColumn<QString>("answer"); // what the user does while the operation runs
        QTest::addColumn<bool>("quits");     // once the operation has ended

        QTest::newRow("Ctrl+Q, nothing more") << "Ctrl+Q" << "" << true;
        QTest::newRow("Ctrl+Q, the notice's button") << "Ctrl+Q" << "button" << false;
        QTest::newRow("Ctrl+Q, Escape in the list") << "Ctrl+Q" << "Escape in the list" << false;
        QTest::newRow("Ctrl+Q, Escape in the panel") << "Ctrl+Q" << "Escape in the panel" << false;
        QTest::newRow("Ctrl+Q, Escape ending the filter")
            << "Ctrl+Q" << "Escape ending the filter" << true;
        QTest::newRow("Ctrl+Q, the panel closed") << "Ctrl+Q" << "close the panel" << true;
        QTest::newRow("Ctrl+Q, taken back, Ctrl+Q again") << "Ctrl+Q" << "button, Ctrl+Q" << true;
        QTest::newRow("last window, nothing more") << "last window" << "" << true;
        QTest::newRow("last window, the notice's button") << "last window" << "button" << false;
    }

    void aWaitingQuitIsShownAndTakenBack()
    {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(bool, quits);

        PaneWidget::setFactory({}); // real panes
        const auto placeholders
            = qScopeGuard([] { PaneWidget::setFactory(PlaceholderPane::factory()); });
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("shown")));
        const QString shown = root.filePath("shown");
        QFile file(shown + "/a.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        int quitCount = 0;
        delegate.quitApplication = [&quitCount] { ++quitCount; };
        BrowserWindowController *controller
            = delegate.openWindow(AppDelegate::onePathLayout(QUrl::fromLocalFile(shown)));
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
        auto *pane = qobject_cast<FileBrowserPane *>(controller->panes()->active());
        QVERIFY(pane);
        FileBrowserViewController *browser = pane->browser();
        QTRY_COMPARE(browser->outlineModel()->rowCount(), 1);
        browser->outlineView()->setFocus();
        QTRY_VERIFY(browser->outlineView()->hasFocus());

        FileOperation operation(FileOperation::Kind::copy, 1);
        OperationsPanelController *operations = OperationsPanelController::shared();
        const auto unlist = qScopeGuard([&] {
            if (operations->store()->operations().contains(&operation))
                operations->finish(&operation);
        });
        operations->setShowDelayForTesting(0);
        operations->start(&operation);
        QTRY_VERIFY(operations->existingPanel() && operations->existingPanel()->isVisible());
        QWidget *panel = operations->existingPanel();
        // The user goes on in the window (the test platform lets a panel shown take the
        // activation, which a window manager does not).
        controller->tabGroup()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(controller->tabGroup()));
        browser->outlineView()->setFocus();
        QTRY_VERIFY(browser->outlineView()->hasFocus());
        // What the panel says: the sentence about the quit, and the button that takes it back.
        const auto notice = [panel]() -> QLabel * {
            for (QLabel *label : panel->findChildren<QLabel *>()) {
                if (label->text() == QStringLiteral("ファイル操作が終わると、Tovrel を終了します。"))
                    return label;
            }
            return nullptr;
        };
        const auto keepRunning = [panel]() -> QPushButton * {
            for (QPushButton *button : panel->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("終了しない"))
                    return button;
            }
            return nullptr;
        };
        const auto noticeShows = [&] { return notice() && notice()->isVisible(); };
        QVERIFY(!noticeShows()); // nothing waits yet
        const auto pressQuit = [&] {
            QTest::keyClick(browser->outlineView(), Qt::Key_Q, Qt::ControlModifier);
        };

        if (start == QLatin1String("Ctrl+Q")) {
            pressQuit();
        } else {
            controller->close();
            QTRY_VERIFY(delegate.controllers().isEmpty());
        }
        QCoreApplication::processEvents();
        QCOMPARE(quitCount, 0);
        QVERIFY(panel->isVisible());
        QVERIFY(noticeShows());
        QVERIFY(keepRunning() && keepRunning()->isVisible());

        if (answer.startsWith(QLatin1String("button"))) {
            keepRunning()->click();
        } else if (answer == QLatin1String("Escape in the list")) {
            QTest::keyClick(browser->outlineView(), Qt::Key_Escape);
        } else if (answer == QLatin1String("Escape in the panel")) {
            QTest::keyClick(panel, Qt::Key_Escape);
        } else if (answer == QLatin1String("Escape ending the filter")) {
            QTest::keyClick(browser->outlineView(), Qt::Key_Slash);
            QTRY_VERIFY(browser->filterBar()->isVisible());
            QWidget *field = QApplication::focusWidget();
            QVERIFY(field && browser->filterBar()->isAncestorOf(field));
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(!browser->filterBar()->isVisible());
        } else if (answer == QLatin1String("close the panel")) {
            // As the window manager's close button asks; the quit stays announced.
            QVERIFY(!panel->close());
            QCoreApplication::processEvents();
        }
        const bool takenBack = !answer.isEmpty()
            && answer != QLatin1String("Escape ending the filter")
            && answer != QLatin1String("close the panel");
        QCOMPARE(noticeShows(), !takenBack);
        QVERIFY(panel->isVisible()); // the operation still runs, in sight
        if (start == QLatin1String("last window") && takenBack) {
            // No menu bar lives without a window: the one closed is back.
            QCOMPARE(delegate.controllers().size(), 1);
            QCOMPARE(delegate.controllers().first()->panes()->active()->currentLocation(),
                     QUrl::fromLocalFile(shown));
            // The panel is the tool window of the window that is back, kept above it.
            QVERIFY(panel->windowHandle());
            QCOMPARE(panel->windowHandle()->transientParent(),
                     delegate.controllers().first()->tabGroup()->windowHandle());
        }
        if (answer == QLatin1String("button, Ctrl+Q")) {
            pressQuit();
            QCoreApplication::processEvents();
            QVERIFY(noticeShows());
        }

        QCOMPARE(quitCount, 0);
        operations->finish(&operation);
        if (quits) {
            QTRY_COMPARE(quitCount, 1);
        } else {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(quitCount, 0);
            QVERIFY(!delegate.isTerminating());
        }
        QVERIFY(!noticeShows());
    }

    // A long copy runs when the application is asked to end. The Quit command waits for it with
    // the operations panel in front, and a second Quit or the panel's cancel stops it; the
    // system's requests (signals, the end of the session, an event loop ended elsewhere) stop it
    // at once. Either way the end comes only after the copy has finished or cleaned up after
    // itself: nothing is left under the copy's name but a whole copy.
    void quittingDuringACopy_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("completes"); // the copy runs to its end

        QTest::newRow("Quit waits for the copy") << "Quit" << true;
        QTest::newRow("a second Quit cancels it") << "Quit, Quit" << false;
        QTest::newRow("the panel's cancel after Quit") << "Quit, cancel" << false;
        QTest::newRow("a termination signal cancels it") << "signal" << false;
        QTest::newRow("the end of the session cancels it") << "session end" << false;
        QTest::newRow("an event loop ended elsewhere") << "event loop ended" << false;
    }

    void quittingDuringACopy()
    {
        QFETCH(QString, request);
        QFETCH(bool, completes);

        QTemporaryDir root;
        const QString tree = root.filePath(QStringLiteral("tree"));
        const int fileCount = 600;
        for (int i = 0; i < fileCount; ++i) {
            const QString folder = tree + QStringLiteral("/folder %1").arg(i / 100);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/file %1.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64, 'x'));
        }
        const QString copies = root.filePath(QStringLiteral("copies"));
        QVERIFY(QDir().mkpath(copies));
        const QString copy = copies + QStringLiteral("/tree");

        // The copy holds still in the middle of the tree until the quit has been asked for.
        QSemaphore reached;
        QSemaphore proceed;
        QAtomicInt reports = 0;
        FileTransfer::setReportHookForTesting([&](TransferProgress &) {
            if (reports.fetchAndAddOrdered(1) == fileCount / 2) {
                reached.release();
                proceed.acquire();
            }
        });
        // Whatever happens, the copy ends before the next row (a failed check would not wait).
        const auto unhook = qScopeGuard([&] {
            proceed.release(fileCount);
            const bool ended = QTest::qWaitFor(
                [] { return OperationsPanelController::shared()->store()->operations().isEmpty(); },
                30000);
            if (!ended)
                qWarning("the copy did not end");
            FileTransfer::setReportHookForTesting({});
        });

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openWindow(AppDelegate::homeLayout());
        OperationsPanelController *panel = OperationsPanelController::shared();
        panel->setShowDelayForTesting(60000); // only the quit brings the panel up
        const auto restoreDelay = qScopeGuard([panel] { panel->setShowDelayForTesting(0); });
        if (QWidget *shown = panel->existingPanel())
            shown->hide();
        // What the end finds: the runs still listed and what stands under the copy's name.
        int quitCount = 0;
        int runsAtQuit = -1;
        bool copyAtQuit = false;
        delegate.quitApplication = [&] {
            ++quitCount;
            runsAtQuit = int(panel->store()->operations().size());
            copyAtQuit = QFileInfo::exists(copy);
        };

        QCoro::Task<QList<QUrl>> copying = FileOperationManager::shared()->transfer(
            {QUrl::fromLocalFile(tree)}, QUrl::fromLocalFile(copies),
            FileOperationManager::TransferMode::copy, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(reached.available(), 1, 30000);
        QCOMPARE(panel->store()->operations().size(), 1);
        FileOperation *operation = panel->store()->operations().first();

        if (request.startsWith(QLatin1String("Quit"))) {
            QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("terminate:"))));
            QCoreApplication::processEvents();
            // Waiting, with the run in front of the user.
            QCOMPARE(quitCount, 0);
            QVERIFY(!delegate.isTerminating());
            QVERIFY(panel->existingPanel() && panel->existingPanel()->isVisible());
            QVERIFY(!operation->progress().isCancelled());
            if (request == QLatin1String("Quit, Quit")) {
                QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("terminate:"))));
            } else if (request == QLatin1String("Quit, cancel")) {
                QToolButton *cancel = nullptr;
                for (QToolButton *button : panel->existingPanel()->findChildren<QToolButton *>()) {
                    if (button->accessibleName() == QStringLiteral("中止"))
                        cancel = button;
                }
                QVERIFY(cancel);
                cancel->click();
            }
        } else if (request == QLatin1String("signal")) {
            delegate.quitCancellingOperations();
        } else if (request == QLatin1String("session end")) {
            delegate.commitDataRequested();
        }
        if (request == QLatin1String("event loop ended")) {
            // The copy goes on only once the end is under way.
            QTimer::singleShot(0, &delegate, [&proceed] { proceed.release(); });
            delegate.applicationAboutToQuit();
            QVERIFY(panel->store()->operations().isEmpty());
            QVERIFY(!QFileInfo::exists(copy));
        } else {
            QCOMPARE(operation->progress().isCancelled(), !completes);
            QCOMPARE(quitCount, 0);
            proceed.release();
            QTRY_COMPARE_WITH_TIMEOUT(quitCount, 1, 30000);
            QCOMPARE(runsAtQuit, 0);
            QCOMPARE(copyAtQuit, completes);
        }
        QVERIFY(copying.isReady());
        QCOMPARE(QCoro::waitFor(copying).size(), completes ? 1 : 0);
        QCOMPARE(QDir(copies).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 completes ? QStringList{"tree"} : QStringList{});
        if (completes) {
            int copied = 0;
            QDirIterator files(copy, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                files.next();
                ++copied;
            }
            QCOMPARE(copied, fileCount);
        }
        QCoreApplication::processEvents();
        QCOMPARE(quitCount, request == QLatin1String("event loop ended") ? 0 : 1);
    }

    // Quitting marks the application as terminating before its windows close, so the session
    // is saved from the open windows and their closing records no closed tab. (Last: it quits.)
    void quittingTerminatesBeforeWindowsClose()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        delegate.openWindow(AppDelegate::homeLayout());
        QVERIFY(!delegate.isTerminating());
        QVERIFY(ActionRouter::send(delegate.mainMenu()->item(QStringLiteral("terminate:"))));
        QVERIFY(delegate.isTerminating());
        QCoreApplication::processEvents();
        QVERIFY(delegate.closedTabs().isEmpty());
    }
};

TOVREL_TEST_GUI_MAIN(tst_AppDelegate)
#include "tst_AppDelegate.moc"
