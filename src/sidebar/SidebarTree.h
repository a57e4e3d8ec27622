#pragma once

// The outline of one window's sidebar, built whole from the sidebar store and the tag store on
// every change. Each row is a SidebarNode kept in this tree's node cache by its id: a rebuild
// hands back the very object a row had before when its id is unchanged, and a row that comes
// back (a section shown again) gets its old object. Nodes are never dropped from the cache; they
// live as long as the tree. Ids are unique within one build.
//
// Whether the files of a tag section exist comes from the store's ItemPresence: a build uses
// what is known and asks again for every file it lists, so a deleted file goes at a later build
// (the presence's `changed` signal says when one is due).
//
// What the tag library answers for the outline (each tag's item count, a tag section's files in
// name order) is worked out once per change of the library and kept until the next one, and so
// are a tag section's rows until the library or the presence answers change: a navigation
// rebuilds the outline and repaints it, and a tag may carry many thousands of files.
//
// revision() tells the model whether what it shows may have changed: it moves with every change
// of the sidebar store, the tag library and the presence answers, and with invalidate(). Two
// builds at one revision make the same rows, showing the same things. Main thread only.

#include "sidebar/SidebarNode.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class SidebarStore;
class TagStore;

class SidebarTree
{
public:
    // Neither store is owned; both outlive the tree.
    SidebarTree(SidebarStore *store, TagStore *tags);
    ~SidebarTree();

    // One root per visible section, in order; also kept as roots().
    QList<SidebarNode *> buildTree();
    const QList<SidebarNode *> &roots() const { return m_roots; }

    // The node for an id: the cached one, given this kind and children, or a new one.
    SidebarNode *node(const QString &id, const SidebarNode::Kind &kind,
                      const QList<SidebarNode *> &children = {});

    // The custom section a subsection row shows; nothing for a top-level heading and every other
    // row.
    std::optional<QUuid> subsectionID(const SidebarNode *node) const;

    // The nearest section row at or above `node`, going up through `parentOf` (the outline's
    // parent of a row, null when it has none); nothing when a parent is missing.
    static SidebarNode *sectionNode(SidebarNode *node,
                                    const std::function<SidebarNode *(SidebarNode *)> &parentOf);

    // The rows to expand after a rebuild, in order: every row with children, except tag and
    // subsection rows whose id is in `collapsed`, whose subtrees are left alone.
    QList<SidebarNode *> rowsToExpand(const QList<SidebarNode *> &nodes,
                                      const QSet<QString> &collapsed) const;

    // How many items carry the tag or a tag below it (0 for an unknown tag).
    int itemCount(const QUuid &tagID) const;

    // Every node ever built by this tree.
    qsizetype cachedNodeCount() const { return qsizetype(m_cache.size()); }

    // Changes whenever something the rows are built from, or show, may have changed.
    quint64 revision() const { return m_revision; }
    // For a change outside the stores that alters what the rows show (the theme, a display
    // preference).
    void invalidate() { ++m_revision; }

private:
    QList<SidebarNode *> placedChildren(const SidebarSection &section, QSet<QUuid> &built);
    SidebarNode *tagNode(const Tag &tag, const QHash<QString, QList<Tag>> &childrenByParent,
                         QSet<QUuid> &built);
    QList<SidebarNode *> taggedChildren(const SidebarSection &section);
    SidebarNode *hint(const SidebarSection &section, const QString &text);
    void forgetTagAnswers();
    void forgetPresenceAnswers();

    SidebarStore *const m_store; // not owned
    TagStore *const m_tags;      // not owned
    std::unordered_map<QString, std::unique_ptr<SidebarNode>> m_cache;
    QList<SidebarNode *> m_roots;
    // Answers of the tag library, dropped when it changes.
    mutable std::optional<QHash<QUuid, int>> m_itemCounts;
    struct TaggedFiles
    {
        QList<QUrl> urls; // in name order
        QStringList paths;
        QStringList ids;  // of their rows
        // The section's rows as last built, kept while the presence answers stay the same.
        std::optional<QList<SidebarNode *>> children;
    };
    QHash<QUuid, TaggedFiles> m_taggedFiles;
    QList<QMetaObject::Connection> m_connections;
    quint64 m_revision = 0;
};
