#pragma once

#include <QFont>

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
} // namespace SystemFont
