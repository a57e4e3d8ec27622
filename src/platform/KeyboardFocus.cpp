#include "KeyboardFocus.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

bool KeyboardFocus::canTake(const QWidget *widget)
{
    // isVisible() holds only while every widget above is shown too: a page behind its tab bar's
    // selected one, or a pane hidden from a narrow window, is not visible.
    return widget && widget->isEnabled() && widget->isVisible();
}

bool KeyboardFocus::give(QWidget *widget, const std::function<bool()> &wanted)
{
    if (!canTake(widget) || (wanted && !wanted()))
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

void KeyboardFocus::giveLater(QWidget *widget, std::function<bool()> wanted)
{
    if (!widget)
        return;
    QTimer::singleShot(0, widget, [target = QPointer<QWidget>(widget), wanted = std::move(wanted)] {
        give(target, wanted);
    });
}
