#pragma once

// One pane: a folder (or the items carrying a tag) shown as an outline, with its path bar, status
// bar and the message shown when the location cannot be read. The pane is a widget that any
// window can host. Its members are spread over one source file per concern:
//   FileBrowserViewController.cpp        creation, navigation, opening rows
//   FileBrowserViewControllerLoading.cpp reading folders, applying results, selection by path
//   FileBrowserViewControllerViews.cpp   the view tree, columns and their saved layout
//   FileBrowserViewControllerOutline.cpp the outline's cells, sort changes, selection changes
//   FileBrowserViewControllerPathBar.cpp what the path bar asks of the pane
//   FileBrowserViewControllerWatching.cpp following the disk and the display settings
//   FileBrowserViewControllerWatchLimit.cpp when the system's watch limits stop that following
//   FileBrowserViewControllerSizes.cpp   folder totals in the size column
//   FileBrowserViewControllerRename.cpp  inline rename of a row's name
//   FileBrowserViewControllerSelection.cpp selecting what a file operation made, once listed
//   FileBrowserViewControllerCommands.cpp clipboard and file commands and their enabling
//   FileBrowserViewControllerMenus.cpp   context menus and the pane's place on the action chain
//   FileBrowserViewControllerExtras.cpp  bulk rename, information, links, archives
//   FileBrowserViewControllerKeys.cpp    the list's own keys: "/", Escape, vim keys, Return
//   FileBrowserViewControllerFilter.cpp  the name filter and its bar
//   FileBrowserViewControllerPreview.cpp the preview split beside the list and its commands
//   FileBrowserViewControllerQuickLook.cpp the Quick Look panel
//   FileBrowserViewControllerIntegration.cpp the terminal, the editor and copying paths
//   FileBrowserViewControllerDrag.cpp    dragging rows out and dropping files in
//   FileBrowserViewControllerGit.cpp     the git status of the shown folder's repository
//   FileBrowserViewControllerOpenWith.cpp the row menu's "open with" submenu
//   FileBrowserViewControllerTags.cpp    the tag submenu and the tag editor popup
//   FileBrowserViewControllerSidebar.cpp the favourites toggle and the sidebar's sections
//   FileBrowserViewControllerTagView.cpp tag views and the answer to every tag change
//
// Threading: main thread only. Folder reads and their sorting run on the background pools; their
// results come back to the main thread and are dropped when they no longer fit: a top-level read
// by its load token, a subfolder read when its node no longer hangs under the current root, the
// free space when the location changed.
//
// Commands: the pane is on the action chain (ActionResponder) like the window's other
// responders, so the main menu, its keys, the palette and the pane's own context menus reach its
// commands and ask its one validation. Each file command hands its items to the file-operation
// service in a task on the main thread and selects what came back once the folders holding it
// have been read again, unless the pane's folder or selection has changed meanwhile or the user
// has chosen rows on its list (SelectionBaseline); a task that outlives the pane drops its
// result.

#include "DragOperation.h"
#include "FileColumn.h"
#include "PaneState.h"
#include "PathBarActions.h"
#include "SelectionBaseline.h"
#include "model/FileNode.h"
#include "model/GitSnapshot.h"
#include "model/PathCopier.h"
#include "platform/ActionResponder.h"
#include "platform/Result.h"
#include "platform/SliceWaits.h"
#include "tags/Tag.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DirectoryWatcher;
class FileBrowserDelegate;
class FileCellDelegate;
class FileCellView;
class FileOutlineModel;
class FileOutlineView;
class FilePreviewController;
class FilterBarView;
class PaneMessageView;
class PathBarView;
class QDropEvent;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QSplitter;
class StatusBarView;

class FileBrowserViewController : public QWidget, public ActionResponder
{
    Q_OBJECT

public:
    using ReadResult = Result<QList<FileEntry>>;
    // Lists a folder in the background; the pane awaits the future on the main thread.
    using FolderReader = std::function<QFuture<ReadResult>(const QUrl &folder, bool includeHidden)>;

    static constexpr double watcherLatency = 0.3;
    static constexpr int selectionWindowSeconds = 5;
    // How long the items of a finished file operation wait to appear and be selected: a read
    // asked for within that time selects them, however long it takes to end.
    static constexpr int refreshSelectionSeconds = 3;
    // The autosave name of the column layout in the defaults store.
    static const QString columnAutosaveName;

    // `reader` replaces the folder listing (tests); by default DirectoryReader.
    explicit FileBrowserViewController(const QUrl &url, FolderReader reader = {},
                                       QWidget *parent = nullptr);
    ~FileBrowserViewController() override;

    PaneState *state() const { return m_state; }

