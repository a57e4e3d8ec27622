#pragma once

// The one model of the sidebar's content, shared by every window: the order of the top-level
// sections and which are hidden, the favourites (kept in step with the tag store's favourites
// tag), the custom sections (nestable) and the mounted volumes. Every operation that changes what
// is stored writes the changed list to the defaults store before it returns; a plain assignment
// to a property writes nothing. The operations report no errors: an id that names nothing, an
// empty name or a refused move leaves the store and the defaults as they were.
//
// Spread over files by concern:
//   SidebarStore.cpp               shared instance, construction and start-up
//   SidebarStoreStorage.cpp        the stored forms, loading, the repair of stored data, saving
//   SidebarStoreFavorites.cpp      favourites and the favourites tag
//   SidebarStoreItems.cpp          the list rule, section entries, missing marks
//   SidebarStoreVolumes.cpp        the volume list and eject
//   SidebarStoreOrder.cpp          section order and visibility
//   SidebarStoreCustomSections.cpp custom sections and nesting
//
// Threading: main thread only. The file system is asked off the main thread: whether entries
// exist comes from ItemPresence (a cache its background checks fill; entries are updated when
// answers arrive), and the volume list is read on the utility pool and applied when it arrives.
// The folders holding file entries are watched: a change in one has its entries looked at again.
//
// Stored lists are read element by element: an element that cannot be read costs only itself, and
// the value as it was stored is first kept aside in the defaults (DefaultsStore::setAside), so
// the next save cannot lose it. Stored data is repaired once, on load: repeated ids are
// dropped, a section whose parent chain loops or whose parent is gone becomes top-level,
// subsection entries that do not match their section's parent go, and a nested section its
// parent does not show gets its entry back. The walks over the section tree keep a visited set
// besides, so no stored shape can make them loop.

#include "sidebar/CustomSidebarSection.h"
#include "sidebar/SidebarItem.h"
#include "sidebar/SidebarSection.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DefaultsStore;
class DirectoryWatcher;
class ItemPresence;
class MountWatcher;
struct StandardFolders;
class TagStore;

class SidebarStore : public QObject
{
    Q_OBJECT

public:
    // The one store of the process, made on first use with sharedDefaults(), TagStore::shared()
    // and the first-run section allowed.
    static SidebarStore *shared();
    // For tests: drops the shared store; the next shared() makes a new one.
    static void resetSharedForTesting();
    // AppDefaults::store() when TOVREL_DEFAULTS_SUITE is set; the suite "tovrel.tests" under the
    // test harness (the standard suite when that cannot be opened); else the standard suite.
    static DefaultsStore *sharedDefaults();

    SidebarStore(DefaultsStore *defaults, TagStore *tags, bool createsDefaultSection,
                 QObject *parent = nullptr);
    ~SidebarStore() override;

    TagStore *tagStore() const { return m_tags; }
    ItemPresence *presence() const { return m_presence.get(); }

    // --- Observed properties: a setter tells observers only when the value differs ---

    const QList<SidebarSection> &sections() const { return m_sections; }
    void setSections(const QList<SidebarSection> &sections);
    const QSet<QString> &hiddenSections() const { return m_hiddenSections; }
    void setHiddenSections(const QSet<QString> &hidden);
    const QList<SidebarItem> &favorites() const { return m_favorites; }
    void setFavorites(const QList<SidebarItem> &favorites);
    const QList<CustomSidebarSection> &customSections() const { return m_customSections; }
    void setCustomSections(const QList<CustomSidebarSection> &sections);
    const QList<SidebarItem> &volumes() const { return m_volumes; }
    void setVolumes(const QList<SidebarItem> &volumes);

    // The first custom section with that id.
    std::optional<CustomSidebarSection> customSection(const QUuid &id) const;

    // --- Favourites and the favourites tag ---

    // Whether a file entry of the favourites has the URL's path key (standardized, precomposed).
    bool containsFavorite(const QUrl &url) const;
    // Inserts or moves the URL's entry by the list rule, saves, and gives the URL the favourites
    // tag when it does not carry that tag itself.
    void addFavorite(const QUrl &url, std::optional<int> at = std::nullopt);
    // Removes every file entry with the URL's path, saves, and takes the favourites tag itself
    // off the URL (a tag below it stays).
    // By value: a caller may hand in an entry's own URL, which the removal destroys.
    void removeFavorite(QUrl url);
    bool containsFavoriteTag(const QUuid &tagID) const;
    void removeFavoriteTag(const QUuid &tagID);

    // --- Entries of the favourites and the custom sections ---

    // The entries of the favourites or of a custom section; empty for any other section.
    QList<SidebarItem> items(const SidebarSection &section) const;
    void placeURL(const QUrl &url, const SidebarSection &section,
                  std::optional<int> at = std::nullopt);
    void removeItem(const QString &id, const SidebarSection &section);
    // Sets the entry's custom name (trimmed), or takes it back for a blank text.
    void renameItem(const QString &id, const SidebarSection &section, const QString &name);
    void moveItem(const QString &id, const SidebarSection &section, int to);
    // Where the tag's entry stands: the favourites or the first custom section holding it.
    std::optional<SidebarSection> placement(const QUuid &tagID) const;
    void placeTag(const QUuid &tagID, const SidebarSection &section,
                  std::optional<int> at = std::nullopt);
    // The name an entry shows without a custom name: the tag's full name for a tag entry whose
    // tag exists, else the display name of its path.
    QString naturalName(const SidebarItem &item) const;
    // Marks tag entries whose tag is gone at once, and asks again whether every file entry's
    // file exists; those marks follow when the answers arrive.
    void refreshMissing();

