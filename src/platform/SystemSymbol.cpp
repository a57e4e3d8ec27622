/*
 * Turns symbol names into icons coloured from the palette at the moment they are painted. The
 * constructor looks for an icon in the current theme and wraps it in a SymbolIconEngine; failing
 * that, drawnIcon wraps an engine without a themed icon, or gives a null icon for a name
 * drawSymbol does not know. When the icon is painted, paint asks pixmap, which searches the
 * application-wide QPixmapCache and calls draw only on a miss. draw then recolours the themed
 * image or strokes the symbol on a 16 by 16 grid.
 */
#include "SystemSymbol.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>

#include <cmath>

namespace
{
// Built on the first call and kept from then on. This table and drawSymbol cover different names:
// "tag" or "command" has no entry here and is therefore drawn, while "globe" or "eye" has no
// drawing and gives a null icon when the theme lacks it. Two symbols may share a theme icon:
// "xmark.circle" and "xmark.circle.fill" both become "edit-clear" and look alike there.
const QHash<QString, QString> &themeNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-show")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
        {QStringLiteral("star"), QStringLiteral("non-starred")},
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-split-left-right")},
        {QStringLiteral("line.3.horizontal.decrease"), QStringLiteral("view-filter")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("xmark.circle"), QStringLiteral("edit-clear")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("system-search")},
        {QStringLiteral("doc.richtext"), QStringLiteral("text-x-generic")},
        {QStringLiteral("globe"), QStringLiteral("applications-internet")},
        {QStringLiteral("tablecells"), QStringLiteral("x-office-spreadsheet")},
        {QStringLiteral("eye"), QStringLiteral("view-preview")},
        {QStringLiteral("photo"), QStringLiteral("image-x-generic")},
        {QStringLiteral("doc.text.image"), QStringLiteral("application-pdf")},
        {QStringLiteral("play.rectangle"), QStringLiteral("video-x-generic")},
        {QStringLiteral("curlybraces"), QStringLiteral("text-x-script")},
        {QStringLiteral("safari"), QStringLiteral("web-browser")},
        {QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit")},
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("minus.circle"), QStringLiteral("list-remove")},
        {QStringLiteral("pencil"), QStringLiteral("edit-rename")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-removable-media")},
        {QStringLiteral("internaldrive"), QStringLiteral("drive-harddisk")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server")},
        {QStringLiteral("eject"), QStringLiteral("media-eject")},
        {QStringLiteral("house"), QStringLiteral("user-home")},
        {QStringLiteral("menubar.dock.rectangle"), QStringLiteral("user-desktop")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("folder-download")},
    };
    return names;
}

// Joins ten points that lie by turns on an outer and an inner circle. Both radii come from the
// width alone, so `r` is expected to be square.
QPainterPath starPath(const QRectF &r)
{
    QPainterPath path;
    const QPointF centre = r.center();
    const qreal outer = r.width() / 2;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        // Starts at -90 degrees, which is straight up because y grows downwards, and moves on 36
        // degrees a step. In the 13-unit square at (1.5, 1.5) the radii are 6.5 and 2.925, the
        // first tip is at (8, 1.5), and i = 5 is the inner point straight below the centre.
        const qreal angle = -M_PI / 2 + i * M_PI / 5;
        const qreal radius = i % 2 == 0 ? outer : inner;
        const QPointF p(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// A document outline with a folded corner.
QPainterPath documentPath(const QRectF &r)
{
    // The corner is cut off, with no flap drawn. For QRectF(3, 1.5, 9, 13) the fold is 2.7, so the
    // slanted edge runs from (9.3, 1.5) to (12, 4.2).
    const qreal fold = r.width() * 0.3;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

// The points are fixed on the 16-unit grid, so the path fits only a painter scaled as in draw. The
// brush decides its look: "folder" strokes it with no brush, "folder.fill" sets one first.
QPainterPath folderPath()
{
    QPainterPath folder;
    folder.moveTo(1.5, 4);
    folder.lineTo(6, 4);
    folder.lineTo(7.5, 5.5);
    folder.lineTo(14.5, 5.5);
    folder.lineTo(14.5, 13);
    folder.lineTo(1.5, 13);
    folder.closeSubpath();
    return folder;
}

// Uses the pen and brush the painter has. The lens is hollow only while the brush is Qt::NoBrush,
// so a caller that set one must restore it first.
void drawMagnifier(QPainter &p, const QPointF &centre, qreal radius)
{
    p.drawEllipse(centre, radius, radius);
    // 0.7071 is the cosine of 45 degrees, which puts the start of the handle on the ring. With
    // centre 6.5 and radius 4.5 it runs from about 9.68 to 15.05 on both axes.
    const qreal reach = radius * 0.7071;
    p.drawLine(QPointF(centre.x() + reach, centre.y() + reach),
               QPointF(centre.x() + radius * 1.9, centre.y() + radius * 1.9));
}

// Must come after the shape it sits on, since it erases what lies beneath. It leaves the painter
// with no pen and a filled brush, so an outline drawn afterwards would need its pen set again.
void drawPlusBadge(QPainter &p, const QPointF &centre, qreal radius, const QColor &color)
{
    p.save();
    // Erases a disc one unit wider than the badge, which leaves a clear ring between it and the
    // outline behind. Clear mode ignores the colour of the brush; it only has to be a solid one.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, radius + 1, radius + 1);
    // Brings back the former composition mode. Without it the disc below would erase as well.
    p.restore();
    p.setBrush(color);
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, radius, radius);
    // The plus is cut out of the disc, so the symbol stays in one colour on any background.
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap));
    // For a radius of 3.5 the arm is 1.925, so the plus with its round caps stays inside the disc.
    const qreal arm = radius * 0.55;
    p.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
    p.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
    p.restore();
}

// Draws the symbol in a 16 × 16 square; false for a name it does not know.
bool drawSymbol(QPainter &p, const QString &name, const QColor &color)
{
    // The starting state for each symbol: an outline 1.5 units wide and no fill. Branches that
    // fill or erase change it and may leave it changed, "xmark.circle.fill" even in Clear mode, so
    // each call needs a painter that draws nothing else afterwards. The pixmap beneath needs an
    // alpha channel for the erased parts to be transparent.
    const QPen stroke(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("chevron.left")) {
        p.drawPolyline(QPolygonF({{10, 3}, {5, 8}, {10, 13}}));
    } else if (name == QLatin1String("chevron.right")) {
        p.drawPolyline(QPolygonF({{6, 3}, {11, 8}, {6, 13}}));
    } else if (name == QLatin1String("arrow.up")) {
        p.drawLine(QPointF(8, 14), QPointF(8, 3));
        p.drawPolyline(QPolygonF({{3.5, 7.5}, {8, 3}, {12.5, 7.5}}));
    } else if (name == QLatin1String("doc.on.doc")) {
        // The back sheet shows only around the front one.
        p.drawRoundedRect(QRectF(2, 2, 8, 10), 1.5, 1.5);
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        // The erased area is one unit larger than the front sheet on each side. Half the pen,
        // 0.75, lies outside the sheet's outline, so a gap of 0.25 is left between the two sheets.
        p.fillRect(QRectF(5, 4, 10, 12), Qt::black);
        p.restore();
        p.drawRoundedRect(QRectF(6, 5, 8, 10), 1.5, 1.5);
    } else if (name == QLatin1String("folder.badge.plus")) {
        p.drawPath(folderPath());
        drawPlusBadge(p, QPointF(12, 12), 3.5, color);
    } else if (name == QLatin1String("doc.badge.plus")) {
        p.drawPath(documentPath(QRectF(3, 1.5, 9, 13)));
        drawPlusBadge(p, QPointF(12, 12), 3.5, color);
    } else if (name == QLatin1String("star")) {
        p.drawPath(starPath(QRectF(1.5, 1.5, 13, 13)));
    } else if (name == QLatin1String("star.fill")) {
        p.setBrush(color);
        p.drawPath(starPath(QRectF(1.5, 1.5, 13, 13)));
    } else if (name == QLatin1String("rectangle.split.2x1")) {
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
    } else if (name == QLatin1String("sidebar.left")) {
        p.drawRoundedRect(QRectF(1.5, 3, 13, 10), 2, 2);
        p.drawLine(QPointF(6, 3), QPointF(6, 13));
    } else if (name == QLatin1String("line.3.horizontal.decrease")) {
        p.drawLine(QPointF(2, 4.5), QPointF(14, 4.5));
        p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
        p.drawLine(QPointF(6.5, 11.5), QPointF(9.5, 11.5));
    } else if (name == QLatin1String("xmark.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // The cross is cut out of the disc.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (name == QLatin1String("gearshape")) {
        // Eight teeth, 45 degrees apart, start on the ring at radius 4.5 and end at 6.5. The round
        // cap adds 0.75, so they reach 7.25 from the centre and stay inside the square.
        for (int i = 0; i < 8; ++i) {
            const qreal angle = i * M_PI / 4;
            p.drawLine(QPointF(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle)),
                       QPointF(8 + 6.5 * std::cos(angle), 8 + 6.5 * std::sin(angle)));
        }
        p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
        p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
    } else if (name == QLatin1String("terminal")) {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.drawPolyline(QPolygonF({{4.5, 6}, {7, 8}, {4.5, 10}}));
        p.drawLine(QPointF(8, 10.5), QPointF(11.5, 10.5));
    } else if (name == QLatin1String("tag")) {
        p.drawPolygon(QPolygonF({{2, 2}, {8.5, 2}, {14.5, 8}, {8.5, 14}, {2, 7.5}}));
        p.drawEllipse(QPointF(5.2, 5.2), 1.1, 1.1);
    } else if (name == QLatin1String("keyboard")) {
        p.drawRoundedRect(QRectF(1, 4, 14, 9), 1.5, 1.5);
        // A point drawn with a round-capped pen is a dot as wide as the pen, here 1.5 units for
        // each key.
        for (const qreal x : {4.0, 6.7, 9.3, 12.0})
            p.drawPoint(QPointF(x, 7));
        p.drawLine(QPointF(5, 10.3), QPointF(11, 10.3));
    } else if (name == QLatin1String("clock.arrow.circlepath")) {
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. Starting at
        // 120 and spanning 300 it ends at 420, that is 60, which leaves the top of the circle open
        // between 60 and 120 degrees.
        p.drawArc(QRectF(2, 2, 12, 12), 120 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({{2, 3.5}, {3.3, 5.7}, {5.7, 4.6}}));
        p.drawPolyline(QPolygonF({{8, 5}, {8, 8}, {10.5, 9.5}}));
    } else if (name == QLatin1String("arrow.uturn.backward")) {
        QPainterPath path;
        path.moveTo(3, 6);
        path.lineTo(10, 6);
        // Unlike drawArc, arcTo takes whole degrees. It joins (10, 6) to the top of the circle at
        // (10.5, 6), and the negative sweep goes clockwise down the right side to (10.5, 13).
        path.arcTo(QRectF(7, 6, 7, 7), 90, -180);
        path.lineTo(7, 13);
        p.drawPath(path);
        p.drawPolyline(QPolygonF({{6, 3}, {3, 6}, {6, 9}}));
    } else if (name == QLatin1String("xmark.circle")) {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    } else if (name == QLatin1String("exclamationmark.triangle.fill")) {
        // `color` is not used in this branch, which is why keepsItsColours has to name this
        // symbol.
        p.setBrush(QColor(0xFF, 0x9F, 0x0A)); // the warning orange
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{8, 1.5}, {15, 14}, {1, 14}}));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 12));
    } else if (name == QLatin1String("folder")) {
        p.drawPath(folderPath());
    } else if (name == QLatin1String("magnifyingglass")) {
        drawMagnifier(p, QPointF(6.5, 6.5), 4.5);
    } else if (name == QLatin1String("doc.text.magnifyingglass")) {
        p.drawPath(documentPath(QRectF(2, 1.5, 9, 12)));
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.setBrush(Qt::black);
        // Clears room for the lens: its outer edge is at 2.8 + 0.75 = 3.55, so the radius of 4
        // keeps a gap of 0.45 to the sheet's outline. The restore before drawMagnifier matters
        // twice, for the composition mode and for the empty brush.
        p.drawEllipse(QPointF(10.5, 10), 4, 4);
        p.restore();
        drawMagnifier(p, QPointF(10.5, 10), 2.8);
    } else if (name == QLatin1String("command")) {
        // A command is what is typed after ">": the prompt and its cursor. The command key's
        // looped sign names a key no keyboard here has.
        p.drawPolyline(QPolygonF({{3, 4}, {7.5, 8}, {3, 12}}));
        p.drawLine(QPointF(9, 12), QPointF(13.5, 12));
    } else if (name == QLatin1String("tag.fill")) {
        QPainterPath tag;
        tag.moveTo(1.5, 3);
        tag.lineTo(9, 3);
        tag.lineTo(14.5, 8);
        tag.lineTo(9, 13);
        tag.lineTo(1.5, 13);
        tag.closeSubpath();
        // A painter path fills by the odd-even rule unless told otherwise, so an ellipse inside
        // the outline becomes a hole. The pen still strokes its edge and narrows the hole from a
        // radius of 1.3 to about 0.55.
        tag.addEllipse(QPointF(5, 8), 1.3, 1.3);
        p.setBrush(color);
        p.drawPath(tag);
    } else if (name == QLatin1String("line.3.horizontal")) {
        for (const qreal y : {4.5, 8.0, 11.5})
            p.drawLine(QPointF(3, y), QPointF(13, y));
    } else if (name == QLatin1String("minus.circle")) {
        p.drawEllipse(QPointF(8, 8), 6.25, 6.25);
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    } else if (name == QLatin1String("pencil")) {
        p.drawPolygon(QPolygonF({{11, 2.5}, {13.5, 5}, {5.5, 13}, {2.5, 13.5}, {3, 10.5}}));
        p.drawLine(QPointF(9.5, 4), QPointF(12, 6.5));
    } else if (name == QLatin1String("externaldrive")) {
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
        p.setBrush(color);
        p.drawEllipse(QPointF(11.5, 8), 0.8, 0.8);
    } else if (name == QLatin1String("folder.fill")) {
        p.setBrush(color);
        p.drawPath(folderPath());
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        p.drawPolygon(QPolygonF({{8, 2}, {14.5, 13.5}, {1.5, 13.5}}));
        p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 11.5));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    } else if (name == QLatin1String("ellipsis.circle")) {
        p.setPen(QPen(color, 1.2));
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const qreal x : {5.0, 8.0, 11.0})
            p.drawEllipse(QPointF(x, 8), 1, 1);
    } else if (name == QLatin1String("eject.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({{8, 2.5}, {13.5, 9}, {2.5, 9}}));
        p.drawRoundedRect(QRectF(2.5, 11, 11, 2.5), 0.8, 0.8);
    } else if (name == QLatin1String("rectangle.stack")) {
        p.drawRoundedRect(QRectF(2, 6.5, 12, 8), 1.5, 1.5);
        p.drawLine(QPointF(3.5, 4), QPointF(12.5, 4));
        p.drawLine(QPointF(5, 1.75), QPointF(11, 1.75));
    } else if (name == QLatin1String("house")) {
        p.drawPolyline(QPolygonF({{1.5, 8}, {8, 2}, {14.5, 8}}));
        p.drawPolyline(QPolygonF({{3.5, 6.5}, {3.5, 14}, {12.5, 14}, {12.5, 6.5}}));
        p.drawPolyline(QPolygonF({{6.5, 14}, {6.5, 10}, {9.5, 10}, {9.5, 14}}));
    } else if (name == QLatin1String("doc")) {
        p.drawPath(documentPath(QRectF(3, 1.5, 10, 13)));
    } else if (name == QLatin1String("menubar.dock.rectangle")) {
        p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
        p.drawLine(QPointF(1.5, 5), QPointF(14.5, 5));
        p.drawRoundedRect(QRectF(4.5, 10, 7, 1.5), 0.75, 0.75);
    } else if (name == QLatin1String("arrow.down.circle")) {
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.drawLine(QPointF(8, 4.5), QPointF(8, 11));
        p.drawPolyline(QPolygonF({{5.2, 8.5}, {8, 11.3}, {10.8, 8.5}}));
    } else if (name == QLatin1String("square.grid.2x2")) {
        for (const QPointF &corner : {QPointF(2, 2), QPointF(9, 2), QPointF(2, 9), QPointF(9, 9)})
            p.drawRoundedRect(QRectF(corner, QSizeF(5, 5)), 1.2, 1.2);
    } else if (name == QLatin1String("internaldrive")) {
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
        p.drawLine(QPointF(4, 8), QPointF(8, 8));
        p.setBrush(color);
        p.drawEllipse(QPointF(11.5, 8), 0.8, 0.8);
    } else if (name == QLatin1String("server.rack")) {
        p.drawRoundedRect(QRectF(1.5, 2, 13, 5.5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(1.5, 8.5, 13, 5.5), 1.5, 1.5);
        p.setBrush(color);
        p.drawEllipse(QPointF(11.5, 4.75), 0.8, 0.8);
        p.drawEllipse(QPointF(11.5, 11.25), 0.8, 0.8);
    } else if (name == QLatin1String("eject")) {
        p.setBrush(color);
        p.drawPolygon(QPolygonF({{8, 3}, {13, 9}, {3, 9}}));
        p.drawLine(QPointF(3, 12.5), QPointF(13, 12.5));
    } else {
        // Nothing has been painted at this point, only the pen and brush set. canDraw relies on
        // this answer, so a new symbol needs no more than its own branch above.
        return false;
    }
    return true;
}
// Symbols drawn in colours of their own (the warning sign's orange), not in the text colour.
bool keepsItsColours(const QString &name)
{
    // Read twice in draw: to leave the theme's version of the symbol unrecoloured, and to fade the
    // drawn one when disabled. A symbol given fixed colours in drawSymbol belongs here too, or its
    // themed version would be flattened to the text colour.
    return name == QLatin1String("exclamationmark.triangle.fill");
}

// The colour a symbol is drawn in for the state it shows: the palette's text colour, its disabled
// text colour, or the text colour of a selected row. Read when the symbol is drawn, so that a
// symbol made before the appearance changed follows the change.
QColor symbolColor(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::WindowText);
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        // Active shares the colour of Normal, so a symbol under the pointer does not change.
        break;
    }
    return palette.color(QPalette::Active, QPalette::WindowText);
}

