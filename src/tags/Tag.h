#pragma once

// One tag of the library. The hierarchy lives in the names alone: "Work/Reports" is a child of
// "Work"; there is no parent reference. A plain value: copies are independent of the store.

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

struct Tag
{
    QUuid id;
    QString name; // the full name, levels joined by "/"
    QString color; // "#RRGGBB", not validated

    // The last level of the name; the whole name when it has no level at all ("", "//").
    QString leafName() const;
    // All levels but the last, joined by "/"; none for a root tag.
    std::optional<QString> parentName() const;

    bool operator==(const Tag &other) const = default;
};

inline size_t qHash(const Tag &tag, size_t seed = 0)
{
    return qHashMulti(seed, tag.id, tag.name, tag.color);
}
