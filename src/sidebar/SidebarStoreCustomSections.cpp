// The user's own sections, nestable to any depth: a top-level one stands in the section order, a
// nested one is shown by its subsection entry among its parent's entries. Every walk over the
// tree keeps a visited set, so stored data that slipped past the repair cannot make it loop.

#include "SidebarStore.h"

#include "sidebar/SidebarText.h"

#include <QSet>

// Looks up, creates and reshapes the tree of custom sections. A nested section is recorded twice:
// its parentID names the section that holds it, and that section's items carry an entry with its
// id; a top-level one has no parentID and stands in m_sections instead. The methods that move or
// delete a section call detach() before they change its record, because parentID still has to tell
// where the section is shown. Changes are made on a copy of a list and handed to its setter, so an
// index found before such a step is looked up again after it.
qsizetype SidebarStore::indexOfSection(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_customSections.size(); ++i) {
        if (m_customSections.at(i).id == id)
            return i;
    }
    return -1;
}

std::optional<CustomSidebarSection> SidebarStore::customSection(const QUuid &id) const
{
    const qsizetype index = indexOfSection(id);
    if (index < 0)
        return std::nullopt;
    return m_customSections.at(index);
}

// Walks depth first, so a section comes before the ones its entries point to, and those follow in
// entry order. If A holds B and C stands after A in m_sections, the result is A, B, C. A section
// that neither the order nor a reached entry points to is left out.
QList<CustomSidebarSection> SidebarStore::customSectionsInOrder() const
{
    QList<CustomSidebarSection> ordered;
    QSet<QUuid> visited;
    const std::function<void(const QUuid &)> walk = [&](const QUuid &id) {
        if (visited.contains(id))
            return;
        visited.insert(id);
        const qsizetype index = indexOfSection(id);
        if (index < 0)
            return;
        const CustomSidebarSection &section = m_customSections.at(index);
        ordered.append(section);
        for (const SidebarItem &item : section.items) {
            if (item.sectionID)
                walk(*item.sectionID);
        }
    };
    for (const SidebarSection &section : m_sections) {
        if (section.isCustom())
            walk(section.uuid());
    }
    return ordered;
}

// Climbs from the section to its topmost parent and puts each name in front: C inside B inside A
// gives "A › B › C". An unknown id gives an empty text; an unknown parent ends the path with the
// names found so far.
QString SidebarStore::displayPath(const QUuid &sectionID) const
{
    QStringList names;
    QSet<QUuid> visited;
    std::optional<QUuid> at = sectionID;
    while (at && !visited.contains(*at)) {
        visited.insert(*at);
        const qsizetype index = indexOfSection(*at);
        if (index < 0)
            break;
        names.prepend(m_customSections.at(index).name);
        at = m_customSections.at(index).parentID;
    }
    return names.join(QStringLiteral(" › "));
}

bool SidebarStore::isSubsection(const QUuid &sectionID) const
{
    const qsizetype index = indexOfSection(sectionID);
    return index >= 0 && m_customSections.at(index).parentID.has_value();
}

// True for a strict ancestor at any distance; a section does not count as lying inside itself. The
// visited set starts with the section, so a parent chain that leads back to it ends with false.
bool SidebarStore::isSection(const QUuid &sectionID, const QUuid &ancestor) const
{
    QSet<QUuid> visited{sectionID};
    qsizetype index = indexOfSection(sectionID);
    while (index >= 0) {
        const auto parent = m_customSections.at(index).parentID;
        if (!parent || visited.contains(*parent))
            return false;
        if (*parent == ancestor)
            return true;
        visited.insert(*parent);
        index = indexOfSection(*parent);
    }
    return false;
}

bool SidebarStore::canNestSection(const QUuid &sectionID, const QUuid &parentID) const
{
    if (sectionID == parentID || indexOfSection(sectionID) < 0 || indexOfSection(parentID) < 0)
        return false;
    // With B inside A, putting A into B would close a loop of parents, so the test asks whether
    // the new parent already lies below the section.
    return !isSection(parentID, sectionID);
}

std::optional<SidebarSection>
SidebarStore::createSection(const QString &name, const std::optional<SidebarSection> &before)
{
    const QString trimmed = SidebarText::trimmedOfBlanks(name);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    QList<CustomSidebarSection> sections = m_customSections;
    sections.append(CustomSidebarSection{id, trimmed, {}, std::nullopt});
    setCustomSections(sections);

    const SidebarSection section = SidebarSection::custom(id);
    QList<SidebarSection> order = m_sections;
    // Without a position, or with one that is not in the order, indexOf's -1 sends the new section
    // to the end.
    const qsizetype at = before ? order.indexOf(*before) : -1;
    order.insert(at < 0 ? order.size() : at, section);
    setSections(order);
    saveCustomSections();
    saveSections();
    return section;
}

std::optional<QUuid> SidebarStore::createSubsection(const QString &name, const QUuid &parentID,
                                                    std::optional<int> at)
{
    const QString trimmed = SidebarText::trimmedOfBlanks(name);
    if (trimmed.isEmpty() || indexOfSection(parentID) < 0)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    QList<CustomSidebarSection> sections = m_customSections;
    sections.append(CustomSidebarSection{id, trimmed, {}, parentID});
    // The record must be in the list before mutateItems() runs, since that copies
    // m_customSections, adds the entry to the parent and saves. Record and entry thus reach the
    // defaults in one write.
    setCustomSections(sections);
    mutateItems(SidebarSection::custom(parentID), [&](QList<SidebarItem> &items) {
        insert(SidebarItem::subsection(id), items, at);
    });
    return id;
}