// A symbol as an icon that is drawn in the symbol colour of the moment it is shown: the theme's
// icon recoloured in that colour (a symbol is a shape, whatever colours the theme gives it), or
// the drawn stand-in in that colour.
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(const QString &name, const QIcon &themed)
        : m_name(name)
        , m_themed(themed)
    {
    }

    // Grants whatever size is asked for, because drawn symbols scale freely. A themed image that
    // comes out smaller is stretched by paint to fill its rectangle.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(16, 16), QSize(32, 32)};
    }

    QString key() const override { return QStringLiteral("SystemSymbol"); }
    // The symbol's name, not the theme's: an icon made for "star" reports "star" even when it
    // shows "non-starred".
    QString iconName() override { return m_name; }
    // The caller owns the new engine. The themed icon is shared implicitly, and cached images
    // serve both engines because the key is built from equal parts.
    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_themed); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The image is made in device pixels so that it stays sharp on a scaled screen. A 16 by 16
        // rectangle at ratio 2 asks for 32 by 32 pixels.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        // Tells the painter that the pixels are already scaled. The change detaches this copy, so
        // the pixmap in the cache keeps its ratio of 1.
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // An empty size gives a null pixmap, on which no painter could be opened; paint then draws
        // nothing.
        if (size.isEmpty())
            return QPixmap();
        // Made once per size, state, colour and icon theme: a view repaints its rows' symbols
        // all the time, and drawing one strokes its paths. The colour is in the key, so a change
        // of the appearance still shows.
        const QColor color = symbolColor(mode);
        // A black "star" at 16 by 16, normal and off, gets
        // "tovrel-symbol:star:16x16:0:1:ff000000". The prefix keeps these entries apart from
        // others in the shared cache. The mode is needed beside the colour, since a symbol with
        // its own colours is faded by mode even if two palette colours are equal. Anything new
        // that alters the result of draw must be added here, or an old image would be shown.
        QString key = QStringLiteral("tovrel-symbol:") + m_name + u':'
            + QString::number(size.width()) + u'x' + QString::number(size.height()) + u':'
            + QString::number(int(mode)) + u':' + QString::number(int(state)) + u':'
            + QString::number(color.rgba(), 16);
        // A themed symbol must not be found under the key of a drawn one, nor an image made under
        // one icon theme after a switch to another.
        if (!m_themed.isNull())
            key += u':' + QString::number(m_themed.cacheKey()) + u':' + QIcon::themeName();
        QPixmap image;
        if (QPixmapCache::find(key, &image))
            return image;
        image = draw(size, mode, state, color);
        // The cache may refuse or later drop an image, so the result is returned from here and not
        // fetched back; a dropped one is simply drawn again.
        QPixmapCache::insert(key, image);
        return image;
    }

