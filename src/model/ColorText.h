#pragma once

// Colours are stored as text: "#" and six hexadecimal digits (red, green, blue).

#include <QColor>
#include <QString>

// The colour of a colour text; the grey #8E8E93 for empty or malformed text. Never fails.
QColor colorFromHex(const QString &text);
// "#RRGGBB" in upper case; components outside 0...1 are clamped, so the text always has six digits.
QString hexString(const QColor &color);
