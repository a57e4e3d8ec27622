#include "SystemFont.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace SystemFont
{
QFont ofSize(const QFont &base, qreal points)
{
    QFont font = base;
    // The application font's size, not `base`'s: scaling an already scaled font twice would
    // shrink it again.
    const qreal body = QGuiApplication::font().pointSizeF();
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
} // namespace SystemFont
