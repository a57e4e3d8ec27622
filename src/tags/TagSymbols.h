#pragma once

// The few symbols the tag views draw (state boxes, the plus circle, the trash can), painted with
// QPainter so that they look the same whatever icon theme is installed.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <Qt>

class QPainter;

namespace TagSymbols
{

// A filled box with a check (Checked) or a dash (PartiallyChecked), or an empty outlined box.
void paintState(QPainter &painter, const QRectF &rect, Qt::CheckState state, const QColor &color);
// An outlined circle with a plus inside.
void paintPlusCircle(QPainter &painter, const QRectF &rect, const QColor &color);
// A trash can, for buttons.
QIcon trashIcon(const QColor &color);

} // namespace TagSymbols
