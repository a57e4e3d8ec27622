#include "FileOutlineModel.h"

#include "FileCellView.h"
#include "FileColumn.h"

#include <QSet>

#include <utility>

FileOutlineModel::FileOutlineModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void FileOutlineModel::setRoot(FileNode::Pointer root)
{
    beginResetModel();
    ++m_topRowsVersion;
    m_root = std::move(root);
    m_topLevel.reset();
    reindexAll();
    endResetModel();
}

void FileOutlineModel::setTopLevel(std::optional<std::vector<FileNode::Pointer>> rows)
{
    // A layout change rather than a reset: the rows that stay keep their selection and their
    // expanded folders, and the views keep their scroll position.
    relayout([&] { m_topLevel = std::move(rows); }, false);
}

void FileOutlineModel::retainTopLevel()
{
    if (!m_topLevel)
        return;
    // The rows shown stay those of the root's children that were shown, in the children's order.
    QSet<const FileNode *> shown;
    shown.reserve(qsizetype(m_topLevel->size()));
    for (const FileNode::Pointer &row : *m_topLevel)
        shown.insert(row.get());
    std::vector<FileNode::Pointer> kept;
    kept.reserve(m_topLevel->size());
    if (m_root && m_root->children) {
        for (const FileNode::Pointer &child : *m_root->children) {
            if (shown.contains(child.get()))
                kept.push_back(child);
        }
    }
    m_topLevel = std::move(kept);
}

const std::vector<FileNode::Pointer> *FileOutlineModel::rowsOf(const FileNode *parent) const
{
    if (!parent || parent == m_root.get()) {
        if (m_topLevel)
            return &*m_topLevel;
        return m_root && m_root->children ? &*m_root->children : nullptr;
    }
    return parent->children ? &*parent->children : nullptr;
}

std::vector<int> FileOutlineModel::folderRowsBelow(const QModelIndex &parent) const
{
    std::vector<int> folders;
    if (parent.isValid() && parent.column() != 0)
        return folders;
    const FileNode *item = node(parent);
    const auto *rows = rowsOf(item);
    if (!rows)
        return folders;
    // As idOf() tells each row's index: the table when it is whole, the node otherwise.
    const auto found = m_folderRows.constFind(item ? item : m_root.get());
    const std::vector<bool> *table =
        found != m_folderRows.constEnd() && found->size() == rows->size() ? &*found : nullptr;
    for (size_t row = 0; row < rows->size(); ++row) {
        if (table ? (*table)[row] : (*rows)[row]->entry.isFolder)
            folders.push_back(int(row));
    }
    return folders;
}

void FileOutlineModel::indexRows(const FileNode *parent, std::optional<std::vector<bool>> folders)
{
    const FileNode *key = parent ? parent : m_root.get();
    m_lastFolderRows = {}; // the table may move as rows are added
    const auto *rows = rowsOf(parent);
    if (!rows) {
        m_folderRows.remove(key);
        return;
    }
    // Told which rows are folders, a row's node is read only for its row: a long folder's nodes
    // lie all over memory, and each field read apart costs a miss.
    const bool told = folders && folders->size() == rows->size();
    std::vector<bool> &folderRows = m_folderRows[key];
    if (told)
        folderRows = std::move(*folders);
    else
        folderRows.resize(rows->size());
    const auto followed = m_followed.find(key);
    if (followed != m_followed.end()) {
        // The row each item had is read as it is given its new one: a node whose row does not
        // hold it in the list before was not shown there (new, or hidden by a filter).
        const std::vector<const FileNode *> &before = followed->before;
        std::vector<int> &previous = followed->previous.emplace();
        previous.reserve(rows->size());
        int row = 0;
        for (const FileNode::Pointer &child : *rows) {
            if (!told)
                folderRows[size_t(row)] = child->entry.isFolder;
            const int was = child->shownRow;
            const bool shown = was >= 0 && size_t(was) < before.size() && before[size_t(was)] == child.get();
            previous.push_back(shown ? was : -1);
            child->shownRow = row++;
        }
        return;
    }
    int row = 0;
    for (const FileNode::Pointer &child : *rows) {
        if (!told)
            folderRows[size_t(row)] = child->entry.isFolder;
        child->shownRow = row++;
    }
}

quintptr FileOutlineModel::idOf(const FileNode *parent, const std::vector<FileNode::Pointer> &rows,
                                size_t row) const
{
    const FileNode *child = rows[row].get();
    // A view asks for the rows of one folder in turn: the last folder's table is kept at hand.
    const FileNode *key = parent ? parent : m_root.get();
    if (m_lastFolderRows.first != key) {
        const auto found = m_folderRows.constFind(key);
        m_lastFolderRows = {key, found != m_folderRows.constEnd() ? &*found : nullptr};
    }
    const std::vector<bool> *folders = m_lastFolderRows.second;
    const bool isFolder = folders && folders->size() == rows.size() ? (*folders)[row]
                                                                     : child->entry.isFolder;
    return quintptr(child) | (isFolder ? 1 : 0);
}

