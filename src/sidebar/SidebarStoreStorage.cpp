// What the store keeps in the defaults store, how it is read back and repaired, and how each
// list is written.

#include "SidebarStore.h"

#include "platform/DefaultsStore.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "sidebar/SidebarText.h"
#include "sidebar/StandardFolders.h"
#include "tags/TagStore.h"


#include <algorithm>

namespace
{

const QString favoritesKey = QStringLiteral("sidebarFavorites");
const QString customSectionsKey = QStringLiteral("sidebarCustomSections");
const QString sectionsKey = QStringLiteral("sidebarSections");
const QString hiddenSectionsKey = QStringLiteral("sidebarHiddenSections");

// The Linux place of the applications folder a favourite names.
const QString applicationsFolder = QStringLiteral("/usr/share/applications");

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

// A dictionary whose every value is text.
std::optional<QVariantMap> textRecord(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap record = value.toMap();
    for (auto it = record.cbegin(); it != record.cend(); ++it) {
        if (!isText(it.value()))
            return std::nullopt;
    }
    return record;
}

// The elements of a stored list. An absent value gives none; any other value that is no list
// gives none too and counts as unreadable.
QVariantList storedList(const QVariant &stored, bool &unreadable)
{
    if (stored.typeId() == QMetaType::QVariantList)
        return stored.toList();
    if (stored.isValid())
        unreadable = true;
    return {};
}

// The dictionaries of texts of a stored list; every other element is left out and counts as
// unreadable.
QVariantList textRecords(const QVariant &stored, bool &unreadable)
{
    QVariantList records;
    for (const QVariant &element : storedList(stored, unreadable)) {
        if (const auto record = textRecord(element))
            records.append(*record);
        else
            unreadable = true;
    }
    return records;
}

// The texts of a stored list; every other element is left out and counts as unreadable.
QStringList storedTexts(const QVariant &stored, bool &unreadable)
{
    QStringList texts;
    for (const QVariant &element : storedList(stored, unreadable)) {
        if (isText(element))
            texts.append(element.toString());
        else
            unreadable = true;
    }
    return texts;
}

std::optional<QUuid> uuidValue(const QVariantMap &record, const QString &key)
{
    const auto it = record.constFind(key);
    if (it == record.constEnd() || !isText(*it))
        return std::nullopt;
    return SidebarText::uuidFromText(it->toString());
}

// Keeps the first entry of each id: the tree shows one row per id.
void dropRepeatedIDs(QList<SidebarItem> &items)
{
    QSet<QString> seen;
    items.removeIf([&](const SidebarItem &item) {
        // Precomposed, so canonically equivalent ids meet.
        const QString key = item.id().normalized(QString::NormalizationForm_C);
        if (seen.contains(key))
            return true;
        seen.insert(key);
        return false;
    });
}

} // namespace

void SidebarStore::load()
{
    // A stored list is read element by element: what cannot be read is left out, and the value as
    // it was stored is set aside in the defaults before the next save writes over it.
    bool unreadable = false;
    QList<SidebarItem> favorites = loadItems(loadFavoriteRecords(unreadable), &unreadable);
    if (unreadable)
        m_defaults->setAside(favoritesKey);
    // A favourite can be a file, a folder or a tag, never a nested section: none has the
    // favourites as its parent.
    favorites.removeIf([](const SidebarItem &item) { return item.isSubsection(); });
    dropRepeatedIDs(favorites);
    setFavorites(favorites);

    setCustomSections(loadCustomSections());
    loadSections();
}

QVariantList SidebarStore::loadFavoriteRecords(bool &unreadable) const
{
    const QVariant stored = m_defaults->object(favoritesKey);
    QVariantList records;
    if (stored.isValid()) {
        // Records, or the earlier form of plain paths, or both mixed: each element in its form.
        for (const QVariant &element : storedList(stored, unreadable)) {
            if (isText(element))
                records.append(QVariantMap{{QStringLiteral("path"), element.toString()}});
            else if (const auto record = textRecord(element))
                records.append(*record);
            else
                unreadable = true;
        }
        if (stored.typeId() == QMetaType::QVariantList)
            return records;
    }
    for (const QString &path : defaultFavoritePaths())
        records.append(QVariantMap{{QStringLiteral("path"), path}});
    return records;
}

