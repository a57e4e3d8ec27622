#pragma once

// Where the keyboard focus may be handed. A window shows one tab, and a narrow window one pane
// of it; Qt hands the focus to any widget of the active window that asks for it, one on a hidden
// tab or a pane set aside included, and the keys would then act on what the user cannot see.
// Every request to move the focus goes through here and is dropped when the widget is not on
// screen then, or when the caller's own condition (the pane still the active one) no longer
// holds. A request made for later (a widget's first showing) is judged when it runs. Main thread.

#include <functional>

class QWidget;

namespace KeyboardFocus
{

// Whether `widget` is on screen in its window: enabled, and shown together with every widget
// above it.
bool canTake(const QWidget *widget);

// Gives `widget` the focus when it can take it and `wanted`, when set, agrees; returns whether
// it did.
bool give(QWidget *widget, const std::function<bool()> &wanted = {});

// The same once the events waiting now have been handled; nothing when the widget is gone by
// then.
void giveLater(QWidget *widget, std::function<bool()> wanted = {});

} // namespace KeyboardFocus
