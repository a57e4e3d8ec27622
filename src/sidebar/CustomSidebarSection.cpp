/*
 * Equality and hash both take the name through SidebarText, so the two must change together:
 * sections that compare equal have to hash alike.
 */
#include "CustomSidebarSection.h"

#include "sidebar/SidebarText.h"

#include <QHashFunctions>

bool CustomSidebarSection::operator==(const CustomSidebarSection &other) const
{
    return id == other.id && SidebarText::same(name, other.name) && items == other.items
        && parentID == other.parentID;
}

size_t qHash(const CustomSidebarSection &section, size_t seed)
{
    seed = qHash(section.id, seed);
    seed = SidebarText::hash(section.name, seed);
    seed = qHash(section.items.size(), seed);
    for (const SidebarItem &item : section.items)
        seed = qHash(item, seed);
    // Hashing the presence of a parent first keeps the absent case distinct from a parent.
    seed = qHash(section.parentID.has_value(), seed);
    return section.parentID ? qHash(*section.parentID, seed) : seed;
}
