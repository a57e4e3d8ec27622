#pragma once

// Reads folders into FileEntry values. read() and entry() are pure and run on any thread;
// readInBackground() and availableCapacity() run their work on the background pools and hand the
// value back to the awaiting coroutine.

#include "model/FileEntry.h"
#include "platform/Result.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QUrl>

#include <optional>

namespace DirectoryReader
{

// Names never listed, whatever the hidden-files setting.
const QSet<QString> &alwaysHiddenNames();

// Describes one item; never fails (an item that cannot be examined yields a bare entry).
FileEntry entry(const QUrl &url);

// The entries of a folder in the file system's order. Throws FileError when it cannot be listed.
QList<FileEntry> read(const QUrl &folder, bool includeHidden);

// read() on the user-initiated pool; never throws.
QCoro::Task<Result<QList<FileEntry>>> readInBackground(QUrl folder, bool includeHidden);

// Free space of the volume holding `url`, on the utility pool; absent on any failure.
QCoro::Task<std::optional<qint64>> availableCapacity(QUrl url);

} // namespace DirectoryReader
