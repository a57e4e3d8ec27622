#include "AppDelegate.h"

#include "AppPalette.h"
#include "LegacyMigration.h"
#include "MainMenu.h"
#include "PaneContainerViewController.h"

#include "model/AppDefaults.h"
#include "model/FileNaming.h"
#include "model/Preferences.h"
#include "model/TerminalLauncher.h"
#include "model/Theme.h"
#include "operations/FileOperationManager.h"
#include "operations/OperationsPanel.h"
#include "operations/OperationsStore.h"
#include "pane/FilePreviewController.h"
#include "platform/ActionRouter.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/CopyEngine.h"
#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/MenuModel.h"
#include "platform/NotificationHub.h"
#include "platform/TabGroupWindow.h"
#include "platform/TerminationSignals.h"
#include "platform/TestHarness.h"
#include "platform/ThreadPools.h"
#include "platform/WindowPlacement.h"
#include "platform/Workspace.h"
#include "platform/Text.h"
#include "preview/PreviewScheme.h"
#include "settings/ApplicationEntry.h"
#include "settings/CommandLineTool.h"
#include "SidebarStoreAdapter.h"
#include "UnreadableTagsNotice.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutStore.h"
#include "sidebar/SidebarStore.h"
#include "tags/TagStore.h"
#include "update/AppMover.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInstaller.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSessionManager>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <utility>

#include <algorithm>

namespace
{
// What a title bar needs beside its title: the window's icon, its three buttons and margins.
constexpr int aboutTitleBarAllowance = 160;

// The application's name, icon and version in a small panel of its own; showing it again brings
// the same panel to the front.
void showAboutPanel()
{
    static QPointer<QMessageBox> panel;
    if (!panel) {
        panel = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Tovrel について"),
                                QStringLiteral("<b>Tovrel</b>"), QMessageBox::NoButton);
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->setWindowModality(Qt::NonModal);
        const QString version = QApplication::applicationVersion();
        panel->setInformativeText(QStringLiteral("バージョン ")
                                  + (version.isEmpty() ? QStringLiteral("0") : version));
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull())
            panel->setIconPixmap(icon.pixmap(64, 64));
        // The panel is as wide as its content, which is narrower than its title: the window
        // manager would cut the title down to "T… て". A strut keeps room for the title in a bold
        // face and for the title bar's icon and buttons beside it.
        QFont titleFont = panel->font();
        titleFont.setBold(true);
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(panel->windowTitle())
            + aboutTitleBarAllowance;
        if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// What the application object itself answers at the end of the chain.
class ApplicationResponder final : public ActionResponder
{
public:
    // Saves the session from the open windows, then ends the event loop (which closes them).
    std::function<void()> terminate;

    bool respondsToAction(const QString &action) const override
    {
        static const QStringList own{"terminate:", "hide:", "unhideAllApplications:",
                                     "arrangeInFront:", "orderFrontStandardAboutPanel:"};
        return own.contains(action);
    }

