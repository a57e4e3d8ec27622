#pragma once

// The one place where the menu's key equivalents and modifier masks (as the menu tables write
// them: a single character and the command, option, control and shift bits) become the keys
// pressed here: command is Ctrl, option Alt, control Meta, shift Shift. Shortcut hints inside
// user-visible texts ("（⌘=）") are shown through displayText() for the same reason.

#include "KeyboardLayout.h"

#include <QKeySequence>
#include <QList>
#include <QString>

namespace KeyEquivalent
{
enum Modifier : unsigned
{
    shift = 0x20000,
    control = 0x40000,
    option = 0x80000,
    command = 0x100000,
};

// Special characters the tables use for keys without a character of their own.
inline constexpr char16_t backspace = 0x0008;
inline constexpr char16_t upArrow = 0xF700;
inline constexpr char16_t downArrow = 0xF701;
inline constexpr char16_t leftArrow = 0xF702;
inline constexpr char16_t rightArrow = 0xF703;
inline constexpr char16_t f1 = 0xF704; // F1 … F35 follow in order
inline constexpr char16_t deleteForward = 0xF728; // Delete, which Linux calls Del
inline constexpr char16_t pageUp = 0xF72C;
inline constexpr char16_t pageDown = 0xF72D;

// The key sequence of a key equivalent with a modifier mask; empty for an empty key.
QKeySequence keySequence(const QString &key, unsigned modifierMask);
// Every key sequence that the press of a key equivalent matches, on a layout whose keys write
// `layout`: its own sequence, and the other reading of the same press. Qt's shortcut lookup (on
// X11 and Wayland) reads a press with Shift held both as the key with Shift and as the character
// Shift writes without it, so on a US keyboard "=" with Ctrl+Shift is also Ctrl++, and "+" with
// Ctrl is pressed as Ctrl+Shift+=. Two key equivalents whose forms meet are one press: Qt finds
// it ambiguous and runs neither command.
QList<QKeySequence> pressForms(const QString &key, unsigned modifierMask,
                               const QList<KeyboardLayout::ShiftLevels> &layout);
// The mask of the modifier keys held in a key press (the inverse of keySequence's mapping).
unsigned modifierMask(Qt::KeyboardModifiers modifiers);
// The menu's own glyph form of a key equivalent: ⌃⌥⇧⌘ (each when in the mask, in that order),
// then the key: the arrows as ↑↓←→, F5 and F6 by name, Backspace ⌫, Delete ⌦, Page Up ⇞, Page
// Down ⇟, Return ↩, Tab ⇥, Escape ⎋, anything else in upper case. Empty without a key, whatever
// the mask. Never shown as it is: displayText() turns it into the keys pressed here.
QString glyphText(const QString &key, unsigned modifierMask);
// The text with the modifier glyphs ⌘ ⌥ ⌃ ⇧ written as the keys pressed here ("Ctrl+"), in the
// order the menus write them: Meta+Ctrl+Alt+Shift+ ("⇧⌘N" reads "Ctrl+Shift+N"); a minus sign
// right after them is the minus key ("⌘−" reads "Ctrl+-"). The glyphs of keys without a
// character (⌫ ⌦ ↩ ⌤ ⇥ ⎋ ↑ ↓ ← → ⇞ ⇟ ↖ ↘) are written as the menus name those keys
// ("⌘⌫" reads "Ctrl+Backspace", as the menu item does), so every key has one name everywhere.
QString displayText(const QString &text);
} // namespace KeyEquivalent
