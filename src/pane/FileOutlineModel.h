#pragma once

// The item model of a pane's outline over its FileNode tree. The invisible root of the model is
// the pane's root node; every other node is an item, identified by its address. Children are
// lazy: a folder whose children are absent can fetch more, and fetching asks the pane to read it.
//
// Changing a node's children or re-sorting goes through changeChildren()/changeLayout(), which
// keep the persistent indexes (selection, expansion, current row) of every node that survives.
// Main thread only.

#include "model/FileNode.h"

#include <QAbstractItemModel>
#include <QHash>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FileOutlineModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role
    {
        NodeRole = Qt::UserRole + 1, // the FileNode address, as quintptr
    };

    explicit FileOutlineModel(QObject *parent = nullptr);

    void setRoot(FileNode::Pointer root);
    const FileNode::Pointer &root() const { return m_root; }

    // The rows shown at the top level instead of the root's children (a name filter), some of
    // the root's children in their order; absent: the root's children. While it is set, a change
    // of the root's children keeps of it what is still a child, and a re-sort re-orders it.
    void setTopLevel(std::optional<std::vector<FileNode::Pointer>> rows);
    const std::optional<std::vector<FileNode::Pointer>> &topLevel() const { return m_topLevel; }

    FileNode *node(const QModelIndex &index) const;
    QModelIndex indexOf(const FileNode *node, int column = 0) const;
    // The nodes of the rows below `parent`, in row order; none for a row that is not a folder
    // or whose folder has not been read.
    const std::vector<FileNode::Pointer> *rowsBelow(const QModelIndex &parent) const
    {
        return rowsOf(node(parent));
    }
    // The rows below `parent` that have children for a view (folders), in row order: read from
    // what the rows were numbered with, without visiting the other rows' nodes.
    std::vector<int> folderRowsBelow(const QModelIndex &parent) const;

    // Runs `change`, which replaces the children of `node`, and tells the views. `folders`, when
    // given, says which of the new children are folders, in their order: the rows are numbered
    // without reading that from each node, and only folders are looked into for rows below.
    // `madeForIt` says that the new children are besides all nodes made for this change, each
    // knowing its row among them already: a listing of a million rows is then taken without a
    // pass over its nodes here.
    void changeChildren(FileNode *node, const std::function<void()> &change,
                        std::optional<std::vector<bool>> folders = std::nullopt, bool madeForIt = false);
    // Runs `change`, which reorders children anywhere in the tree without adding or removing.
    // A top level of its own (a name filter's) takes the new order of the rows it shows.
    void changeLayout(const std::function<void()> &change);
    // The entry of `node` changed what `column` shows: that one cell is drawn again.
    void cellChanged(const FileNode *node, int column);

    // Following rows through one layout change, for a selection that keeps its rows without
    // visiting their items. Asked for when the change is announced (layoutAboutToBeChanged):
    // the model notes which items each folder shows, and when it numbers a folder's rows during
    // the change it tells for each row where its item was before, read as it numbers the item.
    // After the change (layoutChanged) previousRows() hands that over: for each row of
    // `folder` now, the row its item showed at before, or -1 for an item that did not show
    // there. Nothing when the change left the folder's rows as they were, or it was not
    // followed. What was noted is forgotten once the change has been told.
    void followRows(const std::vector<const FileNode *> &folders);
    std::optional<std::vector<int>> previousRows(const FileNode *folder);

    // Counts the changes of the root's children (replaced or reordered; a filter's rows do not
    // count), so that work begun on them can tell whether they are still the same.
    quint64 topRowsVersion() const { return m_topRowsVersion; }

    // The one node whose name cell may be edited (an inline rename), or none.
    void setEditableNode(const FileNode *node) { m_editableNode = node; }

    // Called when a view wants the children of a folder that has not been read: at the next turn
    // of the event loop (never while the view lays out its rows), once for each folder asked for
    // that is still there and still unread.
    std::function<void(FileNode *)> onFetch;
    // What a screen reader says for a cell: the cell's own label, which knows the git state and
    // the tags the model does not. Absent: the text the cell shows.
    std::function<QString(const QModelIndex &index)> accessibleText;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const std::vector<FileNode::Pointer> *rowsOf(const FileNode *parent) const;
    quintptr idOf(const FileNode *parent, const std::vector<FileNode::Pointer> &rows, size_t row) const;
    // Numbers the rows of `parent` and notes which are folders, from `folders` when given.
    void indexRows(const FileNode *parent, std::optional<std::vector<bool>> folders = std::nullopt);
    void reindexAll();
    void retainTopLevel();
    void relayout(const std::function<void()> &change, bool followChildren);
    void reindexBelow(const FileNode *node, std::optional<std::vector<bool>> folders = std::nullopt);
    // Indexes the rows of `node` after its children changed (see changeChildren()).
    void reindexChanged(const FileNode *node, std::optional<std::vector<bool>> &folders, bool madeForIt);
    void updatePersistent(const QModelIndexList &before, const std::vector<const FileNode *> &nodes);
    void fetchQueued();

    FileNode::Pointer m_root;
    std::optional<std::vector<FileNode::Pointer>> m_topLevel;
    quint64 m_topRowsVersion = 0;
    // Which of a folder's shown rows are folders, by folder (the root for the top level). An
    // index carries that bit in its id, so that a view asking each of a million rows whether
    // it has children does not have to visit a million nodes.
    QHash<const FileNode *, std::vector<bool>> m_folderRows;
    mutable std::pair<const FileNode *, const std::vector<bool> *> m_lastFolderRows;
    const FileNode *m_editableNode = nullptr;
    // The folders followed through the change under way (by address: the folder key of
    // m_folderRows), each with the items its rows showed before it (compared by address only,
    // never read) and, once numbered, the previous row of each of its rows now.
    struct FollowedRows
    {
        std::vector<const FileNode *> before;
        std::optional<std::vector<int>> previous;
    };
    QHash<const FileNode *, FollowedRows> m_followed;
    // The folders views asked for since the last turn of the event loop (see onFetch).
    std::vector<std::weak_ptr<FileNode>> m_fetchQueue;
};
