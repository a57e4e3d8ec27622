#include "WebSurface.h"

#include <QQuickWidget>

namespace WebSurface
{

void prepare(QWidget *inside)
{
    // The web view draws through a Quick widget: one more of those, never shown, makes the window
    // that holds it choose the surface the web view will need, on every platform alike (none
    // where Quick draws in software), and never draws or makes a context itself.
    auto *marker = new QQuickWidget(inside);
    marker->setObjectName(QStringLiteral("webSurface"));
    marker->setFixedSize(0, 0);
    marker->hide();
}

} // namespace WebSurface