    // --- Set by the window that holds the pane ---
    void setDelegate(FileBrowserDelegate *delegate) { m_delegate = delegate; } // not owned
    FileBrowserDelegate *delegate() const { return m_delegate; }
    std::function<void()> onActivate;
    std::function<void()> onSwitchPane;
    std::function<void()> onClosePane;
    bool focusesOnFirstAppear = true;

    // --- Navigation ---
    void navigate(const QUrl &to, const std::optional<QUrl> &selecting, bool recordHistory);
    // The same, selecting several items once the listing has loaded. (The listing may be applied
    // before navigate() returns, so the items are given here rather than set afterwards.)
    void navigate(const QUrl &to, const QList<QUrl> &selecting, bool recordHistory);
    // What is to be selected once the next listing has loaded (within the deadline navigate() set).
    QList<QUrl> pendingSelection() const { return m_pendingSelection; }
    // The preview beside the list, and the responder of the preview and Quick Look commands.
    FilePreviewController *filePreview() const;
    ActionResponder *previewCommands() const;
    bool isFilePreviewVisible() const;
    // What the preview command shows checked: the setting is on, or this pane shows a pinned file.
    bool isFilePreviewOn() const;
    // Opens the Quick Look panel on the selected items, or closes it wherever it is open.
    void toggleQuickLook();
    QList<QUrl> previewItems() const { return m_previewItems; }
    // Where the panel zooms from for an item: its icon on screen, empty when its row is not in
    // view.
    QRect previewSourceFrame(const QUrl &item) const;
    static constexpr int listMinimumWidth = 220;
    static constexpr int previewMinimumWidth = 240;

    // A file the preview shows whatever the selection.
    void setPinnedPreviewURL(const std::optional<QUrl> &url) { m_pinnedPreviewURL = url; }
    std::optional<QUrl> pinnedPreviewURL() const { return m_pinnedPreviewURL; }
    void goBack();
    void goForward();
    void goToParent();
    bool canGoToParent() const;
    QList<FileNode *> selectedNodes() const;
    // How many nodes selectedNodes() holds, without gathering them.
    qsizetype selectedNodeCount() const;
    // Whether `test` holds for one of the selected nodes, visited folder by folder in no
    // particular order up to the first for which it does: what a validation asks of a long
    // selection, without gathering it.
    bool anySelectedNode(const std::function<bool(const FileNode *)> &test) const;
    void open(const QList<FileNode *> &nodes);
    static FileEntry rootEntry(const QUrl &url);
    // Whether this application is the file's default application. Reads the desktop's
    // associations: on a pool.
    static bool isOwnFile(const QUrl &file);
    // Whether the location is a tag view ("tovrel-tag:///<UUID>"), also one whose tag is gone.
    bool isTagView() const;
    // The tag of a tag view while the tag store still has it.
    std::optional<Tag> currentTag() const;
    // After every saved change of the tag library: re-sorts a list sorted by tags, re-reads a
    // tag view (or leaves it for the home folder when its tag is gone) and redraws every row.
    void tagsDidChange();

    // --- Loading ---
    void loadRoot();
    // Reads the folder, unless a read of it is running already: a folder has one read at a time,
    // so that a read which listed it earlier is never applied after one which listed it later.
    void load(FileNode *node);
    void select(const QList<QUrl> &urls);
    static PaneError paneError(const FileError &error, const QUrl &url);
    // After a file operation: selects `selecting` once they appear (in a read asked for within
    // refreshSelectionSeconds) and reloads at once every loaded folder that holds one of them
    // (the watcher would come later), else the top level. `rename` goes into inline rename once
    // it is listed. `since` is selectionBaseline() as the operation began: once the folder shown
    // or the selection has changed, whatever changed them, or the user has chosen rows on the
    // list, that stays and nothing is selected or renamed (the folders are read again all the
    // same).
    void refreshAfterChange(const QList<QUrl> &selecting, const SelectionBaseline &since,
                            const std::optional<QUrl> &rename = std::nullopt);
    // The listing shown, the items selected and the user's choices on the list now, for an
    // operation that begins; `consumed` are the items it takes away from the list (a rename's
    // item, a move's sources).
    SelectionBaseline selectionBaseline(const QList<QUrl> &consumed = {}) const;
    // Whether the listing shown and the selection are still those of the baseline, with no
    // choice of the user's on the list since (but one of just the items it carries off).
    bool isUnchangedSince(const SelectionBaseline &baseline) const;
    void updateAvailableCapacity();
    void startWatching();
    // Stops the watcher and ends the bulk-rename sheet (a rename under way goes on); the window
    // calls it before dropping the pane.
    void tearDown();

    // --- Path bar ---
    PathBarActions pathBarActions();
    QUrl folderForRelativePaths() const;
    void beginEditingPath();
    bool commitPath(const QString &text);