    // The list rule: an entry whose id the list holds stays (no position) or moves to the
    // position counted before it was taken out; a new one is inserted there or appended.
    static void insert(const SidebarItem &item, QList<SidebarItem> &list, std::optional<int> at);

    // --- Volumes ---

    // Reads the mounted volumes on the utility pool; `volumes` follows when the answer arrives.
    void refreshVolumes();
    bool isRefreshingVolumes() const { return m_volumeReads > 0; }
    // Unmounts and ejects the volume; answers what went wrong, or nothing when it worked (the
    // mount table's change then rebuilds the list).
    QCoro::Task<std::optional<QString>> eject(SidebarItem volume);

    // --- Section order and visibility ---

    QList<SidebarSection> visibleSections() const;
    void setSection(const SidebarSection &section, bool hidden);
    void removeTagSection(const QUuid &tagID);
    // The Settings list's drag: the entries at `offsets` go before the one at `to`.
    void moveSections(const QList<int> &offsets, int to);
    void addTagSection(const QUuid &tagID, const std::optional<SidebarSection> &before);
    void placeTagSection(const QUuid &tagID, const std::optional<SidebarSection> &before);
    // Steps a section among the visible ones; refused beyond either end.
    void moveSection(const SidebarSection &section, int by);
    void moveSection(const SidebarSection &section, const SidebarSection &before);
    void moveSectionToEnd(const SidebarSection &section);
    void resetSections();

    // --- Custom sections and nesting ---

    // Depth first from the section order, parents before children, siblings in entry order.
    QList<CustomSidebarSection> customSectionsInOrder() const;
    // "仕事 › 案件 › 資料"; empty for an id that names no section.
    QString displayPath(const QUuid &sectionID) const;
    bool isSubsection(const QUuid &sectionID) const;
    // Whether `ancestor` is a proper ancestor of the section.
    bool isSection(const QUuid &sectionID, const QUuid &ancestor) const;
    bool canNestSection(const QUuid &sectionID, const QUuid &parentID) const;
    std::optional<SidebarSection> createSection(const QString &name,
                                                const std::optional<SidebarSection> &before);
    std::optional<QUuid> createSubsection(const QString &name, const QUuid &parentID,
                                          std::optional<int> at = std::nullopt);
    void renameSection(const QUuid &sectionID, const QString &name);
    void deleteSection(const QUuid &sectionID);
    void nestSection(const QUuid &sectionID, const QUuid &parentID,
                     std::optional<int> at = std::nullopt);
    void unnestSection(const QUuid &sectionID, const std::optional<SidebarSection> &before);
    void moveSubsection(const QUuid &sectionID, int by);

    // --- Stored forms ---

    // The record of one entry as stored: {"section": UUID}, {"tag": UUID[, "name"]} or
    // {"path": path[, "name"]}.
    static QVariantMap record(const SidebarItem &item);

Q_SIGNALS:
    void sectionsChanged();
    void hiddenSectionsChanged();
    void favoritesChanged();
    void customSectionsChanged();
    void volumesChanged();

private:
    // Loading and saving (SidebarStoreStorage.cpp).
    void load();
    // Records that make no entry are left out and set `unreadable`.
    QList<SidebarItem> loadItems(const QVariantList &records, bool *unreadable = nullptr);
    QVariantList loadFavoriteRecords(bool &unreadable) const;
    QList<CustomSidebarSection> loadCustomSections();
    void loadSections();
    QStringList defaultFavoritePaths() const;
    void repairCustomSections(QList<CustomSidebarSection> &sections);
    void saveFavorites();
    void saveCustomSections();
    void saveSections();

    // Start-up (SidebarStore.cpp).
    void createDefaultSectionOnce();
    void migrateFavoritesToTag();

    // Favourites (SidebarStoreFavorites.cpp). Pairing a lone stale entry with a lone fresh URL
    // (a favourite that was moved) is for live tag changes only, never at construction.
    void syncFavoritesWithTag(bool pairsMovedFavorite);
    static QString pathKey(const QUrl &url);

    // Entries (SidebarStoreItems.cpp).
    // `folders`: StandardFolders::current(), looked up once by the calling operation.
    SidebarItem makeItem(const QUrl &url, const StandardFolders &folders);
    QString symbol(const QUrl &url, const StandardFolders &folders) const;
    void rename(SidebarItem &item, const QString &name) const;
    void mutateItems(const SidebarSection &section,
                     const std::function<void(QList<SidebarItem> &)> &change);
    void applyPresence(const QSet<QString> &paths);
    // Keeps the folders that hold file entries watched, so an entry deleted, moved away or made
    // again is looked at anew and its missing mark follows at once.
    void watchEntryFolders();
    void entryFoldersChanged(const QStringList &folders);

    // Custom sections (SidebarStoreCustomSections.cpp).
    qsizetype indexOfSection(const QUuid &id) const;
    void detach(const QUuid &sectionID);
    void deleteSection(const QUuid &sectionID, QSet<QUuid> &deleting);

    DefaultsStore *const m_defaults; // not owned
    TagStore *const m_tags;          // not owned
    std::unique_ptr<ItemPresence> m_presence;
    std::unique_ptr<MountWatcher> m_mountWatcher;
    std::unique_ptr<DirectoryWatcher> m_entryWatcher; // made with the first file entry
    QSet<QString> m_entryFolders;                     // the folders it was asked to watch

    QList<SidebarSection> m_sections;
    QSet<QString> m_hiddenSections;
    QList<SidebarItem> m_favorites;
    QList<CustomSidebarSection> m_customSections;
    QList<SidebarItem> m_volumes;

    QList<QUuid> m_madeTopLevel; // while loading: sections freed from a loop of parents
    int m_volumeReads = 0;       // reads under way
    quint64 m_volumeGeneration = 0; // drops an answer that a later read overtook
};
