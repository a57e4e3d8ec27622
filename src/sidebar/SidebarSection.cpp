/*
 * Turns a section into its text identifier, its heading and its hash, and turns an identifier back
 * into a section. id() and fromID() mirror each other, so a word or prefix changed in one must
 * change in the other too. The three fixed kinds are complete in themselves; a tag or custom
 * section carries just a UUID, so its heading is looked up in a store at each call and has a
 * fallback text for an id the store does not find.
 */
#include "SidebarSection.h"

#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"
#include "tags/TagStore.h"

#include <QHashFunctions>

QList<SidebarSection> SidebarSection::defaultOrder()
{
    return {favorites(), tags(), locations()};
}

QString SidebarSection::id() const
{
    switch (m_kind) {
    case Kind::favorites:
        return QStringLiteral("favorites");
    case Kind::tags:
        return QStringLiteral("tags");
    case Kind::locations:
        return QStringLiteral("locations");
    case Kind::tag:
        return QStringLiteral("tag:") + SidebarText::uuidText(m_uuid);
    case Kind::custom:
        return QStringLiteral("custom:") + SidebarText::uuidText(m_uuid);
    }
    return {};
}

std::optional<SidebarSection> SidebarSection::fromID(const QString &id)
{
    if (id == QLatin1String("favorites"))
        return favorites();
    if (id == QLatin1String("tags"))
        return tags();
    if (id == QLatin1String("locations"))
        return locations();
    // The colon keeps this apart from the word "tags", which does not start with "tag:". mid(4)
    // skips the four characters of the prefix, as mid(7) does below for "custom:".
    if (id.startsWith(QLatin1String("tag:"))) {
        if (const auto uuid = SidebarText::uuidFromText(id.mid(4)))
            return tag(*uuid);
        return std::nullopt;
    }
    if (id.startsWith(QLatin1String("custom:"))) {
        if (const auto uuid = SidebarText::uuidFromText(id.mid(7)))
            return custom(*uuid);
    }
    return std::nullopt;
}

QString SidebarSection::title() const
{
    // Only the two kinds with a payload need the stores; the shared ones are not made for the
    // others.
    if (m_kind == Kind::tag || m_kind == Kind::custom)
        return title(*TagStore::shared(), *SidebarStore::shared());
    switch (m_kind) {
    case Kind::favorites:
        return QStringLiteral("お気に入り");
    case Kind::tags:
        return QStringLiteral("タグ");
    // Only locations gets here: tag and custom sections have returned above.
    default:
        return QStringLiteral("場所");
    }
}

QString SidebarSection::title(const TagStore &tags, const SidebarStore &store) const
{
    switch (m_kind) {
    case Kind::favorites:
        return QStringLiteral("お気に入り");
    case Kind::tags:
        return QStringLiteral("タグ");
    case Kind::locations:
        return QStringLiteral("場所");
    case Kind::tag:
        if (const auto found = tags.tag(m_uuid))
            return found->name;
        return QStringLiteral("（削除されたタグ）");
    case Kind::custom:
        if (const auto found = store.customSection(m_uuid))
            return found->name;
        return QStringLiteral("セクション");
    }
    return {};
}

size_t qHash(const SidebarSection &section, size_t seed)
{
    // Must agree with operator==, which compares kind and uuid: equal sections hash alike. The
    // fixed kinds have a null uuid, which would tell nothing apart.
    seed = qHash(int(section.kind()), seed);
    if (section.kind() == SidebarSection::Kind::tag
        || section.kind() == SidebarSection::Kind::custom)
        seed = qHash(section.uuid(), seed);
    return seed;
}
