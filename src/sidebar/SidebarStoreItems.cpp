// The entries of the favourites and the custom sections: the one list rule every insertion and
// move follows, placing, removing, naming and moving entries, and their missing marks.

#include "SidebarStore.h"

#include "platform/DirectoryWatcher.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "sidebar/ItemPresence.h"
#include "sidebar/SidebarText.h"
#include "sidebar/StandardFolders.h"
#include "tags/TagStore.h"


#include <algorithm>

namespace
{

// Edits the entry lists of the favourites and custom sections and keeps their missing marks and
// symbols current. Edits go through mutateItems(), which changes a copy, hands it to the setter
// and saves; insert() decides where an entry lands and prevents a second one with the same id.
// File entries of the favourites take the route through addFavorite() and removeFavorite(), so
// that the favourites tag changes with them. Presence runs separately: checks are requested from
// m_presence, applyPresence() copies the known facts into the entries, and watchEntryFolders()
// with entryFoldersChanged() asks for new checks when a folder changes. These marks are set in
// memory without a save.
const QString applicationsFolder = QStringLiteral("/usr/share/applications");

// The first index of an entry with that id, or -1.
qsizetype indexOfID(const QList<SidebarItem> &list, const QString &id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (SidebarText::same(list.at(i).id(), id))
            return i;
    }
    return -1;
}

// The root is returned as it is, because cutting after its last slash would leave an empty name.
QString displayNameOfPath(const QString &path)
{
    if (path == QLatin1String("/"))
        return path;
    return FileSystem::displayName(path.mid(path.lastIndexOf(u'/') + 1));
}

} // namespace

// Adds the entry, or moves the one that already has its id. A position past the end is cut to the
// end; without a position a new entry is appended and an existing one stays where it is.
void SidebarStore::insert(const SidebarItem &item, QList<SidebarItem> &list, std::optional<int> at)
{
    const qsizetype found = indexOfID(list, item.id());
    if (found < 0) {
        if (at)
            list.insert(std::min<qsizetype>(*at, list.size()), item);
        else
            list.append(item);
        return;
    }
    // An existing entry is never replaced by the one passed in: the old object is moved, so a
    // custom name given to it survives being placed again.
    if (!at)
        return;
    // The position counts places in the list as it was before the entry was taken out.
    const SidebarItem kept = list.takeAt(found);
    // Moving A to 2 in [A, B, C] leaves [B, C] once A is out, so the target drops to 1 and gives
    // [B, A, C]: A still lands before C, which stood at 2.
    const qsizetype target = found < *at ? *at - 1 : *at;
    list.insert(std::min<qsizetype>(target, list.size()), kept);
}

// Returns a copy, so changing the result does not change the store. Kinds that hold no entries,
// and custom sections without a record, give an empty list.
QList<SidebarItem> SidebarStore::items(const SidebarSection &section) const
{
    if (section.kind() == SidebarSection::Kind::favorites)
        return m_favorites;
    if (section.isCustom()) {
        const qsizetype index = indexOfSection(section.uuid());
        return index < 0 ? QList<SidebarItem>() : m_customSections.at(index).items;
    }
    return {};
}

// Runs the change on a copy, sets it and saves, even if the change did nothing. A custom section
// without a record, or a kind that holds no entries, returns without calling the change, so
// callers need no check of their own.
void SidebarStore::mutateItems(const SidebarSection &section,
                               const std::function<void(QList<SidebarItem> &)> &change)
{
    if (section.kind() == SidebarSection::Kind::favorites) {
        QList<SidebarItem> favorites = m_favorites;
        change(favorites);
        setFavorites(favorites);
        saveFavorites();
    } else if (section.isCustom()) {
        const qsizetype index = indexOfSection(section.uuid());
        if (index < 0)
            return;
        // The whole list of sections is copied although one is changed, since the setter and the
        // stored value both cover the full list.
        QList<CustomSidebarSection> sections = m_customSections;
        change(sections[index].items);
        setCustomSections(sections);
        saveCustomSections();
    }
}

void SidebarStore::placeURL(const QUrl &url, const SidebarSection &section, std::optional<int> at)
{
    if (section.kind() == SidebarSection::Kind::favorites) {
        // addFavorite() standardizes the URL itself and also assigns the favourites tag; a custom
        // section gets the entry alone.
        addFavorite(url, at);
    } else if (section.isCustom()) {
        if (indexOfSection(section.uuid()) < 0)
            return;
        const SidebarItem item =
            makeItem(FileSystem::standardizedUrl(url), StandardFolders::current());
        mutateItems(section, [&](QList<SidebarItem> &list) { insert(item, list, at); });
    }
}