private:
    QPixmap draw(const QSize &size, QIcon::Mode mode, QIcon::State state, const QColor &color)
    {
        if (!m_themed.isNull()) {
            // The mode is passed on here, since no recolouring follows that could show the
            // disabled or selected state.
            if (keepsItsColours(m_name))
                return m_themed.pixmap(size, 1.0, mode, state);
            // Asked for as Normal whatever the mode is: `color` already carries the mode, and the
            // style's own disabled or selected effect would otherwise be applied beneath it. The
            // ratio is 1.0 because `size` is in device pixels already.
            QPixmap image = m_themed.pixmap(size, 1.0, QIcon::Normal, state);
            // A theme icon that yields no image falls through to the drawing below.
            if (!image.isNull()) {
                QPainter painter(&image);
                // SourceIn keeps the alpha of the image and replaces its colour. With an opaque
                // `color`, an edge pixel of alpha 128 keeps 128 and the empty parts stay empty.
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(image.rect(), color);
                return image;
            }
        }
        QPixmap image(size);
        // A new pixmap has undefined content. Filling it with transparent also gives it the alpha
        // channel that the Clear mode cuts in drawSymbol depend on.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the 16-unit grid to the pixels asked for: at 32 by 32 the factor is 2 and the
        // 1.5-unit pen becomes 3 pixels wide. A size that is not square stretches the symbol.
        painter.scale(size.width() / 16.0, size.height() / 16.0);
        // Other symbols look disabled through `color`. One that ignores it is faded instead, and
        // this has to be set before anything is drawn.
        if (keepsItsColours(m_name) && mode == QIcon::Disabled)
            painter.setOpacity(0.45);
        drawSymbol(painter, m_name, color);
        return image;
    }

    QString m_name;
    QIcon m_themed; // null: drawn
};

