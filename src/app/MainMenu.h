#pragma once

// The application's menu bar, built in code once at start-up. Titles, actions and keys are fixed:
// the palette lists these items and the shortcut settings identify each by action and title.

#include <memory>

class MenuModel;

namespace MainMenu
{
std::unique_ptr<MenuModel> build();
} // namespace MainMenu