void SidebarStore::removeItem(const QString &id, const SidebarSection &section)
{
    if (section.kind() == SidebarSection::Kind::favorites) {
        const qsizetype found = indexOfID(m_favorites, id);
        // Tag entries of the favourites carry no favourites tag to take off, so they fall through
        // to the plain removal below.
        if (found >= 0 && !m_favorites.at(found).tagID) {
            // A file entry of the favourites goes with its tag.
            removeFavorite(m_favorites.at(found).url);
            return;
        }
    }
    mutateItems(section, [&](QList<SidebarItem> &list) {
        list.removeIf([&](const SidebarItem &item) { return SidebarText::same(item.id(), id); });
    });
}

void SidebarStore::renameItem(const QString &id, const SidebarSection &section, const QString &name)
{
    mutateItems(section, [&](QList<SidebarItem> &list) {
        const qsizetype found = indexOfID(list, id);
        if (found >= 0)
            rename(list[found], name);
    });
}

// A blank name removes the custom name, and the entry goes back to the tag's or file's own name.
void SidebarStore::rename(SidebarItem &item, const QString &name) const
{
    const QString trimmed = SidebarText::trimmedOfBlanks(name);
    if (trimmed.isEmpty())
        item.customName.reset();
    else
        item.customName = trimmed;
    item.name = item.customName ? *item.customName : naturalName(item);
}

QString SidebarStore::naturalName(const SidebarItem &item) const
{
    if (item.tagID) {
        if (const auto tag = m_tags->tag(*item.tagID))
            return tag->name;
    }
    return displayNameOfPath(SidebarText::itemPath(item.url));
}

void SidebarStore::moveItem(const QString &id, const SidebarSection &section, int to)
{
    mutateItems(section, [&](QList<SidebarItem> &list) {
        const qsizetype found = indexOfID(list, id);
        // The reference points into the very list that insert() changes. That holds because
        // insert() reads the id before it takes the entry out and from then on uses its own copy.
        if (found >= 0)
            insert(list.at(found), list, to);
    });
}

// Favourites are asked first, then the custom sections in stored order; the first holder wins.
std::optional<SidebarSection> SidebarStore::placement(const QUuid &tagID) const
{
    if (containsFavoriteTag(tagID))
        return SidebarSection::favorites();
    for (const CustomSidebarSection &section : m_customSections) {
        const bool holds
            = std::any_of(section.items.cbegin(), section.items.cend(),
                          [&](const SidebarItem &item) { return item.tagID == tagID; });
        if (holds)
            return SidebarSection::custom(section.id);
    }
    return std::nullopt;
}

void SidebarStore::placeTag(const QUuid &tagID, const SidebarSection &section,
                            std::optional<int> at)
{
    const bool holdsEntries = section.kind() == SidebarSection::Kind::favorites
        || (section.isCustom() && indexOfSection(section.uuid()) >= 0);
    // A section that cannot take the tag leaves it where it stood.
    if (!holdsEntries)
        return;
    const auto tag = m_tags->tag(tagID);
    if (!tag)
        return;
    const SidebarItem item = SidebarItem::tagItem(tagID, tag->name, false);
    const auto old = placement(tagID);
    // The tag leaves its old section only after the checks above, and only if that is a different
    // one. In the same section insert() moves the existing entry, which keeps its custom name; a
    // different section gets a fresh entry under the tag's own name.
    if (old && *old != section)
        removeItem(item.id(), *old);
    mutateItems(section, [&](QList<SidebarItem> &list) { insert(item, list, at); });
}

void SidebarStore::refreshMissing()
{
    QStringList paths;
    // Section and tag entries are decided on the spot from what the store knows. File entries keep
    // their present mark until the check has an answer.
    const auto refresh = [&](SidebarItem &item) {
        if (item.sectionID) {
            item.isMissing = false;
        } else if (item.tagID) {
            item.isMissing = !m_tags->tag(*item.tagID);
        } else {
            paths.append(SidebarText::itemPath(item.url));
        }
    };
    QList<SidebarItem> favorites = m_favorites;
    for (SidebarItem &item : favorites)
        refresh(item);
    setFavorites(favorites);
    QList<CustomSidebarSection> sections = m_customSections;
    for (CustomSidebarSection &section : sections) {
        for (SidebarItem &item : section.items)
            refresh(item);
    }
    setCustomSections(sections);
    // The files are looked at in the background; applyPresence() marks them.
    m_presence->check(paths);
}

SidebarItem SidebarStore::makeItem(const QUrl &url, const StandardFolders &folders)
{
    const QString path = SidebarText::itemPath(url);
    SidebarItem item;
    item.url = url;
    item.name = displayNameOfPath(path);
    item.symbol = symbol(url, folders);
    // No facts yet means not missing: an entry is marked only once a look has found nothing at its
    // path.
    const auto facts = m_presence->facts(path);
    item.isMissing = facts && !facts->exists;
    // Looked at again even when known: the entry is new, the file may be too.
    m_presence->check(path);
    return item;
}

