#include "FileBrowserViewController.h"

#include "FileBrowserDelegate.h"
#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "FilePreviewController.h"
#include "PaneMessageView.h"
#include "SelectedRows.h"
#include "TagLocation.h"
#include "model/AppDefaults.h"
#include "model/DefaultFileApps.h"
#include "model/DirectoryReader.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "palette/FolderHistory.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileKinds.h"
#include "platform/FileSystem.h"
#include "platform/KeyboardFocus.h"
#include "platform/ThreadPools.h"
#include "platform/Workspace.h"
#include "platform/NotificationHub.h"

#include <QShowEvent>

FileBrowserViewController::FileBrowserViewController(const QUrl &url, FolderReader reader,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_reader(std::move(reader))
    , m_state(new PaneState(url, this))
    , m_rootLoadToken(QUuid::createUuid())
    , m_pendingSelectionDeadline(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC))
    , m_lastShowHiddenFiles(AppDefaults::store()->boolForKey(QStringLiteral("showHiddenFiles")))
    , m_lastSort(Preferences::sort())
    , m_lastFolderSizes(Preferences::calculateFolderSizes())
{
    if (!m_reader) {
        // The shown folder is listed once its watch is in place (started in the background),
        // so that no change can fall between the two.
        m_reader = [this](const QUrl &folder, bool includeHidden) {
            QFuture<void> watched;
            if (m_watcher && folder == m_root->entry.url)
                watched = m_watcher->watched();
            return DirectoryReader::readInBackground(folder, includeHidden, watched);
        };
    }
    m_root = FileNode::make(rootEntry(m_state->history().current));
    loadView();
    setUpContextMenu();

    // What the platform would do once the view has loaded: observe, then read the first location.
    NotificationHub *hub = NotificationHub::shared();
    connect(hub, &NotificationHub::tovrelDisplayPreferencesChanged, this,
            &FileBrowserViewController::displayPreferencesChanged);
    connect(hub, &NotificationHub::tovrelThemeChanged, m_outlineView, [this] {
        m_outlineView->applyTheme();
        m_outlineView->viewport()->update();
    });
    connect(hub, &NotificationHub::tovrelTagsChanged, this,
            &FileBrowserViewController::tagsDidChange);
    connect(&FolderSizeService::shared(), &FolderSizeService::sizesInvalidated, this,
            &FileBrowserViewController::folderSizesInvalidated);
    connect(this, &FileBrowserViewController::rootLoaded, this,
            &FileBrowserViewController::watchFoldersOfTaggedItems);
    navigate(m_state->history().current, std::nullopt, false);
}

FileBrowserViewController::~FileBrowserViewController()
{
    // While the pane is still whole: the tasks waiting for a slice end now, and none waits on.
    m_slices.end();
    FolderSizeService::shared().cancel(this);
}

FileEntry FileBrowserViewController::rootEntry(const QUrl &url)
{
    if (TagLocation::tagID(url)) {
        FileEntry entry;
        entry.url = url;
        entry.name = TagLocation::displayName(url);
        entry.isFolder = true;
        entry.kind = QStringLiteral("タグ");
        return entry;
    }
    return DirectoryReader::entry(url);
}

bool FileBrowserViewController::isTagView() const
{
    return TagLocation::tagID(m_state->history().current).has_value();
}

void FileBrowserViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    catchUpWithTheDisk();
    if (m_hasFocusedOnce || event->spontaneous())
        return;
    m_hasFocusedOnce = true;
    if (focusesOnFirstAppear)
        KeyboardFocus::give(m_outlineView);
}

void FileBrowserViewController::navigate(const QUrl &to, const std::optional<QUrl> &selecting,
                                         bool recordHistory)
{
    navigate(to, selecting ? QList<QUrl>{*selecting} : QList<QUrl>{}, recordHistory);
}

