/*
 * Draws small symbols from proportions of a rectangle or from fixed coordinates, in the color the
 * caller passes. The two paint functions work on the caller's painter and put its state back
 * through save() and restore(), while the icon function paints into pixmaps of its own.
 */
#include "TagSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace TagSymbols
{

void paintState(QPainter &painter, const QRectF &rect, Qt::CheckState state, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.width() * 0.22;
    if (state == Qt::Unchecked) {
        QPen pen(color, 1.2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The inset is half the 1.2 pen, so the stroke stays within the rectangle and the empty
        // box is as large as the filled one.
        painter.drawRoundedRect(rect.adjusted(0.6, 0.6, -0.6, -0.6), radius, radius);
        painter.restore();
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    // The mark is 13% of the width but at least 1.5: 2.08 for a width of 16, and 1.5 instead of
    // 1.3 for 10.
    QPen mark(Qt::white, qMax<qreal>(1.5, rect.width() * 0.13), Qt::SolidLine, Qt::RoundCap,
              Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const qreal w = rect.width();
    const qreal h = rect.height();
    if (state == Qt::Checked) {
        QPainterPath path;
        path.moveTo(rect.left() + w * 0.25, rect.top() + h * 0.52);
        path.lineTo(rect.left() + w * 0.43, rect.top() + h * 0.70);
        path.lineTo(rect.left() + w * 0.76, rect.top() + h * 0.32);
        painter.drawPath(path);
    } else {
        painter.drawLine(QPointF(rect.left() + w * 0.27, rect.center().y()),
                         QPointF(rect.right() - w * 0.27, rect.center().y()));
    }
    painter.restore();
}

void paintPlusCircle(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF circle = rect.adjusted(0.6, 0.6, -0.6, -0.6);
    painter.drawEllipse(circle);
    const QPointF c = circle.center();
    // Each arm is a quarter of the circle's width: a rectangle 16 wide gives a circle of 14.8 and
    // a plus spanning 7.4.
    const qreal arm = circle.width() * 0.25;
    painter.drawLine(QPointF(c.x() - arm, c.y()), QPointF(c.x() + arm, c.y()));
    painter.drawLine(QPointF(c.x(), c.y() - arm), QPointF(c.x(), c.y() + arm));
    painter.restore();
}

QIcon trashIcon(const QColor &color)
{
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        const int side = 16;
        QPixmap pixmap(int(side * scale), int(side * scale));
        // Set before painting starts, so that both pixmaps take the same 16 by 16 coordinates; the
        // second then has 32 real pixels a side for dense screens.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // Lid with its handle, then the can with three ribs.
        painter.drawLine(QPointF(2.5, 4.0), QPointF(13.5, 4.0));
        painter.drawLine(QPointF(6.0, 4.0), QPointF(6.5, 2.0));
        painter.drawLine(QPointF(6.5, 2.0), QPointF(9.5, 2.0));
        painter.drawLine(QPointF(9.5, 2.0), QPointF(10.0, 4.0));
        QPainterPath can;
        can.moveTo(4.0, 4.0);
        can.lineTo(4.8, 14.0);
        can.lineTo(11.2, 14.0);
        can.lineTo(12.0, 4.0);
        painter.drawPath(can);
        painter.drawLine(QPointF(6.6, 6.5), QPointF(6.9, 11.8));
        painter.drawLine(QPointF(8.0, 6.5), QPointF(8.0, 11.8));
        painter.drawLine(QPointF(9.4, 6.5), QPointF(9.1, 11.8));
        // The painter must let go of the pixmap before it is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace TagSymbols
