// Reading folders into the pane's tree, applying results, selecting by path and free space.

#include "FileBrowserViewController.h"

#include "FileOutlineModel.h"
#include "FileOutlineView.h"
#include "PaneMessageView.h"
#include "SelectedRows.h"
#include "SelectionKeys.h"
#include "TagLocation.h"
#include "model/AppDefaults.h"
#include "model/DirectoryReader.h"
#include "model/FolderSizeService.h"
#include "model/Preferences.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/DirectoryWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"
#include "tags/TagStore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QItemSelection>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

bool showHiddenFiles()
{
    return AppDefaults::store()->boolForKey(QStringLiteral("showHiddenFiles"));
}

// Matches the new nodes of a folder read again with its present children a few milliseconds
// per turn of the event loop, waiting between turns on the pane's `slices`, so that keeping the
// nodes of a long folder does not hold the window. Nothing when the folder's children are few,
// were replaced meanwhile, or the pane is going (its waits ended).
QCoro::Task<std::optional<FileNode::Adoption>> prepareAdoption(FileNode::Pointer node,
                                                              std::vector<FileNode::Pointer> *detached,
                                                              qsizetype longFolder,
                                                              SliceWaits &slices)
{
    if (!node->children || qsizetype(node->children->size()) < longFolder)
        co_return std::nullopt;
    // By time, not by count: what a node costs here (hashing its name, a miss in memory per
    // node) varies many times over with the machine and its load.
    constexpr size_t chunk = 1024;
    constexpr qint64 turnBudgetNs = 4'000'000;
    FileNode::Adoption adoption = node->beginAdoption();
    QElapsedTimer turn;
    turn.start();
    // Once the turn's time is spent, waits for the next, and goes on only while the children
    // stay and the pane does.
    auto nextChunk = [&]() -> QCoro::Task<bool> {
        if (turn.nsecsElapsed() < turnBudgetNs)
            co_return true;
        if (!co_await slices.next())
            co_return false;
        turn.restart();
        co_return node->prepared(adoption);
    };
    const size_t existing = node->children->size();
    for (size_t start = 0; start < existing; start += chunk) {
        if (!co_await nextChunk())
            co_return std::nullopt;
        node->index(adoption, start, start + chunk);
    }
    for (size_t start = 0; start < detached->size(); start += chunk) {
        if (!co_await nextChunk())
            co_return std::nullopt;
        node->match(adoption, *detached, start, start + chunk);
    }
    // The children are replaced on a turn of their own: that costs a visit to every row.
    if (turn.nsecsElapsed() > turnBudgetNs / 4) {
        if (!co_await slices.next() || !node->prepared(adoption))
            co_return std::nullopt;
    }
    co_return adoption;
}

} // namespace

void FileBrowserViewController::loadRoot()
{
    m_rootLoadToken = QUuid::createUuid();
    const QUrl url = m_root->entry.url;
    m_state->setIsLoading(true);
    ++m_readsStarted;
    runRootLoad(m_root, url, showHiddenFiles(), m_rootLoadToken, Clock::now());
}

void FileBrowserViewController::load(FileNode *node)
{
    load(node, Clock::now());
}

void FileBrowserViewController::load(FileNode *node, const QDateTime &asked)
{
    // A folder that left the tree is neither watched nor read: its rows are gone.
    if (!node || isReading(node) || !isUnderRoot(node))
        return;
    m_loadingFolders.insert(node);
    // Watched before it is listed: a change made after the listing is always reported.
    if (m_watcher && node != m_root.get() && node->entry.url.isLocalFile())
        m_watcher->addFolder(node->entry.url.toLocalFile());
    ++m_readsStarted;
    runFolderLoad(node->shared_from_this(), node->entry.url, showHiddenFiles(), asked);
}

QCoro::Task<> FileBrowserViewController::runRootLoad(FileNode::Pointer node, QUrl url,
                                                     bool includeHidden, QUuid token,
                                                     QDateTime asked)
{
    QPointer<FileBrowserViewController> self(this);
    std::optional<ReadResult> read = co_await readEntries(url, includeHidden);
    if (!read || !self)
        co_return;
    ReadResult &result = *read;
    if (self->m_rootLoadToken != token)
        co_return; // a newer read of the top level has started; it clears isLoading
    const auto wanted = [self, token] {
        return self && !self->isGoing() && self->m_rootLoadToken == token;
    };
    auto preparing = self->prepareRead(result, node, wanted);
    PreparedRead prepared = co_await preparing;
    if (!wanted())
        co_return;
    // The read runs until its result is applied: a change reported while a long listing was
    // being ordered is not in it either.
    self->m_state->setIsLoading(false);
    const std::optional<QDateTime> again = self->takeReread(node.get());
    self->apply(result, node.get(), asked, std::move(prepared));
    if (self && again)
        self->load(node.get(), *again); // a change came while this read ran: it may predate it
}

