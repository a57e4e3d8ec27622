#pragma once

// One keyboard shortcut as a plain value: a menu key equivalent (normally one character: a
// lower-case letter, another printable character, U+0008 for Backspace or a private-use
// function-key character: arrows, F1 to F35, Delete, Page Up, Page Down) and a modifier mask of
// the four KeyEquivalent flags. Letters are kept in lower case; shift lives in the mask. The
// empty combo (no key, no modifiers) stored as an override takes an item's shortcut away.

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>

#include <optional>

class QKeyEvent;

struct KeyCombo
{
    QString key;
    quint64 modifiers = 0;

    // The four modifier flags a combo may hold.
    static constexpr quint64 modifierFlags = 0x1E0000;

    bool isEmpty() const { return key.isEmpty() && modifiers == 0; }

    // The menu's glyph form: ⌃⌥⇧⌘ in that order, then the key (function keys as "F1"…);
    // empty without a key.
    QString displayText() const;

    // The combo a key press stands for, or nullopt when the press cannot be a shortcut (a plain
    // key other than F1 to F12 and Delete needs a modifier; a key that writes a character needs
    // Ctrl, Alt or Meta, Shift alone being typing). The key is what it writes without modifiers
    // on the keyboard layout, shift staying in the mask.
    static std::optional<KeyCombo> from(const QKeyEvent &event);

    // {"key": text, "modifiers": non-negative integer}; other members are ignored.
    QJsonValue toJson() const;
    static std::optional<KeyCombo> fromJson(const QJsonValue &value);

    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;
};

inline size_t qHash(const KeyCombo &combo, size_t seed = 0)
{
    return qHashMulti(seed, combo.key, combo.modifiers);
}
