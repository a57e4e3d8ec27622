#pragma once

// Moving items to the user's Trash (the freedesktop Trash: $XDG_DATA_HOME/Trash, or the trash
// folder of the item's own volume) and learning where each went. Blocking: run it on a pool.

#include "Result.h"

#include <QList>
#include <QString>

#include <utility>

namespace Trash
{

// One item moved: the path it was given under and its path inside the Trash's files folder.
using Moved = std::pair<QString, QString>;

// Moves the items one after another, in order. Stops at the first item that cannot be moved and
// returns its error; the items moved before it stay in the Trash.
Result<QList<Moved>> recycle(const QStringList &paths);

// The Trash folder of the home volume, with its files and info folders made when missing.
// False when they cannot be made.
bool ensureHomeTrash();

// The record the Trash keeps for an item in its files folder (files/NAME has info/NAME.trashinfo),
// or empty when `trashedPath` does not lie directly in the files folder of a Trash.
QString infoPath(const QString &trashedPath);

// Drops the record of an item that has been taken out of the Trash (put back), so that the Trash
// no longer lists it. Does nothing while the item is still in the Trash, and for a path that is
// not in a Trash at all.
void forget(const QString &trashedPath);

} // namespace Trash
