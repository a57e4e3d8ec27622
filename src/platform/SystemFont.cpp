/*
 * Scales fonts from sizes written for a 13-point body to the application font's real size, and
 * measures a line by laying it out.
 */
#include "SystemFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace SystemFont
{
QFont ofSize(const QFont &base, qreal points)
{
    QFont font = base;
    // The application font's size, not `base`'s: scaling an already scaled font twice would
    // shrink it again.
    const qreal body = QGuiApplication::font().pointSizeF();
    // With an 11-point application font, 26 points give 11 * 26 / 13 = 22. A font sized in pixels
    // reports -1, and bodyPoints then stands in.
    font.setPointSizeF((body > 0 ? body : bodyPoints) * points / bodyPoints);
    return font;
}

QFont ofSize(qreal points)
{
    return ofSize(QGuiApplication::font(), points);
}

QFont monospacedOfSize(qreal points)
{
    return ofSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), points);
}

int lineHeight(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const int own = QFontMetrics(font).height();
    return line.isValid() ? std::max(own, int(std::ceil(line.height()))) : own;
}
} // namespace SystemFont
