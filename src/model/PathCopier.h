#pragma once

// The text of the "copy path" commands: one path per line in one of four forms. Leaves the
// clipboard to the caller. The relative form looks for the git repository on disk.
// A line never names another item than its own, wherever it is pasted, and one path is one line.
// A path is given as plain text where that text reads as the same bytes both in other programs and
// in this program's path fields (which read names as they are shown: "\xFF" is a byte, "\\" a
// backslash). Where no plain text can (bytes that are not UTF-8, a control such as a line break,
// or a backslash that reads as part of an escape) every form gives the shell word that names it:
// '..\xFF..' for the text, $'..\xff..' for the bytes, $'..\n..' for a line break.

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace PathCopier
{

enum class Style
{
    absolute,
    tilde,
    relative,
    shellQuoted,
};

// Nothing for an empty list, or when any item has no text in that form (the relative form of
// an item outside every repository).
std::optional<QString> text(const QList<QUrl> &urls, Style style);

} // namespace PathCopier
