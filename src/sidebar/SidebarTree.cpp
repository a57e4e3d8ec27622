/*
 * Turns the sidebar's sections, tags, volumes and tagged files into a tree of rows. buildTree()
 * works from the visible sections down, and every row passes through node(), which reuses the
 * cached object for its id. Sets of ids already built travel down the recursion, so that loops
 * among sections or tags end. Signals from the stores raise the revision and, for tags and
 * presence, drop cached answers, which are worked out again when next needed.
 */
#include "SidebarTree.h"

#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "platform/NotificationHub.h"
#include "tags/TagStore.h"

#include <QHash>

namespace
{

const QString dropHint = QStringLiteral("タグやフォルダをここへドラッグ");
const QString noTagsHint = QStringLiteral("項目を右クリック ›「タグ」で作れます");
const QString noTaggedItemsHint = QStringLiteral("このタグが付いた項目はまだありません");

// Both the grouping by parent name and the lookup in tagNode() use this key, so a child finds its
// parent even where one name is precomposed and the other decomposed.
QString parentKey(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C);
}

} // namespace

SidebarTree::SidebarTree(SidebarStore *store, TagStore *tags)
    : m_store(store)
    , m_tags(tags)
{
    // Every change of the library emits one of the store's own signals before it is posted, so
    // the answers are gone before a receiver of the post rebuilds. The sidebar store and the
    // presence signal theirs before anyone rebuilds from them too.
    const auto forget = [this] { forgetTagAnswers(); };
    m_connections = {
        QObject::connect(tags, &TagStore::tagsChanged, forget),
        QObject::connect(tags, &TagStore::itemsChanged, forget),
        // A tagged item found gone from the disk, or there again, counts no more, or again.
        QObject::connect(tags, &TagStore::presenceChanged, forget),
        QObject::connect(NotificationHub::shared(), &NotificationHub::tovrelTagsChanged,
                         [this](QObject *object) {
                             if (object == m_tags)
                                 forgetTagAnswers();
                         }),
        QObject::connect(store->presence(), &ItemPresence::changed,
                         [this] { forgetPresenceAnswers(); }),
    };
    for (auto change : {&SidebarStore::sectionsChanged, &SidebarStore::hiddenSectionsChanged,
                        &SidebarStore::favoritesChanged, &SidebarStore::customSectionsChanged,
                        &SidebarStore::volumesChanged})
        m_connections.append(QObject::connect(store, change, [this] { ++m_revision; }));
}

SidebarTree::~SidebarTree()
{
    // The connections have no receiver object that would end them, and their lambdas hold this
    // tree; both stores outlive it, so a later signal would otherwise reach a destroyed tree.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
}

void SidebarTree::forgetTagAnswers()
{
    ++m_revision;
    m_itemCounts.reset();
    m_taggedFiles.clear();
}

void SidebarTree::forgetPresenceAnswers()
{
    ++m_revision;
    // Only the rows depend on presence. The URLs, paths and ids come from the tag library and
    // stay, so the next build filters them again without asking it.
    for (TaggedFiles &files : m_taggedFiles)
        files.children.reset();
}

int SidebarTree::itemCount(const QUuid &tagID) const
{
    // What the tag's view lists: the items there on disk.
    if (!m_itemCounts)
        m_itemCounts = m_tags->presentItemCounts();
    return m_itemCounts->value(tagID);
}

SidebarNode *SidebarTree::node(const QString &id, const SidebarNode::Kind &kind,
                               const QList<SidebarNode *> &children)
{
    auto it = m_cache.find(id);
    if (it == m_cache.end())
        it = m_cache.emplace(id, std::make_unique<SidebarNode>(id, kind)).first;
    // A cached row is changed in place, so pointers held from an earlier build show the new kind
    // and children. Each map entry owns its node through a unique_ptr, so growth of the map never
    // moves one.
    it->second->update(kind, children);
    return it->second.get();
}

