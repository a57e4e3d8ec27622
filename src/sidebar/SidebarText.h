#pragma once

// Text rules shared by the sidebar's records: equality of texts is Unicode canonical equivalence
// (precomposed and decomposed spellings are equal and hash alike), UUIDs are written as 36
// upper-case characters, and the special URLs of tags and nested sections.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace SidebarText
{

// Equality of texts in the sidebar: canonical equivalence.
bool same(const QString &a, const QString &b);
// The precomposed form that same() compares.
QString composed(const QString &text);
// The hash matching same(): that of the precomposed form.
size_t hash(const QString &text, size_t seed = 0);
// The text without blanks at either end: Unicode space separators (U+3000 among them) and tabs;
// line breaks stay.
QString trimmedOfBlanks(const QString &text);
// The 36-character upper-case text of a UUID, and its reading (either letter case, nothing else).
QString uuidText(const QUuid &id);
std::optional<QUuid> uuidFromText(const QString &text);
// "tovrel-tag:///<UUID>" and "tovrel-section:<UUID>".
QUrl tagURL(const QUuid &id);
QUrl sectionURL(const QUuid &id);
// A file URL's path without a trailing "/" ("/" stays "/"); the decoded path of any other URL.
QString itemPath(const QUrl &url);
// Two URLs name the same place: equal, or file URLs whose paths are the same text.
bool sameURL(const QUrl &a, const QUrl &b);
size_t hashURL(const QUrl &url, size_t seed = 0);

} // namespace SidebarText
