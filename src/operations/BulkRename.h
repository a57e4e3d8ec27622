#pragma once

// The rules of a bulk rename: the new name one item gets from a BulkRenameOptions, and the preview
// of a whole selection with the problem that keeps each item from its new name. Nothing here
// touches the disk; the only look at the file system is the caller's otherNames function, called on
// the caller's thread at most once per folder and call. Stateless and reentrant: a long selection's
// preview is worked out on a background thread.

#include "BulkRenameOptions.h"
#include "BulkRenamePreview.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

namespace BulkRename
{

// The regular expression of the options cannot be compiled (or could not be run on a name).
struct InvalidPattern
{
    bool operator==(const InvalidPattern &) const = default;
};

// The new name, or why there is none.
using NewNameResult = std::variant<QString, InvalidPattern>;

// An item to rename. Its position in the list handed to preview() is its number for the sequence
// rule, counted over the whole list whatever folder it lies in.
struct Item
{
    QUrl url;
    bool isDirectory = false;
    bool operator==(const Item &) const = default;
};

// The names present in a folder that belong to no listed item, as they stand on disk (any case); an
// empty set when the folder cannot be listed.
using OtherNames = std::function<QSet<QString>(const QUrl &folder)>;

// The name the rule gives the item called `name`. Nothing is trimmed or validated.
NewNameResult newName(const QString &name, bool isDirectory, qint64 index,
                      const BulkRenameOptions &options);

// Whether the caller no longer wants the preview under way (a newer rule came).
using Stopped = std::function<bool()>;

// One preview per item, in item order. Never fails: a pattern that does not compile becomes every
// item's problem. Once `stopped` answers true, returns at once with what it has, which the caller
// drops; it is asked every few hundred items.
QList<BulkRenamePreview> preview(const QList<Item> &items, const BulkRenameOptions &options,
                                 const OtherNames &otherNames, const Stopped &stopped = {});

} // namespace BulkRename
