#pragma once

// One tagged file or folder. `path` is the path to open (as the file system spells it); the store
// keys the item by the precomposed form of that path, so the two may differ in normalization.

#include "tags/TagIDSet.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

struct TaggedItem
{
    QString path;
    std::optional<QByteArray> bookmark; // see platform/FileBookmark
    TagIDSet tagIDs; // explicit tags only; their ancestors count as carried through them

    bool operator==(const TaggedItem &other) const = default;
};

inline size_t qHash(const TaggedItem &item, size_t seed = 0)
{
    return qHashMulti(seed, item.path, item.bookmark.value_or(QByteArray()), item.tagIDs);
}
