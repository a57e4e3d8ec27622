/*
 * Turns the loss of activation into a callback and cuts the window to rounded corners each time it
 * is resized.
 */
#include "PalettePanel.h"

#include <QEvent>
#include <QPainterPath>
#include <QRegion>

PalettePanel::PalettePanel(QWidget *browserWindow)
    : QWidget(browserWindow ? browserWindow->window() : nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("palettePanel"));
}

void PalettePanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        m_wasActive = true;
    } else if (m_wasActive && onResignKey) {
        // Cleared before the call: closing the panel inside onResignKey can bring another
        // activation change, which must not run it again.
        m_wasActive = false;
        onResignKey();
    }
}

void PalettePanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rounded corners without a compositor: the window is cut to its outline.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 12, 12);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}
