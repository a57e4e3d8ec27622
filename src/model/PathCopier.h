#pragma once

// The text of the "copy path" commands: one path per line in one of four forms. Leaves the
// clipboard to the caller. The relative form looks for the git repository on disk.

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