    // --- Views ---
    const FileNode::Pointer &root() const { return m_root; }
    FileOutlineView *outlineView() const { return m_outlineView; }
    FileOutlineModel *outlineModel() const { return m_model; }
    QWidget *messageHost() const;
    StatusBarView *statusBar() const { return m_statusBar; }
    PathBarView *pathBar() const { return m_pathBar; }
    // The name column takes the list's room first: the other columns keep the widths the user gave
    // them while the name column has its own first width, and give way down to their minimums
    // when the list is narrower; the name column then fills what is left. A date or size column's
    // minimum is the room its widest value takes in the list's font, so a value is never cut;
    // kinds and tags end in "…" as names do. A list too narrow for them all at their minimums
    // leaves out its rightmost columns until the rest fit, so that it never scrolls sideways
    // (unless the user widens a column past its edge). Only the user's widths and choice of
    // columns are saved, never what a narrow list squeezes them to.
    void fitNameColumn();
    // Columns other than the name column can be hidden from the header's menu.
    void toggleColumn(FileColumn column);
    // Whether the user shows the column, also while the list leaves it out for want of room.
    bool isColumnShown(FileColumn column) const;
    // The pane's part of configuring a cell: git status, tags, folder colour, location line.
    void configureCell(FileCellView &cell, FileNode &node);

    // Brings the listing up to the display settings every pane shares: the sort, hidden files
    // and folder sizes; every other setting only redraws the rows.
    void displayPreferencesChanged();

    // --- Folder watching ---
    // Reads again every loaded folder that is shown (the root and expanded folders) and forgets
    // the contents of collapsed ones, which are read when next expanded.
    void reloadAllFolders();
    // Tells the state whether the current watcher follows every shown folder, now and when it
    // runs into a limit of the system.
    void followWatcherLimits();
    // While the pane does not follow the disk: watches anew and reads every shown folder again.
    // Runs whenever the pane is shown or its window becomes active.
    void catchUpWithTheDisk();

    // --- Folder sizes ---
    // Asks for the totals of the node's child folders whose size is not known yet (when folder
    // sizes are on); each arrives into its one cell.
    // `folders`, when given, tells which of the children are folders, so that a long listing's
    // files need not be looked at.
    void requestFolderSizes(FileNode *node, const std::vector<bool> *folders = nullptr);

    // --- Inline rename ---
    // One selected item: edit its name in place; several: the bulk-rename sheet.
    void renameSelection();
    // Starts editing the name of `node` in its row, its base name selected. Nothing happens
    // when the node has no visible row.
    void beginRename(FileNode *node);
    // The node whose name is being edited, if any.
    FileNode *renamingNode() const { return m_renamingNode; }
    // The text field of the edit under way (tests).
    QLineEdit *renameField() const;
    // Whether file-system events are waiting for the edit to end (tests).
    bool hasDeferredEvents() const { return !m_deferredEventPaths.isEmpty(); }

    // --- Extras ---
    // Opens the bulk-rename sheet for the selected items (`bulkRename:`).
    void bulkRename();

    // How many folder reads this pane has started (tests).
    int readsStarted() const { return m_readsStarted; }
    // How many of the pane's tasks wait for their next slice, and for a step on a pool (tests).
    int waitingSlices() const { return m_slices.waiting(); }
    int waitingForSteps() const { return m_slices.waitingForSteps(); }

    // --- Commands, context menus and their enabling ---
    // The URLs of the selected items, in row order.
    QList<QUrl> selectedURLs() const;
    // Whether text is being edited in the pane's window (inline rename, filter, path entry):
    // the file commands then leave the editing keys to the text field.
    bool isEditingText() const;

    // The action chain. validateAction() is the pane's one validation: the file commands, the
    // integration commands, then the extras, each answering only for its own actions; any other action of the pane is on.
    bool respondsToAction(const QString &action) const override;
    bool validateAction(const QString &action, QAction *item) override;
    void performAction(const QString &action, QAction *sender) override;
    // Every command of the pane acts on its list: the chosen items, or the folder it shows.
    const QWidget *itemView(const QString &action) const override;
    // The partial validators; none for an action that is not theirs.
    std::optional<bool> validateFileMenuItem(const QString &action) const;
    std::optional<bool> validateExtrasMenuItem(const QString &action) const;

    // Clipboard and file commands (copy:, cut:, paste:, moveHere:, duplicate:, newFolder:,
    // newFile:, moveToTrash:, deleteImmediately:).
    void copy();
    void cut();
    void paste();
    void moveHere();
    void duplicate();
    void newFolder();
    void newFile();
    void moveToTrash();
    void deleteImmediately();