QList<SidebarNode *> SidebarTree::buildTree()
{
    // Each custom section is built once per tree, however the stored entries point at it.
    QSet<QUuid> built;
    QList<SidebarNode *> roots;
    for (const SidebarSection &section : m_store->visibleSections()) {
        QList<SidebarNode *> children;
        switch (section.kind()) {
        case SidebarSection::Kind::favorites:
            children = placedChildren(section, built);
            break;
        case SidebarSection::Kind::custom:
            // The first place wins: if Favorites comes earlier and lists section A, A is already
            // in the set here and gets no root of its own. The continue goes on to the next
            // section, past the append below.
            if (built.contains(section.uuid()))
                continue;
            built.insert(section.uuid());
            children = placedChildren(section, built);
            break;
        case SidebarSection::Kind::tags: {
            // The direct children of each tag, found once for the whole tree.
            QHash<QString, QList<Tag>> childrenByParent;
            for (const Tag &tag : m_tags->tags()) {
                if (const auto parent = tag.parentName())
                    childrenByParent[parentKey(*parent)].append(tag);
            }
            QSet<QUuid> builtTags;
            for (const Tag &tag : m_tags->rootTags())
                children.append(tagNode(tag, childrenByParent, builtTags));
            if (children.isEmpty())
                children.append(hint(section, noTagsHint));
            break;
        }
        case SidebarSection::Kind::tag:
            children = taggedChildren(section);
            break;
        case SidebarSection::Kind::locations:
            for (const SidebarItem &volume : m_store->volumes())
                children.append(node(QStringLiteral("volume:") + volume.id(),
                                     SidebarNode::Volume{volume}));
            break;
        }
        roots.append(node(QStringLiteral("section:") + section.id(), SidebarNode::Section{section},
                          children));
    }
    m_roots = roots;
    return roots;
}

QList<SidebarNode *> SidebarTree::placedChildren(const SidebarSection &section, QSet<QUuid> &built)
{
    // The section's id is part of the row id, so one folder placed in two sections has two
    // separate rows.
    const QString prefix = QStringLiteral("placed:") + section.id() + u'|';
    QList<SidebarNode *> children;
    const QList<SidebarItem> items = m_store->items(section);
    children.reserve(items.size());
    // A list assigned with the same entry twice shows it once: row ids stay unique.
    QSet<QString> placed;
    for (const SidebarItem &item : items) {
        if (item.sectionID) {
            if (built.contains(*item.sectionID))
                continue;
            // Added before the recursion, which ends loops: if A lists B and B lists only A,
            // building A puts both in the set, the entry for A inside B is skipped, and B shows
            // the hint.
            built.insert(*item.sectionID);
            const SidebarSection nested = SidebarSection::custom(*item.sectionID);
            // The id has the same form as that of a root section, so a section keeps its row
            // object when it moves between top level and nested.
            children.append(node(QStringLiteral("section:") + nested.id(),
                                 SidebarNode::Section{nested}, placedChildren(nested, built)));
        } else {
            const QString id = prefix + item.id();
            if (placed.contains(id))
                continue;
            placed.insert(id);
            children.append(node(id, SidebarNode::Placed{item, section}));
        }
    }
    if (children.isEmpty())
        children.append(hint(section, dropHint));
    return children;
}

SidebarNode *SidebarTree::tagNode(const Tag &tag,
                                  const QHash<QString, QList<Tag>> &childrenByParent,
                                  QSet<QUuid> &built)
{
    // Marked before its children are visited, so parent names that form a loop cannot recurse
    // forever. If two tags share a name, the first one built takes the children and the other
    // finds them marked.
    built.insert(tag.id);
    QList<SidebarNode *> children;
    for (const Tag &child : childrenByParent.value(parentKey(tag.name))) {
        if (!built.contains(child.id))
            children.append(tagNode(child, childrenByParent, built));
    }
    return node(QStringLiteral("tag:") + SidebarText::uuidText(tag.id), SidebarNode::TagRow{tag},
                children);
}

