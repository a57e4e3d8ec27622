/*
 * Turns the palette's keys into callbacks and leaves the other keys to ordinary line editing. A
 * palette key is first claimed in event() as a shortcut override, then arrives as a key press,
 * which the Tab branch there or keyPressEvent handles. A key whose callback is unset does nothing
 * but is still consumed.
 */
#include "PaletteTextField.h"

#include "platform/SystemFont.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

PaletteTextField::PaletteTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(SystemFont::ofSize(font(), 20));
    setPlaceholderText(QStringLiteral("検索（> コマンド　/ ~ パス　@ ファイル　# サイドバー）"));
    setAccessibleName(QStringLiteral("コマンドパレット"));
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
}

void PaletteTextField::showText(const QString &text)
{
    if (text == this->text())
        return; // typing keeps the caret where it is
    setText(text);
    if (hasFocus())
        setCursorPosition(int(text.size()));
}

bool PaletteTextField::isClosingKey(const QKeyEvent *event) const
{
    const QKeySequence pressed(event->keyCombination());
    return closingKeys.contains(pressed);
}

bool PaletteTextField::event(QEvent *event)
{
    // Tab would move the focus, and the window's shortcuts would take the palette's keys before
    // the field sees them.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            event->accept();
            return true;
        default:
            if (isClosingKey(key)) {
                event->accept();
                return true;
            }
            break;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Handled here because QWidget's event() uses Tab for focus changes before keyPressEvent
        // is reached. Backtab is swallowed too, though it completes nothing.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            if (key->key() == Qt::Key_Tab && onComplete)
                onComplete();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void PaletteTextField::keyPressEvent(QKeyEvent *event)
{
    // Tested before the switch, so a closing key cancels even if it is also one of the keys below.
    if (isClosingKey(event)) {
        if (onCancel)
            onCancel();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        if (onMove)
            onMove(-1);
        return;
    case Qt::Key_Down:
        if (onMove)
            onMove(+1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The keypad flag is removed so that the keypad's Enter submits like Return; modifiers
        // such as Shift are passed on.
        if (onSubmit)
            onSubmit(event->modifiers() & ~Qt::KeypadModifier);
        return;
    case Qt::Key_Escape:
        if (onCancel)
            onCancel();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void PaletteTextField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // Once the panel is on screen, with the initial query in place.
    QPointer<PaletteTextField> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->activateWindow();
        self->setFocus(Qt::OtherFocusReason);
        // The caret goes to the end, so typing extends the initial query.
        self->setCursorPosition(int(self->text().size()));
    });
}
