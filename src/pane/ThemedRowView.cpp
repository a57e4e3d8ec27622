/*
 * Decides from three values fixed at construction how a row's selection is filled and which text
 * style its cells take.
 */
#include "ThemedRowView.h"

#include "model/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

ThemedRowView::ThemedRowView(bool isSelected, bool isEmphasized, HighlightStyle style)
    : m_isSelected(isSelected)
    , m_isEmphasized(isEmphasized)
    , m_style(style)
{
}

bool ThemedRowView::isEmphasized(const QWidget *list)
{
    // The list itself must have the focus, so a separate editor open inside it leaves the rows
    // unemphasized.
    return list && list->hasFocus() && list->isActiveWindow();
}

QColor ThemedRowView::selectionColor() const
{
    QColor color = Theme::shared()->accentColor();
    if (!m_isEmphasized)
        color.setAlphaF(0.22f);
    return color;
}

void ThemedRowView::drawSelection(QPainter *painter, const QRect &bounds) const
{
    if (!m_isSelected || m_style == HighlightStyle::none)
        return;
    // Saved and restored so that antialiasing doesn't carry over to what is drawn next with this
    // painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(bounds).adjusted(4, 1, -4, -1), 5, 5);
    painter->fillPath(shape, selectionColor());
    painter->restore();
}

ThemedRowView::BackgroundStyle ThemedRowView::interiorBackgroundStyle() const
{
    // Needs the selection too: unselected rows of a focused list have no accent fill under their
    // texts.
    return m_isSelected && m_isEmphasized ? BackgroundStyle::emphasized : BackgroundStyle::normal;
}