void FileBrowserViewController::navigate(const QUrl &to, const QList<QUrl> &selecting,
                                         bool recordHistory)
{
    // An edit of a name goes with the rows it stands on: it ends now, while the listing is whole.
    // Ended from within the model's reset below, the changes it held back would be handed on,
    // and a quick read of them applied, while the rows are half replaced: the items this
    // navigation selects were dropped for a row of the listing being left.
    abandonRename();
    const QUrl target = NavigationHistory::standardized(to);
    if (recordHistory)
        m_state->changeHistory([&](NavigationHistory &history) {
            history.visit(target);
            return 0;
        });
    m_root = FileNode::make(rootEntry(target));
    m_leftFolder.reset();
    m_loadingFolders.clear();
    m_rereadFolders.clear();
    m_pendingSelection = selecting;
    m_pendingRename.reset();
    m_pendingSelectionDeadline = Clock::now().addSecs(selectionWindowSeconds);
    // The new listing starts with nothing selected: what the navigation selects applies unless
    // the user chooses rows, or another navigation comes, before its items are listed.
    m_pendingSelectionSince = {m_root, {}, {}, {}, m_outlineView->userChoices()};
    m_state->setItemCount(0);
    m_state->setSelectedCount(0);
    m_state->setIsEditingPath(false);
    FolderSizeService::shared().cancel(this);
    if (m_state->isFiltering())
        endFilter(true, false);
    m_state->setError(std::nullopt);
    m_messageHost->hide();
    m_model->setRoot(m_root);
    updateFilePreview();
    // The watch begins before the listing, so that no change can fall between the two.
    startWatching();
    loadRoot();
    m_gitSnapshot.reset();
    m_state->setGitBranch(std::nullopt);
    m_state->setGitChangeCount(0);
    if (target.isLocalFile()) {
        updateAvailableCapacity();
        refreshGitStatus();
        if (recordHistory)
            FolderHistory::shared()->visit(target, Clock::now());
    } else {
        m_state->setAvailableCapacity(std::nullopt);
        m_gitWatcher.reset(); // a tag view has no repository of its own
    }
    if (m_delegate)
        m_delegate->fileBrowserDidNavigateTo(this, target);
}

void FileBrowserViewController::goBack()
{
    const QUrl left = m_state->history().current;
    const std::optional<QUrl> back =
        m_state->changeHistory([](NavigationHistory &history) { return history.goBack(); });
    if (!back)
        return;
    const QUrl parentOfLeft = FileSystem::parentUrl(left);
    const bool stepToParent = back->path() == (parentOfLeft.path().isEmpty() ? QStringLiteral("/") : parentOfLeft.path())
        && left.path() != QLatin1String("/");
    navigate(*back, stepToParent ? std::optional<QUrl>(left) : std::nullopt, false);
}

void FileBrowserViewController::goForward()
{
    const QUrl left = m_state->history().current;
    const std::optional<QUrl> forward =
        m_state->changeHistory([](NavigationHistory &history) { return history.goForward(); });
    if (!forward)
        return;
    const QUrl parentOfLeft = FileSystem::parentUrl(left);
    const bool stepToParent = forward->path() == (parentOfLeft.path().isEmpty() ? QStringLiteral("/") : parentOfLeft.path())
        && left.path() != QLatin1String("/");
    navigate(*forward, stepToParent ? std::optional<QUrl>(left) : std::nullopt, false);
}

bool FileBrowserViewController::canGoToParent() const
{
    const QUrl current = m_state->history().current;
    return current.isLocalFile() && current.path() != QLatin1String("/");
}

void FileBrowserViewController::goToParent()
{
    if (!canGoToParent())
        return;
    const QUrl left = m_state->history().current;
    QUrl parent = FileSystem::parentUrl(left);
    if (parent.path().isEmpty())
        parent.setPath(QStringLiteral("/"));
    navigate(parent, left, true);
}

