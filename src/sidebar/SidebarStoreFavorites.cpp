// The favourites follow the tag store's favourites tag: a file or folder is a favourite exactly
// when it carries that tag itself. A tag nested below it (お気に入り/仕事) is a tag of its own:
// it neither makes a favourite nor is taken off with one.

#include "SidebarStore.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "sidebar/SidebarText.h"
#include "sidebar/StandardFolders.h"
#include "tags/TagStore.h"

#include <algorithm>

QString SidebarStore::pathKey(const QUrl &url)
{
    return Text::nfcKey(url.toLocalFile());
}

bool SidebarStore::containsFavorite(const QUrl &url) const
{
    const QString key = pathKey(url);
    return std::any_of(m_favorites.cbegin(), m_favorites.cend(), [&](const SidebarItem &item) {
        return !item.tagID && pathKey(item.url) == key;
    });
}

void SidebarStore::addFavorite(const QUrl &url, std::optional<int> at)
{
    const QUrl standardized = FileSystem::standardizedUrl(url);
    QList<SidebarItem> favorites = m_favorites;
    insert(makeItem(standardized, StandardFolders::current()), favorites, at);
    setFavorites(favorites);
    saveFavorites();
    // The entry is in place first, so the mirroring this tag change sets off finds nothing to do.
    if (!m_tags->carriesTag(TagStore::favoritesID, standardized))
        m_tags->assign(TagStore::favoritesID, {standardized});
}

void SidebarStore::removeFavorite(QUrl url)
{
    const QString path = SidebarText::itemPath(url);
    QList<SidebarItem> favorites = m_favorites;
    favorites.removeIf([&](const SidebarItem &item) {
        return !item.tagID && SidebarText::same(SidebarText::itemPath(item.url), path);
    });
    setFavorites(favorites);
    saveFavorites();
    if (m_tags->carriesTag(TagStore::favoritesID, url))
        m_tags->unassign(TagStore::favoritesID, {url}, false);
}

bool SidebarStore::containsFavoriteTag(const QUuid &tagID) const
{
    return std::any_of(m_favorites.cbegin(), m_favorites.cend(),
                       [&](const SidebarItem &item) { return item.tagID == tagID; });
}

void SidebarStore::removeFavoriteTag(const QUuid &tagID)
{
    QList<SidebarItem> favorites = m_favorites;
    favorites.removeIf([&](const SidebarItem &item) { return item.tagID == tagID; });
    setFavorites(favorites);
    saveFavorites();
}

void SidebarStore::syncFavoritesWithTag(bool pairsMovedFavorite)
{
    const QList<QUrl> tagged = m_tags->urls(TagStore::favoritesID, false);
    QSet<QString> taggedKeys;
    taggedKeys.reserve(tagged.size());
    for (const QUrl &url : tagged)
        taggedKeys.insert(pathKey(url));

    QSet<QString> fileKeys;
    QList<qsizetype> stale;
    for (qsizetype i = 0; i < m_favorites.size(); ++i) {
        const SidebarItem &item = m_favorites.at(i);
        if (item.tagID)
            continue;
        const QString key = pathKey(item.url);
        fileKeys.insert(key);
        if (!taggedKeys.contains(key))
            stale.append(i);
    }
    QList<QUrl> fresh;
    for (const QUrl &url : tagged) {
        if (!fileKeys.contains(pathKey(url)))
            fresh.append(url);
    }
    if (stale.isEmpty() && fresh.isEmpty())
        return;

    const StandardFolders folders = StandardFolders::current();
    QList<SidebarItem> favorites = m_favorites;
    if (pairsMovedFavorite && stale.size() == 1 && fresh.size() == 1) {
        // One favourite left its path and one path gained the tag in the same change: the file
        // was moved or renamed and the tag followed it. The entry keeps its place and name.
        SidebarItem &entry = favorites[stale.first()];
        SidebarItem moved = makeItem(fresh.first(), folders);
        moved.customName = entry.customName;
        if (moved.customName)
            moved.name = *moved.customName;
        entry = moved;
    } else {
        for (auto it = stale.crbegin(); it != stale.crend(); ++it)
            favorites.removeAt(*it);
        for (const QUrl &url : std::as_const(fresh))
            favorites.append(makeItem(url, folders));
    }
    setFavorites(favorites);
    saveFavorites();
}
