#pragma once

// The identity of one top-level section of the sidebar: the favourites, the tags, the locations
// (volumes), a tag shown as a section of its own, or a custom section. A plain value.

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class SidebarStore;
class TagStore;

class SidebarSection
{
public:
    // In declaration order; the order takes part in the hash.
    enum class Kind
    {
        favorites,
        tags,
        locations,
        tag,
        custom,
    };

    static SidebarSection favorites() { return SidebarSection(Kind::favorites); }
    static SidebarSection tags() { return SidebarSection(Kind::tags); }
    static SidebarSection locations() { return SidebarSection(Kind::locations); }
    static SidebarSection tag(const QUuid &id) { return SidebarSection(Kind::tag, id); }
    static SidebarSection custom(const QUuid &id) { return SidebarSection(Kind::custom, id); }

    // favorites, tags, locations.
    static QList<SidebarSection> defaultOrder();

    // "favorites", "tags", "locations", "tag:<UUID>", "custom:<UUID>" (upper case).
    QString id() const;
    // The section an identifier names: exactly one of the three words, or a prefix followed by
    // UUID text in either letter case; nothing for anything else.
    static std::optional<SidebarSection> fromID(const QString &id);

    // The heading: "お気に入り", "タグ", "場所", the tag's full name ("（削除されたタグ）" when
    // it is gone), the custom section's name ("セクション" when it is gone). The tag and the
    // custom section are looked up in the shared tag store and sidebar store.
    QString title() const;
    // The same, looked up in the given stores.
    QString title(const TagStore &tags, const SidebarStore &store) const;

    Kind kind() const { return m_kind; }
    // The tag's or the custom section's id; null for the three fixed sections.
    QUuid uuid() const { return m_uuid; }
    bool isCustom() const { return m_kind == Kind::custom; }

    bool operator==(const SidebarSection &other) const = default;

private:
    explicit SidebarSection(Kind kind, const QUuid &uuid = {})
        : m_kind(kind)
        , m_uuid(uuid)
    {
    }

    Kind m_kind;
    QUuid m_uuid;
};

size_t qHash(const SidebarSection &section, size_t seed = 0);
