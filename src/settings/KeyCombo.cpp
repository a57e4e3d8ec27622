#include "KeyCombo.h"

#include "platform/KeyEquivalent.h"
#include "platform/KeyboardLayout.h"

#include <QJsonObject>
#include <QKeyEvent>

#include <cmath>

QString KeyCombo::displayText() const
{
    return KeyEquivalent::glyphText(key, unsigned(modifiers));
}

namespace
{
// The key of a press without a character of its own, as the menu tables write it; 0 when the
// key has none that could be a shortcut here.
char16_t specialKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Left:
        return KeyEquivalent::leftArrow;
    case Qt::Key_Right:
        return KeyEquivalent::rightArrow;
    case Qt::Key_Down:
        return KeyEquivalent::downArrow;
    case Qt::Key_Up:
        return KeyEquivalent::upArrow;
    case Qt::Key_Backspace:
        return KeyEquivalent::backspace;
    case Qt::Key_Delete:
        return KeyEquivalent::deleteForward;
    case Qt::Key_PageUp:
        return KeyEquivalent::pageUp;
    case Qt::Key_PageDown:
        return KeyEquivalent::pageDown;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return u'\r';
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: // Tab pressed with Shift; the Shift stays in the mask
        return u'\t';
    default:
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
            return char16_t(KeyEquivalent::f1 + (qtKey - Qt::Key_F1));
        return 0;
    }
}
} // namespace

std::optional<KeyCombo> KeyCombo::from(const QKeyEvent &event)
{
    const quint64 modifiers = KeyEquivalent::modifierMask(event.modifiers()) & modifierFlags;
    const int qtKey = event.key();
    QString key;
    if (const char16_t special = specialKey(qtKey))
        key = QString(QChar(special));
    else if (const QString written = KeyboardLayout::unmodifiedText(event); !written.isEmpty())
        key = written.toLower(); // the "=" key pressed with shift is "=", not "+"
    else if (qtKey >= Qt::Key_Space && qtKey < Qt::Key_Escape) { // a key that writes a character
        const char32_t character = char32_t(qtKey);
        key = QString::fromUcs4(&character, 1).toLower();
    }
    if (key.isEmpty())
        return std::nullopt;

    const char16_t first = key.at(0).unicode();
    const bool isF1ToF12 = first >= KeyEquivalent::f1 && first < KeyEquivalent::f1 + 12;
    // Delete alone is what moves to the Trash on a Linux desktop, so it can be given back.
    const bool isDelete = key == QChar(KeyEquivalent::deleteForward);
    if (!isF1ToF12 && !isDelete && modifiers == 0)
        return std::nullopt;
    // A key that writes a character is typing, with or without Shift (Shift+G writes "G"): the
    // list's type-ahead, its vim keys and every text field need it.
    const bool writesCharacter = specialKey(qtKey) == 0;
    if (writesCharacter && (modifiers & ~quint64(KeyEquivalent::shift)) == 0)
        return std::nullopt;
    return KeyCombo{key, modifiers};
}

QJsonValue KeyCombo::toJson() const
{
    return QJsonObject{{QStringLiteral("key"), key},
                       {QStringLiteral("modifiers"), qint64(modifiers)}};
}

std::optional<KeyCombo> KeyCombo::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue key = object.value(QStringLiteral("key"));
    const QJsonValue modifiers = object.value(QStringLiteral("modifiers"));
    if (!key.isString() || !modifiers.isDouble())
        return std::nullopt;
    const double number = modifiers.toDouble();
    // Doubles hold every integer exactly up to 2^53, far above any mask.
    if (number < 0 || number > 9007199254740992.0 || std::trunc(number) != number)
        return std::nullopt;
    return KeyCombo{key.toString(), quint64(number)};
}
