// Following the disk and the display settings: the watcher's batches of changed folders, the
// shown folder vanishing, the settings every pane shares, and the pane's release of what it holds
// outside itself.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "FilePreviewController.h"
#include "TagLocation.h"
#include "model/AppDefaults.h"
#include "model/FolderSizeService.h"
#include "model/NavigationHistory.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QHash>
#include <QPointer>

namespace
{

// What the disk says about one batch. Looked up on the utility pool: on a network mount a stat
// can take as long as the server likes.
struct DiskFacts
{
    QUrl nearestExisting; // the shown folder, or the nearest folder above it that still exists
    // The same for the folder the pane left because it vanished, while it remembers one.
    std::optional<QUrl> nearestToLeft;
    QHash<QString, QString> realPaths; // path → the path with its links resolved, if it resolves
};

// A folder, or a link to one, stands at the path.
bool folderExists(const QString &path)
{
    const std::optional<FileSystem::ItemStatus> status = FileSystem::status(path);
    return status && (status->isDirectory || status->targetIsDirectory);
}

QUrl nearestExistingFolder(QUrl url)
{
    while (!folderExists(url.toLocalFile())
           && Text::standardizedPath(url.toLocalFile()) != QLatin1String("/"))
        url = FileSystem::parentUrl(url);
    return url;
}

DiskFacts examine(const QUrl &root, const std::optional<QUrl> &left, const QStringList &paths)
{
    DiskFacts facts;
    if (root.isLocalFile())
        facts.nearestExisting = nearestExistingFolder(root);
    if (left)
        facts.nearestToLeft = nearestExistingFolder(*left);
    for (const QString &path : paths) {
        if (facts.realPaths.contains(path))
            continue;
        if (const std::optional<QString> real = FileSystem::canonicalPath(path))
            facts.realPaths.insert(path, *real);
    }
    return facts;
}

QString localPath(const QUrl &url)
{
    return Text::standardizedPath(url.toLocalFile());
}

} // namespace

void FileBrowserViewController::startWatching()
{
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
    QPointer<FileBrowserViewController> self(this);
    const auto handler = [self](const QStringList &paths) {
        if (self)
            self->handleFileSystemEvents(paths);
    };
    if (!m_root->entry.url.isLocalFile()) {
        // A tag view lists items from anywhere: it watches the folders holding them, once listed
        // (watchFoldersOfTaggedItems()), so that it follows items renamed or removed there.
        if (TagLocation::tagID(m_root->entry.url))
            m_watcher = std::make_unique<DirectoryWatcher>(QUrl(), watcherLatency, handler);
        followWatcherLimits();
        return;
    }
    // The first watch can take long on a large folder: it is asked for in the background, and
    // the listing waits for it (loadRoot()).
    m_watcher = std::make_unique<DirectoryWatcher>(m_root->entry.url, watcherLatency, handler,
                                                   nullptr, DirectoryWatcher::Start::inBackground);
    followWatcherLimits();
}

QSet<QString> FileBrowserViewController::foldersOfTaggedItems() const
{
    QSet<QString> folders;
    if (m_root->entry.url.isLocalFile())
        return folders;
    // An item that has gone is no row, but its folder is where it comes back (an undone trash, a
    // move back): watched as long as the item carries the tag.
    if (const std::optional<QUuid> tag = TagLocation::tagID(m_root->entry.url)) {
        for (const QUrl &item : TagStore::shared()->urls(*tag, true))
            folders.insert(localPath(FileSystem::parentUrl(item)));
    }
    if (m_root->children) {
        for (const FileNode::Pointer &item : *m_root->children) {
            if (item->entry.url.isLocalFile())
                folders.insert(localPath(FileSystem::parentUrl(item->entry.url)));
        }
    }
    return folders;
}

void FileBrowserViewController::watchFoldersOfTaggedItems()
{
    if (!m_watcher || m_root->entry.url.isLocalFile())
        return;
    const QSet<QString> holding = foldersOfTaggedItems();
    QSet<QString> keep = holding;
    for (const FileNode::Pointer &folder : m_root->loadedFolders()) {
        if (folder->entry.url.isLocalFile())
            keep.insert(localPath(folder->entry.url)); // an expanded row's own watch
    }
    const QStringList watched = m_watcher->watchedFolders();
    for (const QString &folder : watched) {
        if (!keep.contains(folder))
            m_watcher->removeFolder(folder);
    }
    for (const QString &folder : holding)
        m_watcher->addFolder(folder);
}

void FileBrowserViewController::tearDown()
{
    ++m_watchEpoch;
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
    m_gitWatcher.reset();
    m_filePreview->stop();
    // What the sheet would rename belongs to a pane that is going.
    endBulkRenameSheet();
}

