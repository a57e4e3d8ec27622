#pragma once

// The content of tags.json and its coding. Decoding by the reading rules is all or nothing: one
// malformed value anywhere makes the whole document unreadable. What can still be used of such a
// document, record by record, is salvage()'s answer. Encoding is stable (sorted keys, items in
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

    // What could be used of a document that breaks the reading rules, and how much could not.
    struct Salvage;
    // Reads what can be read of a document fromJson refuses, record by record. A tag needs its id
    // and name, an item its path and its list of ids; a record without them is left out, and so
    // is every other value that cannot be read (an id in an item's list, a bookmark, a colour,
    // which is then empty). Bytes that are not UTF-8 inside a text are kept one by one as
    // FileSystem::decodePath keeps them, so a path still names the file whose name holds them.
    // A document cut short or broken part-way keeps every value and record that is whole before
    // the damage; the record the damage falls in is left out. A document that is no JSON object
    // at all, or holds nothing whole, gives nothing.
    static Salvage salvage(const QByteArray &bytes);

    // Upper-case 8-4-4-4-12 text.
    static QString uuidText(const QUuid &id);
    // Either letter case, exactly 36 characters; nullopt for anything else.
    static std::optional<QUuid> uuidFromText(const QString &text);
    // Orders two texts by Unicode code point (QString compares UTF-16 units, which differs once
    // characters beyond the basic plane meet U+E000 to U+FFFF).
    static bool codePointLess(const QString &a, const QString &b);
};

struct TagLibrary::Salvage
{
    TagLibrary library;
    bool nothingUsable = false; // not a JSON object, or nothing of it is whole
    qsizetype tagsLeftOut = 0;
    qsizetype itemsLeftOut = 0;
    // Values left out of records that were kept, and lists or flags that could not be read.
    qsizetype valuesLeftOut = 0;
    qsizetype textsWithForeignBytes = 0; // texts holding bytes that are not UTF-8, kept as bytes
};
