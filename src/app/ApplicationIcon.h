#pragma once

// Tovrel's own icon: the one the icon theme has under the name of the desktop entry ("tovrel",
// installed in hicolor with the program), else the copy built into the program, so that a
// program that was never installed shows it too.

#include <QIcon>

namespace ApplicationIcon
{

inline constexpr char16_t themeName[] = u"tovrel";

QIcon icon();
// Makes it the icon of every window that sets none of its own.
void install();

} // namespace ApplicationIcon
