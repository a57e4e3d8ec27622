#pragma once

// One pane: a folder (or the items carrying a tag) shown as an outline, with its path bar, status
// bar and the message shown when the location cannot be read. The pane is a widget that any
// window can host. Its members are spread over one source file per concern:
//   FileBrowserViewController.cpp        creation, navigation, opening rows
//   FileBrowserViewControllerLoading.cpp reading folders, applying results, selection by path
//   FileBrowserViewControllerViews.cpp   the view tree, columns and their saved layout
//   FileBrowserViewControllerOutline.cpp the outline's cells, sort changes, selection changes
//   FileBrowserViewControllerPathBar.cpp what the path bar asks of the pane
//   FileBrowserViewControllerRename.cpp  inline rename of a row's name
//   FileBrowserViewControllerExtras.cpp  bulk rename, information, links, archives
//   FileBrowserViewControllerPreview.cpp the preview split beside the list and its commands
//   FileBrowserViewControllerQuickLook.cpp the Quick Look panel
//
// Threading: main thread only. Folder reads and their sorting run on the background pools; their
// results come back to the main thread and are dropped when they no longer fit: a top-level read
// by its load token, a subfolder read when its node no longer hangs under the current root, the
// free space when the location changed.

#include "FileColumn.h"
#include "PaneState.h"
#include "PathBarActions.h"
#include "model/FileNode.h"
#include "model/GitSnapshot.h"
#include "platform/ActionResponder.h"
#include "platform/Result.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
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
class PaneMessageView;
class PathBarView;
class QSplitter;
class StatusBarView;

class FileBrowserViewController : public QWidget
{
    Q_OBJECT

public:
    using ReadResult = Result<QList<FileEntry>>;
    // Lists a folder in the background; the pane awaits the future on the main thread.
    using FolderReader = std::function<QFuture<ReadResult>(const QUrl &folder, bool includeHidden)>;

    static constexpr double watcherLatency = 0.3;
    static constexpr int selectionWindowSeconds = 5;
    // How long the items of a finished file operation wait to appear and be selected.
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
    // What to select once the next listing has loaded (within the deadline navigate() set).
    void setPendingSelection(const QList<QUrl> &urls) { m_pendingSelection = urls; }
    QList<QUrl> pendingSelection() const { return m_pendingSelection; }
    // The preview beside the list, and the responder of the preview and Quick Look commands.
    FilePreviewController *filePreview() const;
    ActionResponder *previewCommands() const;
    bool isFilePreviewVisible() const;
    // Opens the Quick Look panel on the selected items, or closes it wherever it is open.
    void toggleQuickLook();
    QList<QUrl> previewItems() const { return m_previewItems; }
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
    void open(const QList<FileNode *> &nodes);
    static FileEntry rootEntry(const QUrl &url);
    // Whether this application is the file's default application.
    static bool isOwnFile(const QUrl &file);
    bool isTagView() const;

    // --- Loading ---
    void loadRoot();
    void load(FileNode *node);
    void select(const QList<QUrl> &urls);
    static PaneError paneError(const FileError &error, const QUrl &url);
    // After a file operation: selects `selecting` once they appear and reloads at once every
    // loaded folder that holds one of them (the watcher would come later).
    void refreshAfterChange(const QList<QUrl> &selecting);
    void updateAvailableCapacity();
    void startWatching();
    // Stops the watcher; the window calls it before dropping the pane.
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
    void fitNameColumn();
    // Columns other than the name column can be hidden from the header's menu.
    void toggleColumn(FileColumn column);
    // The pane's part of configuring a cell: git status, tags, folder colour, location line.
    void configureCell(FileCellView &cell, FileNode &node);

    // Reads the shared sort again and re-sorts the loaded tree (every pane does this when the
    // display preferences change).
    void displayPreferencesChanged();

    // --- Inline rename ---
    // Starts editing the name of `node` in its row.
    void beginRename(FileNode *node);
    // The node whose name is being edited, if any.
    FileNode *renamingNode() const { return m_renamingNode; }

    // --- Extras ---
    // Opens the bulk-rename sheet for the selected items (`bulkRename:`).
    void bulkRename();

    // How many folder reads this pane has started (tests).
    int readsStarted() const { return m_readsStarted; }

Q_SIGNALS:
    // A top-level read's result was applied (also a failure).
    void rootLoaded();
    // A read of a subfolder was applied.
    void folderLoaded(const QUrl &url);

protected:
    void showEvent(QShowEvent *event) override;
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

    // Loading
    QCoro::Task<> runRootLoad(FileNode::Pointer node, QUrl url, bool includeHidden, QUuid token);
    QCoro::Task<> runFolderLoad(FileNode::Pointer node, QUrl url, bool includeHidden);
    // Listings at least this long are sorted on the background pool before they are applied.
    static constexpr qsizetype backgroundSortThreshold = 2000;
    QCoro::Task<> runAvailableCapacity(QUrl url);
    // Re-sorts the rows for a new shared sort; a long root folder is ordered on the background
    // pool and its rows rearranged once that is done.
    void resortRows(const FileSort &sort);
    QCoro::Task<> runBackgroundResort(FileSort sort);
    QCoro::Task<ReadResult> readEntries(QUrl url, bool includeHidden);
    static QCoro::Task<ReadResult> readTaggedEntries(QUuid tagID);
    // Sorting many entries and making their nodes is left to the background: the future gives
    // detached nodes in order, for FileNode::adoptChildren().
    QFuture<std::vector<FileNode::Pointer>> orderInBackground(QList<FileEntry> entries, const FileSort &sort);
    void apply(const ReadResult &result, FileNode *node, std::optional<std::vector<FileNode::Pointer>> ordered,
               const FileSort &orderedBy);
    bool isUnderRoot(const FileNode *node) const;
    void handleFileSystemEvents(const QStringList &paths);
    void refreshGitStatus();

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
    QSet<const FileNode *> m_loadingFolders;
    QList<QUrl> m_pendingSelection;
    QDateTime m_pendingSelectionDeadline;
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
    int m_readsStarted = 0;

    void applyPendingSelection();

    // Inline rename. While a name is being edited, file-system events wait in
    // m_deferredEventPaths; flushDeferredRefresh() hands them to handleFileSystemEvents() once
    // the edit has ended.
    FileNode *m_renamingNode = nullptr; // not owned; a node of m_root's tree
    QStringList m_deferredEventPaths;
    void flushDeferredRefresh();
};