QList<SidebarNode *> SidebarTree::taggedChildren(const SidebarSection &section)
{
    // Two levels are cached: the file lists last until the library changes, the rows made from
    // them only until the library or the presence answers change.
    auto files = m_taggedFiles.find(section.uuid());
    if (files == m_taggedFiles.end()) {
        const QString prefix
            = QStringLiteral("tagged:") + SidebarText::uuidText(section.uuid()) + u':';
        TaggedFiles made;
        made.urls = m_tags->urls(section.uuid(), true);
        made.paths.reserve(made.urls.size());
        made.ids.reserve(made.urls.size());
        for (const QUrl &url : std::as_const(made.urls)) {
            made.paths.append(url.toLocalFile());
            made.ids.append(prefix + made.paths.constLast());
        }
        files = m_taggedFiles.insert(section.uuid(), made);
    }
    ItemPresence *presence = m_store->presence();
    if (!files->children) {
        QList<SidebarNode *> children;
        children.reserve(files->urls.size());
        for (qsizetype i = 0; i < files->urls.size(); ++i) {
            // A file not looked at yet is listed; the look that follows takes it out if it is
            // gone.
            const auto facts = presence->facts(files->paths.at(i));
            // Only a file known to be gone is left out. With a present, b gone and c not yet
            // looked at, the rows are a and c.
            if (facts && !facts->exists)
                continue;
            children.append(node(files->ids.at(i), SidebarNode::TaggedFile{files->urls.at(i)}));
        }
        if (children.isEmpty())
            children.append(hint(section, noTaggedItemsHint));
        files->children = children;
    }
    // Looked at again at every build: a file deleted since goes at a later one.
    presence->check(files->paths);
    return *files->children;
}

SidebarNode *SidebarTree::hint(const SidebarSection &section, const QString &text)
{
    return node(QStringLiteral("hint:") + section.id(), SidebarNode::Hint{text});
}

std::optional<QUuid> SidebarTree::subsectionID(const SidebarNode *node) const
{
    const auto *row = node ? node->as<SidebarNode::Section>() : nullptr;
    // A root and a nested custom section have the same kind of row and the same form of id, so the
    // store has to tell them apart.
    if (!row || !row->section.isCustom() || !m_store->isSubsection(row->section.uuid()))
        return std::nullopt;
    return row->section.uuid();
}

SidebarNode *SidebarTree::sectionNode(SidebarNode *node,
                                      const std::function<SidebarNode *(SidebarNode *)> &parentOf)
{
    QSet<SidebarNode *> visited;
    while (node && !node->isSection()) {
        // Guards against a parentOf that leads in a circle: meeting a row a second time gives
        // null, as does running out of parents.
        if (visited.contains(node))
            return nullptr;
        visited.insert(node);
        node = parentOf(node);
    }
    return node;
}

QList<SidebarNode *> SidebarTree::rowsToExpand(const QList<SidebarNode *> &nodes,
                                               const QSet<QString> &collapsed) const
{
    QList<SidebarNode *> rows;
    QSet<const SidebarNode *> visited;
    const std::function<void(const QList<SidebarNode *> &)> walk =
        [&](const QList<SidebarNode *> &level) {
            for (SidebarNode *node : level) {
                if (node->children().isEmpty() || visited.contains(node))
                    continue;
                visited.insert(node);
                // Root headings are not collapsible, so an id left in the set from when the
                // section was nested has no effect on them.
                const bool collapsible = node->as<SidebarNode::TagRow>() || subsectionID(node);
                if (collapsible && collapsed.contains(node->id()))
                    continue;
                // Parents are added before their children. With tag T collapsed under the tags
                // section, the result holds the section but neither T nor the rows below it.
                rows.append(node);
                walk(node->children());
            }
        };
    walk(nodes);
    return rows;
}
