#include "BrowserWindowController.h"

#include "PaneContainerViewController.h"
#include "PaneGroupController.h"
#include "TabCloseButton.h"

#include "operations/FileOperationManager.h"
#include "pane/TagLocation.h"
#include "platform/ActionRouter.h"
#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"
#include "platform/TabGroupWindow.h"
#include "platform/ThreadPools.h"
#include "settings/SettingsWindowController.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarViewController.h"
#include "platform/UndoManager.h"
#include "tags/TagStore.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace
{
// The window's page: never smaller than a window may be made, and larger when its panes need it,
// so that the window grows with them (a fixed minimum would hide what the panes need).
class BrowserPage final : public QWidget
{
public:
    ~BrowserPage() override
    {
        // A closed window's page is deleted where it stands, in its group's window. Qt's toolbar,
        // as it goes, takes the widget of each of its items out of the window first
        // (QWidgetAction::releaseWidget), and a widget taken out of a window walks every widget
        // the window holds (its focus chain), those of the group's other tabs too: its items go
        // first, each deleting its widget where it stands.
        const QList<QToolBar *> toolbars = findChildren<QToolBar *>(Qt::FindDirectChildrenOnly);
        for (QToolBar *toolbar : toolbars) {
            const QList<QAction *> items = toolbar->actions();
            for (QAction *item : items) {
                if (item->parent() == toolbar)
                    delete item;
            }
        }
    }

    QSize minimumSizeHint() const override
    {
        return QWidget::minimumSizeHint().expandedTo(BrowserWindowController::minimumSize);
    }
};
} // namespace

BrowserWindowController::BrowserWindowController(const PaneLayout &layout, QObject *parent)
    : QObject(parent)
    , m_window(new BrowserPage)
    , m_split(new QSplitter(Qt::Horizontal, m_window))
    , m_panes(new PaneContainerViewController(layout))
{
    m_window->resize(contentSize);
    m_window->setProperty("tabbingIdentifier", TabGroupWindow::tabbingIdentifier);
    ActionRouter::setResponder(m_window, this);
    // Closing the window by any hand (its tab's close button among them) runs the close path.
    m_window->installEventFilter(this);
    TabGroupWindow::setTabAccessory(m_window, new TabCloseButton(m_window));

    // A view of the window that the user hides while it holds the keyboard (the sidebar, the
    // preview, a pane the narrow layout sets aside) hands it to the active pane's list.
    KeyboardFocus::setHome(m_window, [self = QPointer<BrowserWindowController>(this)] {
        PaneWidget *pane = self && !self->m_closed ? self->m_panes->active() : nullptr;
        return pane ? pane->outlineView() : nullptr;
    });
    m_panes->paneDelegate = this;
    for (PaneWidget *pane : m_panes->root()->panes())
        pane->delegate = this;
    QPointer<BrowserWindowController> self(this);
    // A window becomes key when its group is activated while it is the selected tab, or when it
    // becomes the selected tab of the active group; both move the keyboard focus.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        const bool isKey = !m_closed && m_window->isVisible() && m_window->isActiveWindow();
        if (isKey && !m_isKey) {
            m_isKey = true;
            windowDidBecomeKey();
        } else if (!isKey) {
            m_isKey = false;
        }
    });
    m_panes->onActivePaneChanged = [self] {
        if (!self)
            return;
        if (self->m_panes->active())
            self->updateTitle(self->m_panes->active()->currentLocation());
        if (self->m_sidebar)
            self->m_sidebar->activeLocationChanged();
    };

    auto *sidebar = new SidebarViewController(
        SidebarStore::shared(), TagStore::shared(),
        [self] {
            PaneWidget *pane = self ? self->m_panes->active() : nullptr;
            return pane ? pane->currentLocation() : QUrl();
        },
        [self](const QUrl &url) {
            if (self)
                self->openFromSidebar(url);
        });
    sidebar->setNewTabOpener([self](const QUrl &url) {
        if (self)
            self->openFromSidebarInNewTab(url);
    });
    sidebar->setSettingsOpener([](SidebarViewController::SettingsPage page) {
        SettingsWindowController::shared().show(page == SidebarViewController::SettingsPage::tags
                                                     ? SettingsTab::tags
                                                     : SettingsTab::sidebar);
    });
    m_sidebar = sidebar;
    m_panes->setMinimumFloor(QSize(360, 0));
    m_split->addWidget(sidebar);
    m_split->addWidget(m_panes);
    m_split->setCollapsible(0, true);
    m_split->setCollapsible(1, false);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({200, contentSize.width() - 200});
    m_split->setHandleWidth(1);

    // Each window of a tab group has its own toolbar, so it sits at the top of the page.
    m_toolbar = makeToolbar();
    auto *box = new QVBoxLayout(m_window);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_toolbar);
    box->addWidget(m_split);
    // The tracking separator keeps the items after it aligned with the pane area.
    sidebar->installEventFilter(this);
    m_trackingSeparator->installEventFilter(this);
    connect(m_split, &QSplitter::splitterMoved, this, [this] { alignTrackingSeparator(); });

    updateTitle(m_panes->active()->currentLocation());
}