QStringList SidebarStore::defaultFavoritePaths() const
{
    // A folder that does not exist is not offered as a missing favourite, and one that is the
    // home folder itself (xdg-user-dirs can point Desktop there) is not offered twice. Checked
    // once, on the first start without stored favourites; these are local folders of the user.
    const StandardFolders folders = StandardFolders::current();
    const QString &home = folders.home;
    const QStringList paths{home, folders.desktop, folders.documents, folders.downloads,
                            applicationsFolder};
    QStringList result;
    for (const QString &path : std::as_const(paths)) {
        if (path.isEmpty() || result.contains(path) || (path == home && !result.isEmpty()))
            continue;
        if (FileSystem::itemExists(path))
            result.append(path);
    }
    return result;
}

QList<SidebarItem> SidebarStore::loadItems(const QVariantList &records, bool *unreadable)
{
    const StandardFolders folders = StandardFolders::current();
    QList<SidebarItem> items;
    items.reserve(records.size());
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const auto name = record.constFind(QStringLiteral("name"));
        const std::optional<QString> customName =
            name != record.constEnd() && isText(*name) ? std::optional(name->toString())
                                                       : std::nullopt;
        if (const auto section = uuidValue(record, QStringLiteral("section"))) {
            items.append(SidebarItem::subsection(*section));
            continue;
        }
        SidebarItem item;
        if (const auto tagID = uuidValue(record, QStringLiteral("tag"))) {
            const auto tag = m_tags->tag(*tagID);
            item = SidebarItem::tagItem(*tagID, tag ? tag->name : QStringLiteral("（削除されたタグ）"),
                                        !tag);
        } else if (const auto path = record.constFind(QStringLiteral("path"));
                   path != record.constEnd() && isText(*path)) {
            item = makeItem(QUrl::fromLocalFile(path->toString()), folders);
        } else {
            if (unreadable)
                *unreadable = true;
            continue;
        }
        if (customName) {
            item.customName = customName;
            item.name = *customName;
        }
        items.append(item);
    }
    return items;
}

QList<CustomSidebarSection> SidebarStore::loadCustomSections()
{
    bool unreadable = false;
    QList<CustomSidebarSection> sections;
    for (const QVariant &element : storedList(m_defaults->object(customSectionsKey), unreadable)) {
        const QVariantMap record = element.toMap();
        const auto id = uuidValue(record, QStringLiteral("id"));
        const QVariant name = record.value(QStringLiteral("name"));
        if (element.typeId() != QMetaType::QVariantMap || !id || !isText(name)) {
            unreadable = true;
            continue;
        }
        CustomSidebarSection section;
        section.id = *id;
        section.name = name.toString();
        section.parentID = uuidValue(record, QStringLiteral("parent"));
        if (!section.parentID && record.contains(QStringLiteral("parent")))
            unreadable = true;
        const QVariant items = record.value(QStringLiteral("items"));
        if (items.isValid())
            section.items = loadItems(textRecords(items, unreadable), &unreadable);
        sections.append(section);
    }
    if (unreadable)
        m_defaults->setAside(customSectionsKey);
    repairCustomSections(sections);
    return sections;
}

void SidebarStore::repairCustomSections(QList<CustomSidebarSection> &sections)
{
    // One record per id: the first.
    QSet<QUuid> ids;
    sections.removeIf([&](const CustomSidebarSection &section) {
        if (ids.contains(section.id))
            return true;
        ids.insert(section.id);
        return false;
    });
    for (CustomSidebarSection &section : sections)
        dropRepeatedIDs(section.items);

    QHash<QUuid, qsizetype> indexOf;
    for (qsizetype i = 0; i < sections.size(); ++i)
        indexOf.insert(sections.at(i).id, i);

    // A parent chain that comes back to itself is cut at the member first in stored order,
    // which becomes top-level; the others keep their parents. Only sections inside the loop
    // move: one that merely hangs below it keeps its place.
    for (qsizetype start = 0; start < sections.size(); ++start) {
        QList<qsizetype> chain;
        QSet<qsizetype> onChain;
        qsizetype at = start;
        for (;;) {
            chain.append(at);
            onChain.insert(at);
            const auto parent = sections.at(at).parentID;
            if (!parent || !indexOf.contains(*parent))
                break;
            const qsizetype next = indexOf.value(*parent);
            if (onChain.contains(next)) {
                const auto loop = chain.mid(chain.indexOf(next));
                const qsizetype first = *std::min_element(loop.cbegin(), loop.cend());
                sections[first].parentID.reset();
                m_madeTopLevel.append(sections.at(first).id);
                break;
            }
            at = next;
        }
    }

    // A section whose parent is gone would be shown nowhere: it becomes top-level.
    for (CustomSidebarSection &section : sections) {
        if (section.parentID && !indexOf.contains(*section.parentID)) {
            section.parentID.reset();
            m_madeTopLevel.append(section.id);
        }
    }

    // A subsection entry stays only in its section's parent, and once.
    QSet<QUuid> reached;
    for (CustomSidebarSection &section : sections) {
        const QUuid holder = section.id;
        section.items.removeIf([&](const SidebarItem &item) {
            if (!item.sectionID)
                return false;
            const auto it = indexOf.constFind(*item.sectionID);
            if (it == indexOf.constEnd() || sections.at(*it).parentID != holder
                || reached.contains(*item.sectionID))
                return true;
            reached.insert(*item.sectionID);
            return false;
        });
    }
    // A nested section that its parent does not show (its entry stood elsewhere or nowhere)
    // gets its entry back, at the end of its parent's entries.
    for (const CustomSidebarSection &section : std::as_const(sections)) {
        if (section.parentID && !reached.contains(section.id))
            sections[indexOf.value(*section.parentID)].items.append(
                SidebarItem::subsection(section.id));
    }
}

