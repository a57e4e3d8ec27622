// The order of the top-level sections and which of them are hidden. Hiding belongs to a
// section's id, not to its place: moving a section never shows or hides it.

#include "SidebarStore.h"

#include "sidebar/SidebarText.h"
#include "tags/TagStore.h"

#include <algorithm>
#include <set>

// Arranges the top-level sections in m_sections and keeps the hidden ids in m_hiddenSections.
// Changes are built on copies, handed to the setters and written by saveSections(), which stores
// order and hidden ids together. visibleSections() derives what is shown, and the stepwise move
// counts in that list while it edits the full order. A custom section that is still nested is
// passed to unnestSection(), which gives it a place in the order and saves.
QList<SidebarSection> SidebarStore::visibleSections() const
{
    QList<SidebarSection> visible;
    for (const SidebarSection &section : m_sections) {
        if (m_hiddenSections.contains(section.id()))
            continue;
        // A tag or custom section whose record is gone stays in the order, unseen.
        if (section.kind() == SidebarSection::Kind::tag && !m_tags->tag(section.uuid()))
            continue;
        if (section.isCustom() && indexOfSection(section.uuid()) < 0)
            continue;
        visible.append(section);
    }
    return visible;
}

void SidebarStore::setSection(const SidebarSection &section, bool hidden)
{
    QSet<QString> set = m_hiddenSections;
    if (hidden)
        set.insert(section.id());
    else
        set.remove(section.id());
    setHiddenSections(set);
    saveSections();
}

void SidebarStore::removeTagSection(const QUuid &tagID)
{
    const SidebarSection section = SidebarSection::tag(tagID);
    QList<SidebarSection> order = m_sections;
    order.removeAll(section);
    setSections(order);
    // Removing the mark with the section keeps a later section for the same tag from starting out
    // hidden.
    QSet<QString> hidden = m_hiddenSections;
    hidden.remove(section.id());
    setHiddenSections(hidden);
    saveSections();
}

// Here `to` is a gap in the order as it was before the move: with [A, B, C, D], offsets {0} and to
// 2 the result is [B, A, C, D]. Moved sections keep their relative order however the offsets are
// sorted, and repeated or out-of-range offsets have no effect.
void SidebarStore::moveSections(const QList<int> &offsets, int to)
{
    const std::set<int> moving(offsets.cbegin(), offsets.cend());
    QList<SidebarSection> before;
    QList<SidebarSection> moved;
    QList<SidebarSection> after;
    for (int i = 0; i < m_sections.size(); ++i) {
        if (moving.count(i))
            moved.append(m_sections.at(i));
        else if (i < to)
            before.append(m_sections.at(i));
        else
            after.append(m_sections.at(i));
    }
    setSections(before + moved + after);
    saveSections();
}

// A listed tag section moves if `before` is given and otherwise stays. A new one goes in front of
// `before` if that is listed, else right after the favourites, else to the front.
void SidebarStore::addTagSection(const QUuid &tagID, const std::optional<SidebarSection> &before)
{
    const SidebarSection section = SidebarSection::tag(tagID);
    const bool listed = m_sections.contains(section);
    if (before && listed) {
        moveSection(section, *before);
        return;
    }
    if (listed)
        return;
    qsizetype index = 0;
    if (before && m_sections.contains(*before))
        index = m_sections.indexOf(*before);
    else if (const qsizetype favorites = m_sections.indexOf(SidebarSection::favorites());
             favorites >= 0)
        index = favorites + 1;
    QList<SidebarSection> order = m_sections;
    order.insert(index, section);
    setSections(order);
    QSet<QString> hidden = m_hiddenSections;
    hidden.remove(section.id());
    setHiddenSections(hidden);
    saveSections();
}

// Unlike addTagSection(), this moves the section to the end when no place is given, even if it was
// already listed.
void SidebarStore::placeTagSection(const QUuid &tagID, const std::optional<SidebarSection> &before)
{
    const SidebarSection section = SidebarSection::tag(tagID);
    const bool added = !m_sections.contains(section);
    if (added) {
        QList<SidebarSection> order = m_sections;
        order.append(section);
        setSections(order);
        QSet<QString> hidden = m_hiddenSections;
        hidden.remove(section.id());
        setHiddenSections(hidden);
    }
    // The section is already in the order at this point, which moveSection() requires: it ignores
    // sections that are not listed.
    if (before && m_sections.contains(*before)) {
        moveSection(section, *before);
    } else if (before) {
        // The place asked for is not in the order: an added section stays where it was
        // appended, and is written like every other change.
        if (added)
            saveSections();
    } else {
        moveSectionToEnd(section);
    }
}

// A step counts visible sections, so hidden ones are jumped over. A step past either end does
// nothing.
void SidebarStore::moveSection(const SidebarSection &section, int by)
{
    const QList<SidebarSection> visible = visibleSections();
    const qsizetype at = visible.indexOf(section);
    if (at < 0)
        return;
    const qsizetype target = at + by;
    if (target < 0 || target >= visible.size())
        return;
    const qsizetype from = m_sections.indexOf(section);
    const qsizetype to = m_sections.indexOf(visible.at(target));
    if (from < 0 || to < 0)
        return;
    QList<SidebarSection> order = m_sections;
    order.removeAt(from);
    // `to` is deliberately the index from before the removal. With H hidden in [A, H, B], moving A
    // by 1 gives to 2; the rest is [H, B], and A lands after B. Moving up, the same index puts the
    // section in front of its target.
    order.insert(std::min<qsizetype>(to, order.size()), section);
    setSections(order);
    saveSections();
}

void SidebarStore::moveSection(const SidebarSection &section, const SidebarSection &before)
{
    if (section.isCustom() && isSubsection(section.uuid())) {
        unnestSection(section.uuid(), before);
        return;
    }
    if (section == before || !m_sections.contains(section) || !m_sections.contains(before))
        return;
    QList<SidebarSection> order = m_sections;
    order.removeAll(section);
    // Looked up after the removal, so the index already fits the shortened list.
    const qsizetype at = order.indexOf(before);
    order.insert(at < 0 ? order.size() : at, section);
    setSections(order);
    saveSections();
}

void SidebarStore::moveSectionToEnd(const SidebarSection &section)
{
    if (section.isCustom() && isSubsection(section.uuid())) {
        unnestSection(section.uuid(), std::nullopt);
        return;
    }
    if (!m_sections.contains(section))
        return;
    QList<SidebarSection> order = m_sections;
    order.removeAll(section);
    order.append(section);
    setSections(order);
    saveSections();
}

void SidebarStore::resetSections()
{
    QList<SidebarSection> order = SidebarSection::defaultOrder();
    for (const CustomSidebarSection &section : std::as_const(m_customSections)) {
        // Nested sections are shown by an entry in their parent and must not stand in the order as
        // well.
        if (!section.parentID)
            order.append(SidebarSection::custom(section.id));
    }
    setSections(order);
    setHiddenSections({});
    saveSections();
}