BrowserWindowController::~BrowserWindowController()
{
    // A window dropped without being closed (the delegate going away) leaves no dead tab behind.
    if (TabGroupWindow *group = tabGroup())
        group->discardPage(m_window);
    delete m_window;
}

UndoManager *BrowserWindowController::sharedUndoManager()
{
    // One history for every window: the file operations' own.
    return FileOperationManager::shared()->undoManager();
}

TabGroupWindow *BrowserWindowController::tabGroup() const
{
    return m_window ? TabGroupWindow::groupOf(m_window) : nullptr;
}

TabGroupWindow *BrowserWindowController::ensureTabGroup()
{
    TabGroupWindow *group = tabGroup();
    if (!group) {
        group = new TabGroupWindow;
        group->resize(contentSize.width(), contentSize.height() + 60);
        group->addPage(m_window, m_title);
    }
    followTabGroup();
    return group;
}

void BrowserWindowController::showWindow()
{
    ensureTabGroup()->bringToFront();
}

void BrowserWindowController::followTabGroup()
{
    TabGroupWindow *group = tabGroup();
    if (m_closeSource == group)
        return;
    // The group asks the owner of a tab to close it (閉じる, closing the whole group, quitting).
    if (m_closeSource)
        disconnect(m_closeSource, nullptr, this, nullptr);
    m_closeSource = group;
    if (!group)
        return;
    connect(group, &TabGroupWindow::pageCloseRequested, this, [this](QWidget *page) {
        if (page == m_window)
            close();
    });
    // The tab shown takes the keys in its active pane. The group's stack hands the focus to the
    // widget of the page that had it last, or to any widget of the page when none had (a tab
    // restored behind another has never had it).
    connect(group, &TabGroupWindow::selectedPageChanged, this, [this](QWidget *page) {
        if (page != m_window || m_closed)
            return;
        PaneWidget *pane = m_panes->active();
        const QWidget *focus = m_window->window()->focusWidget();
        if (!pane || (focus && pane->isAncestorOf(focus)))
            return;
        if (!pane->focusList())
            pane->focusListLater(); // a tab moved into a window that is not shown yet
    });
}

