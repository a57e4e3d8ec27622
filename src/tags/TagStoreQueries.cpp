// The read-only questions of the tag store. None keeps a cache: each answer is computed from the
// tags and items at the moment of the call (and, for the counts of items there, from what is known
// of the disk).

#include "TagStore.h"

#include "model/Preferences.h"
#include "platform/Text.h"
#include "tags/TagNames.h"
#include "tags/TaggedItemPresence.h"

#include <QMultiHash>
#include <QVarLengthArray>

#include <algorithm>
#include <vector>

// Gives the precomposed form under which the store files its items, so that two spellings of one
// path that differ only in normalization find the same entry. A lookup with the raw path could
// miss.
QString TagStore::itemKey(const QUrl &url)
{
    return Text::nfcKey(url.toLocalFile());
}

// Hands out a pointer into m_itemsByPath, null when nothing is stored for the URL. It must not be
// kept across a change to the map, which may move or remove the entry.
const TaggedItem *TagStore::item(const QUrl &url) const
{
    const auto it = m_itemsByPath.constFind(itemKey(url));
    return it == m_itemsByPath.constEnd() ? nullptr : &it.value();
}

// Each parent comes before its subtree, and each id appears once. Stored as a/x, b, a, the roots
// are b and a in that order, so the answer is b, a, a/x.
QList<Tag> TagStore::sortedTags() const
{
    // Children by the precomposed form of their parent level, in stored order.
    QMultiHash<QString, qsizetype> childrenByParent;
    QList<qsizetype> roots;
    for (qsizetype i = m_tags.size() - 1; i >= 0; --i) {
        // Inserted backwards: a multi-hash hands equal keys back newest first.
        const auto parent = m_tags[i].parentName();
        if (parent)
            childrenByParent.insert(TagNames::nfc(*parent), i);
    }
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        if (!m_tags[i].parentName())
            roots.append(i);
    }

    QList<Tag> result;
    result.reserve(m_tags.size());
    QSet<QUuid> visited;
    // Depth first with an explicit stack of levels, siblings in stored order.
    std::vector<std::pair<QList<qsizetype>, qsizetype>> stack{{roots, 0}};
    while (!stack.empty()) {
        auto &[level, next] = stack.back();
        if (next == level.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before a deeper level is pushed, so the walk resumes at the next
        // sibling. The push may relocate the stack, so `level` and `next` must not be used after
        // it; `tag` refers into m_tags and is unaffected.
        const Tag &tag = m_tags[level[next++]];
        // Two tags whose names have the same precomposed form would both look up the same
        // children; the first one takes them.
        if (visited.contains(tag.id))
            continue;
        visited.insert(tag.id);
        result.append(tag);
        const QList<qsizetype> below = childrenByParent.values(TagNames::nfc(tag.name));
        if (!below.isEmpty())
            stack.emplace_back(below, 0);
    }
    // Tags not reached from a root, such as a/x when no tag a is stored, follow at the end in
    // stored order instead of being lost.
    for (const Tag &tag : m_tags) {
        if (!visited.contains(tag.id)) {
            visited.insert(tag.id);
            result.append(tag);
        }
    }
    return result;
}

QList<Tag> TagStore::rootTags() const
{
    QList<Tag> result;
    for (const Tag &tag : m_tags) {
        if (!tag.parentName())
            result.append(tag);
    }
    return result;
}

// Direct children only: for a, the tag a/x matches, while a/x/y names a/x as its parent and does
// not.
QList<Tag> TagStore::children(const Tag &of) const
{
    QList<Tag> result;
    for (const Tag &tag : m_tags) {
        const auto parent = tag.parentName();
        if (parent && TagNames::same(*parent, of.name))
            result.append(tag);
    }
    return result;
}

std::optional<Tag> TagStore::tag(const QUuid &id) const
{
    for (const Tag &tag : m_tags) {
        if (tag.id == id)
            return tag;
    }
    return std::nullopt;
}

