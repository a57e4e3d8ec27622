#pragma once

// The alert beep. The application installs the real sound; tests read how often it was played.

#include <functional>

namespace Beep
{

void play();
int count();
void resetCount();
// Replaces what play() does besides counting (the application installs QApplication::beep).
void setHandler(std::function<void()> handler);

} // namespace Beep
