// Giving a tag another parent and another place among its siblings. The hierarchy lives in the
// names, so a move is a rename of the tag and its subtree; the sibling order is the stored order.

#include "TagStore.h"

#include "tags/TagNames.h"

#include <algorithm>

// Checks and carries out moves of a tag in the hierarchy. With an unchanged parent moveTag() only
// reorders; otherwise it asks canMoveTag(), has renameTag() rewrite the subtree's names, then
// places the tag with reorder(). Rename and reorder each save and post, so observers also see the
// state between them.
bool TagStore::canMoveTag(const QUuid &id, const std::optional<QUuid> &under) const
{
    if (id == favoritesID)
        return false;
    const auto moving = tag(id);
    if (!moving)
        return false;
    std::optional<Tag> parent;
    if (under) {
        parent = tag(*under);
        if (!parent)
            return false;
        // Moving "a" under "a/b" would name it "a/b/a", below a tag that the same rename changes.
        if (TagNames::isSelfOrBelow(parent->name, moving->name))
            return false;
    }
    const std::optional<QString> newParentName =
        parent ? std::optional<QString>(parent->name) : std::nullopt;
    if (TagNames::same(moving->parentName(), newParentName))
        return false;
    const QString newName =
        parent ? parent->name + u'/' + moving->leafName() : moving->leafName();
    // The lookup ignores letter case: an existing "Work/Plan" blocks moving "plan" under "Work".
    return !tag(newName);
}

bool TagStore::moveTag(const QUuid &id, const std::optional<QUuid> &under, std::optional<int> at)
{
    const auto moving = tag(id);
    if (!moving)
        return false;
    std::optional<QString> newParentName;
    if (under) {
        const auto parent = tag(*under);
        if (!parent)
            return false;
        newParentName = parent->name;
    }
    // Tested before canMoveTag(), which refuses an unchanged parent and the favourites tag, so
    // that tag can still be reordered.
    if (TagNames::same(moving->parentName(), newParentName)) {
        if (!at)
            return false;
        reorder(id, *at, true);
        return true;
    }
    if (!canMoveTag(id, under))
        return false;
    const QString newName =
        newParentName ? *newParentName + u'/' + moving->leafName() : moving->leafName();
    if (!renameTag(id, newName))
        return false;
    // Without a position the tag keeps its stored place, which decides its order among the new
    // siblings.
    if (at)
        reorder(id, *at, false);
    return true;
}

void TagStore::reorder(const QUuid &id, int position, bool countingSelf)
{
    const auto moving = tag(id);
    if (!moving)
        return;
    const auto parentName = moving->parentName();
    QList<qsizetype> places;
    QList<Tag> siblings;
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        if (TagNames::same(m_tags[i].parentName(), parentName)) {
            places.append(i);
            siblings.append(m_tags[i]);
        }
    }
    const auto found = std::find_if(siblings.cbegin(), siblings.cend(),
                                    [&](const Tag &t) { return t.id == id; });
    if (found == siblings.cend())
        return;
    const qsizetype from = found - siblings.cbegin();
    const Tag taken = siblings.takeAt(from);

    // Taking the tag out shifts later siblings down: in A, B, C, moving A to 2 gives B, A, C when
    // A is counted, else B, C, A.
    qsizetype target = (countingSelf && from < position) ? position - 1 : position;
    target = std::clamp<qsizetype>(target, 0, siblings.size());
    siblings.insert(target, taken);
    // Siblings refill only the slots they held, so other tags keep their indices.
    for (qsizetype i = 0; i < places.size(); ++i)
        m_tags[places[i]] = siblings[i];
    Q_EMIT tagsChanged();
    save(true);
}