bool BrowserWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A tab moved to a new window or merged into another group answers that group from now on.
    if (watched == m_window && event->type() == QEvent::ParentChange && !m_closed)
        followTabGroup();
    // Whether a split has room depends on the window's size: the split item follows it. The
    // chain from a button answers only while the button is on screen: the items a tab in the
    // background validated are validated again as it comes to the front.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show)
        && !m_closed)
        validateVisibleToolbarItems();
    if ((watched == m_sidebar
         && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        || (watched == m_trackingSeparator && event->type() == QEvent::Move))
        alignTrackingSeparator();
    if (watched == m_window && event->type() == QEvent::Close) {
        // The group takes the page out; the page itself is not merely hidden.
        event->ignore();
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void BrowserWindowController::close()
{
    if (m_closed)
        return;
    windowWillClose();
}

QString BrowserWindowController::displayName(const QUrl &location)
{
    // The same name the pane gives its root, so a window and its list never disagree.
    return TagLocation::displayName(location);
}

void BrowserWindowController::updateTitle(const QUrl &location)
{
    m_title = displayName(location);
    m_representedUrl = location.isLocalFile() ? location : QUrl();
    m_window->setWindowTitle(m_title);
    m_window->setWindowFilePath(location.isLocalFile() ? location.toLocalFile() : QString());
    if (TabGroupWindow *group = tabGroup())
        group->setPageTitle(m_window, m_title);
    // Every navigation and every change of active pane comes through here.
    validateVisibleToolbarItems();
}

UndoManager *BrowserWindowController::undoManager() const
{
    return sharedUndoManager();
}

void BrowserWindowController::fileBrowserDidNavigateTo(PaneWidget *pane, const QUrl &location)
{
    if (pane != m_panes->active())
        return;
    updateTitle(location);
    if (m_sidebar)
        m_sidebar->activeLocationChanged();
}

QCoro::Task<> BrowserWindowController::openFromSidebarInNewTab(QUrl url)
{
    QPointer<BrowserWindowController> self(this);
    if (url.isLocalFile()) {
        // As in the pane, a file has no tab to open in; the look-up may be slow.
        const QString path = url.toLocalFile();
        auto looking = ThreadPools::run(ThreadPools::userInitiated(), [path] {
            const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
            return status && !status->isDirectory && !status->targetIsDirectory;
        });
        const bool isFile = co_await looking;
        if (isFile)
            co_return;
    }
    if (self)
        self->fileBrowserOpenFolderInNewTab(nullptr, url);
}

QCoro::Task<> BrowserWindowController::openFromSidebar(QUrl url)
{
    QPointer<BrowserWindowController> self(this);
    bool isFile = false;
    if (url.isLocalFile()) {
        // A file (not a folder) is shown selected in its folder; the look-up may be slow.
        const QString path = url.toLocalFile();
        auto looking = ThreadPools::run(ThreadPools::userInitiated(), [path] {
            const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
            return status && !status->isDirectory && !status->targetIsDirectory;
        });
        isFile = co_await looking;
    }
    PaneWidget *pane = self ? self->m_panes->active() : nullptr;
    if (!pane)
        co_return;
    if (isFile)
        pane->navigate(FileSystem::parentUrl(url), {url}, true);
    else
        pane->navigate(url, {}, true);
}

void BrowserWindowController::fileBrowserOpenFolderInNewTab(PaneWidget *, const QUrl &folder)
{
    if (appDelegate)
        appDelegate->windowControllerOpenTabAt(this, folder);
}

ActionResponder *BrowserWindowController::supplementalTarget(const QString &action)
{
    // What the pane answers it answers for the window; the chain hands it a command on its items
    // only from its list (ActionResponder::itemView), whichever view holds the keyboard now.
    PaneWidget *pane = m_panes->active();
    if (pane && pane->respondsToAction(action))
        return pane;
    return nullptr;
}

void BrowserWindowController::windowDidBecomeKey()
{
    for (PaneWidget *pane : m_panes->root()->panes())
        pane->refreshGitStatus();
    validateVisibleToolbarItems();
    Q_EMIT didBecomeKey();
}

void BrowserWindowController::windowWillClose()
{
    m_closed = true;
    for (PaneWidget *pane : m_panes->root()->panes())
        pane->tearDown();
    // The delegate hears of it while the window is still in its tab group, so that what it keeps
    // of a last window (the session the next start brings back) has the group's frame and tabs.
    if (appDelegate)
        appDelegate->windowControllerDidClose(this);
    // The page goes for good: not taken out of the window first, which would walk every widget
    // of the group's other tabs (for each tab of a group closing whole, of a quit).
    if (TabGroupWindow *group = tabGroup())
        group->discardPage(m_window);
}
