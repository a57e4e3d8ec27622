#pragma once

// Where the keyboard focus may be handed, and where it is while the user is in the menus.
//
// A window shows one tab, and a narrow window one pane of it; Qt hands the focus to any widget of
// the active window that asks for it, one on a hidden tab or a pane set aside included, and the
// keys would then act on what the user cannot see. Every request to move the focus goes through
// here and is dropped when the widget is not on screen then, or when the caller's own condition
// (the pane still the active one) no longer holds. A request made for later (a widget's first
// showing) is judged when it runs.
//
// Qt also takes the focus out of a widget for things that are not the user moving on: a menu
// opening over it (Qt::PopupFocusReason), the window's menu bar taking it while the user goes
// through the menus (after a lone Alt, and for a moment whenever the next menu of the bar opens,
// without any focus event), the window losing the activation. A field that ends its edit on
// losing the focus asks hasMovedOn() first, and the menus' commands go to focusWidget(), which
// looks past the menu bar to the widget the user was in. A panel or popup of the window that
// holds the keys (the palette, the tag editor) stays over the menus too.
//
// A view the user hides, collapses or closes while it holds the keyboard (the sidebar toggled
// off, the preview closed, the filter bar ended by a navigation, a pane set aside by a narrow
// window, a tab closed) gives it up: Qt leaves the focus in a collapsed view, and moves it out of
// a hidden one to whatever widget comes next in the tab order. Here the keyboard goes instead to
// the home its page names (the active pane's list), unless the code that hid the view has put it
// somewhere on screen itself; a popup that holds the keys over such a view (the tag editor over
// its list) closes with it. Main thread.

#include <functional>

class QFocusEvent;
class QMenuBar;
class QMouseEvent;
class QWidget;

namespace KeyboardFocus
{

// Whether `widget` is on screen in its window: shown together with every widget above it, and
// neither it nor one of those collapsed (a splitter's side shut, or no size at all).
bool isOnScreen(const QWidget *widget);
// Whether `widget` can take the keyboard: enabled, and on screen.
bool canTake(const QWidget *widget);

// Names where the keyboard of `page` goes when the view that holds it leaves the screen; the
// function is asked then, and may name none. Cleared when the page is destroyed.
void setHome(QWidget *page, std::function<QWidget *()> home);

// Gives `widget` the focus when it can take it and `wanted`, when set, agrees; returns whether
// it did.
bool give(QWidget *widget, const std::function<bool()> &wanted = {});

// The same once the events waiting now have been handled; nothing when the widget is gone by
// then.
void giveLater(QWidget *widget, std::function<bool()> wanted = {});

// Whether the focus-out of `widget` means that the user has gone elsewhere: not while a menu or
// the menu bar holds the focus in passing, nor when its window, still shown, stops being the
// active one.
bool hasMovedOn(const QWidget *widget, const QFocusEvent *event);

// The widget of `window` that its keys and commands belong to: its focus widget or, while its
// menu bar holds the focus, the widget that had it before (null when that one has gone).
QWidget *focusWidget(const QWidget *window);

// Lets focusWidget() see past `bar` (with its menus in place). When the focus leaves the bar for
// another widget of the window than the one it came from (a click on a row after a lone Alt),
// that one is told then, by a focus-out, that the user has moved on. Escape in one of the bar's
// menus closes it with the focus back where it was, as a click outside the menu does. F10 in
// the bar's window, when no shortcut takes it, opens the bar's first menu; Shift+F10 in any
// window of the application opens the menu of the focus widget as the Menu key does.
void followMenuBar(QMenuBar *bar);

// For a popup that holds the keys over the window it belongs to (the tag editor): a press outside
// it that lands on that window's menu bar opens the bar's menu over the popup instead of closing
// it, as a menu opened over a field leaves the field as it is. Returns whether it did.
bool passPressToMenuBar(const QWidget *popup, const QMouseEvent *press);

// Whether the pointer is on the menu bar of `window`. A click there makes the window the active
// one before its menu opens, taking the activation from a panel of its own that held the keys
// (the command palette).
bool isPointerOnMenuBar(const QWidget *window);

// Lends the menus of `window` (its bar followed) to `panel`, a panel of its own that held the
// keys when the user went to the bar: meanwhile their commands go to the panel's focus widget.
// Then `done` runs, with true once a menu has been opened and closed again (the panel takes the
// activation back), with false when the user goes on in the window instead (a press or a key
// outside its bar and menus).
void lendMenus(QWidget *window, QWidget *panel, std::function<void(bool used)> done);

} // namespace KeyboardFocus
