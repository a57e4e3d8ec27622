#pragma once

#include <QFont>
#include <QString>

// Font sizes written in the points of a 13-point body text, applied to this desktop's own body
// font: a label "of size 11" stays smaller than the body text whatever size the desktop uses,
// and a size-20 search field keeps its proportion to the window's other text.
namespace SystemFont
{
constexpr qreal bodyPoints = 13;

// The application's font (or `base`) at `points` of a 13-point body.
QFont ofSize(qreal points);
QFont ofSize(const QFont &base, qreal points);
// The fixed-width system font at the same scale.
QFont monospacedOfSize(qreal points);

// The height `text` takes on one line in `font`. A line holding characters the font lacks (Japanese
// in a Latin font) takes the ascent and descent of the font that draws them, taller than the
// font's own: drawn centred in a rectangle of the font's height, its bottom is cut off, and with
// it every "_". Never less than the font's own height.
int lineHeight(const QString &text, const QFont &font);
} // namespace SystemFont