// The first match wins, so a desktop folder set to the home folder gets the house. The empty
// checks keep an unset standard folder from matching an entry whose path is empty.
QString SidebarStore::symbol(const QUrl &url, const StandardFolders &folders) const
{
    const QString path = SidebarText::itemPath(url);
    if (path == folders.home)
        return QStringLiteral("house");
    if (!folders.desktop.isEmpty() && path == folders.desktop)
        return QStringLiteral("menubar.dock.rectangle");
    if (!folders.documents.isEmpty() && path == folders.documents)
        return QStringLiteral("doc");
    if (!folders.downloads.isEmpty() && path == folders.downloads)
        return QStringLiteral("arrow.down.circle");
    if (path == applicationsFolder)
        return QStringLiteral("square.grid.2x2");
    // Until the file was looked at it is taken for a folder, as most entries are.
    const auto facts = m_presence->facts(path);
    // A path known not to exist also gets the folder symbol, so the document symbol needs facts
    // saying that it exists and is no directory.
    if (!facts || facts->isDirectory || !facts->exists)
        return QStringLiteral("folder");
    return QStringLiteral("doc");
}

// Touches just the local file entries whose path is in the given set and has facts. The symbol is
// worked out again too, because a path first taken for a folder may prove to be a file.
void SidebarStore::applyPresence(const QSet<QString> &paths)
{
    const StandardFolders folders = StandardFolders::current();
    const auto apply = [&](SidebarItem &item) {
        if (!item.isFileItem() || !item.url.isLocalFile())
            return;
        const QString path = SidebarText::itemPath(item.url);
        if (!paths.contains(path))
            return;
        const auto facts = m_presence->facts(path);
        if (!facts)
            return;
        item.isMissing = !facts->exists;
        item.symbol = symbol(item.url, folders);
    };
    QList<SidebarItem> favorites = m_favorites;
    for (SidebarItem &item : favorites)
        apply(item);
    setFavorites(favorites);
    QList<CustomSidebarSection> sections = m_customSections;
    for (CustomSidebarSection &section : sections) {
        for (SidebarItem &item : section.items)
            apply(item);
    }
    setCustomSections(sections);
}

void SidebarStore::watchEntryFolders()
{
    QSet<QString> folders;
    const auto add = [&folders](const SidebarItem &item) {
        if (!item.isFileItem() || !item.url.isLocalFile())
            return;
        const QString path = SidebarText::itemPath(item.url);
        const qsizetype slash = path.lastIndexOf(u'/');
        // The parent is watched, not the entry: "/home/u/a.txt" gives "/home/u". For "/etc" the
        // slash is at 0, where left(0) would give an empty path, so the root is named outright.
        if (slash >= 0)
            folders.insert(slash == 0 ? QStringLiteral("/") : path.left(slash));
    };
    for (const SidebarItem &item : std::as_const(m_favorites))
        add(item);
    for (const CustomSidebarSection &section : std::as_const(m_customSections)) {
        for (const SidebarItem &item : section.items)
            add(item);
    }
    // Without entries no watcher is created. Once there is one, an empty set passes on to the loop
    // below, which removes the folders still watched.
    if (!m_entryWatcher) {
        if (folders.isEmpty())
            return;
        // One watcher for every folder; its root, "/", holds entries rarely and changes little.
        m_entryWatcher = std::make_unique<DirectoryWatcher>(
            QUrl::fromLocalFile(QStringLiteral("/")), 0.3,
            [this](const QStringList &changed) { entryFoldersChanged(changed); });
    }
    for (const QString &folder : std::as_const(m_entryFolders)) {
        if (!folders.contains(folder))
            m_entryWatcher->removeFolder(folder);
    }
    // Also asked again for folders asked before: one deleted and made again lost its watch.
    for (const QString &folder : std::as_const(folders))
        m_entryWatcher->addFolder(folder);
    // Stored last, as the removal above compares the new set with the previous one.
    m_entryFolders = folders;
}

void SidebarStore::entryFoldersChanged(const QStringList &folders)
{
    QStringList paths;
    const auto consider = [&](const SidebarItem &item) {
        if (!item.isFileItem() || !item.url.isLocalFile())
            return;
        const QString path = SidebarText::itemPath(item.url);
        // With "/home/u/a" changed, "/home/u/a" and "/home/u/a/x" match but "/home/u/ab" does not,
        // thanks to the added slash. For "/", "/etc" matches and "/etc/x" does not. The first
        // match ends the loop, so an entry adds its path once.
        for (const QString &folder : folders) {
            // A folder above the entry changed or went; "/" only ever changes its own list.
            const bool below = folder == QLatin1String("/")
                ? path.lastIndexOf(u'/') == 0
                : path == folder || path.startsWith(folder + u'/');
            if (below) {
                paths.append(path);
                return;
            }
        }
    };
    for (const SidebarItem &item : std::as_const(m_favorites))
        consider(item);
    for (const CustomSidebarSection &section : std::as_const(m_customSections)) {
        for (const SidebarItem &item : section.items)
            consider(item);
    }
    // applyPresence() marks what the looks find.
    m_presence->check(paths);
}
