#include "PathTextField.h"

#include "platform/Beep.h"
#include "platform/KeyboardFocus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace
{

// Whether `widget` is part of a menu bar or of an open menu.
bool isMenu(const QWidget *widget)
{
    // The menus of the bar open over the field: going through them, choosing an item or closing
    // them is no click elsewhere. An open menu takes every press; one outside it only closes it.
    if (qobject_cast<const QMenu *>(widget->window()))
        return true;
    for (; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        if (qobject_cast<const QMenuBar *>(widget))
            return true;
    }
    return false;
}

} // namespace

PathTextField::PathTextField(const QString &initialText, QWidget *parent)
    : QLineEdit(initialText, parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(QApplication::font().pointSizeF());
    setFont(font);
    setPlaceholderText(QStringLiteral("パスを入力（Tab で補完、Esc で取り消し）"));
    // Transparent: the bar's own background shows through.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    setPalette(colors);
}

PathTextField::~PathTextField()
{
    watchClicks(false);
}

bool PathTextField::event(QEvent *event)
{
    // Tab would move the focus on before keyPressEvent() saw it.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
            complete();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void PathTextField::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        commit();
        return;
    case Qt::Key_Escape:
        cancel();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void PathTextField::complete()
{
    const QString typed = text();
    const QString completed = onComplete ? onComplete(typed) : typed;
    if (completed == typed) {
        Beep::play();
        return;
    }
    setText(completed); // the insertion point goes to the end
}

void PathTextField::commit()
{
    // Set before the commit: the pane moves the focus away as it goes to the place.
    m_finished = true;
    QPointer<PathTextField> self(this);
    const bool accepted = onCommit && onCommit(text());
    if (!self)
        return;
    if (accepted) {
        watchClicks(false);
        return;
    }
    m_finished = false;
    Beep::play();
}

void PathTextField::cancel()
{
    if (m_finished)
        return;
    m_finished = true;
    watchClicks(false);
    if (onCancel)
        onCancel();
}

void PathTextField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // The window losing the activation, a menu opening over the field or the menu bar taking the
    // focus leave the focus where it is within the window: entry goes on. A click in another
    // window of the application is an outside click.
    if (KeyboardFocus::hasMovedOn(this, event))
        cancel();
}

void PathTextField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    watchClicks(true);
    QTimer::singleShot(0, this, [this] {
        if (m_finished || !KeyboardFocus::give(this))
            return;
        // All of it selected: a typed path replaces the shown one, and the keys that move the
        // insertion point keep it for editing.
        selectAll();
    });
}

void PathTextField::hideEvent(QHideEvent *event)
{
    watchClicks(false);
    QLineEdit::hideEvent(event);
}

bool PathTextField::isOwnPopup(const QWidget *window) const
{
    if (window->windowType() != Qt::Popup)
        return false;
    // Up through the parents, across windows: a menu's parent is the widget that opened it.
    for (const QWidget *widget = window; widget; widget = widget->parentWidget()) {
        if (widget == this)
            return true;
    }
    return false;
}

void PathTextField::watchClicks(bool watch)
{
    if (watch == m_watchingClicks)
        return;
    m_watchingClicks = watch;
    if (watch)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool PathTextField::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && !m_finished) {
        auto *press = static_cast<QMouseEvent *>(event);
        auto *target = static_cast<QWidget *>(watched);
        const bool inside = target->window() == window()
            && rect().contains(mapFromGlobal(press->globalPosition().toPoint()));
        // The press goes on to what it was aimed at: a click on a row both ends entry and
        // selects the row. A press in a popup of the field's own (its context menu) is part of
        // the entry: the popup takes every press while it is open, and one outside it only
        // closes it, or reaches what lies under it afterwards.
        if (!inside && !isOwnPopup(target->window()) && !isMenu(target))
            cancel();
    }
    return false;
}