    void performAction(const QString &action, QAction *) override
    {
        const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
        if (action == QLatin1String("terminate:")) {
            if (terminate)
                terminate();
        } else if (action == QLatin1String("hide:")) {
            for (TabGroupWindow *group : groups)
                group->showMinimized();
        } else if (action == QLatin1String("unhideAllApplications:")
                   || action == QLatin1String("arrangeInFront:")) {
            // Back to front, so the front group stays in front and active.
            for (auto it = groups.rbegin(); it != groups.rend(); ++it)
                (*it)->bringToFront();
        } else if (action == QLatin1String("orderFrontStandardAboutPanel:")) {
            showAboutPanel();
        }
    }
};

// Closing the windows, then the end of the event loop. A window that refuses to close (a
// question without a cancel button, such as the offer to move the program) cancels Qt's quit,
// but the session is saved by then: the loops end all the same, and an open question returns
// as cancelled.
void quitEventLoop()
{
    QCoreApplication::quit();
    QCoreApplication::exit(0);
}

bool readShowHiddenFiles()
{
    return AppDefaults::store()->boolValue(QStringLiteral("showHiddenFiles")).value_or(false);
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , offerMove(&AppMover::offerIfNeeded)
    , startLaunchUpdateCheck(&UpdateChecker::checkOnLaunch)
    , quitApplication(&quitEventLoop)
    , m_isRunningTests(TestHarness::isActive())
    , m_application(std::make_unique<ApplicationResponder>())
{
    ActionRouter::setApplicationResponders({this, m_application.get()});
    static_cast<ApplicationResponder *>(m_application.get())->terminate = [this] {
        quitFromMenu();
    };
    UpdateInstaller::setRelaunchHost(this);
    // Every tab group's closing passes here first (the delegate keeps what a last one held).
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    connect(OperationsPanelController::shared(), &OperationsPanelController::quitWithdrawn, this,
            &AppDelegate::keepRunning);
    connect(OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged, this,
            [this] {
                updateQuitNotice();
                if (areOperationsRunning())
                    return;
                // Not from inside the operation's own end.
                if (m_endsAfterCleanUp)
                    QTimer::singleShot(0, this, &AppDelegate::endEventLoop);
                else if (m_quitsWhenOperationsEnd || m_quitRequested || m_pendingRelaunch)
                    QTimer::singleShot(0, this, &AppDelegate::quitIfNothingLeft);
            });
    if (!m_isRunningTests)
        quitOnTerminationRequests();
}

AppDelegate::~AppDelegate()
{
    // Nobody is left to quit: the panel outlives the delegate.
    OperationsPanelController::shared()->setQuitNotice(false);
    UpdateInstaller::setRelaunchHost(nullptr);
    ActionRouter::setApplicationResponders({});
    // The main menu goes with the delegate: nothing may build menu bars from it or apply
    // shortcuts to it afterwards.
    if (m_palette && PaletteProvider::shared() == m_palette.get()) {
        m_palette->close();
        PaletteProvider::setShared(nullptr);
    }
    if (m_mainMenu) {
        TabGroupWindow::setMenuBarFactory({});
        if (MenuModel::mainMenu() == m_mainMenu.get())
            MenuModel::setMainMenu(nullptr);
    }
    const QList<BrowserWindowController *> open = m_controllers;
    m_controllers.clear();
    qDeleteAll(open);
}

void AppDelegate::applicationDidFinishLaunching()
{
    Beep::setHandler([] { QApplication::beep(); });
    // Programs that run in a terminal (an editor such as vim) open in the terminal the user chose.
    Workspace::setTerminalCommand(&TerminalLauncher::commandLine);
    AlertPresenter::useMessageBoxes();
    SettingsWindowController::installHooks();
    // An item a change of letter case could not give back either of its names takes a name of
    // the numbered series, as any new item does where its name is taken, and the user is told.
    CopyEngine::setRefugeNames([](const QString &name, bool isFolder, qint64 number) {
        return FileNaming::seriesName(name, isFolder, FileNaming::Style::numbered, number);
    });
    connect(NotificationHub::shared(), &NotificationHub::tovrelItemGivenFreeName, this,
            [this](const QString &path, const QString &own, const QString &wanted) {
                QWidget *window = nullptr;
                if (BrowserWindowController *controller = keyController())
                    window = controller->tabGroup();
                AlertPresenter::presentAsync(givenFreeNameAlert(path, own, wanted), window);
            });
    // The earlier product's settings are taken over before any setting is read.
    if (!m_isRunningTests) {
        LegacyMigration::runIfNeeded(
            DefaultsStore::standard(),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    }
    Theme::shared()->apply();
    m_mainMenu = MainMenu::build();
    MenuModel *menu = m_mainMenu.get();
    TabGroupWindow::setMenuBarFactory([menu](QWidget *window) { return menu->createMenuBar(window); });
    MenuModel::setMainMenu(menu);
    ShortcutStore::apply(menu);
    m_palette = std::make_unique<AppPalette>(menu);
    PaletteProvider::setShared(m_palette.get());
    if (m_isRunningTests)
        return;
    // The tag library is loaded before the first listing, so that the outline keys items by
    // their tags from the start.
    TagStore::shared();
    // A bulk rename an earlier run left half-done is finished (or undone) before any new one can
    // start: its items are under hidden names until then.
    FileOperationManager::shared()->finishInterruptedBulkRenames();
    // Copies an earlier run was making when it ended leave hidden items behind.
    FileOperationManager::removeAbandonedCopies();
    // Its volumes are read in the background: made now, they are there when the palette opens.
    // It also answers the favourite commands and the pane's placing of items into sections.
    m_sidebarAdapter = std::make_unique<SidebarStoreAdapter>(SidebarStore::shared());
    m_sidebarAdapter->install();
    finishLaunching();
}

void AppDelegate::setLaunchArguments(const QStringList &arguments, const QString &workingDirectory)
{
    m_launchArguments = arguments;
    m_launchDirectory = workingDirectory;
}

void AppDelegate::finishLaunching()
{
    const bool restored = restoreSession();
    if (!m_launchArguments.isEmpty())
        openFromAnotherStart(std::exchange(m_launchArguments, {}), m_launchDirectory);
    else if (!restored)
        openWindow(homeLayout());
    // A move to the applications folder restarts the program from there: nothing more here.
    if (offerMove())
        return;
    // A desktop entry written by an earlier run must name this program, wherever it lies now, or
    // the documents and folders it was made the default for would open nothing.
    QFuture<void> refreshing
        = ThreadPools::run(ThreadPools::utility(), [] { ApplicationEntry::refresh(); });
    Q_UNUSED(refreshing);
    if (BrowserWindowController *controller = keyController()) {
        if (TabGroupWindow *group = controller->tabGroup())
            group->bringToFront();
    }
    // A tag file that could not be read in full is said once, over the window then in front.
    QPointer<AppDelegate> self(this);
    UnreadableTagsNotice::tell(TagStore::shared(), [self]() -> QWidget * {
        BrowserWindowController *controller = self ? self->keyController() : nullptr;
        return controller ? controller->tabGroup() : nullptr;
    });
    // The web engine starts once the window is on screen and idle, not when the first page asks
    // (a test process starts it only when it shows a page).
    if (!m_isRunningTests)
        PreviewScheme::startEngineWhenIdle();
    if (Preferences::checkForUpdates())
        startLaunchUpdateCheck();
    if (launchFinished)
        launchFinished();
}

void AppDelegate::applicationWillTerminate()
{
    // Quitting runs this before the windows close; the application's own end runs it again.
    if (m_isTerminating)
        return;
    m_isTerminating = true;
    updateQuitNotice();
    if (!m_isRunningTests)
        saveSession();
}

void AppDelegate::terminate()
{
    abandonPendingRelaunch();
    // Ending the event loop closes every window: the session is taken from them first.
    applicationWillTerminate();
    endEventLoop();
}

void AppDelegate::abandonPendingRelaunch()
{
    if (!m_pendingRelaunch)
        return;
    const std::function<void()> abandon = std::move(m_pendingRelaunch->abandon);
    m_pendingRelaunch.reset();
    if (abandon)
        abandon();
}

void AppDelegate::endEventLoop()
{
    if (m_eventLoopEnded)
        return;
    m_eventLoopEnded = true;
    if (quitApplication)
        quitApplication();
}

void AppDelegate::setCleanUpTimeoutForTesting(int milliseconds)
{
    m_cleanUpTimeout = milliseconds;
    if (m_terminationSignals)
        m_terminationSignals->setQuitTimeout(m_cleanUpTimeout + quitMargin);
}

void AppDelegate::quitOnTerminationRequests()
{
    if (m_terminationSignals)
        return;
    m_terminationSignals = std::make_unique<TerminationSignals>();
    // The quit a signal starts waits for the operations' clean-up at most; past that (with room
    // for saving the session), the signal's watchdog ends the process.
    m_terminationSignals->setQuitTimeout(m_cleanUpTimeout + quitMargin);
    connect(m_terminationSignals.get(), &TerminationSignals::terminationRequested, this,
            [this] { quitCancellingOperations(); });
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { commitDataRequested(); });
    }
}

void AppDelegate::commitDataRequested()
{
    // The session may end as soon as this returns: the runs are told to stop and the windows are
    // saved now, and the quit itself comes from the event loop, not from inside the session
    // manager's request.
    OperationsPanelController::shared()->cancelAll();
    applicationWillTerminate();
    QTimer::singleShot(0, this, &AppDelegate::quitCancellingOperations);
}

void AppDelegate::quitCancellingOperations()
{
    if (m_endsAfterCleanUp)
        return;
    m_endsAfterCleanUp = true;
    updateQuitNotice();
    // Each run stops and removes what it had not finished, then finishes its row. Cancelled
    // before the session is saved: once the saved session is on disk, no run goes on.
    OperationsPanelController::shared()->cancelAll();
    abandonPendingRelaunch();
    // Saved at once: whoever asked may not wait for the clean-up.
    applicationWillTerminate();
    if (!areOperationsRunning()) {
        endEventLoop();
        return;
    }
    // A run that cannot stop (a deletion, a question nobody answers) does not hold the end.
    QTimer::singleShot(m_cleanUpTimeout, this, &AppDelegate::endEventLoop);
}

void AppDelegate::applicationAboutToQuit()
{
    m_eventLoopEnded = true;
    applicationWillTerminate();
    // Ended another way (the session manager's end of the session, a quit from elsewhere): the
    // runs still stop and clean up before the process goes. A quit that cancelled them has
    // waited for them already.
    if (m_endsAfterCleanUp || !areOperationsRunning())
        return;
    m_endsAfterCleanUp = true;
    OperationsPanelController::shared()->cancelAll();
    QEventLoop cleanUp;
    connect(OperationsPanelController::shared()->store(), &OperationsStore::operationsChanged,
            &cleanUp, [&cleanUp] {
                if (!areOperationsRunning())
                    cleanUp.quit();
            });
    QTimer::singleShot(m_cleanUpTimeout, &cleanUp, &QEventLoop::quit);
    cleanUp.exec();
}

bool AppDelegate::areOperationsRunning()
{
    return !OperationsPanelController::shared()->store()->operations().isEmpty();
}

void AppDelegate::showRunningOperations()
{
    updateQuitNotice();
    OperationsPanelController::shared()->showPanel();
}

bool AppDelegate::isQuitWaiting() const
{
    return (m_quitRequested || m_quitsWhenOperationsEnd) && !m_isTerminating
        && !m_endsAfterCleanUp && areOperationsRunning();
}

void AppDelegate::updateQuitNotice()
{
    OperationsPanelController::shared()->setQuitNotice(isQuitWaiting());
}

void AppDelegate::keepRunning()
{
    if (!isQuitWaiting())
        return;
    m_quitRequested = false;
    if (m_quitsWhenOperationsEnd) {
        m_quitsWhenOperationsEnd = false;
        // No window is left, and no menu bar lives without one: what the user closed comes
        // back, as the next start would have brought it.
        const std::optional<QList<SavedWindow>> closed = m_lastWindows;
        if (!closed || !openSavedWindows(*closed))
            openWindow(homeLayout());
        updateQuitNotice();
        // The runs go on in sight, over the window that is back.
        if (BrowserWindowController *controller = keyController())
            OperationsPanelController::shared()->showPanel(controller->tabGroup());
        return;
    }
    updateQuitNotice();
}

void AppDelegate::lastWindowDidClose()
{
    if (areOperationsRunning()) {
        m_quitsWhenOperationsEnd = true;
        // What is left on screen: the runs can still be followed and cancelled.
        showRunningOperations();
        return;
    }
    // Not from inside the closing window's own handling.
    QTimer::singleShot(0, this, &AppDelegate::quitIfNothingLeft);
}

void AppDelegate::quitIfNothingLeft()
{
    // A window opened meanwhile (another start, a reopening) keeps the application, unless the
    // Quit command or an update waits to end it.
    if (m_isTerminating || (!m_quitRequested && !m_pendingRelaunch && !m_controllers.isEmpty()))
        return;
    if (areOperationsRunning()) {
        if (m_controllers.isEmpty())
            m_quitsWhenOperationsEnd = true;
        updateQuitNotice();
        return;
    }
    if (m_pendingRelaunch) {
        const std::function<void()> relaunch = std::move(m_pendingRelaunch->relaunch);
        m_pendingRelaunch.reset();
        if (relaunch)
            relaunch();
    }
    terminate();
}

bool AppDelegate::quitAfterOperations(std::function<void()> relaunch,
                                      std::function<void()> abandon)
{
    if (m_isTerminating) {
        if (abandon)
            abandon();
        return false;
    }
    m_pendingRelaunch = PendingRelaunch{std::move(relaunch), std::move(abandon)};
    if (!areOperationsRunning()) {
        quitIfNothingLeft();
        return false;
    }
    // The runs the update waits for can be followed and cancelled meanwhile.
    showRunningOperations();
    return true;
}

void AppDelegate::withdrawQuit()
{
    m_pendingRelaunch.reset();
}

void AppDelegate::quitFromMenu()
{
    if (m_isTerminating)
        return;
    if (!areOperationsRunning()) {
        terminate();
        return;
    }
    if (m_quitRequested) {
        // Asked again while waiting: the runs stop, clean up after themselves and end, and the
        // quit follows.
        OperationsPanelController::shared()->cancelAll();
        return;
    }
    const auto waitForOperations = [this] {
        m_quitRequested = true;
        showRunningOperations();
    };
    if (!m_pendingRelaunch) {
        waitForOperations();
        return;
    }
    QWidget *window = nullptr;
    if (BrowserWindowController *controller = keyController())
        window = controller->tabGroup();
    ThreadPools::whenDone(AlertPresenter::presentAsync(quitDuringUpdateAlert(), window), this,
                          [this, waitForOperations](const AlertPresenter::Response &answer) {
                              if (answer.response != AlertPresenter::firstButtonResponse
                                  || m_isTerminating)
                                  return;
                              abandonPendingRelaunch();
                              if (areOperationsRunning())
                                  waitForOperations();
                              else
                                  terminate();
                          });
}

AlertPresenter::Alert AppDelegate::quitDuringUpdateAlert()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = QStringLiteral("アップデートせずに終了しますか？");
    alert.message = QStringLiteral("ファイル操作が終わると、Tovrel を新しい版に入れ替えて開き直し"
                                   "ます。今終了すると、入れ替えは行われません。");
    alert.buttons = {{QStringLiteral("終了")},
                     {QStringLiteral("キャンセル"), AlertPresenter::Button::Role::cancel}};
    return alert;
}