// Finds out by drawing on a scratch pixmap, which costs one small drawing per call but leaves
// drawSymbol as the single list of drawable names. The colour does not affect the answer.
bool canDraw(const QString &name)
{
    QPixmap scratch(16, 16);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    return drawSymbol(painter, name, Qt::black);
}
} // namespace

SystemSymbol::SystemSymbol(const QString &name, const QString &accessibilityDescription)
    : m_name(name)
    , m_description(accessibilityDescription)
{
    // The choice between theme and drawing is made once, here. An icon the theme lacks at this
    // moment stays drawn for this object even if a later theme has it. The QIcon takes ownership
    // of the engine, which is given the symbol's own name so that draw can still fall back to
    // drawSymbol.
    const QString theme = themeName(name);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        m_icon = QIcon(new SymbolIconEngine(name, QIcon::fromTheme(theme)));
    else
        m_icon = drawnIcon(name);
}

// A name without an entry gives an empty string, which the constructor takes to mean that no theme
// icon is to be looked for.
QString SystemSymbol::themeName(const QString &symbolName)
{
    return themeNames().value(symbolName);
}

QIcon SystemSymbol::drawnIcon(const QString &symbolName)
{
    // Without this check an unknown name would give an icon that is not null yet paints nothing,
    // and a caller could not tell by isNull that there is no symbol.
    if (!canDraw(symbolName))
        return {};
    // The null QIcon is what sends draw past the theme branch to drawSymbol.
    return QIcon(new SymbolIconEngine(symbolName, QIcon()));
}