void FileBrowserViewController::handleFileSystemEvents(const QStringList &paths)
{
    if (m_renamingNode) {
        // Nothing is read again under the name being edited; the batch waits for the edit's end.
        for (const QString &path : paths) {
            if (!m_deferredEventPaths.contains(path))
                m_deferredEventPaths.append(path);
        }
        return;
    }
    runFileSystemEvents(paths);
}

QCoro::Task<> FileBrowserViewController::runFileSystemEvents(QStringList paths)
{
    for (QString &path : paths) {
        if (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
    }
    const FileNode::Pointer root = m_root;
    const quint64 epoch = m_watchEpoch;
    QStringList examined = paths;
    for (const FileNode::Pointer &folder : watchedFolders()) {
        if (folder->entry.url.isLocalFile())
            examined.append(localPath(folder->entry.url));
    }
    QPointer<FileBrowserViewController> self(this);
    auto examining = ThreadPools::run(ThreadPools::utility(),
                                      [url = root->entry.url, left = m_leftFolder, examined] {
                                          return examine(url, left, examined);
                                      });
    const DiskFacts facts = co_await examining;

    // The cache forgets the changed folders and everything above them whatever became of the
    // pane: a later request anywhere must count again.
    FolderSizeService &sizes = FolderSizeService::shared();
    for (const QString &path : std::as_const(paths))
        sizes.invalidate(path);

    if (!self || self->m_watchEpoch != epoch || self->m_root != root)
        co_return; // torn down, or gone elsewhere: the new location is read afresh
    if (self->m_renamingNode) {
        // An edit began while the disk was asked: the batch waits for its end after all.
        self->handleFileSystemEvents(paths);
        co_return;
    }
    if (!root->entry.url.isLocalFile()) {
        // A tag view: a change where its items lie may have renamed or removed one of them, and
        // reading the view again lets the tag store find renamed items at their new names. A
        // change inside an expanded folder re-reads that folder, as in any pane.
        const QSet<QString> holding = self->foldersOfTaggedItems();
        for (const QString &path : std::as_const(paths)) {
            if (holding.contains(path)) {
                self->reread(root.get());
                break;
            }
        }
    }

    if (root->entry.url.isLocalFile()
        && localPath(facts.nearestExisting) != localPath(root->entry.url)) {
        // The shown folder is gone. Its place in the history goes to the folder shown instead,
        // so that going back never leads into the vanished one; the stacks stay as they were.
        const QUrl found = NavigationHistory::standardized(facts.nearestExisting);
        // The folder to come back to once it is made again: the one the user chose, also when
        // the folder shown in its place goes in turn.
        const QUrl left = self->m_leftFolder.value_or(root->entry.url);
        self->m_state->changeHistory([&found](NavigationHistory &history) {
            history.current = found;
            return 0;
        });
        self->navigate(found, std::nullopt, false);
        self->m_leftFolder = left;
        // That folder may have gone too before its watch began (a whole tree being removed):
        // no event would ever tell, so look again.
        if (self->m_watcher) {
            QPointer<DirectoryWatcher> watcher(self->m_watcher.get());
            auto started = watcher->started();
            co_await started;
            if (!self)
                co_return;
            if (watcher && watcher == self->m_watcher.get() && watcher->rootIsMissing())
                self->handleFileSystemEvents({localPath(found)});
        }
        Q_EMIT self->fileSystemEventsHandled();
        co_return;
    }

    if (self->m_leftFolder && facts.nearestToLeft) {
        const QString back = localPath(*facts.nearestToLeft);
        if (back == localPath(*self->m_leftFolder)) {
            // The folder that vanished is there again: the pane shows it again, in the place in
            // the history that the folder shown meanwhile took from it.
            const QUrl left = *self->m_leftFolder;
            self->m_state->changeHistory([&left](NavigationHistory &history) {
                history.current = left;
                return 0;
            });
            self->navigate(left, std::nullopt, false);
            Q_EMIT self->fileSystemEventsHandled();
            co_return;
        }
        // Part of its path is back: the next part will be made in the deepest folder there is.
        const QString shown = localPath(root->entry.url);
        if (self->m_watcher && back.startsWith(shown == QLatin1String("/") ? shown : shown + u'/')
            && back != shown)
            self->m_watcher->addFolder(back);
    }
    if (root->entry.url.isLocalFile() && self->m_watcher && self->m_watcher->rootIsMissing()) {
        // The shown folder was removed and made again before the batch was looked at: the
        // folder there now is another one, which the watcher does not watch yet.
        self->startWatching();
        self->reread(root.get());
    }

    // The watcher names folders by the paths it was given, which may pass through links where
    // the pane's paths do not (or the other way round): folders match by path or by real path.
    const auto realOf = [&facts](const QString &path) { return facts.realPaths.value(path, path); };
    QMultiHash<QString, FileNode::Pointer> byPath;
    for (const FileNode::Pointer &folder : self->watchedFolders()) {
        if (!folder->entry.url.isLocalFile())
            continue;
        const QString path = localPath(folder->entry.url);
        byPath.insert(path, folder);
        if (realOf(path) != path)
            byPath.insert(realOf(path), folder);
    }
    // Held, not pointed at: a read that is done before it is awaited is applied within reread(),
    // and may drop folders of this batch from the tree before their turn comes.
    std::vector<FileNode::Pointer> changed;
    for (const QString &path : std::as_const(paths)) {
        QList<FileNode::Pointer> matches = byPath.values(path);
        if (realOf(path) != path)
            matches += byPath.values(realOf(path));
        for (const FileNode::Pointer &folder : std::as_const(matches)) {
            // The cache is keyed by the pane's own paths, not by real paths.
            sizes.invalidate(localPath(folder->entry.url));
            if (std::find(changed.cbegin(), changed.cend(), folder) == changed.cend())
                changed.push_back(folder);
        }
    }
    for (const FileNode::Pointer &folder : changed) {
        if (!self)
            co_return;
        self->reread(folder.get());
    }
    if (!self)
        co_return;
    if (root->entry.url.isLocalFile())
        self->refreshGitStatus(); // a tag view has no repository of its own
    Q_EMIT self->fileSystemEventsHandled();
}

std::vector<FileNode::Pointer> FileBrowserViewController::watchedFolders() const
{
    // A folder whose first read is running has no children yet, so it is not among the loaded
    // folders; a change reported now may still be missing from that read.
    std::vector<FileNode::Pointer> folders = m_root->loadedFolders();
    if (!m_root->children)
        folders.push_back(m_root);
    const qsizetype loaded = qsizetype(folders.size());
    for (qsizetype i = 0; i < loaded; ++i) {
        if (!folders[size_t(i)]->children)
            continue;
        for (const FileNode::Pointer &child : *folders[size_t(i)]->children) {
            if (m_loadingFolders.contains(child.get()) && !child->children)
                folders.push_back(child);
        }
    }
    return folders;
}

void FileBrowserViewController::reread(FileNode *node)
{
    if (!isUnderRoot(node))
        return; // dropped from the tree since it was reported: nothing shows it any more
    if (!isReading(node))
        load(node);
    else if (!m_rereadFolders.contains(node))
        m_rereadFolders.insert(node, Clock::now());
}

std::optional<QDateTime> FileBrowserViewController::takeReread(const FileNode *node)
{
    const auto owed = m_rereadFolders.constFind(node);
    if (owed == m_rereadFolders.cend())
        return std::nullopt;
    const QDateTime asked = *owed;
    m_rereadFolders.erase(owed);
    return asked;
}

bool FileBrowserViewController::isReading(const FileNode *node) const
{
    // The top level's first read is the pane's loading; every other read is the folder's own.
    return m_loadingFolders.contains(node) || (node == m_root.get() && m_state->isLoading());
}

void FileBrowserViewController::reloadAllFolders()
{
    // A read under way may have begun before whatever calls for this one: such a folder is read
    // once more after it (reread), the top level's first read too.
    if (!m_root->children)
        reread(m_root.get());
    for (const FileNode::Pointer &folder : m_root->loadedFolders()) {
        if (folder == m_root) {
            reread(folder.get());
            continue;
        }
        const QModelIndex index = m_model->indexOf(folder.get());
        if (!index.isValid())
            continue; // forgotten with a collapsed folder above it
        if (m_outlineView->isExpanded(index)) {
            reread(folder.get());
            continue;
        }
        // Read again when next expanded; until then nothing below it is shown or watched.
        if (m_watcher) {
            for (const FileNode::Pointer &below : folder->loadedFolders())
                m_watcher->removeFolder(below->entry.url.toLocalFile());
        }
        m_model->changeChildren(folder.get(), [&folder] { folder->children.reset(); });
    }
}

void FileBrowserViewController::displayPreferencesChanged()
{
    const FileSort sort = Preferences::sort();
    if (sort != m_lastSort) {
        m_lastSort = sort;
        resortRows(sort); // the selection and the expanded rows follow their nodes
    }
    applySortToHeader();
    // Settings that change only how rows look (tag colours, the theme) take effect here.
    m_outlineView->viewport()->update();
    updateFilePreview();

    const bool folderSizes = Preferences::calculateFolderSizes();
    if (folderSizes != m_lastFolderSizes) {
        m_lastFolderSizes = folderSizes;
        if (folderSizes) {
            for (const FileNode::Pointer &folder : m_root->loadedFolders())
                requestFolderSizes(folder.get());
        } else {
            FolderSizeService::shared().cancel(this);
            reloadAllFolders(); // the rows are read again without their sizes
        }
    }

    const bool showHidden = AppDefaults::store()->boolForKey(QStringLiteral("showHiddenFiles"));
    if (showHidden != m_lastShowHiddenFiles) {
        m_lastShowHiddenFiles = showHidden;
        reloadAllFolders();
    }
}
