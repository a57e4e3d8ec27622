#pragma once

// Reads folders into FileEntry values. read() and entry() are pure and run on any thread;
// readInBackground() and availableCapacity() run their work on the background pools; a coroutine on
// the main thread awaits the returned future and resumes there.

#include "model/FileEntry.h"
#include "platform/Result.h"

#include <QFuture>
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

// read() on the user-initiated pool; never fails (the error is the result). Await it with co_await.
// The listing begins once `after` has finished, when it is given (a watch that must be in place
// first).
QFuture<Result<QList<FileEntry>>> readInBackground(const QUrl &folder, bool includeHidden,
                                                   QFuture<void> after = {});

// Free space of the volume holding `url`, on the utility pool; absent on any failure.
QFuture<std::optional<qint64>> availableCapacity(const QUrl &url);

} // namespace DirectoryReader
