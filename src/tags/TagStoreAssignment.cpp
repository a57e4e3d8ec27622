// Which items carry which tags, and keeping items attached to their files when those move.

#include "TagStore.h"

#include "platform/FileBookmark.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/ThreadPools.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace
{

struct MovedPair
{
    QString from; // the item's stored path
    QString to; // where its bookmark led
};

// Whether `path` is the library's own file or one of the files written beside it on the way
// (the temporary file of a save, an unreadable file moved aside).
bool isLibraryFile(const QString &path, const QString &libraryPath)
{
    return path == libraryPath
        || (path.startsWith(libraryPath) && path.at(libraryPath.size()) == u'.');
}

// Runs on the utility pool over a copy of the items: reads only the file system.
QList<MovedPair> findMovedItems(const QList<TaggedItem> &items, const QString &libraryPath)
{
    QList<MovedPair> pairs;
    for (const TaggedItem &item : items) {
        if (FileSystem::itemExists(item.path) || !item.bookmark)
            continue;
        const auto resolved = FileBookmark::resolve(*item.bookmark);
        if (!resolved || !FileSystem::itemExists(*resolved))
            continue;
        // The library is saved in the background: its new file can be given the inode of a
        // tagged file deleted in the same clock tick, which a bookmark cannot tell apart.
        if (isLibraryFile(*resolved, libraryPath))
            continue;
        pairs.append({item.path, *resolved});
    }
    return pairs;
}

// The first `levels` names of `path` ("/a/b/c" with 2 gives "/a/b"); the path itself when it has
// no more.
QString leadingPart(const QString &path, qsizetype levels)
{
    qsizetype at = 0;
    for (qsizetype level = 0; level <= levels; ++level) {
        at = path.indexOf(u'/', at + 1);
        if (at < 0)
            return path;
    }
    return path.left(at);
}

// The length of the deepest of `folders` that holds the item keyed `key` (at any depth), or -1.
// A few folders (one pane's read) are compared with the key as they stand; many (the panes of a
// restored session) are looked up by each folder above the item, which costs more per item.
qsizetype holdingFolderLength(const QString &key, const QSet<QString> &folders)
{
    constexpr qsizetype fewFolders = 16;
    if (folders.size() <= fewFolders) {
        qsizetype deepest = -1;
        for (const QString &folder : folders) {
            const qsizetype length = folder == QLatin1String("/") ? 0 : folder.size();
            if (length > deepest && key.size() > length && key.at(length) == u'/'
                && QStringView(key).left(length) == QStringView(folder).left(length))
                deepest = length;
        }
        return deepest;
    }
    for (qsizetype slash = key.lastIndexOf(u'/'); slash >= 0;
         slash = slash == 0 ? -1 : key.lastIndexOf(u'/', slash - 1)) {
        if (folders.contains(slash == 0 ? QStringLiteral("/") : key.left(slash)))
            return slash;
    }
    return -1;
}

// Runs on the utility pool over a copy of the items. The items lost from one of `folders`: their
// place in the folder (the item, or the folder in it that holds the item) is gone. Where it is
// still there, a loss further down is found when that folder is listed.
QList<MovedPair> findItemsMovedFrom(const QHash<QString, TaggedItem> &items,
                                    const QSet<QString> &folders, const QString &libraryPath)
{
    QHash<QString, bool> placeExists;
    QList<TaggedItem> lost;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const QString &key = it.key();
        const qsizetype holding = holdingFolderLength(key, folders);
        if (holding < 0)
            continue;
        const qsizetype levels = QStringView(key).left(holding).count(u'/');
        // In the stored spelling: normalization never touches "/".
        const QString place = leadingPart(Text::standardizedPath(it->path), levels);
        auto known = placeExists.find(place);
        if (known == placeExists.end())
            known = placeExists.insert(place, FileSystem::itemExists(place));
        if (!*known)
            lost.append(*it);
    }
    // Outer items first, as resolveMovedItems() takes them.
    std::sort(lost.begin(), lost.end(), [](const TaggedItem &a, const TaggedItem &b) {
        return TagLibrary::codePointLess(a.path, b.path);
    });
    return findMovedItems(lost, libraryPath);
}

} // namespace

void TagStore::assign(const QUuid &id, const QList<QUrl> &urls)
{
    if (!tag(id))
        return;
    for (const QUrl &url : urls) {
        const QString key = itemKey(url);
        auto it = m_itemsByPath.find(key);
        if (it != m_itemsByPath.end()) {
            it->tagIDs.insert(id);
            continue;
        }
        // The path keeps the caller's spelling: it is what opens the file.
        const QString path = Text::standardizedPath(url.toLocalFile());
        m_itemsByPath.insert(key, TaggedItem{path, FileBookmark::create(path), {id}});
    }
    Q_EMIT itemsChanged();
    save(true);
}

