/*
 * An event filter on the whole application claims editing keys for writable text fields while Qt
 * is still asking, through ShortcutOverride, whether a widget wants the key. keep() installs the
 * one filter. Other events, and other keys, pass through it untouched.
 */
#include "TextFieldKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace
{

// A read-only field counts as no field, so this filter leaves its keys to the usual shortcut
// handling.
bool isEditableText(const QObject *object)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(object))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(object))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(object))
        return !plain->isReadOnly();
    return false;
}

// The keys that edit or move within the text, as this platform binds them.
bool isEditingKey(const QKeyEvent *event)
{
    static constexpr QKeySequence::StandardKey editing[] = {
        QKeySequence::DeleteStartOfWord,  QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,    QKeySequence::DeleteCompleteLine,
        QKeySequence::Backspace,          QKeySequence::Delete,
        QKeySequence::MoveToNextWord,     QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,     QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToStartOfLine,  QKeySequence::MoveToEndOfLine,
        QKeySequence::SelectStartOfLine,  QKeySequence::SelectEndOfLine,
        QKeySequence::MoveToStartOfDocument, QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument,
    };
    for (QKeySequence::StandardKey key : editing) {
        if (event->matches(key))
            return true;
    }
    return false;
}

class Keeper final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Accepting the override sends the press to the field as a key press, not to a shortcut.
        if (event->type() == QEvent::ShortcutOverride && isEditableText(watched)
            && isEditingKey(static_cast<QKeyEvent *>(event))) {
            // The accepted flag is what tells Qt the key is claimed; returning true then ends
            // delivery of this event, and the key press follows as an event of its own.
            event->accept();
            return true;
        }
        return false;
    }
};

} // namespace

void TextFieldKeys::keep()
{
    static Keeper *keeper = nullptr;
    // Before the application object exists nothing is recorded, so a later call can still install
    // the filter.
    if (keeper || !qApp)
        return;
    // The application is the parent and deletes the filter.
    keeper = new Keeper(qApp);
    qApp->installEventFilter(keeper);
}
