/*
 * Chooses the mode from the first grapheme of the untrimmed query, so a space before a sign
 * selects the mixed sources.
 */
#include "PaletteMode.h"

#include <QTextBoundaryFinder>

PaletteMode PaletteModes::detect(const QString &query)
{
    // Leaving here also keeps at(0) below within bounds.
    if (query.isEmpty())
        return PaletteMode::all;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query);
    if (finder.toNextBoundary() != 1)
        return PaletteMode::all; // the first character is longer than the sign
    switch (query.at(0).unicode()) {
    case u'>':
        return PaletteMode::commands;
    case u'/':
    case u'~':
        return PaletteMode::path;
    case u'@':
        return PaletteMode::files;
    case u'#':
        return PaletteMode::sidebar;
    default:
        return PaletteMode::all;
    }
}
