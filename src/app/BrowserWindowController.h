#pragma once

// One browser window (one tab of a tab group): the sidebar beside the pane area. It keeps the
// window title in step with the active pane, offers the active pane to the action chain so pane
// commands reach it whatever has the focus, hands out the file operations' undo history, and
// tears the panes down and reports to the application delegate when the window closes.
// Main thread only.

#include "PaneLayout.h"
#include "PaneWidget.h"
#include "ToolbarButtonItem.h"

#include "platform/ActionResponder.h"

#include <QObject>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <QCoroTask>

#include <functional>

class BrowserWindowController;
class PaneContainerViewController;
class QSplitter;
class QToolBar;
class TabGroupWindow;
class SidebarViewController;
class UndoManager;

class BrowserWindowControllerDelegate
{
public:
    virtual ~BrowserWindowControllerDelegate() = default;
    virtual void windowControllerDidClose(BrowserWindowController *controller) = 0;
    virtual void windowControllerOpenTabAt(BrowserWindowController *controller,
                                           const QUrl &location) = 0;
};

class BrowserWindowController : public QObject,
                                public ActionResponder,
                                public PaneDelegate,
                                public ToolbarItemValidation
{
    Q_OBJECT

public:
    static constexpr QSize contentSize{1000, 640};
    static constexpr QSize minimumSize{560, 320};

    explicit BrowserWindowController(const PaneLayout &layout, QObject *parent = nullptr);
    ~BrowserWindowController() override;

    // The one undo history of the file operations that every window hands out.
    static UndoManager *sharedUndoManager();

    PaneContainerViewController *panes() const { return m_panes; }
    // The window: a page of a tab group once shown.
    QWidget *window() const { return m_window; }
    TabGroupWindow *tabGroup() const;
    BrowserWindowControllerDelegate *appDelegate = nullptr; // not owned

    // Shows the window in a group of its own (unless it is in one already) and brings its group
    // to the front, out of the minimised state.
    void showWindow();
    // The window's group, a new one of its own (not shown yet) when it is in none.
    TabGroupWindow *ensureTabGroup();
    // Closes the window as its close button does.
    void close();

    void updateTitle(const QUrl &location);
    QString title() const { return m_title; }
    QUrl representedUrl() const { return m_representedUrl; }
    static QString displayName(const QUrl &location);

    // The undo history the window's Undo and Redo work on now.
    UndoManager *undoManager() const;

    void fileBrowserDidNavigateTo(PaneWidget *pane, const QUrl &location) override;
    void fileBrowserOpenFolderInNewTab(PaneWidget *pane, const QUrl &folder) override;

    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;
    ActionResponder *supplementalTarget(const QString &action) override;
    // The active pane's list for the window's commands on its chosen items.
    const QWidget *itemView(const QString &action) const override;

    // The one enabling rule of the window's commands, shared by menu and toolbar validation.
    bool isEnabled(const QString &action) const;
    // The items "お気に入りに追加" acts on: the selection, else a folder location, else none.
    QList<QUrl> favoriteTargets() const;
    // Whether favoriteTargets() holds any, and whether every one is a favourite already, told
    // without gathering a long selection.
    bool hasFavoriteTargets() const;
    bool favoriteTargetsAreFavorites() const;
    // Removes them all from the favourites when all are favourites, else adds every one.
    void toggleFavorites(const QList<QUrl> &urls);
    // The active pane goes to the user's standard folder of that kind, when there is one.
    void goToDirectory(QStandardPaths::StandardLocation kind);
    // Hides or shows the sidebar beside the panes ("サイドバーを表示").
    void toggleSidebar();
    bool isSidebarShown() const;
    // The connect-to-server sheet ("サーバへ接続").
    void connectToServer();
    // Where a server address is handed to be opened (the system mounts it); tests replace it,
    // an empty opener puts the desktop's back.
    using UrlOpener = std::function<void(const QUrl &url, QWidget *window)>;
    static void setUrlOpener(UrlOpener opener);
    // The address typed in the connect sheet, trimmed of spaces (not line breaks) and checked:
    // none when it is no URL or has no scheme.
    static std::optional<QUrl> serverAddress(const QString &typed);

    // The window's toolbar, above the sidebar and the panes; its items in order carry their
    // identifiers as object names.
    QToolBar *toolbar() const { return m_toolbar; }
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarAllowedItemIdentifiers();
    // A new item for one of the window's own identifiers; none for the toolbar's standard items
    // and unknown identifiers.
    ToolbarButtonItem *toolbarItemForIdentifier(const QString &identifier,
                                                bool willBeInsertedIntoToolbar);
    // The installed item with that identifier, or none.
    ToolbarButtonItem *toolbarButtonItem(const QString &identifier) const;
    // Restyles the favourite and split items; enabled by the window commands' rule.
    bool validateToolbarItem(ToolbarButtonItem *item) override;
    // Validates every visible item that validates automatically.
    void validateVisibleToolbarItems();

    // Called when the window becomes the key window: its group is the active window and it is
    // the selected tab (followed through the application's focus changes).
    void windowDidBecomeKey();
    void windowWillClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The window became the key window (after its panes were asked to refresh).
    void didBecomeKey();

private:
    void followTabGroup();
    QToolBar *makeToolbar();
    void alignTrackingSeparator();
    // Whether text is being edited in the window (an inline rename, the path field).
    bool isEditingText() const;
    void switchPane();
    // Sends the active pane to a sidebar row's location: a file to its folder with the file
    // selected, anything else (a folder, a tag view, a missing path) to itself.
    QCoro::Task<> openFromSidebar(QUrl url);
    // A middle click on a sidebar row: a new tab beside this one, unless the row is a file.
    QCoro::Task<> openFromSidebarInNewTab(QUrl url);

    // The page: discarded by its group once the window closes (deleted where it stands).
    QPointer<QWidget> m_window;
    QSplitter *m_split;
    int m_sidebarWidth = 200; // the sidebar's width before it was last hidden
    PaneContainerViewController *m_panes;
    SidebarViewController *m_sidebar = nullptr;
    QToolBar *m_toolbar = nullptr;
    QWidget *m_trackingSeparator = nullptr;
    QString m_title;
    QUrl m_representedUrl;
    bool m_closed = false;
    bool m_isKey = false;
    QPointer<TabGroupWindow> m_closeSource;
};
