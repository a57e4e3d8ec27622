#pragma once

// The application's delegate: runs the launch steps once the event loop has started, keeps the
// open browser windows and the recently closed tabs, and answers the application-wide commands.
// It ends the application as every quit does: the Quit command, the termination signals, the
// session manager's end of session and, since no menu bar lives without a window here, the
// closing of the last browser window. No quit cuts a file operation off half-way: the Quit
// command, the last window's closing and an update's relaunch wait for the running operations
// with their panel in front (quitIfNothingLeft() quits once the last has ended); the signals and
// the end of the session, which cannot wait long, cancel them and end once they have cleaned up
// after themselves. While a quit of the user's own waits, the panel says so, and the user may
// take it back there (keepRunning()). Main thread only.

#include "BrowserWindowController.h"
#include "PaneLayout.h"

#include "platform/ActionResponder.h"
#include "platform/AlertPresenter.h"
#include "update/RelaunchHost.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppPalette;
class SidebarStoreAdapter;
class MenuModel;
class TerminationSignals;

class AppDelegate : public QObject,
                    public ActionResponder,
                    public BrowserWindowControllerDelegate,
                    public RelaunchHost
{
    Q_OBJECT

public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Called once, from the first turn of the event loop.
    void applicationDidFinishLaunching();
    // Paths given to this first start: opened by the launch in place of the home window (beside
    // the restored windows, when there are any).
    void setLaunchArguments(const QStringList &arguments, const QString &workingDirectory);
    // The launch after the main menu, skipped under the test harness: the first window, the
    // offer to move the program, activation and the update check.
    void finishLaunching();
    // Where the launch offers the move and starts the update check (tests replace them).
    std::function<bool()> offerMove;
    std::function<void()> startLaunchUpdateCheck;
    // Runs once a launch has opened its windows and started its update check, when set (a
    // build made for tests starts its work there).
    std::function<void()> launchFinished;
    // Where a quit ends the event loop (tests replace it).
    std::function<void()> quitApplication;
    void applicationWillTerminate();
    // Quits now: the session is saved from the open windows before they close, then the event
    // loop ends.
    void terminate();
    // The Quit command. While file operations run, the application waits for them with the
    // operations panel in front, as after the last window closed; a second Quit cancels them,
    // and the quit follows their clean-up. While an update waits for the operations to end
    // before it relaunches the application, the user is asked first; a quit then drops the
    // update.
    void quitFromMenu();
    // Whether a quit the user asked for (the Quit command, the last window closed) waits for the
    // running operations: the operations panel then says so.
    bool isQuitWaiting() const;
    // The user takes that quit back (the notice's button, Escape): the application goes on, and
    // when the last window had closed, the windows open then come back.
    void keepRunning();
    // The end the system asks for (SIGTERM, SIGINT, SIGHUP, the end of the session): the
    // running file operations are cancelled, the session is saved, and the event loop ends once
    // the operations have cleaned up after themselves, or after cleanUpTimeout() at the latest.
    void quitCancellingOperations();
    // The event loop has ended, whatever ended it (aboutToQuit): operations still running are
    // cancelled and their clean-up is awaited as above, and the session is saved if it was not.
    void applicationAboutToQuit();
    // Milliseconds a quit that cancels waits at most for the clean-up; tests shorten it.
    int cleanUpTimeout() const { return m_cleanUpTimeout; }
    void setCleanUpTimeoutForTesting(int milliseconds);
    // The update's quit goes through the same wait for running operations as the closing of the
    // last window.
    bool quitAfterOperations(std::function<void()> relaunch,
                             std::function<void()> abandon) override;
    void withdrawQuit() override;
    bool isRelaunchPending() const { return m_pendingRelaunch.has_value(); }
    // The question the Quit command asks while the update waits.
    static AlertPresenter::Alert quitDuringUpdateAlert();
    // What an item on its way to another letter case of its name became, both its own name and
    // the new one taken by another program meanwhile: it stands under the free name of `path`.
    static AlertPresenter::Alert givenFreeNameAlert(const QString &path, const QString &own,
                                                    const QString &wanted);
    // SIGTERM, SIGINT, SIGHUP and the session manager's request to save (logout, shutdown) quit
    // as quitCancellingOperations() does. Made at start-up outside the test harness.
    void quitOnTerminationRequests();
    // The session manager asks the application to save before the session ends.
    void commitDataRequested();
    // Whether file operations of the operations panel are still running.
    static bool areOperationsRunning();
    // The user started the application again; with no window open, a home window opens.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool hasVisibleWindows() const;
    // Another start of Tovrel handed over its arguments: with none it is a reopening; otherwise
    // the paths (relative ones taken from its working folder, and left out when it had none)
    // are opened as from outside.
    void openFromAnotherStart(const QStringList &arguments, const QString &workingDirectory);
    // Items handed over from outside: each folder shows in a window (one that already shows it,
    // else a new tab, else a new window); files show in their folder, selected; a single
    // previewable file is pinned to the preview. Then the application comes to the front.
    void openURLs(const QList<QUrl> &urls);
    BrowserWindowController *openFromOutside(const QUrl &folder);

    bool isTerminating() const { return m_isTerminating; }
    bool isRunningTests() const { return m_isRunningTests; }
    MenuModel *mainMenu() const { return m_mainMenu.get(); }

    const QList<BrowserWindowController *> &controllers() const { return m_controllers; }
    QList<QUrl> closedTabs() const;

    BrowserWindowController *makeController(const PaneLayout &layout);
    // A new window, placed beside the one in front (WindowPlacement), and shown.
    BrowserWindowController *openWindow(const PaneLayout &layout);
    BrowserWindowController *openTab(const QUrl &location, BrowserWindowController *besides);
    BrowserWindowController *keyController() const;

    static PaneLayout onePathLayout(const QUrl &location);
    static PaneLayout homeLayout();

    void windowControllerDidClose(BrowserWindowController *controller) override;
    void windowControllerOpenTabAt(BrowserWindowController *controller,
                                   const QUrl &location) override;

    // The saved session: every browser window by tab group, back to front, with each tab's pane
    // layout, the group's frame and its selected tab, under "savedWindows.v2" in the standard
    // settings suite. Saved only when the application terminates, restored only at launch.
    struct SavedWindow
    {
        QString frame;
        QList<PaneLayout> tabs;
        qint64 selectedIndex = 0;

        bool operator==(const SavedWindow &) const = default;
    };
    static inline const QString savedWindowsKey = QStringLiteral("savedWindows.v2");
    static QByteArray encodeSession(const QList<SavedWindow> &windows);
    // The open browser windows as the session stores them.
    QList<SavedWindow> currentSession() const;
    // What a session brings back at most, whatever is stored: the windows in front first, and in
    // them their first tabs up to the number for the whole session. Every tab is built at the
    // start, some milliseconds each: beyond this many the start would keep the user waiting (and
    // a tab bar no longer shows what its tabs are), while no one works in more at once.
    static constexpr qsizetype maximumSavedWindows = 30;
    static constexpr qsizetype maximumSavedTabs = 100;
    // A frame text is four numbers; longer text is no frame.
    static constexpr qsizetype maximumFrameTextLength = 200;
    // Nothing when the data is no list; a record or a tab in it that does not decode is left
    // out, and `unreadable` says so. What is read is cut to the limits above, and every tab to
    // its first six panes.
    static std::optional<QList<SavedWindow>> decodeSession(const QByteArray &data,
                                                           bool *unreadable = nullptr);
    // A stored tab as a window can hold it: at most six panes, usable shares; none when it holds
    // no pane.
    static std::optional<PaneLayout> boundedLayout(const PaneLayout &layout);
    void saveSession();
    // True when at least one window was opened.
    bool restoreSession();
    // A window from another run shows no more panes than its screen (the one its saved frame
    // puts it on) has room for; it keeps the others, set aside, for a larger screen.
    static void fitPanesToScreen(TabGroupWindow *group,
                                 const QList<BrowserWindowController *> &tabs,
                                 const QString &frame);

    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reopenClosedTab();
    void sortBy(QAction *sender);
    // There is no menu bar without a window: the last browser window has closed, so the
    // application quits, once the running operations have finished.
    void lastWindowDidClose();
    void quitIfNothingLeft();
    // The one wait of a quit for running operations: their panel comes to the front, where each
    // run can be followed and cancelled.
    void showRunningOperations();
    // The panel's notice follows isQuitWaiting().
    void updateQuitNotice();
    // Opens the windows of a session record; true when at least one opened.
    bool openSavedWindows(const QList<SavedWindow> &records);
    // Any other way out than the update's own quit leaves the program as it is.
    void abandonPendingRelaunch();
    // Ends the event loop, once.
    void endEventLoop();

    QList<BrowserWindowController *> m_controllers;
    // A closed tab: what its active pane showed, and where the tab was, so that it comes back in
    // its place.
    struct ClosedTab
    {
        QUrl location;
        QPointer<QWidget> group; // the tab group it was in, while that is open
        int index = 0;           // its place among the group's tabs
    };
    QList<ClosedTab> m_closedTabs; // newest last
    // The window that tabs were last opened beside in this turn of the event loop, and the last
    // of those tabs: the folders of one Open follow each other in the order given.
    QPointer<QWidget> m_tabRunBeside;
    QPointer<QWidget> m_tabRunLast;
    bool m_isTerminating = false;
    QStringList m_launchArguments;
    QString m_launchDirectory;
    const bool m_isRunningTests;
    std::unique_ptr<MenuModel> m_mainMenu;
    std::unique_ptr<AppPalette> m_palette; // the palette command's palette, over m_mainMenu
    std::unique_ptr<SidebarStoreAdapter> m_sidebarAdapter; // over SidebarStore::shared()
    std::unique_ptr<ActionResponder> m_application;
    std::unique_ptr<TerminationSignals> m_terminationSignals;
    // What was open when the user began closing the last browser window: closing it is how a
    // quit starts here, and the next start brings those windows back. Dropped when a window
    // opens again.
    std::optional<QList<SavedWindow>> m_lastWindows;
    // The tab group whose whole closing took m_lastWindows (its tabs then close one by one).
    QPointer<QWidget> m_lastWindowsGroup;
    bool m_quitsWhenOperationsEnd = false;
    // The Quit command waits for the running operations; only their end or cancel ends that.
    bool m_quitRequested = false;
    // A quit that cancelled the operations ends once they are gone or its time is up.
    bool m_endsAfterCleanUp = false;
    bool m_eventLoopEnded = false;
    int m_cleanUpTimeout = 5000;
    // What a quit a signal started may take beyond the clean-up (saving the session, closing).
    static constexpr int quitMargin = 10000;
    // An update's quit waiting for the running operations (see RelaunchHost).
    struct PendingRelaunch
    {
        std::function<void()> relaunch;
        std::function<void()> abandon;
    };
    std::optional<PendingRelaunch> m_pendingRelaunch;
};
