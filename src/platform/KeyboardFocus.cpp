#include "KeyboardFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace
{

// Kept by each menu bar: the widget of its window that last had the focus, other than the bar.
class MenuBarFocus final : public QObject
{
public:
    explicit MenuBarFocus(QMenuBar *bar)
        : QObject(bar)
        , m_bar(bar)
    {
        if (QWidget *focus = bar->window()->focusWidget(); focus != bar)
            m_before = focus;
        // Qt moves the focus onto the bar for a moment, without a signal, as the next menu of the
        // bar opens; the widget recorded before stays the one the user is in.
        connect(qApp, &QApplication::focusChanged, this, &MenuBarFocus::focusChanged);
        const QList<QAction *> titles = bar->actions();
        for (QAction *title : titles) {
            if (QMenu *menu = title->menu())
                menu->installEventFilter(this);
        }
    }

    QWidget *before() const { return m_before; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Escape closes the bar's menu as a click outside it does, with the focus back where it
        // was; Qt would leave it on the bar, which then takes the keys typed next for its own.
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                static_cast<QMenu *>(watched)->hide();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void focusChanged(QWidget *old, QWidget *now)
    {
        if (!now || now == m_bar || m_bar->isAncestorOf(now) || now->window() != m_bar->window())
            return;
        const QPointer<QWidget> was = std::exchange(m_before, now);
        // The bar had taken the focus from `was`, which kept its edit meanwhile; the focus going
        // on elsewhere is the user moving on from it.
        if (old == m_bar && was && was != now) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(was, &out);
        }
    }

    QMenuBar *m_bar; // the parent
    QPointer<QWidget> m_before;
};

MenuBarFocus *followerOf(const QMenuBar *bar)
{
    const QObjectList children = bar->children();
    for (QObject *child : children) {
        if (auto *follower = dynamic_cast<MenuBarFocus *>(child))
            return follower;
    }
    return nullptr;
}

} // namespace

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

bool KeyboardFocus::hasMovedOn(const QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
        return false;
    default:
        return !qobject_cast<QMenuBar *>(QApplication::focusWidget());
    }
}

QWidget *KeyboardFocus::focusWidget(const QWidget *window)
{
    if (!window)
        return nullptr;
    QWidget *focus = window->window()->focusWidget();
    auto *bar = qobject_cast<QMenuBar *>(focus);
    if (!bar)
        return focus;
    const MenuBarFocus *followed = followerOf(bar);
    QWidget *before = followed ? followed->before() : nullptr;
    if (!before || before->window() != bar->window() || !before->isVisible())
        return nullptr;
    return before;
}

void KeyboardFocus::followMenuBar(QMenuBar *bar)
{
    if (bar && !followerOf(bar))
        new MenuBarFocus(bar);
}
