// The shared store, its construction and the start-up steps that follow the loading.

#include "SidebarStore.h"

#include "model/AppDefaults.h"
#include "platform/DefaultsStore.h"
#include "platform/DirectoryWatcher.h"
#include "platform/Environment.h"
#include "platform/MountWatcher.h"
#include "platform/NotificationHub.h"
#include "platform/TestHarness.h"
#include "sidebar/ItemPresence.h"
#include "tags/TagStore.h"

namespace
{

SidebarStore *sharedInstance = nullptr;

// Set once the first-run section has been dealt with, whether or not one was made.
const QString defaultSectionCreatedKey = QStringLiteral("sidebarDefaultSectionCreated");

} // namespace

SidebarStore *SidebarStore::shared()
{
    // Kept until the process ends: windows and menus hold it during shutdown.
    if (!sharedInstance)
        sharedInstance = new SidebarStore(sharedDefaults(), TagStore::shared(), true);
    return sharedInstance;
}

void SidebarStore::resetSharedForTesting()
{
    // Pointers handed out by shared() before this dangle afterwards. Clearing the variable is what
    // makes the next shared() build a new store.
    delete sharedInstance;
    sharedInstance = nullptr;
}

DefaultsStore *SidebarStore::sharedDefaults()
{
    // Asked first, so a suite named in the environment wins even under the test harness.
    if (Environment::isSet(Environment::Variable::defaultsSuite))
        return AppDefaults::store();
    if (TestHarness::isActive()) {
        if (DefaultsStore *suite = DefaultsStore::suite(QStringLiteral("tovrel.tests")))
            return suite;
    }
    return DefaultsStore::standard();
}

SidebarStore::SidebarStore(DefaultsStore *defaults, TagStore *tags, bool createsDefaultSection,
                           QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_tags(tags)
    , m_presence(std::make_unique<ItemPresence>())
    , m_sections(SidebarSection::defaultOrder())
{
    // Answers about files change entries' marks, never what is stored.
    connect(m_presence.get(), &ItemPresence::changed, this, &SidebarStore::applyPresence);

    // The steps below work on the lists this fills, so it comes first.
    load();
    if (createsDefaultSection)
        createDefaultSectionOnce();
    migrateFavoritesToTag();
    syncFavoritesWithTag(false);
    refreshVolumes();
    // Either list can hold file entries, so a change in either one works out the watched folders
    // anew.
    for (auto change : {&SidebarStore::favoritesChanged, &SidebarStore::customSectionsChanged})
        connect(this, change, this, &SidebarStore::watchEntryFolders);
    // The connections above miss changes made before them, so the entries loaded so far need this
    // direct call.
    watchEntryFolders();

    // Registered after the steps above, so the tag change the migration may post is not taken
    // for a live one. Connections die with this store.
    m_mountWatcher = std::make_unique<MountWatcher>();
    connect(m_mountWatcher.get(), &MountWatcher::changed, this, &SidebarStore::refreshVolumes);
    connect(NotificationHub::shared(), &NotificationHub::tovrelTagsChanged, this,
            [this](QObject *object) {
                // The hub is shared, so a change posted for another tag store arrives here as well
                // and is passed over.
                if (object == m_tags)
                    syncFavoritesWithTag(true);
            });
}

// Defined here, where the types held by unique_ptr are complete; the header only declares them.
SidebarStore::~SidebarStore() = default;

void SidebarStore::setSections(const QList<SidebarSection> &sections)
{
    // Besides sparing observers, this ends a cycle in which an observer of the signal sets the
    // same value again.
    if (sections == m_sections)
        return;
    m_sections = sections;
    Q_EMIT sectionsChanged();
}

void SidebarStore::setHiddenSections(const QSet<QString> &hidden)
{
    if (hidden == m_hiddenSections)
        return;
    m_hiddenSections = hidden;
    Q_EMIT hiddenSectionsChanged();
}

void SidebarStore::setFavorites(const QList<SidebarItem> &favorites)
{
    if (favorites == m_favorites)
        return;
    m_favorites = favorites;
    Q_EMIT favoritesChanged();
}

void SidebarStore::setCustomSections(const QList<CustomSidebarSection> &sections)
{
    if (sections == m_customSections)
        return;
    m_customSections = sections;
    Q_EMIT customSectionsChanged();
}

void SidebarStore::setVolumes(const QList<SidebarItem> &volumes)
{
    if (volumes == m_volumes)
        return;
    m_volumes = volumes;
    Q_EMIT volumesChanged();
}

void SidebarStore::createDefaultSectionOnce()
{
    if (m_defaults->boolForKey(defaultSectionCreatedKey))
        return;
    // Set before the check for existing sections, so a store that already has some counts as done.
    // Deleting them all later does not bring the default section back at the next start.
    m_defaults->setBool(defaultSectionCreatedKey, true);
    if (!m_customSections.isEmpty())
        return;
    // Right after the favourites, or last when they are missing or last.
    std::optional<SidebarSection> before;
    // With the order favorites, tags, locations, the index is 0 and the new section goes before
    // tags. A missing favorites gives -1, and without the first test -1 + 1 would pick the section
    // at 0.
    const qsizetype favorites = m_sections.indexOf(SidebarSection::favorites());
    if (favorites >= 0 && favorites + 1 < m_sections.size())
        before = m_sections.at(favorites + 1);
    createSection(QStringLiteral("マイセクション"), before);
}

void SidebarStore::migrateFavoritesToTag()
{
    // Read before it is cleared on the next line. Clearing it even when there is nothing to assign
    // makes the migration run at most once for each time the tag is created.
    const bool created = m_tags->createdFavoritesTag();
    m_tags->setCreatedFavoritesTag(false);
    if (!created)
        return;
    QList<QUrl> urls;
    for (const SidebarItem &item : std::as_const(m_favorites)) {
        // Entries that stand for a tag are skipped, as only file entries can be given the
        // favourites tag. The URLs are gathered first and assigned in one call, after the loop
        // over the favourites has ended.
        if (!item.tagID)
            urls.append(item.url);
    }
    if (!urls.isEmpty())
        m_tags->assign(TagStore::favoritesID, urls);
}