    // Extras (showInfo:, makeSymbolicLink:, compress:, expandArchive:; bulkRename: above).
    void showInfo();
    void makeSymbolicLink();
    void compress();
    void expandArchive();
    // The last bulk-rename sheet, while it is open.
    QWidget *bulkRenameSheet() const { return m_bulkRenameSheet; }

    // The list's context menu, rebuilt on each opening: the row menu for a click on a row (its
    // items act on the selection when the row is selected, else on that row alone, which then
    // becomes the selection), else the background menu for the folder shown. Its items act on
    // this pane, whichever pane is active, and on the rows the menu named when it opened, also
    // when the selection has changed since. Returns the menu built for a click at `position` in
    // the list's viewport, without showing it.
    QMenu *prepareContextMenu(const QPoint &position);
    QMenu *rowMenu() const { return m_rowMenu; }
    // The URLs a context menu item carries; empty when it carries none.
    static QList<QUrl> urls(const QAction *item);
    // Context menu actions (openFromMenu:, openInNewTabFromMenu:, revealInFinder:).
    void openFromMenu(const QAction *sender);
    void openInNewTabFromMenu(const QAction *sender);
    void revealInFinder(const QAction *sender);
    // The sidebar items (FileBrowserViewControllerSidebar.cpp): the favourites toggle, titled
    // by whether every item is a favourite already, and "セクションに置く" with its sections.
    QAction *addFavoriteToggle(QMenu *menu, const QList<QUrl> &urls);
    QMenu *addSectionMenu(QMenu *menu, const QList<QUrl> &urls);
    void addToSidebarFromMenu(const QAction *sender);

Q_SIGNALS:
    // A top-level read's result was applied (also a failure).
    void rootLoaded();
    // A read of a subfolder was applied.
    void folderLoaded(const QUrl &url);
    // A batch of file-system events has been handled: its re-reads have started (tests).
    void fileSystemEventsHandled();
    // A rename typed inline has ended: the file operation has answered (tests).
    void renameFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Creation and views
    void loadView();
    void configureOutlineView();
    void restoreColumnLayout();
    void saveColumnLayoutSoon();
    void applySortToHeader();
    void sortIndicatorChanged(int section, Qt::SortOrder order);
    void columnDidResize(int logicalIndex);
    void showHeaderMenu(const QPoint &position);
    void selectionDidChange();
    void rowDoubleClicked(const QModelIndex &index);
    // A middle click: a folder opens in a new tab, a file is left alone.
    void rowMiddleClicked(const QModelIndex &index);

    // Loading. Each read carries the moment it was asked for: what a read brings is judged by
    // when the pane wanted it, not by how long the folder took to list (applyPendingSelection()).
    // load() asks now.
    void load(FileNode *node, const QDateTime &asked);
    QCoro::Task<> runRootLoad(FileNode::Pointer node, QUrl url, bool includeHidden, QUuid token,
                              QDateTime asked);
    QCoro::Task<> runFolderLoad(FileNode::Pointer node, QUrl url, bool includeHidden,
                                QDateTime asked);
    // Listings at least this long are sorted on the background pool before they are applied.
    static constexpr qsizetype backgroundSortThreshold = 2000;
    QCoro::Task<> runAvailableCapacity(QUrl url);
    // Re-sorts the rows for a new shared sort; a long root folder is ordered on the background
    // pool and its rows rearranged once that is done.
    void resortRows(const FileSort &sort);
    QCoro::Task<> runBackgroundResort(FileSort sort);
    // The listing of a folder (or of a tag's items); nothing when the pane goes meanwhile.
    QCoro::Task<std::optional<ReadResult>> readEntries(QUrl url, bool includeHidden);
    static QCoro::Task<ReadResult> readTaggedEntries(QUuid tagID);
    // Sorting many entries and making their nodes is left to the background: the future gives
    // the nodes of `node`'s children in order, for FileNode::adoptChildren(). The entries are
    // handed over (and let go of there), and the nodes come back shared, so that a million of
    // them are neither copied nor torn down on the main thread.
    // A long listing's nodes in their order, and which of them are folders.
    struct Ordered
    {
        std::vector<FileNode::Pointer> nodes;
        std::vector<bool> folders;
    };
    using OrderedNodes = std::shared_ptr<Ordered>;
    QFuture<OrderedNodes> orderInBackground(QList<FileEntry> entries, const FileSort &sort,
                                            const FileNode::Pointer &node);
    // What a read of a long folder becomes before it is applied: its nodes, made and ordered in
    // the background, matched with the present ones a slice at a time. Whatever is not applied
    // is let go of a slice at a time too.
    struct PreparedRead
    {
        FileSort sort; // the sort the nodes are in
        std::optional<std::vector<FileNode::Pointer>> ordered;
        std::vector<bool> folders; // which of the ordered nodes are folders
        std::optional<FileNode::Adoption> adoption;