QCoro::Task<> FileBrowserViewController::runFolderLoad(FileNode::Pointer node, QUrl url,
                                                       bool includeHidden, QDateTime asked)
{
    QPointer<FileBrowserViewController> self(this);
    std::optional<ReadResult> read = co_await readEntries(url, includeHidden);
    if (!read || !self)
        co_return;
    ReadResult &result = *read;
    const auto wanted = [self] { return self && !self->isGoing(); };
    auto preparing = self->prepareRead(result, node, wanted);
    PreparedRead prepared = co_await preparing;
    if (!wanted())
        co_return;
    self->m_loadingFolders.remove(node.get());
    const std::optional<QDateTime> again = self->takeReread(node.get());
    if (!self->isUnderRoot(node.get()))
        co_return; // the tree this folder belonged to was replaced by a navigation
    self->apply(result, node.get(), asked, std::move(prepared));
    if (self && again)
        self->load(node.get(), *again); // a change came while this read ran: it may predate it
}

FileBrowserViewController::PreparedRead::~PreparedRead()
{
    if (ordered)
        FileNode::releaseLater(std::move(*ordered));
    if (adoption)
        FileNode::releaseLater(std::move(adoption->replaced));
}

QCoro::Task<FileBrowserViewController::PreparedRead>
FileBrowserViewController::prepareRead(ReadResult &result, FileNode::Pointer node,
                                       std::function<bool()> wanted)
{
    PreparedRead prepared;
    prepared.sort = Preferences::sort();
    if (!result.isOk() || prepared.sort.key == FileSortKey::tags
        || result.value().size() < backgroundSortThreshold)
        co_return prepared;
    auto ordering = orderInBackground(std::exchange(result.value(), {}), prepared.sort, node);
    if (!co_await m_slices.finished(ordering))
        co_return prepared; // the pane is going
    const OrderedNodes list = ordering.result();
    prepared.ordered = std::move(list->nodes);
    prepared.folders = std::move(list->folders);
    if (!wanted())
        co_return prepared;
    auto preparing = prepareAdoption(node, &*prepared.ordered, backgroundSortThreshold, m_slices);
    prepared.adoption = co_await preparing;
    co_return prepared;
}

bool FileBrowserViewController::isUnderRoot(const FileNode *node) const
{
    // A node keeps its parent after the parent's children were replaced without it (the folder
    // was removed, or read again while it was gone): every step up must still hold the node
    // below it.
    for (const FileNode *below = node; below != m_root.get();) {
        const FileNode::Pointer up = below->parent.lock();
        if (!up || !up->children)
            return false;
        const std::vector<FileNode::Pointer> &siblings = *up->children;
        // Where the outline last showed it is almost always where it still is.
        const auto row = size_t(below->shownRow);
        if (below->shownRow < 0 || row >= siblings.size() || siblings[row].get() != below) {
            if (std::none_of(siblings.cbegin(), siblings.cend(),
                             [below](const FileNode::Pointer &sibling) { return sibling.get() == below; }))
                return false;
        }
        below = up.get();
    }
    return true;
}

QFuture<FileBrowserViewController::OrderedNodes>
FileBrowserViewController::orderInBackground(QList<FileEntry> entries, const FileSort &sort,
                                             const FileNode::Pointer &node)
{
    // The folder-size cache is copied here, on the main thread (an implicitly shared copy).
    const QHash<QString, qint64> sizes = Preferences::calculateFolderSizes()
        ? FolderSizeService::shared().cache()
        : QHash<QString, qint64>();
    return ThreadPools::run(ThreadPools::userInitiated(),
                            [entries = std::move(entries), sort, sizes,
                             parent = std::weak_ptr<FileNode>(node)]() mutable {
                                auto ordered = std::make_shared<Ordered>();
                                ordered->nodes = FileNode::makeOrdered(std::move(entries), sort,
                                                                       sizes, parent);
                                ordered->folders.reserve(ordered->nodes.size());
                                for (const FileNode::Pointer &made : ordered->nodes)
                                    ordered->folders.push_back(made->entry.isFolder);
                                return ordered;
                            });
}

QCoro::Task<std::optional<FileBrowserViewController::ReadResult>>
FileBrowserViewController::readEntries(QUrl url, bool includeHidden)
{
    if (const auto id = TagLocation::tagID(url))
        co_return co_await readTaggedEntries(*id);
    auto reading = m_reader(url, includeHidden);
    if (!co_await m_slices.finished(reading))
        co_return std::nullopt; // the pane is going
    co_return reading.result();
}

