/*
 * Forwards favourite and section requests to one SidebarStore and adds the rule for toggling
 * several URLs at once. install() makes the object reachable through two static shared pointers,
 * and the destructor clears them. Placement is decided by comparing cleaned path text, and removal
 * passes the store the same cleaned form.
 */
#include "SidebarStoreAdapter.h"

#include "sidebar/CustomSidebarSection.h"
#include "sidebar/SidebarPrompts.h"
#include "sidebar/SidebarStore.h"
#include "sidebar/SidebarText.h"

#include <QDir>

namespace
{
// The standardized path of a file URL: lexically cleaned, links not resolved.
QString standardized(const QUrl &url)
{
    return QDir::cleanPath(SidebarText::itemPath(url));
}
} // namespace

SidebarStoreAdapter::SidebarStoreAdapter(SidebarStore *store)
    : m_store(store)
{
}

SidebarStoreAdapter::~SidebarStoreAdapter()
{
    // Each seam is cleared only while it still points here, so destroying this adapter does not
    // unhook another one installed later.
    if (FavoritesProvider::shared() == this)
        FavoritesProvider::setShared(nullptr);
    if (SidebarPlacement::shared() == this)
        SidebarPlacement::setShared(nullptr);
}

void SidebarStoreAdapter::install()
{
    FavoritesProvider::setShared(this);
    SidebarPlacement::setShared(this);
}

bool SidebarStoreAdapter::containsFavorite(const QUrl &url) const
{
    return m_store->containsFavorite(url);
}

void SidebarStoreAdapter::addFavorite(const QUrl &url, std::optional<int> index)
{
    m_store->addFavorite(url, index);
}

void SidebarStoreAdapter::addFavorite(const QUrl &url)
{
    m_store->addFavorite(url);
}

void SidebarStoreAdapter::removeFavorite(const QUrl &url)
{
    m_store->removeFavorite(url);
}

QList<SidebarPlacement::Section> SidebarStoreAdapter::sections() const
{
    QList<Section> result;
    for (const CustomSidebarSection &section : m_store->customSectionsInOrder())
        result.append({section.id, m_store->displayPath(section.id)});
    return result;
}

bool SidebarStoreAdapter::isPlaced(const QUrl &url, const QUuid &sectionID) const
{
    const std::optional<CustomSidebarSection> section = m_store->customSection(sectionID);
    if (!section)
        return false;
    const QString path = standardized(url);
    for (const SidebarItem &item : section->items) {
        // Entries of tags and of nested sections have no file path and never match.
        if (item.isFileItem() && SidebarText::same(standardized(item.url), path))
            return true;
    }
    return false;
}

void SidebarStoreAdapter::togglePlacement(const QList<QUrl> &urls, const QUuid &sectionID)
{
    if (!m_store->customSection(sectionID))
        return;
    const SidebarSection section = SidebarSection::custom(sectionID);
    // A mixed selection is completed before it is removed: with A placed and B not, this call adds
    // only B, and a later call that finds both placed removes both. An empty list changes nothing.
    bool allPlaced = true;
    for (const QUrl &url : urls)
        allPlaced = allPlaced && isPlaced(url, sectionID);
    if (!allPlaced) {
        for (const QUrl &url : urls) {
            // Asked again just before each placing, so the answer takes in what earlier turns of
            // this loop placed, as when a URL is listed twice.
            if (!isPlaced(url, sectionID))
                m_store->placeURL(url, section);
        }
        return;
    }
    for (const QUrl &url : urls)
        m_store->removeItem(standardized(url), section);
}

void SidebarStoreAdapter::placeInNewSection(const QList<QUrl> &urls)
{
    SidebarPrompts::createSection(urls, m_store);
}