        PreparedRead() = default;
        PreparedRead(PreparedRead &&) = default;
        PreparedRead &operator=(PreparedRead &&) = default;
        ~PreparedRead();
    };
    // Takes the entries of a long folder out of `result` and prepares them while `wanted()`
    // holds; a short folder, a failed read or the tags sort leave `result` as it is.
    QCoro::Task<PreparedRead> prepareRead(ReadResult &result, FileNode::Pointer node,
                                          std::function<bool()> wanted);
    void apply(const ReadResult &result, FileNode *node, const QDateTime &asked,
               PreparedRead prepared = {});
    // Whether the node is in the shown tree: the root, or among its parent's children all the
    // way up to it.
    bool isUnderRoot(const FileNode *node) const;
    void handleFileSystemEvents(const QStringList &paths);

    // Preview split and Quick Look
    class PreviewCommands;
    void configureFilePreview();
    void updateFilePreview();
    void showFilePreview(const QUrl &url);
    void hideFilePreview();
    void toggleFilePreview();
    void filePreviewSplitDidResize();
    void configureQuickLook();
    bool canToggleQuickLook() const;
    void updatePreviewPanel();
    // Makes this pane the panel's data source, showing its selection.
    void beginPreviewPanelControl();
    QList<QUrl> selectedURLsForPreview() const;

    FolderReader m_reader;
    PaneState *m_state;                             // child object
    FileBrowserDelegate *m_delegate = nullptr;      // not owned
    FileNode::Pointer m_root;
    FileOutlineModel *m_model = nullptr;            // child object
    FileOutlineView *m_outlineView = nullptr;       // child widget
    FileCellDelegate *m_cellDelegate = nullptr;     // child object
    PaneMessageView *m_messageHost = nullptr;       // child widget
    StatusBarView *m_statusBar = nullptr;           // child widget
    PathBarView *m_pathBar = nullptr;               // child widget
    QWidget *m_listContainer = nullptr;             // child widget
    QSplitter *m_contentSplit = nullptr;            // child widget
    std::unique_ptr<FilePreviewController> m_filePreview;
    std::unique_ptr<DirectoryWatcher> m_watcher;
    QUuid m_rootLoadToken;
    quint64 m_resortGeneration = 0;
    // A long folder's work (reading it, ordering its nodes, matching them with the rows shown,
    // re-sorting the rows) goes a slice per turn of the event loop on the main thread and hands
    // its steps to the pools. Its waits, between slices and for the steps, are the pane's: the
    // pane ends them first thing as it goes, and each waiting task ends (its wait answers false).
    SliceWaits m_slices;
    SliceWaits::Wait nextSlice() { return m_slices.next(); }
    // Whether the pane has begun to go: true from the start of its destructor, where QPointers
    // to it still hold, for a task that a slice wait's end has resumed.
    bool isGoing() const { return m_slices.hasEnded(); }
    QSet<const FileNode *> m_loadingFolders;
    QList<QUrl> m_pendingSelection;
    QDateTime m_pendingSelectionDeadline;
    SelectionBaseline m_pendingSelectionSince; // the pane as the pending selection's cause began
    std::optional<QUrl> m_pinnedPreviewURL;
    std::unique_ptr<ActionResponder> m_previewCommands;
    bool m_isPlacingPreviewDivider = false;
    QList<QUrl> m_previewItems;
    std::optional<GitSnapshot> m_gitSnapshot;
    bool m_isApplyingSort = false;
    bool m_lastShowHiddenFiles = false;
    FileSort m_lastSort;
    bool m_lastFolderSizes = true;
    bool m_hasFocusedOnce = false;
    QTimer m_saveColumnsTimer;
    // The widths the user gave the columns (or restored), by section; 0 where not known yet.
    QList<int> m_columnWidths;
    bool m_isFittingColumns = false;
    // The columns the user shows that the list leaves out while it is too narrow for them.
    QSet<int> m_squeezedOut;
    int m_readsStarted = 0;

    // After a read asked for at `asked` was applied: selects what of the pending selection it
    // lists, unless the read was asked for at or after the deadline, which ends the wait.
    void applyPendingSelection(const QDateTime &asked);
    // With a choice made on the list since the baseline: whether it holds just the selected
    // items the operation carries off (those whose rows are still listed), whose result it is.
    bool hasChosenJustTheCarried(const SelectionBaseline &baseline) const;
    // After a change through which the selection model kept the selected items (a folder read
    // again, a re-sort by tags): the first selected row becomes the current one and is scrolled
    // into view, as select() does with the rows it finds. The selection is not gathered.
    void revealSelection();
    std::optional<QUrl> m_pendingRename;