void FileOutlineModel::reindexBelow(const FileNode *node, std::optional<std::vector<bool>> folders)
{
    indexRows(node, std::move(folders));
    const auto *rows = rowsOf(node);
    if (!rows)
        return;
    // Only folders hold rows: a file's node is not visited again. The read folders are gathered
    // before any is indexed, since indexing one adds to the table and may move its entries.
    std::vector<const FileNode *> readFolders;
    {
        const std::vector<bool> &folderRows = m_folderRows[node ? node : m_root.get()];
        for (size_t row = 0; row < rows->size(); ++row) {
            if (folderRows[row] && (*rows)[row]->children)
                readFolders.push_back((*rows)[row].get());
        }
    }
    for (const FileNode *folder : readFolders)
        reindexBelow(folder);
}

void FileOutlineModel::reindexAll()
{
    m_folderRows.clear();
    m_lastFolderRows = {};
    if (m_root)
        reindexBelow(m_root.get());
}

FileNode *FileOutlineModel::node(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    return reinterpret_cast<FileNode *>(index.internalId() & ~quintptr(1));
}

QModelIndex FileOutlineModel::indexOf(const FileNode *node, int column) const
{
    if (!node || node == m_root.get() || node->shownRow < 0)
        return {};
    // The row kept in the node is trusted only where the rows hold the node there: a node that
    // was dropped, or is hidden by a filter, keeps an old number.
    const FileNode::Pointer parent = node->parent.lock();
    if (!parent)
        return {};
    const auto *rows = rowsOf(parent.get());
    const size_t row = size_t(node->shownRow);
    if (!rows || row >= rows->size() || (*rows)[row].get() != node)
        return {};
    if (parent != m_root && !indexOf(parent.get()).isValid())
        return {}; // a folder outside the shown tree
    return createIndex(node->shownRow, column, idOf(parent.get(), *rows, row));
}

void FileOutlineModel::followRows(const std::vector<const FileNode *> &folders)
{
    m_followed.clear();
    for (const FileNode *folder : folders) {
        const auto *rows = rowsOf(folder);
        if (!rows)
            continue;
        FollowedRows &followed = m_followed[folder ? folder : m_root.get()];
        followed.before.reserve(rows->size());
        for (const FileNode::Pointer &row : *rows)
            followed.before.push_back(row.get());
    }
}

std::optional<std::vector<int>> FileOutlineModel::previousRows(const FileNode *folder)
{
    const auto followed = m_followed.find(folder ? folder : m_root.get());
    if (followed == m_followed.end())
        return std::nullopt;
    return std::exchange(followed->previous, std::nullopt);
}

void FileOutlineModel::updatePersistent(const QModelIndexList &before,
                                        const std::vector<const FileNode *> &nodes)
{
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(indexOf(nodes[size_t(i)], before.at(i).column()));
    changePersistentIndexList(before, after);
}

void FileOutlineModel::reindexChanged(const FileNode *node, std::optional<std::vector<bool>> &folders,
                                      bool madeForIt)
{
    const auto *rows = rowsOf(node);
    // A filter's top level numbers its rows its own way.
    if (!folders || !rows || !node->children || rows != &*node->children || rows->size() != folders->size()) {
        reindexBelow(node);
        return;
    }
    // A followed folder tells where its rows were.
    if (!madeForIt || m_followed.contains(node)) {
        reindexBelow(node, std::move(folders));
        return;
    }
    m_lastFolderRows = {};
    m_folderRows[node] = std::move(*folders);
    // New nodes have no children of their own to index.
}

void FileOutlineModel::changeChildren(FileNode *node, const std::function<void()> &change,
                                      std::optional<std::vector<bool>> folders, bool madeForIt)
{
    const bool isTop = !node || node == m_root.get();
    if (isTop && !m_topLevel && (!m_root->children || m_root->children->empty())) {
        // Nothing shown yet: a reset is cheapest.
        beginResetModel();
        change();
        if (node)
            ++node->childrenGeneration;
        ++m_topRowsVersion;
        m_folderRows.clear();
        m_lastFolderRows = {};
        reindexChanged(m_root.get(), folders, madeForIt);
        endResetModel();
        return;
    }
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<const FileNode *> nodes;
    nodes.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        nodes.push_back(this->node(index));

    // The dropped children stay alive until the views have let go of them.
    const FileNode::TeardownHold hold;
    change();
    ++node->childrenGeneration;
    if (isTop) {
        ++m_topRowsVersion;
        retainTopLevel(); // a filtered top level loses what is gone; the filter then runs again
    }
    reindexChanged(node, folders, madeForIt);
    updatePersistent(before, nodes);
    Q_EMIT layoutChanged();
    m_followed.clear();
}