std::optional<Tag> TagStore::tag(const QString &named) const
{
    const QString wanted = TagNames::nfc(named);
    for (const Tag &tag : m_tags) {
        if (TagNames::nfc(tag.name).compare(wanted, Qt::CaseInsensitive) == 0)
            return tag;
    }
    return std::nullopt;
}

QList<Tag> TagStore::explicitTags(const QUrl &url) const
{
    const TaggedItem *found = item(url);
    if (!found)
        return {};
    QList<Tag> result;
    for (const Tag &tag : sortedTags()) {
        if (found->tagIDs.contains(tag.id))
            result.append(tag);
    }
    return result;
}

// The tag positions are fixed when the function is made, while the items are read at each call.
// The sorting function captures the store, so it must not outlive it, and a new one is needed once
// the tags change.
std::function<std::optional<QString>(const EntryURL &)> TagStore::tagSortKeyFunction() const
{
    // Nothing tagged: no key to look for (a large folder asks once per entry).
    if (m_itemsByPath.isEmpty())
        return [](const EntryURL &) -> std::optional<QString> { return std::nullopt; };
    QHash<QUuid, int> positions;
    const QList<Tag> ordered = sortedTags();
    for (int i = 0; i < ordered.size(); ++i)
        positions.insert(ordered.at(i).id, i);
    // Keyed by the entry's path as itemKey() keys a URL, without making a QUrl per entry.
    return [this, positions](const EntryURL &url) -> std::optional<QString> {
        const auto found = m_itemsByPath.constFind(Text::nfcKey(url.toLocalFile()));
        if (found == m_itemsByPath.constEnd())
            return std::nullopt;
        std::optional<int> first;
        for (const QUuid &id : found->tagIDs) {
            const auto it = positions.constFind(id);
            if (it != positions.constEnd() && (!first || *it < *first))
                first = *it;
        }
        if (!first)
            return std::nullopt;
        // Padded so that text order equals number order: positions 2 and 10 become 00002 and
        // 00010, where plain "10" would sort before "2". An item with both sorts by 00002.
        return QString::asprintf("%05d", *first);
    };
}

// Adds the stored ancestors of the explicit tags: an item tagged a/x alone answers a and a/x.
QList<Tag> TagStore::tags(const QUrl &url) const
{
    const QList<Tag> explicitOnes = explicitTags(url);
    if (explicitOnes.isEmpty())
        return {};
    QList<Tag> result;
    for (const Tag &candidate : sortedTags()) {
        const bool carried = std::any_of(explicitOnes.cbegin(), explicitOnes.cend(),
                                         [&](const Tag &e) {
                                             return TagNames::isSelfOrBelow(e.name, candidate.name);
                                         });
        if (carried)
            result.append(candidate);
    }
    return result;
}

std::optional<QString> TagStore::folderColor(const QUrl &url) const
{
    if (!Preferences::colorFoldersByTag())
        return std::nullopt;
    // The first tag in sortedTags() order gives the color; a folder with the favorites tag alone
    // gets none.
    for (const Tag &tag : explicitTags(url)) {
        if (tag.id != favoritesID)
            return tag.color;
    }
    return std::nullopt;
}

bool TagStore::hasTag(const QUuid &id, const QUrl &url) const
{
    const TaggedItem *found = item(url);
    if (!found)
        return false;
    // Answered before the tag is looked up, so an id the item holds counts even when no tag with
    // that id is stored.
    if (found->tagIDs.contains(id))
        return true;
    const auto wanted = tag(id);
    if (!wanted)
        return false;
    return std::any_of(m_tags.cbegin(), m_tags.cend(), [&](const Tag &t) {
        return found->tagIDs.contains(t.id) && TagNames::isSelfOrBelow(t.name, wanted->name);
    });
}

// Unlike hasTag(), ignores the hierarchy: an item tagged a/x does not carry a here.
bool TagStore::carriesTag(const QUuid &id, const QUrl &url) const
{
    const TaggedItem *found = item(url);
    return found && found->tagIDs.contains(id);
}