    // Commands and menus
    void pasteFiles(bool move);
    QCoro::Task<> runPaste(QList<QUrl> urls, bool move, std::optional<quint64> cutMarker);
    QCoro::Task<> runDuplicate(QList<QList<QUrl>> groups);
    QCoro::Task<> runNewItem(bool folder);
    QCoro::Task<> runRemoval(QList<QUrl> urls, bool permanently);
    QCoro::Task<> runMakeSymbolicLinks(QList<QUrl> targets);
    QCoro::Task<> runCompress(QList<QUrl> items);
    QCoro::Task<> runExpand(QList<QUrl> archives);
    // Ends the bulk-rename sheet, when open, renaming nothing.
    void endBulkRenameSheet();
    QList<FileNode *> contextNodes() const;
    QList<FileNode *> contextNodesMatching(const QList<QUrl> &urls) const;
    // The rows shown (column 0) of the items at these paths, in row order, each once.
    QModelIndexList rowsMatching(const QList<QUrl> &urls) const;
    void buildRowMenu(QMenu *menu);
    void buildBackgroundMenu(QMenu *menu);
    // A menu item acting on this pane: validated and sent along the chain from this pane's list.
    // "パスをコピー" and its submenu of the other forms, in the row and background menus alike.
    void addPathCopyItems(QMenu *menu);
    QAction *addMenuItem(QMenu *menu, const QString &title, const QString &action,
                         const QList<QUrl> &urls = {});
    void setUpContextMenu();
    void showContextMenu(const QPoint &position);
    // The Menu key's and Shift+F10's menu: the selection's, or the folder's with none selected.
    void showKeyboardContextMenu();
    QMenu *prepareContextMenuFor(const QModelIndex &row);
    // Makes the rows a context menu named when it opened the selection again, before one of its
    // items acts: a read, a navigation or an operation's results may have changed the selection
    // while it was open. No rows: the background menu, nothing selected. False when none of the
    // rows is listed any more.
    bool selectMenuRows(const QList<QUrl> &rows);
    QMenu *m_rowMenu = nullptr;                 // child widget
    QPersistentModelIndex m_clickedIndex;       // the row the context menu was opened on
    QList<QUrl> m_menuRows;                     // the items of the menu being built
    QPointer<QWidget> m_bulkRenameSheet;

    // Folder watching. A batch is handled in two halves: what needs the disk (which folders
    // still exist, the real paths of the loaded folders) on the utility pool, the rest back on
    // the main thread.
    QCoro::Task<> runFileSystemEvents(QStringList paths);
    // Reads the folder again now, or once the read already running for it has ended: that read
    // may have listed the folder before the change.
    void reread(FileNode *node);
    // Whether a read of the folder is running (its first, or one again).
    bool isReading(const FileNode *node) const;
    // The read owed to the folder once its running read has been applied, if a change asked for
    // one meanwhile: when the first such change was reported. Taken: asked for once.
    std::optional<QDateTime> takeReread(const FileNode *node);
    // The loaded folders and the folders whose first read is running: the folders a batch can
    // concern.
    std::vector<FileNode::Pointer> watchedFolders() const;
    // A tag view watches the folders where the tag's items belong, listed or found gone, and
    // those of its top-level rows (besides its expanded rows): an item is dropped when it goes
    // and shown again when it comes back. Those folders, and bringing the watches up to the
    // listing once it is applied.
    QSet<QString> foldersOfTaggedItems() const;
    void watchFoldersOfTaggedItems();
    // Folders to read again after their running read, with when the first change that asked for
    // it was reported: the read after is owed since then.
    QHash<const FileNode *, QDateTime> m_rereadFolders;
    // The folder the pane left for the nearest one above it because it vanished: shown again
    // when it is made again, unless the pane has been taken elsewhere meanwhile.
    std::optional<QUrl> m_leftFolder;
    quint64 m_watchEpoch = 0;              // raised by tearDown(): batches under way are dropped

    // Folder sizes
    void folderSizeArrived(const QUrl &url, qint64 size);
    // Sizes that may have changed on disk (standardized paths): the rows showing them ask again,
    // and keep what they show until the new size arrives.
    void folderSizesInvalidated(const QStringList &paths);
    void resortForSizes();
    // While sizes keep arriving into a list sorted by size, it is sorted again at most this often.
    static constexpr int resortForSizesDelayMs = 400;
    bool m_resortForSizesScheduled = false;