QList<FileNode *> FileBrowserViewController::selectedNodes() const
{
    // Row order as shown, nested rows included; a run's items straight from its folder's rows,
    // as a long selection's are many.
    const std::vector<SelectedRows::Run> runs =
        SelectedRows::runsInShownOrder(m_outlineView->selectionModel());
    QList<FileNode *> nodes;
    qsizetype total = 0;
    for (const SelectedRows::Run &run : runs)
        total += run.last - run.first + 1;
    nodes.reserve(total);
    for (const SelectedRows::Run &run : runs) {
        const std::vector<FileNode::Pointer> *rows = m_model->rowsBelow(run.parent);
        if (!rows)
            continue;
        for (int row = run.first; row <= run.last && size_t(row) < rows->size(); ++row)
            nodes.append((*rows)[size_t(row)].get());
    }
    return nodes;
}

qsizetype FileBrowserViewController::selectedNodeCount() const
{
    return SelectedRows::count(m_outlineView->selectionModel());
}

bool FileBrowserViewController::anySelectedNode(
    const std::function<bool(const FileNode *)> &test) const
{
    // Straight from the folders' rows, as the selection model keeps them through a change.
    const auto spans = SelectedRows::byFolder(m_outlineView->selectionModel());
    for (auto folder = spans.cbegin(); folder != spans.cend(); ++folder) {
        const std::vector<FileNode::Pointer> *rows = m_model->rowsBelow(folder.key());
        if (!rows)
            continue;
        for (const auto &[top, bottom] : folder.value()) {
            for (int row = top; row <= bottom && size_t(row) < rows->size(); ++row) {
                if (test((*rows)[size_t(row)].get()))
                    return true;
            }
        }
    }
    return false;
}

void FileBrowserViewController::open(const QList<FileNode *> &nodes)
{
    QList<FileNode *> folders;
    QList<FileNode *> files;
    for (FileNode *node : nodes)
        (node->entry.isFolder ? folders : files).append(node);
    if (folders.size() == 1 && files.isEmpty()) {
        navigate(folders.first()->entry.url, std::nullopt, true);
        return;
    }
    for (FileNode *folder : folders) {
        if (m_delegate)
            m_delegate->fileBrowserOpenFolderInNewTab(this, folder->entry.url);
    }
    if (files.isEmpty())
        return;
    // Files whose default application is this one stay here (a single previewable one is pinned
    // in the preview); the others open in their default applications. Which are which is read
    // from the desktop's associations on a pool: a slow mount or a FIFO in a list's place must
    // not hold the window.
    QList<QUrl> urls;
    for (FileNode *file : files)
        urls.append(file->entry.url);
    QFuture<QList<bool>> deciding = ThreadPools::run(ThreadPools::userInitiated(), [urls] {
        QList<bool> own;
        for (const QUrl &url : urls)
            own.append(isOwnFile(url));
        return own;
    });
    ThreadPools::whenDone(deciding, this, [this, urls](const QList<bool> &isOwn) {
        QList<QUrl> own;
        QList<QUrl> others;
        for (qsizetype i = 0; i < urls.size(); ++i)
            (isOwn.value(i) ? own : others).append(urls.at(i));
        if (own.size() == 1 && FilePreviewController::kind(own.first())) {
            m_pinnedPreviewURL = own.first();
            updateFilePreview();
        }
        // Through the workspace, which hands each name's exact bytes to the application
        // (QDesktopServices re-encodes a name that is not UTF-8 into another one).
        for (const QUrl &url : std::as_const(others))
            DefaultFileApps::openOutside(url);
    });
}

bool FileBrowserViewController::isOwnFile(const QUrl &file)
{
    // Decided by name, like the listing's kinds: opening must not read the file's contents.
    const auto application =
        Workspace::defaultApplicationForType(FileKinds::mimeTypeForFileName(file.fileName()));
    return application && DefaultFileApps::isTovrel(QUrl::fromLocalFile(*application));
}

void FileBrowserViewController::rowMiddleClicked(const QModelIndex &index)
{
    // A folder opens in a new tab, as the row menu's "新しいタブで開く" opens it; a file has no
    // tab to open in and stays as it is.
    const FileNode *node = index.isValid() ? m_model->node(index) : nullptr;
    if (node && node->entry.isFolder && m_delegate)
        m_delegate->fileBrowserOpenFolderInNewTab(this, node->entry.url);
}

void FileBrowserViewController::rowDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (FileNode *node = m_model->node(index))
        open({node});
}