void TagStore::unassign(const QUuid &id, const QList<QUrl> &urls, bool includingDescendants)
{
    const QSet<QUuid> removed = includingDescendants ? selfAndDescendantIDs(id) : QSet<QUuid>{id};
    for (const QUrl &url : urls) {
        auto it = m_itemsByPath.find(itemKey(url));
        if (it == m_itemsByPath.end())
            continue;
        it->tagIDs.subtract(removed);
        if (it->tagIDs.isEmpty())
            m_itemsByPath.erase(it);
    }
    Q_EMIT itemsChanged();
    save(true);
}

void TagStore::toggle(const QUuid &id, const QList<QUrl> &urls)
{
    const bool everyHasIt = std::all_of(urls.cbegin(), urls.cend(),
                                        [&](const QUrl &url) { return hasTag(id, url); });
    if (everyHasIt)
        unassign(id, urls);
    else
        assign(id, urls);
}

void TagStore::itemMoved(const QUrl &from, const QUrl &to)
{
    const QString oldKey = itemKey(from);
    const QString newKey = itemKey(to);
    if (oldKey == newKey)
        return;
    const QString newPath = Text::standardizedPath(to.toLocalFile());
    const qsizetype oldLevels = oldKey.count(u'/');
    const QString oldPrefix = oldKey + u'/';

    // Taken out first and put back after: a moved item never lands on one still to be moved.
    QList<std::pair<QString, TaggedItem>> moved;
    for (auto it = m_itemsByPath.begin(); it != m_itemsByPath.end();) {
        if (it.key() == oldKey || it.key().startsWith(oldPrefix)) {
            moved.append({it.key(), it.value()});
            it = m_itemsByPath.erase(it);
        } else {
            ++it;
        }
    }
    if (moved.isEmpty())
        return;

    for (auto &[key, item] : moved) {
        const QString rest = key.mid(oldKey.size());
        const QString itemKeyAfter = newKey + rest;
        // The part below the moved item in the stored spelling: the same number of levels as in
        // the key, since normalization never touches "/".
        QString pathAfter = newPath;
        if (!rest.isEmpty()) {
            const QString stored = Text::standardizedPath(item.path);
            const QStringList levels = stored.split(u'/');
            pathAfter += u'/' + levels.mid(oldLevels + 1).join(u'/');
            if (Text::nfcKey(pathAfter) != itemKeyAfter)
                pathAfter = itemKeyAfter; // a stored path that does not match its key
        }
        item.path = pathAfter;
        if (auto bookmark = FileBookmark::create(pathAfter))
            item.bookmark = std::move(bookmark);
        m_itemsByPath.insert(itemKeyAfter, std::move(item));
    }
    Q_EMIT itemsChanged();
    save(true);
}

QCoro::Task<> TagStore::resolveMovedItems()
{
    QList<TaggedItem> copy = m_itemsByPath.values();
    // Outer items first: a folder's pair then moves its contents, and their own pairs find nothing.
    std::sort(copy.begin(), copy.end(), [](const TaggedItem &a, const TaggedItem &b) {
        return TagLibrary::codePointLess(a.path, b.path);
    });
    QPointer<TagStore> self(this);
    // Named future: see ThreadPools.h.
    auto search = ThreadPools::run(ThreadPools::utility(),
                                   [copy = std::move(copy), library = m_filePath] {
                                       return findMovedItems(copy, library);
                                   });
    const QList<MovedPair> pairs = co_await search;
    if (!self)
        co_return;
    for (const MovedPair &pair : pairs)
        self->itemMoved(QUrl::fromLocalFile(pair.from), QUrl::fromLocalFile(pair.to));
}

void TagStore::lookForMovedItems(const QString &folder)
{
    if (m_itemsByPath.isEmpty())
        return;
    m_foldersToSearch.insert(Text::nfcKey(folder));
    if (m_folderSearchPending)
        return; // taken by the search queued or by the one after the running one
    m_folderSearchPending = true;
    // Folders listed in the same turn (every pane of a restored session) are searched together.
    QTimer::singleShot(0, this, [this] { searchFolders(); });
}

QCoro::Task<> TagStore::searchFolders()
{
    const QSet<QString> folders = std::exchange(m_foldersToSearch, {});
    QPointer<TagStore> self(this);
    // The map is shared with the pool, not copied; a change here meanwhile copies it.
    auto search = ThreadPools::run(
        ThreadPools::utility(), [items = m_itemsByPath, folders, library = m_filePath] {
            return findItemsMovedFrom(items, folders, library);
        });
    const QList<MovedPair> pairs = co_await search;
    if (!self)
        co_return;
    for (const MovedPair &pair : pairs)
        self->itemMoved(QUrl::fromLocalFile(pair.from), QUrl::fromLocalFile(pair.to));
    if (self->m_foldersToSearch.isEmpty()) {
        self->m_folderSearchPending = false;
        co_return;
    }
    self->searchFolders();
}
