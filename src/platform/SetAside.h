#pragma once

// Keeping what could not be read. A stored file or value that the program cannot use is not
// written over: it is first kept under its own name followed by ".unreadable-" and the local time
// (yyyyMMdd-HHmmss), where the user finds it and can take it back. The settings files, their
// values (DefaultsStore::setAside) and the folder history all keep what they cannot read this way.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace SetAside
{

// "<original>.unreadable-<time>", the time in local time.
QString name(const QString &original, const QDateTime &at = QDateTime::currentDateTime());
// What every such name of `original` begins with: "<original>.unreadable-".
QString stem(const QString &original);

// Renames the item at `path` to name(path), never replacing anything: when that name is taken,
// "-2", "-3", ... follow it. Each of `companions` (endings such as "-journal") found beside the
// item, as `path` followed by the ending, goes along under the new name followed by the same
// ending. The new path; absent when the item could not be renamed, with the errno in `error`.
std::optional<QString> moveFile(const QString &path, const QStringList &companions = {},
                                int *error = nullptr);

} // namespace SetAside
