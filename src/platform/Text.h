#pragma once

// Text and path helpers shared by every subsystem.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Text
{

// The lexical clean form of an absolute path: no "." or ".." segments, no doubled or trailing "/"
// ("/" stays "/"). Symbolic links are not resolved.
QString standardizedPath(const QString &path);

// The key under which a path is stored: the precomposed (NFC) form of its standardized path.
// Only for keys: on Linux the NFC and NFD spellings of a name are two different files.
QString nfcKey(const QString &path);

// Finder-like ordering of two texts: case-insensitive, runs of digits compared by value
// ("file9" < "file10"), in the user's own (system) locale whatever the default QLocale is, or in
// US English when that locale is C/POSIX (whose collation compares code points). Returns <0, 0
// or >0.
int localizedStandardCompare(const QString &a, const QString &b);

// A binary key for a text: comparing two keys bytewise (memcmp, shorter first on a common prefix)
// gives the order of localizedStandardCompare. Making keys once and comparing them is far faster
// than comparing texts when sorting many items. Thread-safe.
QByteArray localizedStandardSortKey(const QString &text);

// A path as shown to the user: the home folder itself as "~", a path below it as "~" and the rest
// from its "/" on; any other path unchanged.
QString homeAbbreviated(const QString &path, const QString &home);

// `text` in single quotes for a POSIX shell, each single quote in it written as '\'' so the shell
// receives the text unchanged whatever it holds.
QString shellQuoted(const QString &text);

// The user-perceived characters (extended grapheme clusters) of a text, in order.
QStringList graphemes(const QString &text);

} // namespace Text
