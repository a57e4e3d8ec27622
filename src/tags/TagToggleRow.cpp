/*
 * Lays out and paints a row from left to right: state box, color dot, name, and the count at the
 * right edge. setRow() stores what to show and asks for a repaint. sizeHint() and paintEvent()
 * each add up the same parts and gaps, so a change to the layout in one must be matched in the
 * other.
 */
#include "TagToggleRow.h"

#include "model/ColorText.h"
#include "model/Theme.h"
#include "tags/TagSymbols.h"

#include <QPainter>

namespace
{
constexpr int verticalInset = 3;
constexpr int spacing = 6;
constexpr int dotSize = 10;
constexpr int indentPerLevel = 16;

int levelCount(const QString &name)
{
    return int(name.split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
}
} // namespace

TagToggleRow::TagToggleRow(QWidget *parent)
    : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus); // the list has no keyboard navigation of its own
    setCursor(Qt::PointingHandCursor);
}

void TagToggleRow::setRow(const Tag &tag, Qt::CheckState state, qsizetype count, bool indent)
{
    // Setting the same values again costs no repaint.
    if (tag == m_tag && state == m_state && count == m_count && indent == m_indent)
        return;
    m_tag = tag;
    m_state = state;
    m_count = count;
    m_indent = indent;
    setAccessibleName(displayedName());
    update();
}

QString TagToggleRow::displayedName() const
{
    return m_indent ? m_tag.leafName() : m_tag.name;
}

int TagToggleRow::leadingInset() const
{
    if (!m_indent)
        return 0;
    // a/x/y has three levels and moves in by 32 pixels; the clamp covers a name with nothing
    // between its slashes, which has no level.
    return indentPerLevel * qMax(0, levelCount(m_tag.name) - 1);
}

QFont TagToggleRow::captionFont() const
{
    QFont caption = font();
    // A 13 point font gives a 10 point caption.
    caption.setPointSizeF(font().pointSizeF() * 10.0 / 13.0);
    return caption;
}

QSize TagToggleRow::sizeHint() const
{
    const int symbol = fontMetrics().height();
    const int height = qMax(symbol, dotSize) + 2 * verticalInset;
    const int width = leadingInset() + symbol + spacing + dotSize + spacing
                      + fontMetrics().horizontalAdvance(displayedName()) + spacing
                      + QFontMetrics(captionFont()).horizontalAdvance(QString::number(m_count));
    return QSize(width, height);
}

// No minimum width: a narrow row shortens its name instead of forcing its container wider.
QSize TagToggleRow::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void TagToggleRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = rect().adjusted(leadingInset(), verticalInset, 0, -verticalInset);
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.55);
    if (isDown())
        painter.fillRect(rect(), palette().color(QPalette::Midlight));

    int x = area.left();
    // Two pixels less than the room it takes, leaving a margin of one on either side: at a text
    // height of 16 the box is 14, and x moves on by 16 plus the spacing.
    const int symbol = qMin(area.height(), fontMetrics().height()) - 2;
    const QRectF symbolRect(x + 1, area.center().y() - symbol / 2.0 + 0.5, symbol, symbol);
    const QColor stateColor =
        m_state == Qt::Unchecked ? secondary : Theme::shared()->accentColor();
    TagSymbols::paintState(painter, symbolRect, m_state, stateColor);
    x += symbol + 2 + spacing;

    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFromHex(m_tag.color));
    painter.drawEllipse(QRectF(x, area.center().y() - dotSize / 2.0 + 0.5, dotSize, dotSize));
    x += dotSize + spacing;

    const QFont caption = captionFont();
    const QString countText = QString::number(m_count);
    const int countWidth = QFontMetrics(caption).horizontalAdvance(countText);
    // The count is measured first and keeps its room; the name gets what is left, down to zero.
    const int nameWidth = qMax(0, area.right() - countWidth - spacing - x);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(QRect(x, area.top(), nameWidth, area.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(displayedName(), Qt::ElideRight, nameWidth));

    painter.setPen(secondary);
    painter.setFont(caption);
    // QRect::right() is the last pixel inside, so the extra one makes this rectangle end exactly
    // at the area's right edge.
    painter.drawText(QRect(area.right() - countWidth, area.top(), countWidth + 1, area.height()),
                     Qt::AlignRight | Qt::AlignVCenter, countText);
}