QSet<QUuid> TagStore::sweep(const QString &name, bool withoutFavorites) const
{
    // TagNames::isSelfOrBelow(t.name, name) for every tag, with the forms of `name` made once.
    const QString nameNFC = TagNames::nfc(name);
    // The slash keeps a from taking ab along with a/x.
    const QString prefix = nameNFC + u'/';
    QSet<QUuid> ids;
    for (const Tag &t : m_tags) {
        if (withoutFavorites && t.id == favoritesID)
            continue;
        if (t.name == name || t.name.startsWith(prefix)) {
            ids.insert(t.id);
            continue;
        }
        const QString tNFC = TagNames::nfc(t.name);
        if (tNFC == nameNFC || tNFC.startsWith(prefix))
            ids.insert(t.id);
    }
    return ids;
}

// An unknown id still answers with itself, whereas urls() answers an unknown id with nothing.
QSet<QUuid> TagStore::selfAndDescendantIDs(const QUuid &id) const
{
    const auto found = tag(id);
    if (!found)
        return {id};
    return sweep(found->name, false);
}

QList<QUrl> TagStore::urls(const QUuid &taggedWith, bool includingDescendants) const
{
    const auto found = tag(taggedWith);
    if (!found)
        return {};
    const QSet<QUuid> wanted =
        includingDescendants ? sweep(found->name, false) : QSet<QUuid>{taggedWith};

    // Keyed by file name, ties in path order so the answer does not depend on the hash's walk.
    struct Row
    {
        QByteArray nameKey;
        QString key;
        QString path;
    };
    std::vector<Row> rows;
    for (auto it = m_itemsByPath.cbegin(); it != m_itemsByPath.cend(); ++it) {
        if (!it->tagIDs.intersects(wanted))
            continue;
        const QString path = it->path;
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        rows.push_back({Text::localizedStandardSortKey(name), it.key(), path});
    }
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.nameKey != b.nameKey)
            return a.nameKey < b.nameKey;
        return TagLibrary::codePointLess(a.key, b.key);
    });
    QList<QUrl> result;
    result.reserve(qsizetype(rows.size()));
    // Built from the stored path, not the key, so the URL has the file system's own spelling.
    for (const Row &row : rows)
        result.append(QUrl::fromLocalFile(row.path));
    return result;
}

QHash<QUuid, int> TagStore::itemCounts() const
{
    return countItems({});
}

// The first call creates the presence tracker, which is why this is not const. Items count as
// there until a look finds them gone, so early counts may be too high; presenceChanged tells when
// to ask again.
QHash<QUuid, int> TagStore::presentItemCounts()
{
    if (!m_presence) {
        m_presence = new TaggedItemPresence(this);
        connect(m_presence, &TaggedItemPresence::changed, this, &TagStore::presenceChanged);
    }
    return countItems(m_presence->missing());
}

QHash<QUuid, int> TagStore::countItems(const QSet<QString> &leftOut) const
{
    // The tags an item counts for through each tag it carries: that tag and every tag above it.
    QHash<QUuid, QList<QUuid>> countedFor;
    QHash<QUuid, int> counts;
    counts.reserve(m_tags.size());
    for (const Tag &tag : m_tags) {
        counts.insert(tag.id, 0);
        // Turns the hierarchy round: with tags a and a/x, the sweep of a yields both, so a/x ends
        // up counting for a and for itself.
        for (const QUuid &below : sweep(tag.name, false))
            countedFor[below].append(tag.id);
    }
    QVarLengthArray<QUuid, 16> counted;
    for (auto entry = m_itemsByPath.cbegin(); entry != m_itemsByPath.cend(); ++entry) {
        if (!leftOut.isEmpty() && leftOut.contains(entry.key()))
            continue;
        const TaggedItem &item = entry.value();
        counted.clear();
        for (const QUuid &carried : item.tagIDs) {
            const auto found = countedFor.constFind(carried);
            if (found == countedFor.cend())
                continue;
            for (const QUuid &id : *found) {
                // An item tagged both a and a/x reaches a twice but must add one to it.
                if (!std::count(counted.cbegin(), counted.cend(), id))
                    counted.append(id);
            }
        }
        for (const QUuid &id : counted)
            ++counts[id];
    }
    return counts;
}
