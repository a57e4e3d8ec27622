/*
 * Builds sidebar entries, names them with a string id and makes them comparable and hashable. Both
 * factories put the same UUID into the URL and into the id field that id() reads first. operator==
 * and qHash() go over the same eight fields and treat texts through SidebarText; a field hashed
 * but not compared would let equal items hash apart.
 */
#include "SidebarItem.h"

#include "sidebar/SidebarText.h"

#include <QHashFunctions>

namespace
{

bool sameOptional(const std::optional<QString> &a, const std::optional<QString> &b)
{
    // Two absent texts are equal; an absent one never equals a present one, whatever that holds.
    if (!a || !b)
        return !a && !b;
    return SidebarText::same(*a, *b);
}

// A presence marker (0 absent, 1 present), then the value when present.
size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    seed = qHash(text.has_value(), seed);
    return text ? SidebarText::hash(*text, seed) : seed;
}

size_t hashOptional(const std::optional<QUuid> &id, size_t seed)
{
    seed = qHash(id.has_value(), seed);
    return id ? qHash(*id, seed) : seed;
}

} // namespace

QString SidebarItem::id() const
{
    // An item with both ids is named by its section, in step with isTagItem().
    if (sectionID)
        return QStringLiteral("section:") + SidebarText::uuidText(*sectionID);
    if (tagID)
        return QStringLiteral("tag:") + SidebarText::uuidText(*tagID);
    return SidebarText::itemPath(url);
}

SidebarItem SidebarItem::subsection(const QUuid &id)
{
    // No name is set, so renaming the section leaves its item equal to the one made before.
    SidebarItem item;
    item.url = SidebarText::sectionURL(id);
    item.symbol = QStringLiteral("rectangle.stack");
    item.sectionID = id;
    return item;
}

SidebarItem SidebarItem::tagItem(const QUuid &id, const QString &name, bool isMissing)
{
    SidebarItem item;
    item.url = SidebarText::tagURL(id);
    item.name = name;
    item.symbol = QStringLiteral("tag.fill");
    item.isMissing = isMissing;
    item.tagID = id;
    return item;
}

bool SidebarItem::operator==(const SidebarItem &other) const
{
    return SidebarText::sameURL(url, other.url) && SidebarText::same(name, other.name)
        && SidebarText::same(symbol, other.symbol) && isEjectable == other.isEjectable
        && sameOptional(customName, other.customName) && isMissing == other.isMissing
        && tagID == other.tagID && sectionID == other.sectionID;
}

size_t qHash(const SidebarItem &item, size_t seed)
{
    seed = SidebarText::hashURL(item.url, seed);
    seed = SidebarText::hash(item.name, seed);
    seed = SidebarText::hash(item.symbol, seed);
    seed = qHash(item.isEjectable, seed);
    seed = hashOptional(item.customName, seed);
    seed = qHash(item.isMissing, seed);
    seed = hashOptional(item.tagID, seed);
    return hashOptional(item.sectionID, seed);
}
