#pragma once

// What a key writes on the keyboard layout in use, read from the layout itself (xkbcommon) rather
// than from the press: a press with shift held reports the shifted character ("+" on the "=" key
// of a US keyboard), while a shortcut names the key by what it writes without modifiers and keeps
// shift in its mask. What each key writes with Shift held tells which shortcuts one press stands
// for (see KeyEquivalent::pressForms). On X11 the layout and its active group are the display's;
// elsewhere (Wayland, offscreen) xkbcommon's defaults, which follow XKB_DEFAULT_LAYOUT and friends.
// Main thread only.

#include <QList>
#include <QString>

class QKeyEvent;

namespace KeyboardLayout
{
// The text the key of `event` writes with no modifier held (its first shift level), or a null
// string when the press names no hardware key (a synthesized press) or the layout gives the key
// no character.
QString unmodifiedText(const QKeyEvent &event);

// What one key writes with no modifier held and with Shift held ("=" and "+" on a US keyboard).
struct ShiftLevels
{
    QString unshifted;
    QString shifted;
    bool operator==(const ShiftLevels &) const = default;
};

// Every key of the layout in use (its active group) that writes a character both ways, two
// different ones; empty when the layout cannot be read.
QList<ShiftLevels> shiftLevels();

// Reads every later press on the named layout ("us", "jp") instead of the desktop's; an empty
// name goes back to the desktop's.
void setLayoutForTesting(const QString &layout);
} // namespace KeyboardLayout