void SidebarStore::loadSections()
{
    bool unreadable = false;
    const QVariant storedOrder = m_defaults->object(sectionsKey);
    const QStringList stored = storedTexts(storedOrder, unreadable);
    if (storedOrder.typeId() == QMetaType::QVariantList) {
        QList<SidebarSection> order;
        for (const QString &text : stored) {
            const auto section = SidebarSection::fromID(text);
            if (!section)
                unreadable = true;
            if (!section || order.contains(*section))
                continue;
            if (section->isCustom()) {
                const auto custom = customSection(section->uuid());
                if (!custom || custom->parentID)
                    continue;
            }
            order.append(*section);
        }
        for (const SidebarSection &section : SidebarSection::defaultOrder()) {
            if (!order.contains(section))
                order.append(section);
        }
        setSections(order);
    }
    // A section freed from a loop of parents had no place in the order: it gets one at the end.
    QList<SidebarSection> order = m_sections;
    for (const QUuid &id : std::as_const(m_madeTopLevel)) {
        if (!order.contains(SidebarSection::custom(id)))
            order.append(SidebarSection::custom(id));
    }
    m_madeTopLevel.clear();
    setSections(order);

    if (unreadable)
        m_defaults->setAside(sectionsKey);

    bool unreadableHidden = false;
    const QStringList hidden = storedTexts(m_defaults->object(hiddenSectionsKey), unreadableHidden);
    if (unreadableHidden)
        m_defaults->setAside(hiddenSectionsKey);
    setHiddenSections(QSet<QString>(hidden.cbegin(), hidden.cend()));
}

QVariantMap SidebarStore::record(const SidebarItem &item)
{
    if (item.sectionID)
        return {{QStringLiteral("section"), SidebarText::uuidText(*item.sectionID)}};
    QVariantMap result;
    if (item.tagID)
        result.insert(QStringLiteral("tag"), SidebarText::uuidText(*item.tagID));
    else
        // The path as the entry holds it, so a stored spelling reads back as it was.
        result.insert(QStringLiteral("path"),
                      item.url.isLocalFile() ? item.url.toLocalFile()
                                             : SidebarText::itemPath(item.url));
    if (item.customName)
        result.insert(QStringLiteral("name"), *item.customName);
    return result;
}

void SidebarStore::saveFavorites()
{
    QVariantList records;
    records.reserve(m_favorites.size());
    for (const SidebarItem &item : std::as_const(m_favorites))
        records.append(record(item));
    m_defaults->setValue(favoritesKey, records);
}

void SidebarStore::saveCustomSections()
{
    QVariantList records;
    records.reserve(m_customSections.size());
    for (const CustomSidebarSection &section : std::as_const(m_customSections)) {
        QVariantList items;
        items.reserve(section.items.size());
        for (const SidebarItem &item : section.items)
            items.append(record(item));
        QVariantMap value{{QStringLiteral("id"), SidebarText::uuidText(section.id)},
                          {QStringLiteral("name"), section.name},
                          {QStringLiteral("items"), items}};
        if (section.parentID)
            value.insert(QStringLiteral("parent"), SidebarText::uuidText(*section.parentID));
        records.append(value);
    }
    m_defaults->setValue(customSectionsKey, records);
}

void SidebarStore::saveSections()
{
    QStringList order;
    order.reserve(m_sections.size());
    for (const SidebarSection &section : std::as_const(m_sections))
        order.append(section.id());
    m_defaults->setValue(sectionsKey, order);
    // In no particular order; sorted, so an unchanged set writes the same value.
    QStringList hidden(m_hiddenSections.cbegin(), m_hiddenSections.cend());
    hidden.sort();
    m_defaults->setValue(hiddenSectionsKey, hidden);
}
