// Creating, colouring, renaming and deleting tags. Refusals are silent: the result says it.

#include "TagStore.h"

#include "platform/Text.h"
#include "tags/TagNames.h"

std::optional<Tag> TagStore::createTag(const QString &named, const std::optional<QString> &color)
{
    const QString name = normalize(named);
    if (name.isEmpty())
        return std::nullopt;
    if (auto existing = tag(name))
        return existing;

    const Tag draft{QUuid(), name, QString()};
    if (const auto parent = draft.parentName(); parent && !tag(*parent))
        createTag(*parent, color);

    const QString chosen = color ? *color : palette[m_tags.size() % palette.size()];
    const Tag created{QUuid::createUuid(), name, chosen};
    m_tags.append(created);
    Q_EMIT tagsChanged();
    save(true);
    return created;
}

void TagStore::setColor(const QUuid &id, const QString &color)
{
    for (Tag &t : m_tags) {
        if (t.id == id) {
            t.color = color;
            Q_EMIT tagsChanged();
            save(true);
            return;
        }
    }
}

bool TagStore::renameTag(const QUuid &id, const QString &newName)
{
    const QString name = normalize(newName);
    if (name.isEmpty() || id == favoritesID)
        return false;
    const auto renamed = tag(id);
    if (!renamed)
        return false;
    if (const auto clash = tag(name); clash && clash->id != id)
        return false;
    const QString oldName = renamed->name;
    if (TagNames::liesUnder(name, oldName))
        return false;

    // The favourites tag keeps its name even when it shares the renamed tag's name or lies under
    // it in a library loaded that way.
    const QSet<QUuid> swept = sweep(oldName, true);
    const qsizetype oldLength = Text::graphemes(oldName).size();
    for (Tag &t : m_tags) {
        if (swept.contains(t.id))
            t.name = name + Text::graphemes(t.name).mid(oldLength).join(QString());
    }
    Q_EMIT tagsChanged();

    const Tag probe{QUuid(), name, QString()};
    if (const auto parent = probe.parentName(); parent && !tag(*parent))
        createTag(*parent);
    save(true);
    return true;
}

void TagStore::deleteTag(const QUuid &id)
{
    if (id == favoritesID)
        return;
    const auto doomed = tag(id);
    if (!doomed)
        return;
    // The favourites tag is never removed, also not as a namesake or descendant of another tag.
    const QSet<QUuid> removed = sweep(doomed->name, true);
    m_tags.removeIf([&](const Tag &t) { return removed.contains(t.id); });
    Q_EMIT tagsChanged();

    bool itemsChangedHere = false;
    for (auto it = m_itemsByPath.begin(); it != m_itemsByPath.end();) {
        if (it->tagIDs.intersects(removed)) {
            it->tagIDs.subtract(removed);
            itemsChangedHere = true;
            if (it->tagIDs.isEmpty()) {
                it = m_itemsByPath.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (itemsChangedHere)
        Q_EMIT itemsChanged();
    save(true);
}
