/*
 * Decides what a hovering drop would do and carries it out once it lands. validate() and accept()
 * both split on whether a drag string was read: a sidebar row goes by its kind, plain files go the
 * other way. Validation tries the possible meanings of a position in a fixed order and returns the
 * position it settled on. accept() relies on that result and does not repeat the nesting checks,
 * so it must be given the validated position and not the raw one. Nothing is kept between calls;
 * the stores hold all state.
 */
#include "SidebarDrop.h"

#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "sidebar/SidebarTree.h"

#include "tags/TagStore.h"

#include <cstdlib>

namespace SidebarDrop
{

namespace
{

const SidebarSection *sectionOf(const SidebarNode *node)
{
    const auto *section = node ? node->as<SidebarNode::Section>() : nullptr;
    return section ? &section->section : nullptr;
}

SidebarNode *sectionNode(SidebarNode *node, const Outline &outline)
{
    return SidebarTree::sectionNode(node, outline.parentOf);
}

// Validation and acceptance share this test, so both agree on which sections have entries that an
// index can point into.
bool holdsEntries(const SidebarSection &section)
{
    return section.kind() == SidebarSection::Kind::favorites || section.isCustom();
}

// The tag a drop of files onto the row would give: a tag section's heading, a tag entry, a tag.
std::optional<QUuid> tagID(const SidebarNode *node)
{
    // A section heading is settled here, whatever its kind. The node must not be null, since the
    // lines below dereference it; the callers check that first.
    if (const SidebarSection *section = sectionOf(node))
        return section->kind() == SidebarSection::Kind::tag ? std::optional(section->uuid())
                                                            : std::nullopt;
    if (const auto *placed = node->as<SidebarNode::Placed>())
        return placed->item.tagID;
    if (const auto *tag = node->as<SidebarNode::TagRow>())
        return tag->tag.id;
    return std::nullopt;
}

// The row to show as the target, which can differ from the row under the pointer, and the tag that
// files get there.
struct TagTarget
{
    SidebarNode *node;
    QUuid tag;
};

// Finds where dropped files would be tagged. Inside a tag section, any row and any index lead to
// the section's heading. In favorites and custom sections only a drop onto a tag entry counts,
// since an index of 0 or more there means a place among the entries. In the tags section a tag row
// takes files at any index.
std::optional<TagTarget> assignTarget(SidebarNode *target, int index, const Outline &outline)
{
    SidebarNode *s = sectionNode(target, outline);
    const SidebarSection *section = sectionOf(s);
    if (!section)
        return std::nullopt;
    switch (section->kind()) {
    case SidebarSection::Kind::tag:
        return TagTarget{s, section->uuid()};
    case SidebarSection::Kind::favorites:
    case SidebarSection::Kind::custom:
        if (index == -1) {
            if (const auto *placed = target->as<SidebarNode::Placed>(); placed && placed->item.tagID)
                return TagTarget{target, *placed->item.tagID};
        }
        return std::nullopt;
    case SidebarSection::Kind::tags:
        if (const auto *tag = target->as<SidebarNode::TagRow>())
            return TagTarget{target, tag->tag.id};
        return std::nullopt;
    case SidebarSection::Kind::locations:
        return std::nullopt;
    }
    return std::nullopt;
}

// Turns a proposal into an index among the section's stored entries. On the heading, -1 means the
// end and larger indexes are clamped: with three entries, index 5 gives 3. On a row inside the
// section the index is ignored and the drop goes before that row, so the second child gives 1; a
// row that is not a direct child gives the end.
std::optional<Position> placementTarget(SidebarNode *target, int index, const Outline &outline,
                                        const SidebarStore &store)
{
    if (!target)
        return std::nullopt;
    SidebarNode *s = sectionNode(target, outline);
    const SidebarSection *section = sectionOf(s);
    if (!section || !holdsEntries(*section))
        return std::nullopt;
    const int n = int(store.items(*section).size());
    int position;
    if (target == s) {
        position = index == -1 ? n : std::min(index, n);
    } else {
        const qsizetype found = s->children().indexOf(target);
        position = std::min(found < 0 ? n : int(found), n);
    }
    return Position{s, position};
}

// Makes any position a gap between top-level sections. A row anywhere inside the third section
// gives index 2 with no target, so the drop goes before that section. A drop onto the empty top
// level itself has no gap to name and gives nothing.
std::optional<Position> retargetBetweenSections(SidebarNode *target, int index,
                                                const Outline &outline)
{
    if (!target) {
        if (index == -1)
            return std::nullopt;
        return Position{nullptr, index};
    }
    SidebarNode *s = sectionNode(target, outline);
    if (!s)
        return std::nullopt;
    const qsizetype p = outline.roots.indexOf(s);
    if (p < 0)
        return std::nullopt;
    return Position{nullptr, int(p)};
}

// An absent parent means the tag goes to the top level of the tag tree.
struct TagMove
{
    Position position;
    std::optional<QUuid> parent;
};

// Only a tag row can keep an index of -1, which canPlaceTag() reads as nesting under it. The
// heading turns -1 into the number of root tags, and any other row of the section also means the
// end of the root tags.
std::optional<TagMove> tagMoveTarget(SidebarNode *target, int index, const Outline &outline,
                                     const TagStore &tags)
{
    if (!target)
        return std::nullopt;
    SidebarNode *s = sectionNode(target, outline);
    const SidebarSection *section = sectionOf(s);
    if (!section || section->kind() != SidebarSection::Kind::tags)
        return std::nullopt;
    const int roots = int(tags.rootTags().size());
    if (target == s)
        return TagMove{{s, index == -1 ? roots : index}, std::nullopt};
    if (const auto *tag = target->as<SidebarNode::TagRow>())
        return TagMove{{target, index}, tag->tag.id};
    return TagMove{{s, roots}, std::nullopt};
}

// "a/b/c" gives "a/b" and "a" gives nothing. Empty levels are skipped, so "a//b" gives "a".
std::optional<QString> parentName(const QString &name)
{
    const QStringList levels = name.split(u'/', Qt::SkipEmptyParts);
    if (levels.size() < 2)
        return std::nullopt;
    return levels.mid(0, levels.size() - 1).join(u'/');
}

bool canPlaceTag(const QUuid &id, const std::optional<QUuid> &parent, bool nesting,
                 const TagStore &tags)
{
    const std::optional<Tag> tag = tags.tag(id);
    if (!tag)
        return false;
    std::optional<QString> targetName;
    if (parent) {
        if (const std::optional<Tag> under = tags.tag(*parent)) {
            // A tag cannot go under itself or its own descendants. The added slash matters: "work"
            // must refuse "work/urgent" but not "workshop".
            if (under->name == tag->name || under->name.startsWith(tag->name + u'/'))
                return false;
            targetName = under->name;
        }
    }
    // Two absent names are equal too, so a root tag dropped among the roots counts as a reorder.
    // "work/urgent" may be dropped between the children of "work", but not onto "work", where it
    // already is.
    if (parentName(tag->name) == targetName)
        return !nesting; // a reorder among its siblings; onto its own parent changes nothing
    return tags.canMoveTag(id, parent);
}

// The drag carries only an id, so the entry is looked up in the store each time; one that is gone
// by now gives nothing and the drop is refused.
std::optional<SidebarItem> entry(const Drag &drag, const SidebarStore &store)
{
    if (!drag.section)
        return std::nullopt;
    for (const SidebarItem &item : store.items(*drag.section)) {
        if (SidebarText::same(item.id(), drag.entryID))
            return item;
    }
    return std::nullopt;
}

Decision validateFiles(const QList<QUrl> &files, const Position &proposed, const Outline &outline,
                       const SidebarStore &store)
{
    if (!proposed.target || files.isEmpty())
        return {};
    // Tagging is tried before placement. Its index is set to -1 because acceptFiles() tags only at
    // -1, so a drop between two rows of a tag section still tags.
    if (const auto tag = assignTarget(proposed.target, proposed.index, outline))
        return {Operation::link, {tag->node, -1}};
    if (const auto place = placementTarget(proposed.target, proposed.index, outline, store))
        return {Operation::link, *place};
    return {};
}

Decision validateInternal(const Drag &drag, const Position &proposed, bool copy,
                          const Outline &outline, const SidebarStore &store, const TagStore &tags)
{
    SidebarNode *target = proposed.target;
    const int index = proposed.index;
    const auto betweenSections = [&]() -> Decision {
        if (const auto between = retargetBetweenSections(target, index, outline))
            return {Operation::move, *between};
        return {};
    };
    switch (drag.kind) {
    case Drag::Kind::section: {
        // A custom section over another custom section nests if the store allows it. Otherwise the
        // same drop falls back to reordering the top-level sections.
        if (drag.section && drag.section->isCustom()) {
            const auto place = placementTarget(target, index, outline, store);
            const SidebarSection *into = place ? sectionOf(place->target) : nullptr;
            if (into && into->isCustom()
                && store.canNestSection(drag.section->uuid(), into->uuid()))
                return {Operation::move, *place};
        }
        return betweenSections();
    }
    case Drag::Kind::tag: {
        // The order matters: a place among entries wins over a move in the tag tree, and a refused
        // tag move ends here instead of falling through to the gap between sections.
        if (const auto place = placementTarget(target, index, outline, store))
            return {Operation::move, *place};
        if (const auto move = tagMoveTarget(target, index, outline, tags)) {
            if (canPlaceTag(drag.tag, move->parent, move->position.index == -1, tags))
                return {Operation::move, move->position};
            return {};
        }
        if (target) {
            // The section that already shows this tag refuses it. Over the other sections that get
            // this far the tag becomes a section of its own, placed before the one under the
            // pointer.
            const SidebarSection *inner = sectionOf(sectionNode(target, outline));
            if (inner && *inner == SidebarSection::tag(drag.tag))
                return {};
        }
        return betweenSections();
    }
    case Drag::Kind::placed: {
        const std::optional<SidebarItem> item = entry(drag, store);
        if (!item)
            return {};
        // Only file entries can be tagged, so a tag entry dropped onto another tag goes on to
        // placement.
        if (item->isFileItem() && target) {
            if (const auto tag = assignTarget(target, index, outline))
                return {copy ? Operation::copy : Operation::move, {tag->node, -1}};
        }
        const auto place = placementTarget(target, index, outline, store);
        if (!place)
            return {};
        // A tag entry shows a move even when a copy is asked for.
        if (!copy || item->tagID)
            return {Operation::move, *place};
        const SidebarSection *into = sectionOf(place->target);
        // Within its own section an entry is only reordered, copy or not, as acceptInternal() does
        // with moveItem(), so the operation shown is a move.
        return {into && *into == *drag.section ? Operation::move : Operation::copy, *place};
    }
    }
    return {};
}

bool acceptFiles(const QList<QUrl> &files, const Position &position, SidebarStore &store,
                 TagStore &tags)
{
    if (!position.target || files.isEmpty())
        return false;
    // Only a drop onto a row tags; with an index of 0 or more the files are placed as entries.
    if (position.index == -1) {
        if (const std::optional<QUuid> tag = tagID(position.target)) {
            tags.assign(*tag, files);
            return true;
        }
    }
    const SidebarSection *section = sectionOf(position.target);
    if (!section || !holdsEntries(*section))
        return false;
    const SidebarSection into = *section; // a copy: the first placement rebuilds the outline
    const int start = std::max(position.index, 0);
    // Each file is asked for one place further on, which keeps the dropped order: three files at 2
    // go to 2, 3 and 4.
    for (int k = 0; k < files.size(); ++k)
        store.placeURL(files.at(k), into, start + k);
    return true;
}

bool acceptInternal(const Drag &drag, const Position &position, bool copy, const Outline &outline,
                    SidebarStore &store, TagStore &tags,
                    const std::function<void(const QString &)> &openTagRow)
{
    SidebarNode *target = position.target;
    const int index = position.index;
    const std::optional<int> at = index == -1 ? std::nullopt : std::optional<int>(index);
    std::optional<SidebarSection> before;
    // An index equal to the number of sections leaves `before` empty, which stands for the end:
    // with four sections, index 3 goes before the last and index 4 after it.
    if (!target && index >= 0 && index < outline.roots.size()) {
        if (const SidebarSection *root = sectionOf(outline.roots.at(index)))
            before = *root;
    }
    // Copies of what the target row says: a store call may rebuild the outline at once.
    const std::optional<SidebarSection> targetSection
        = sectionOf(target) ? std::optional(*sectionOf(target)) : std::nullopt;
    switch (drag.kind) {
    case Drag::Kind::section: {
        const SidebarSection moved = *drag.section;
        if (!target) {
            if (before)
                store.moveSection(moved, *before);
            else
                store.moveSectionToEnd(moved);
            return true;
        }
        if (targetSection && targetSection->isCustom() && moved.isCustom()) {
            store.nestSection(moved.uuid(), targetSection->uuid(), at);
            return true;
        }
        return false;
    }
    case Drag::Kind::tag: {
        if (!target) {
            store.placeTagSection(drag.tag, before);
            return true;
        }
        if (targetSection && holdsEntries(*targetSection)) {
            store.placeTag(drag.tag, *targetSection, at);
            return true;
        }
        const SidebarSection *inner = sectionOf(sectionNode(target, outline));
        if (inner && inner->kind() == SidebarSection::Kind::tags) {
            // Stays empty on the heading, which moves the tag to the root level; on a tag row that
            // tag becomes the parent.
            std::optional<QUuid> parent;
            if (const auto *row = target->as<SidebarNode::TagRow>()) {
                parent = row->tag.id;
                if (openTagRow)
                    openTagRow(target->id());
            }
            return tags.moveTag(drag.tag, parent, at);
        }
        return false;
    }
    case Drag::Kind::placed: {
        const std::optional<SidebarItem> item = entry(drag, store);
        if (!item || !target)
            return false;
        const SidebarSection from = *drag.section;
        // Comes before placement, as in validation. At any other index a file entry is placed and
        // not tagged.
        if (index == -1 && item->isFileItem()) {
            if (const std::optional<QUuid> tag = tagID(target)) {
                tags.assign(*tag, {item->url});
                // A favorite dropped onto the tag with favoritesID keeps its entry even when
                // moved. Without this the removal below would take it out of the favorites it was
                // just tagged for.
                const bool staysFavorite = from == SidebarSection::favorites()
                    && *tag == TagStore::favoritesID;
                if (!copy && !staysFavorite)
                    store.removeItem(drag.entryID, from);
                return true;
            }
        }
        if (!targetSection || !holdsEntries(*targetSection))
            return false;
        const SidebarSection into = *targetSection;
        // The same section must be handled first: placing and then removing by entry id could
        // remove the entry that was meant to stay.
        if (into == from) {
            store.moveItem(drag.entryID, into, std::max(index, 0));
        } else if (item->isFileItem()) {
            // Placed in the new section before it is removed from the old one, which a copy leaves
            // alone.
            store.placeURL(item->url, into, at);
            if (!copy)
                store.removeItem(drag.entryID, from);
        } else if (item->tagID) {
            store.placeTag(*item->tagID, into, at);
        }
        return true;
    }
    }
    return false;
}

} // namespace

QString Drag::string() const
{
    switch (kind) {
    case Kind::section:
        return QStringLiteral("section:") + (section ? section->id() : QString());
    case Kind::tag:
        return QStringLiteral("tag:") + SidebarText::uuidText(tag);
    case Kind::placed:
        return QStringLiteral("placed:") + (section ? section->id() : QString()) + u'|' + entryID;
    }
    return {};
}

std::optional<Drag> Drag::fromString(const QString &text)
{
    Drag drag;
    if (text.startsWith(QLatin1String("section:"))) {
        drag.kind = Kind::section;
        drag.section = SidebarSection::fromID(text.mid(8));
        return drag.section ? std::optional(drag) : std::nullopt;
    }
    if (text.startsWith(QLatin1String("tag:"))) {
        const std::optional<QUuid> id = SidebarText::uuidFromText(text.mid(4));
        if (!id)
            return std::nullopt;
        drag.kind = Kind::tag;
        drag.tag = *id;
        return drag;
    }
    if (text.startsWith(QLatin1String("placed:"))) {
        // In "placed:ab|c" the bar is at 9, so the section text is the 2 characters from 7, "ab",
        // and the entry id starts at 10. Searching from the front keeps bars inside an entry id
        // intact.
        const qsizetype bar = text.indexOf(u'|');
        if (bar < 0)
            return std::nullopt;
        drag.kind = Kind::placed;
        drag.section = SidebarSection::fromID(text.mid(7, bar - 7));
        if (!drag.section)
            return std::nullopt;
        drag.entryID = text.mid(bar + 1);
        return drag;
    }
    return std::nullopt;
}

std::optional<Drag> dragOf(const SidebarNode *node)
{
    if (!node)
        return std::nullopt;
    Drag drag;
    // A placed entry also records the section it lies in, because its id alone does not tell
    // entry() which list to search.
    if (const SidebarSection *section = sectionOf(node)) {
        drag.kind = Drag::Kind::section;
        drag.section = *section;
        return drag;
    }
    if (const auto *placed = node->as<SidebarNode::Placed>()) {
        drag.kind = Drag::Kind::placed;
        drag.section = placed->in;
        drag.entryID = placed->item.id();
        return drag;
    }
    if (const auto *tag = node->as<SidebarNode::TagRow>()) {
        drag.kind = Drag::Kind::tag;
        drag.tag = tag->tag.id;
        return drag;
    }
    return std::nullopt;
}

bool acceptsDropOn(const SidebarNode *node, const Outline &outline)
{
    if (!node)
        return false;
    // The callback may be left unset, and calling an empty std::function throws, so it is tested
    // first.
    if (outline.subsectionID && outline.subsectionID(node))
        return true;
    if (node->as<SidebarNode::TagRow>())
        return true;
    if (const auto *placed = node->as<SidebarNode::Placed>())
        return placed->item.isTagItem();
    const SidebarSection *section = sectionOf(node);
    return section && section->kind() == SidebarSection::Kind::tag;
}

// Both edges are excluded. For a row at 100 with height 24 the middle is 112 and a quarter of the
// height is 6, so y from 107 to 117 counts while 106 and 118 do not.
bool isOverMiddle(int y, int rowTop, int rowHeight)
{
    // Doubled to stay in integers: |2y - (2 top + height)| < height / 2, times two.
    return 4 * std::abs(2 * y - (2 * rowTop + rowHeight)) < 2 * rowHeight;
}

Decision validate(const std::optional<Drag> &drag, const QList<QUrl> &files,
                  const Position &proposed, bool copy, const Outline &outline,
                  const SidebarStore &store, const TagStore &tags)
{
    // A readable drag string wins, so files carried along with a sidebar row are ignored here;
    // accept() must choose the same way.
    if (drag)
        return validateInternal(*drag, proposed, copy, outline, store, tags);
    return validateFiles(files, proposed, outline, store);
}

bool accept(const std::optional<Drag> &drag, const QList<QUrl> &files, const Position &position,
            bool copy, const Outline &outline, SidebarStore &store, TagStore &tags,
            const std::function<void(const QString &)> &openTagRow)
{
    if (drag)
        return acceptInternal(*drag, position, copy, outline, store, tags, openTagRow);
    return acceptFiles(files, position, store, tags);
}

} // namespace SidebarDrop