    // Inline rename. While a name is being edited, file-system events wait in
    // m_deferredEventPaths; flushDeferredRefresh() hands them to handleFileSystemEvents() once
    // the edit has ended, so they get the whole handling (sizes, a vanished folder, git).
    FileNode *m_renamingNode = nullptr; // not owned; a node of m_root's tree
    FileNode::Pointer m_renamingHold;   // keeps that node alive while rows change under the edit
    QPointer<QLineEdit> m_renameField;  // owned by the outline while the edit lasts
    quint64 m_renameGeneration = 0;     // tells one edit's field from the next one's
    QPointer<QObject> m_renameConnections; // the context of the edit's connections (in m_lifetime)
    void endRenameConnections();
    QStringList m_deferredEventPaths;
    void editorClosed(QWidget *editor, bool cancelled);
    void finishRename(const QString &typed, bool cancelled);
    // Ends an edit whose field went away with the rows (a navigation): nothing is renamed.
    void abandonRename();
    QCoro::Task<> runRename(FileNode::Pointer node, QString newName, SelectionBaseline since);
    SelectionBaseline m_renameSince; // the pane as the edit under way began
    void flushDeferredRefresh();

    // --- List keys ---
public:
    // The pane's say over a key press in its list, before the list's own handling: "/" opens the
    // filter, Escape ends it, and with the vimKeyBindings setting on, j k h l G gg move. True
    // when the pane took the key.
    bool handleListKey(QKeyEvent *event);

private:
    // Sets the list's hooks for Return and the keys above; part of configuring the list.
    void installListKeys();
    // h: collapses the topmost selected folder, or selects its parent row, or shows the parent
    // folder.
    void collapseOrGoUp();
    // Selects exactly that row and scrolls it into view; nothing for an invalid index.
    void selectRow(const QModelIndex &row);
    // The topmost and the bottommost selected row (the list keeps only rows on screen selected).
    QModelIndex firstSelectedRow() const;
    QModelIndex lastSelectedRow() const;
    // A first "g" was typed; the next key that reaches the vim keys completes or forgets it.
    bool m_pendingG = false;

    // --- Terminal, editor and path copying ---
public:
    // The items a command acts on: the selection in row order, else the pane's folder (none in a
    // tag view, which has no folder of its own).
    QList<QUrl> commandTargets() const;
    // Whether commandTargets() holds any, told without gathering them.
    bool hasCommandTargets() const;
    // Where the terminal opens: the one selected folder, else the pane's location.
    QUrl terminalFolder() const;
    // openInTerminal:, openInEditor:, openRepositoryInEditor: and the four copy...Path: actions.
    static const QStringList &integrationActions();
    std::optional<bool> validateIntegrationMenuItem(const QString &action) const;
    void performIntegrationAction(const QString &action);

private:
    // Both beep when there is nothing to act on. The repository's root and the relative paths
    // are looked up on the utility pool.
    QCoro::Task<> openRepositoryInEditor();
    QCoro::Task<> copyPaths(PathCopier::Style style);

    // --- Drag and drop ---
public:
    // The one operation a drop of `urls` into `folder` performs, from the source's mask: none
    // onto an item itself or into a folder inside it (also through links); a move within a
    // volume and a copy across volumes when the source allows both; none when every item is
    // already directly in the folder and the drop would move.
    static DragOperations dropOperation(DragOperations mask, const QList<QUrl> &urls,
                                        const QUrl &folder);
    // The drop action for files over the list, and the folder row it lands on (invalid: the
    // whole list, the shown folder or the tag).
    Qt::DropAction validateDrop(const QDropEvent *event, QModelIndex *target);
    bool acceptDrop(const QDropEvent *event, const QModelIndex &target);
    // The URLs of the rows being dragged out, while the drag lasts.
    QList<QUrl> draggedURLs() const { return m_draggedURLs; }
    // The end of a drag this pane started, with the operation the receiver reported.
    void draggingSessionEnded(DragOperations operation);

private:
    void installDragAndDrop();
    void startDrag(const QModelIndexList &rows);
    QCoro::Task<> runDrop(QList<QUrl> urls, FileNode::Pointer into, bool copy);
    QList<QUrl> m_draggedURLs;

    // --- Name filter ---
    // The filter narrows the top level to the names that contain the typed text (NameFilter).
    // The matching rows are the model's top level (FileOutlineModel::topLevel); they are absent
    // while no text applies. The root's children's names are folded once per listing: on the
    // background pool for a long folder, after which the filter runs again.
public:
    // Shows the filter bar and puts the focus in its field (`beginFilter:`).
    void beginFilter();
    // Narrows the top level to the names that contain the state's filter text.
    void applyFilter();
    // `clear`: ends the filter, keeping the selection; otherwise leaves the field, and ends it
    // only when its text is empty. `focus`: the list takes the focus.
    void endFilter(bool clear, bool focus);
    FilterBarView *filterBar() const { return m_filterBar; }
    // Test hook: how many names the last filter compared with its text one by one (a search over
    // every name counts them all).
    qsizetype filterNamesExamined() const { return m_filterNamesExamined; }

Q_SIGNALS:
    // The rows of the filter's text are in the list (also when they did not change).
    void filterApplied();

private:
    QWidget *loadFilterBar();
    // Whether the folded names are those of the root's children as they are now; starts folding
    // them when they are not and no fold of these children runs.
    bool prepareFilterIndex();
    QCoro::Task<> runFilterIndex(std::vector<FileNode::Pointer> nodes);

