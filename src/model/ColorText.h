#pragma once

// Colours are stored as text: "#" and six hexadecimal digits (red, green, blue).

#include <QColor>
#include <QString>

// The colour of a colour text; the grey #8E8E93 for empty or malformed text. Never fails.
QColor colorFromHex(const QString &text);
// "#RRGGBB" in upper case; components outside 0...1 are clamped, so the text always has six digits.
QString hexString(const QColor &color);

// How far apart two colours stand for reading one on the other: the ratio of their relative
// luminances (each plus 0.05), from 1 (the same) to 21 (black and white). Alpha is ignored.
double contrastRatio(const QColor &a, const QColor &b);
// A quieter colour for secondary text: `text` drawn part of the way toward `background`, yet
// still readable on it (a contrast of at least 4.5), or `text` itself when even it is not.
QColor secondaryTextColor(const QColor &text, const QColor &background);