AlertPresenter::Alert AppDelegate::givenFreeNameAlert(const QString &path, const QString &own,
                                                      const QString &wanted)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = QStringLiteral("「") + FileSystem::displayName(own) + QStringLiteral("」の名前を「")
        + FileSystem::displayName(wanted) + QStringLiteral("」に変更できませんでした。");
    alert.message = QStringLiteral("変更の途中で、ほかのアプリがどちらの名前も使ったため、項目は「")
        + FileSystem::displayName(path.section(u'/', -1)) + QStringLiteral("」という名前で「")
        + FileSystem::displayName(path.section(u'/', 0, -2)) + QStringLiteral("」にあります。");
    return alert;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // A tab group that holds every browser window is being closed as a whole (its close button,
    // the window manager): that is the user quitting, with all its tabs as the session.
    if (event->type() == QEvent::Close && !m_isTerminating && !m_controllers.isEmpty()) {
        if (auto *group = qobject_cast<TabGroupWindow *>(watched)) {
            const bool holdsEveryWindow = std::all_of(
                m_controllers.cbegin(), m_controllers.cend(),
                [group](const BrowserWindowController *c) { return c->tabGroup() == group; });
            if (holdsEveryWindow) {
                m_lastWindows = currentSession();
                m_lastWindowsGroup = group;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool AppDelegate::hasVisibleWindows() const
{
    for (BrowserWindowController *controller : m_controllers) {
        if (TabGroupWindow *group = controller->tabGroup(); group && group->isVisible())
            return true;
    }
    return false;
}

bool AppDelegate::applicationShouldHandleReopen(bool visibleWindows)
{
    if (!visibleWindows)
        openWindow(homeLayout());
    return true;
}

void AppDelegate::openFromAnotherStart(const QStringList &arguments,
                                       const QString &workingDirectory)
{
    if (arguments.isEmpty()) {
        // A reopening: a new window when none is open, else the application comes forward.
        const bool visible = hasVisibleWindows();
        applicationShouldHandleReopen(visible);
        if (visible) {
            if (BrowserWindowController *current = keyController())
                current->showWindow();
        }
        return;
    }
    QList<QUrl> urls;
    // Joined as text: the names keep their exact bytes (see FileSystem::decodePath).
    for (const QString &argument : arguments) {
        // The desktop entry hands over file URLs (%U), their bytes percent-encoded.
        if (argument.startsWith(QLatin1String("file://"))) {
            const QString path = FileSystem::pathFromEncodedFileUrl(argument.toUtf8());
            if (!path.isEmpty()) {
                urls.append(QUrl::fromLocalFile(path));
                continue;
            }
        }
        // A relative path names an item from the folder of the start that sent it. A start that
        // had no such folder (it stood in a removed one) refuses it itself; should one come all
        // the same, it names nothing here: this program's own working folder is no one's choice.
        if (!argument.startsWith(u'/') && !workingDirectory.startsWith(u'/'))
            continue;
        const QString path = argument.startsWith(u'/')
            ? argument
            : QString(workingDirectory + u'/' + argument);
        urls.append(QUrl::fromLocalFile(path));
    }
    openURLs(urls);
}

namespace
{
// A path as the disk has it: links and "."/".." resolved; the standardized path when it cannot
// be resolved (it does not exist). Precomposed, so canonically equal names compare equal.
QString resolvedPathText(const QUrl &url)
{
    const QString standardized = Text::standardizedPath(url.toLocalFile());
    return FileSystem::canonicalPath(standardized)
        .value_or(standardized)
        .normalized(QString::NormalizationForm_C);
}
} // namespace

void AppDelegate::openURLs(const QList<QUrl> &urls)
{
    QList<QUrl> folders;
    QHash<QString, QList<QUrl>> groups; // by the folder's standardized path
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
        // A link to a folder is that folder.
        const bool isFolder = status && (status->isDirectory || status->targetIsDirectory);
        if (isFolder && QFileInfo(QDir::cleanPath(path)).suffix() != QLatin1String("app")) {
            folders.append(url);
            continue;
        }
        const QString folder = Text::standardizedPath(QFileInfo(path).path());
        if (!groups.contains(folder)) {
            folders.append(QUrl::fromLocalFile(folder));
            groups.insert(folder, {});
        }
        groups[folder].append(url);
    }

    BrowserWindowController *last = nullptr;
    for (const QUrl &folder : std::as_const(folders)) {
        BrowserWindowController *controller = openFromOutside(folder);
        last = controller;
        const auto group = groups.constFind(folder.toLocalFile());
        if (group == groups.constEnd() || !controller)
            continue;
        PaneWidget *pane = controller->panes()->active();
        if (!pane)
            continue;
        if (group->size() == 1 && FilePreviewController::kind(group->first()))
            pane->setPinnedPreviewURL(group->first());
        pane->navigate(folder, *group, true);
    }

    // The application comes to the front, with the window shown last in front (activation is
    // not immediate: asking for "the key window" now could still name the one before).
    if (last) {
        last->showWindow();
    } else if (BrowserWindowController *current = keyController()) {
        current->showWindow();
    }
}

BrowserWindowController *AppDelegate::openFromOutside(const QUrl &folder)
{
    const QString target = resolvedPathText(folder);
    for (BrowserWindowController *controller : std::as_const(m_controllers)) {
        PaneWidget *pane = controller->panes()->active();
        if (!pane || !pane->currentLocation().isLocalFile())
            continue;
        if (resolvedPathText(pane->currentLocation()) == target) {
            if (TabGroupWindow *group = controller->tabGroup())
                group->selectPage(controller->window());
            controller->showWindow();
            return controller;
        }
    }
    BrowserWindowController *besides = keyController();
    if (!besides && !m_controllers.isEmpty())
        besides = m_controllers.last();
    if (besides)
        return openTab(folder, besides);
    return openWindow(onePathLayout(folder));
}

PaneLayout AppDelegate::onePathLayout(const QUrl &location)
{
    return PaneLayout::onePath(PaneWidget::locationText(location));
}

PaneLayout AppDelegate::homeLayout()
{
    return PaneLayout::onePath(QDir::homePath());
}

BrowserWindowController *AppDelegate::makeController(const PaneLayout &layout)
{
    // A window again: the application goes on, and a later quit saves what is open then.
    m_lastWindows.reset();
    m_lastWindowsGroup.clear();
    m_quitsWhenOperationsEnd = false;
    updateQuitNotice();
    auto *controller = new BrowserWindowController(layout);
    controller->appDelegate = this;
    m_controllers.append(controller);
    return controller;
}

BrowserWindowController *AppDelegate::openWindow(const PaneLayout &layout)
{
    // Beside the window in front, so that both title bars show; the first one in the middle of
    // the screen. Placed before it shows, so that the window manager maps it there.
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    const auto front = std::find_if(groups.cbegin(), groups.cend(),
                                    [](const TabGroupWindow *group) { return group->isVisible(); });
    BrowserWindowController *controller = makeController(layout);
    TabGroupWindow *group = controller->ensureTabGroup();
    WindowPlacement::placeNewWindow(group, front == groups.cend() ? nullptr : *front);
    controller->showWindow();
    return controller;
}

BrowserWindowController *AppDelegate::openTab(const QUrl &location,
                                              BrowserWindowController *besides)
{
    BrowserWindowController *controller = makeController(onePathLayout(location));
    TabGroupWindow *group = besides ? besides->tabGroup() : nullptr;
    if (group) {
        // Right after the window; several tabs opened beside it at once (the folders of one
        // Open) follow each other in the order given, each after the one opened before it.
        QWidget *after = besides->window();
        if (m_tabRunBeside == besides->window() && m_tabRunLast
            && group->pages().contains(m_tabRunLast.data()))
            after = m_tabRunLast;
        if (!m_tabRunBeside) {
            QTimer::singleShot(0, this, [this] {
                m_tabRunBeside.clear();
                m_tabRunLast.clear();
            });
        }
        m_tabRunBeside = besides->window();
        m_tabRunLast = controller->window();
        group->addPage(controller->window(), controller->title(), after);
    }
    controller->showWindow();
    return controller;
}

BrowserWindowController *AppDelegate::keyController() const
{
    QWidget *active = QApplication::activeWindow();
    for (BrowserWindowController *controller : m_controllers) {
        TabGroupWindow *group = controller->tabGroup();
        if (group && group == active && group->selectedPage() == controller->window())
            return controller;
    }
    // The main window: the front group's selected tab.
    const QList<TabGroupWindow *> groups = TabGroupWindow::groupsFrontToBack();
    for (TabGroupWindow *group : groups) {
        if (!group->isVisible())
            continue;
        for (BrowserWindowController *controller : m_controllers) {
            if (group->selectedPage() == controller->window())
                return controller;
        }
    }
    return nullptr;
}

void AppDelegate::windowControllerDidClose(BrowserWindowController *controller)
{
    const bool isLast = m_controllers.size() == 1 && m_controllers.first() == controller;
    // The last tab closed on its own is the session; when its whole group is closing, the
    // group's tabs were taken before the first of them closed.
    if (isLast && !m_isTerminating
        && (!m_lastWindowsGroup || controller->tabGroup() != m_lastWindowsGroup)) {
        m_lastWindows = currentSession();
    }
    m_controllers.removeAll(controller);
    if (!m_isTerminating && controller->panes()->active()) {
        // Still in its group: the delegate hears of the closing before the tab goes.
        TabGroupWindow *group = controller->tabGroup();
        const int index = group ? int(group->pages().indexOf(controller->window())) : 0;
        m_closedTabs.append({controller->panes()->active()->currentLocation(), group,
                             std::max(0, index)});
    }
    controller->deleteLater();
    if (isLast && !m_isTerminating)
        lastWindowDidClose();
}

void AppDelegate::windowControllerOpenTabAt(BrowserWindowController *controller,
                                            const QUrl &location)
{
    openTab(location, controller);
}

bool AppDelegate::respondsToAction(const QString &action) const
{
    static const QStringList own{"newWindow:",       "reopenClosedTab:",
                                 "toggleHiddenFiles:", "sortBy:",
                                 "toggleSortDirection:", "checkForUpdates:",
                                 "showSettings:",    "installCommandLineTool:"};
    return own.contains(action);
}

bool AppDelegate::validateAction(const QString &action, QAction *item)
{
    if (action == QLatin1String("toggleHiddenFiles:")) {
        if (item)
            item->setChecked(readShowHiddenFiles());
    } else if (action == QLatin1String("reopenClosedTab:")) {
        return !m_closedTabs.isEmpty();
    } else if (action == QLatin1String("sortBy:")) {
        if (item) {
            const QVariant key = item->data();
            item->setChecked(key.typeId() == QMetaType::QString
                             && key.toString() == toString(Preferences::sort().key));
        }
    } else if (action == QLatin1String("toggleSortDirection:")) {
        if (item)
            item->setChecked(!Preferences::sort().ascending);
    }
    return true;
}

void AppDelegate::performAction(const QString &action, QAction *sender)
{
    if (action == QLatin1String("newWindow:"))
        openWindow(homeLayout());
    else if (action == QLatin1String("reopenClosedTab:"))
        reopenClosedTab();
    else if (action == QLatin1String("toggleHiddenFiles:"))
        Preferences::setShowHiddenFiles(!readShowHiddenFiles());
    else if (action == QLatin1String("sortBy:"))
        sortBy(sender);
    else if (action == QLatin1String("toggleSortDirection:")) {
        FileSort sort = Preferences::sort();
        sort.ascending = !sort.ascending;
        Preferences::setSort(sort);
    } else if (action == QLatin1String("checkForUpdates:")) {
        UpdateChecker::checkManually();
    } else if (action == QLatin1String("showSettings:")) {
        SettingsWindowController::shared().showWindow();
    } else if (action == QLatin1String("installCommandLineTool:")) {
        CommandLineTool::install(CommandLineTool::installationDirectory(), true);
    }
}

QList<QUrl> AppDelegate::closedTabs() const
{
    QList<QUrl> locations;
    for (const ClosedTab &tab : m_closedTabs)
        locations.append(tab.location);
    return locations;
}

void AppDelegate::reopenClosedTab()
{
    if (m_closedTabs.isEmpty())
        return;
    const ClosedTab closed = m_closedTabs.takeLast();
    // Back in its place: in its own window while that is still open, else in the current one,
    // at the place it had (or the end, when the window has fewer tabs now).
    auto *group = qobject_cast<TabGroupWindow *>(closed.group.data());
    if (!group || !group->isVisible()) {
        BrowserWindowController *current = keyController();
        group = current ? current->tabGroup() : nullptr;
    }
    if (!group) {
        openWindow(onePathLayout(closed.location));
        return;
    }
    BrowserWindowController *controller = makeController(onePathLayout(closed.location));
    group->insertPage(closed.index, controller->window(), controller->title());
    controller->showWindow();
}

void AppDelegate::sortBy(QAction *sender)
{
    if (!sender || sender->data().typeId() != QMetaType::QString)
        return;
    const std::optional<FileSortKey> key = fileSortKeyFromString(sender->data().toString());
    if (!key)
        return;
    FileSort sort = Preferences::sort();
    if (sort.key == *key) {
        sort.ascending = !sort.ascending;
    } else {
        sort.key = *key;
        sort.ascending = true;
    }
    Preferences::setSort(sort);
}