    // The folded names, one after another, each ended by a NUL (which no name holds), so that one
    // search runs over them all; starts holds where each begins, and the end of the last.
    struct FoldedNames
    {
        QString text;
        std::vector<qsizetype> starts{0};
    };
    struct FilterIndex
    {
        std::vector<FileNode::Pointer> nodes; // the root's children that were folded
        FoldedNames names;                    // their names, folded, in the same order
        // The last folded text filtered and the rows (of nodes) it matched: a text that contains
        // it matches none of the other rows.
        QString lastNeedle;
        std::optional<std::vector<qsizetype>> lastMatches;
    };
    static FoldedNames foldNames(const QStringList &names);
    static std::vector<qsizetype> matchingRows(const FilterIndex &index, const QString &needle);
    FilterBarView *m_filterBar = nullptr; // child widget
    FilterIndex m_filterIndex;
    std::vector<FileNode::Pointer> m_filterIndexFolding; // children whose fold runs
    quint64 m_filterIndexGeneration = 0;
    qsizetype m_filterNamesExamined = 0;
    // The text whose rows the filter shows, its first row selected as it was typed: a read of the
    // folder that changes the rows under the same text leaves the user's choice among them.
    QString m_filterShownText;

    // --- Git status ---
    // One snapshot run per pane at a time; requests made while it runs become one rerun
    // gitRerunDelayMs after it has been applied. A result for a location the pane has left is
    // dropped. Besides the folders the pane shows, the repository's own state (its git directory:
    // index, HEAD, branches) is watched, so that a commit made elsewhere shows without the pane
    // being touched.
public:
    static constexpr int gitRerunDelayMs = 500;
    // May be called at any moment, as often as wanted.
    void refreshGitStatus();
    // Re-asks every row's cells in place (expansion and selection stay).
    void reloadVisibleRows();
    const std::optional<GitSnapshot> &gitSnapshot() const { return m_gitSnapshot; }
    bool isGitRefreshInProgress() const { return m_gitRefreshInProgress; }
    // How many snapshot runs have begun, and how often the rows were reloaded (tests).
    int gitSnapshotsStarted() const { return m_gitSnapshotsStarted; }
    int rowReloads() const { return m_rowReloads; }

Q_SIGNALS:
    // A snapshot run has ended and its result was applied or dropped (tests).
    void gitRefreshFinished();

private:
    QCoro::Task<> runGitRefresh(QUrl location);
    // Watches these folders of the repository (GitRepository::stateFolders), and only these.
    void watchGitState(const QStringList &folders);

    // --- Open with ---
public:
    // Opens the first URL the item carries with the application whose desktop entry is the
    // second (`openWithApplication:`); nothing for an item of another form.
    void openWithApplication(const QAction *sender);

private:
    // Adds to `menu` the submenu of the applications that open the document, rebuilt from the
    // system's associations at each opening.
    QAction *openWithMenuItem(QMenu *menu, const QUrl &url);

    // --- Tags ---
public:
    // The tag submenu offers at most this many tags; the rest are reached through the editor.
    static constexpr int tagMenuLimit = 30;
    // Opens the tag editor on the selected items, else on the folder shown; beeps in a tag view
    // with nothing selected (`editTags:`).
    void editTags();
    // The last tag editor opened from this pane, while it is open.
    QWidget *tagPopover() const { return m_tagPopover; }

private:
    // Adds the "タグ" submenu for `urls`: one checkbox row per tag, then "タグを編集…".
    QAction *tagMenuItem(QMenu *menu, const QList<QUrl> &urls);
    QPointer<QWidget> m_tagPopover;
    bool m_gitRefreshInProgress = false;
    bool m_gitRefreshPending = false;
    // The rerun's delay: the pane's own, so that it ends with the pane.
    QTimer *m_gitRerun = nullptr;
    std::unique_ptr<DirectoryWatcher> m_gitWatcher; // the repository's state folders
    int m_gitSnapshotsStarted = 0;
    int m_rowReloads = 0;

    // The context of the connections whose signal can come while Qt takes the pane's widgets
    // down after ~FileBrowserViewController has run (the focus leaving a deleted child, a child's
    // destroyed()): declared last, it goes first, and those connections end with it.
    QObject m_lifetime;
};
