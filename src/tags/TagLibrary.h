#pragma once

// The content of tags.json and its coding. Decoding is all or nothing: one malformed value
// anywhere makes the whole document unreadable. Encoding is stable (sorted keys, items in
// code-point order of their precomposed paths, ids sorted), so an unchanged library writes
// identical bytes.

#include "tags/Tag.h"
#include "tags/TaggedItem.h"

#include <QByteArray>
#include <QList>

class QIODevice;

#include <optional>

struct TagLibrary
{
    QList<Tag> tags; // the store's order
    QList<TaggedItem> items;
    std::optional<bool> manualOrder;

    bool operator==(const TagLibrary &other) const = default;

    // Pretty-printed UTF-8 JSON with sorted keys; items are written in ascending code-point order
    // of the precomposed form of their paths, whatever their order here.
    QByteArray toJson() const;
    // The same bytes written to `device` as they are made, through a small buffer; false when a
    // write failed (the device's errorString says why).
    bool writeJson(QIODevice &device) const;
    // nullopt when the bytes are not a library by the reading rules.
    static std::optional<TagLibrary> fromJson(const QByteArray &bytes);
    // The same answer through the general JSON reader alone (fromJson takes a quicker path for
    // the documents this program writes); for tests that hold the two to the same result.
    static std::optional<TagLibrary> fromJsonGeneral(const QByteArray &bytes);

    // Upper-case 8-4-4-4-12 text.
    static QString uuidText(const QUuid &id);
    // Either letter case, exactly 36 characters; nullopt for anything else.
    static std::optional<QUuid> uuidFromText(const QString &text);
    // Orders two texts by Unicode code point (QString compares UTF-16 units, which differs once
    // characters beyond the basic plane meet U+E000 to U+FFFF).
    static bool codePointLess(const QString &a, const QString &b);
};
