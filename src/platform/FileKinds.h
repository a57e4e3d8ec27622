#pragma once

// The localized type description ("kind") of an item, decided by its name alone: listing a folder
// must never open its files. Name matching follows the shared MIME database's glob rules (literal
// names, "*.ext" suffixes, other patterns; highest weight wins, then the longest pattern), read
// once from the globs2 files of the XDG data folders; the descriptions come from QMimeDatabase,
// which words them in the default locale's language. Where the database has no Japanese words for
// a type (it falls back to English), a Japanese description of our own stands in.
// Thread-safe: folder reads call it from the background pools.

#include <QString>
#include <QtGlobal>

namespace FileKinds
{

// The cap on a file of the shared MIME database (globs2, a type's description), read whole
// through the bounded reader, so that a FIFO or a device in its place holds nothing up: far above
// any real one.
constexpr qint64 databaseFileSizeLimit = 16 * 1024 * 1024;

// The MIME type name for a file name ("application/octet-stream" when nothing matches).
QString mimeTypeForFileName(const QString &name);
// The description of that type in the default locale's language: Japanese once
// InterfaceLanguage::install() has run, whatever the user's locale.
QString kindForFileName(const QString &name);
// The description of a folder.
QString kindForFolder();

} // namespace FileKinds