void FileOutlineModel::changeLayout(const std::function<void()> &change)
{
    relayout(change, true);
}

void FileOutlineModel::relayout(const std::function<void()> &change, bool followChildren)
{
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<const FileNode *> nodes;
    nodes.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        nodes.push_back(node(index));
    change();
    if (followChildren) {
        ++m_topRowsVersion;
        retainTopLevel(); // a filtered top level follows the children's new order
    }
    reindexAll();
    updatePersistent(before, nodes);
    Q_EMIT layoutChanged();
    m_followed.clear();
}

void FileOutlineModel::cellChanged(const FileNode *node, int column)
{
    const QModelIndex cell = indexOf(node, column);
    if (cell.isValid())
        Q_EMIT dataChanged(cell, cell);
}

QModelIndex FileOutlineModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    const auto *rows = rowsOf(node(parent));
    if (!rows || size_t(row) >= rows->size())
        return {};
    return createIndex(row, column, idOf(node(parent), *rows, size_t(row)));
}

QModelIndex FileOutlineModel::parent(const QModelIndex &child) const
{
    const FileNode *item = node(child);
    if (!item)
        return {};
    const FileNode::Pointer up = item->parent.lock();
    if (!up || up == m_root)
        return {};
    return indexOf(up.get(), 0);
}

int FileOutlineModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const auto *rows = rowsOf(node(parent));
    return rows ? int(rows->size()) : 0;
}

int FileOutlineModel::columnCount(const QModelIndex &) const
{
    return int(allFileColumns().size());
}

bool FileOutlineModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount(parent) > 0;
    if (parent.column() != 0)
        return false;
    // A folder shows its disclosure triangle before it is read, and after, even when empty.
    return parent.internalId() & 1;
}

bool FileOutlineModel::canFetchMore(const QModelIndex &parent) const
{
    const FileNode *item = node(parent);
    return item && item->entry.isFolder && !item->children;
}

void FileOutlineModel::fetchMore(const QModelIndex &parent)
{
    FileNode *item = node(parent);
    if (!item || !onFetch)
        return;
    // A view asks while it lays out its rows, and counts on them staying as they are until it is
    // through; a read can end as soon as it starts (a folder that is gone reads that fast), and
    // its rows would come in the middle. The folder is handed on at the next turn instead.
    m_fetchQueue.push_back(item->weak_from_this());
    if (m_fetchQueue.size() == 1)
        QMetaObject::invokeMethod(this, &FileOutlineModel::fetchQueued, Qt::QueuedConnection);
}

void FileOutlineModel::fetchQueued()
{
    // A view asks again each time it lays out a folder not yet read: each folder is asked for
    // once, and not when it went or was read meanwhile (also by the read of a folder before it).
    std::vector<FileNode::Pointer> folders; // held: the addresses stay theirs
    QSet<const FileNode *> seen;
    for (const std::weak_ptr<FileNode> &asked : std::exchange(m_fetchQueue, {})) {
        FileNode::Pointer folder = asked.lock();
        if (folder && !seen.contains(folder.get())) {
            seen.insert(folder.get());
            folders.push_back(std::move(folder));
        }
    }
    for (const FileNode::Pointer &folder : folders) {
        if (!folder->children && onFetch)
            onFetch(folder.get());
    }
}

QVariant FileOutlineModel::data(const QModelIndex &index, int role) const
{
    FileNode *item = node(index);
    if (!item)
        return {};
    const FileColumn column = allFileColumns().at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return FileCellView::plainText(column, item->entry);
    case Qt::AccessibleTextRole:
        return accessibleText ? accessibleText(index) : FileCellView::plainText(column, item->entry);
    case Qt::DecorationRole:
        return column == FileColumn::name ? QVariant(item->icon()) : QVariant();
    case Qt::TextAlignmentRole:
        return column == FileColumn::size ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                                          : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case NodeRole:
        return QVariant::fromValue(quintptr(item));
    default:
        return {};
    }
}

QVariant FileOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    const FileColumn column = allFileColumns().at(section);
    if (role == Qt::DisplayRole)
        return FileCellView::title(column);
    if (role == Qt::TextAlignmentRole && column == FileColumn::size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags FileOutlineModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A file's row says it never has children: a view laying out a million rows then asks only
    // the folders whether they are expanded.
    const Qt::ItemFlags leaf = index.internalId() & 1 ? Qt::NoItemFlags : Qt::ItemNeverHasChildren;
    if (m_editableNode && index.column() == int(FileColumn::name) && node(index) == m_editableNode)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | leaf;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | leaf;
}