void SidebarStore::renameSection(const QUuid &sectionID, const QString &name)
{
    const QString trimmed = SidebarText::trimmedOfBlanks(name);
    const qsizetype index = indexOfSection(sectionID);
    if (trimmed.isEmpty() || index < 0)
        return;
    QList<CustomSidebarSection> sections = m_customSections;
    sections[index].name = trimmed;
    setCustomSections(sections);
    saveCustomSections();
}

void SidebarStore::deleteSection(const QUuid &sectionID)
{
    QSet<QUuid> deleting;
    deleteSection(sectionID, deleting);
}

// The ids of the children are collected before anything is removed, because each recursive call
// replaces m_customSections. The shared set holds the ids already begun, which ends the recursion
// if entries point round in a circle.
void SidebarStore::deleteSection(const QUuid &sectionID, QSet<QUuid> &deleting)
{
    deleting.insert(sectionID);
    // The whole subtree goes, every descendant before its ancestors.
    QList<QUuid> children;
    if (const auto section = customSection(sectionID)) {
        for (const SidebarItem &item : section->items) {
            if (item.sectionID && !deleting.contains(*item.sectionID))
                children.append(*item.sectionID);
        }
    }
    for (const QUuid &child : std::as_const(children)) {
        // Asked a second time, as the subtree of an earlier sibling may have taken this child with
        // it.
        if (!deleting.contains(child))
            deleteSection(child, deleting);
    }

    detach(sectionID);
    QList<CustomSidebarSection> sections = m_customSections;
    sections.removeIf([&](const CustomSidebarSection &section) { return section.id == sectionID; });
    setCustomSections(sections);
    QList<SidebarSection> order = m_sections;
    order.removeAll(SidebarSection::custom(sectionID));
    setSections(order);
    // The hidden mark is kept by id apart from the order, so it has to be dropped on its own.
    QSet<QString> hidden = m_hiddenSections;
    hidden.remove(SidebarSection::custom(sectionID).id());
    setHiddenSections(hidden);
    saveCustomSections();
    saveSections();
}

// Takes the section out of the one place that shows it, chosen by its current parentID, and leaves
// parentID itself unchanged. The nested case is saved by mutateItems().
void SidebarStore::detach(const QUuid &sectionID)
{
    const auto section = customSection(sectionID);
    if (section && section->parentID) {
        mutateItems(SidebarSection::custom(*section->parentID), [&](QList<SidebarItem> &items) {
            items.removeIf([&](const SidebarItem &item) { return item.sectionID == sectionID; });
        });
        return;
    }
    // Top-level (or gone): out of the order, in memory; the caller saves.
    QList<SidebarSection> order = m_sections;
    order.removeAll(SidebarSection::custom(sectionID));
    setSections(order);
}

void SidebarStore::nestSection(const QUuid &sectionID, const QUuid &parentID, std::optional<int> at)
{
    const qsizetype index = indexOfSection(sectionID);
    if (index < 0 || !canNestSection(sectionID, parentID))
        return;
    const SidebarSection parent = SidebarSection::custom(parentID);
    const SidebarItem entry = SidebarItem::subsection(sectionID);
    if (m_customSections.at(index).parentID == parentID) {
        // Already there: a reorder among the siblings (to the end without a position).
        const int end = int(items(parent).size());
        moveItem(entry.id(), parent, at.value_or(end));
        return;
    }
    detach(sectionID);
    // Unnesting does not touch the hidden marks, so one left here would make the section turn up
    // hidden when it becomes top-level again.
    QSet<QString> hidden = m_hiddenSections;
    hidden.remove(SidebarSection::custom(sectionID).id());
    setHiddenSections(hidden);
    QList<CustomSidebarSection> sections = m_customSections;
    // The index is looked up anew because detach() may have replaced the list. The new parent is
    // set in memory only; mutateItems() below writes it along with the entry.
    sections[indexOfSection(sectionID)].parentID = parentID;
    setCustomSections(sections);
    mutateItems(parent, [&](QList<SidebarItem> &list) { insert(entry, list, at); });
    saveSections();
}

void SidebarStore::unnestSection(const QUuid &sectionID,
                                 const std::optional<SidebarSection> &before)
{
    const qsizetype index = indexOfSection(sectionID);
    if (index < 0 || !m_customSections.at(index).parentID)
        return;
    // This has to precede the reset of parentID: without a parent, detach() would search the
    // section order and leave the old entry among the parent's items.
    detach(sectionID);
    QList<CustomSidebarSection> sections = m_customSections;
    sections[indexOfSection(sectionID)].parentID.reset();
    setCustomSections(sections);
    saveCustomSections();

    const SidebarSection section = SidebarSection::custom(sectionID);
    QList<SidebarSection> order = m_sections;
    order.removeAll(section);
    const qsizetype at = before ? order.indexOf(*before) : -1;
    order.insert(at < 0 ? order.size() : at, section);
    setSections(order);
    saveSections();
}

// Steps count all entries of the parent, files and tags included, not just subsections. A step
// past either end does nothing.
void SidebarStore::moveSubsection(const QUuid &sectionID, int by)
{
    const auto section = customSection(sectionID);
    if (!section || !section->parentID)
        return;
    const auto parent = customSection(*section->parentID);
    if (!parent)
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < parent->items.size(); ++i) {
        if (parent->items.at(i).sectionID == sectionID) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return;
    // Moving B by 1 in [A, B, C] gives target 2, passed on as 3; insert() takes one off for the
    // place B leaves, and the result is [A, C, B].
    const qsizetype target = at + by;
    if (target < 0 || target >= parent->items.size())
        return;
    // Positions count places before the entry is taken out: one more when moving down.
    moveItem(SidebarItem::subsection(sectionID).id(), SidebarSection::custom(parent->id),
             int(by > 0 ? target + 1 : target));
}