void FileBrowserViewController::apply(const ReadResult &result, FileNode *node,
                                      const QDateTime &asked, PreparedRead prepared)
{
    const bool isRoot = node == m_root.get();
    if (!result.isOk()) {
        // An unreadable folder counts as read: it is not read again until something reloads it.
        m_model->changeChildren(node, [node] { node->children = std::vector<FileNode::Pointer>{}; });
        if (isRoot) {
            m_state->setItemCount(0);
            m_state->setError(paneError(result.error(), node->entry.url));
            m_messageHost->show();
            m_messageHost->raise();
        }
    } else {
        // The selection model keeps the selected items through the change (FileSelectionModel):
        // those still listed stay selected, by the nodes the new children reuse.
        const bool hadSelection = m_outlineView->selectionModel()->hasSelection();
        const FileSort sort = Preferences::sort();
        // Ordered nodes keep their order as children, the existing nodes among them taking the
        // places of the new ones: which rows are folders is known without visiting them. A
        // folder read for the first time takes them as they are, each knowing its row already.
        const bool inOrder = prepared.ordered && prepared.sort == sort
            && prepared.folders.size() == prepared.ordered->size();
        const bool takenAsOrdered = inOrder && (!node->children || node->children->empty());
        std::optional<std::vector<bool>> folders;
        if (inOrder)
            folders = prepared.folders;
        m_model->changeChildren(node, [&] {
            if (prepared.ordered) {
                if (prepared.adoption && node->prepared(*prepared.adoption))
                    node->adoptPrepared(std::exchange(*prepared.ordered, {}), *prepared.adoption);
                else
                    node->adoptChildren(std::exchange(*prepared.ordered, {}));
                if (prepared.sort != sort)
                    node->resort(sort); // the sort changed while the entries were ordered
            } else {
                node->setChildren(result.value(), sort);
            }
        }, std::move(folders), takenAsOrdered);
        if (hadSelection)
            revealSelection();
        if (isRoot) {
            m_state->setItemCount(node->children ? qint64(node->children->size()) : 0);
            m_state->setError(std::nullopt);
            m_messageHost->hide();
        }
        requestFolderSizes(node, inOrder ? &prepared.folders : nullptr);
        // Tagged items another program renamed here are found again, as a tag view finds them,
        // so that their rows show their tags; the change of the library redraws the rows.
        if (node->entry.url.isLocalFile())
            TagStore::shared()->lookForMovedItems(node->entry.url.toLocalFile());
    }
    if (isRoot && m_state->isFiltering())
        applyFilter(); // the new entries pass the filter or not; a failed read leaves none
    m_state->setSelectedCount(SelectedRows::count(m_outlineView->selectionModel()));
    applyPendingSelection(asked);
    if (isRoot)
        Q_EMIT rootLoaded();
    else
        Q_EMIT folderLoaded(node->entry.url);
}

void FileBrowserViewController::select(const QList<QUrl> &urls)
{
    SelectionKeys resolver;
    QSet<QString> keys;
    for (const QUrl &url : urls)
        keys.insert(resolver.keyOf(url));

    QItemSelection selection;
    QModelIndex first;
    const int lastColumn = m_model->columnCount() - 1;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        const int rows = m_model->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            const FileNode *node = m_model->node(index);
            if (node && !keys.isEmpty() && keys.contains(resolver.keyOf(node->entry.url))) {
                SelectedRows::append(selection, index, lastColumn);
                if (!first.isValid())
                    first = index;
            }
            if (node && node->children && m_outlineView->isExpanded(index))
                walk(index);
        }
    };
    if (!keys.isEmpty())
        walk(QModelIndex());
    QItemSelectionModel *selectionModel = m_outlineView->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    if (first.isValid()) {
        selectionModel->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
        m_outlineView->scrollTo(first);
    }
}

void FileBrowserViewController::revealSelection()
{
    const QModelIndex first = firstSelectedRow();
    if (!first.isValid())
        return;
    m_outlineView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    m_outlineView->scrollTo(first);
}

PaneError FileBrowserViewController::paneError(const FileError &error, const QUrl &url)
{
    const QString name = url.path() == QLatin1String("/")
        ? QStringLiteral("/")
        : FileSystem::displayName(FileSystem::lastComponent(url));
    // Only ordinary file permissions exist here; there is no privacy protection that a setting
    // could lift, so no message asks for one.
    if (error.code == EACCES) {
        return {QStringLiteral("「") + name
                    + QStringLiteral("」を開くアクセス権がありません。\nこのフォルダは所有者以外が読めない設定になっています。"),
                false};
    }
    if (error.code == ENOENT)
        return {QStringLiteral("「") + name + QStringLiteral("」が見つかりません。"), false};
    return {QStringLiteral("「") + name + QStringLiteral("」を開けませんでした。\n") + error.description(),
            false};
}

void FileBrowserViewController::updateAvailableCapacity()
{
    runAvailableCapacity(m_state->history().current);
}

QCoro::Task<> FileBrowserViewController::runAvailableCapacity(QUrl url)
{
    QPointer<FileBrowserViewController> self(this);
    auto reading = DirectoryReader::availableCapacity(url);
    const std::optional<qint64> capacity = co_await reading;
    if (!self || url.path() != self->m_state->history().current.path()
        || url.scheme() != self->m_state->history().current.scheme())
        co_return;
    self->m_state->setAvailableCapacity(capacity);
}
