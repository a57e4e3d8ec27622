#pragma once

// What a palette query searches, chosen by its first character: ">" commands, "/" or "~" a
// typed path, "@" every file below the current folder, "#" the sidebar and tags, anything else
// (a space included) all of the mixed sources.

#include <QString>

enum class PaletteMode
{
    all,
    commands,
    path,
    files,
    sidebar,
};

namespace PaletteModes
{
// By the query's first user-perceived character: a prefix sign followed by a combining mark is
// another character and selects all.
PaletteMode detect(const QString &query);
} // namespace PaletteModes
