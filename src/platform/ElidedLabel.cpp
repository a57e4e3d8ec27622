/*
 * Draws the label's text shortened to its current width, recomputed at each paint, so text() stays
 * whole and nothing needs updating on a resize.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget *parent, Qt::TextElideMode mode)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), m_mode, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The smaller of the two widths: a text narrower than the ellipsis keeps its own.
    size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QStringLiteral("…"))
                                             + margins.left() + margins.right()));
    return size;
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // visualAlignment() swaps left and right in a right-to-left layout.
    style()->drawItemText(&painter, contentsRect(), int(QStyle::visualAlignment(layoutDirection(),
                                                                                alignment())),
                          palette(), isEnabled(), shownText(), foregroundRole());
}
