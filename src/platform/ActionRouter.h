#pragma once

// Sends actions along the chain and validates them on the same chain: from the focus widget (or
// the active window when nothing has focus) up through its ancestors to its window, trying each
// widget that is an ActionResponder and the responder registered for it, and each one's
// supplemental target; then the application responders (the application delegate, then the
// application itself). A command on a view's chosen items (ActionResponder::itemView) is handed
// to its answerer only from that view, or from a place that takes no keys: the keys and the
// menus act on the view that holds the keyboard. The menu bar holds the focus only while the
// user goes through the menus: the chain then starts at the widget the user was in
// (KeyboardFocus::focusWidget). Standard text fields and lists answer the edit actions (cut:,
// copy:, paste:, selectAll:, undo:, redo:) when they have the focus, and a window that answers
// nothing itself still closes, minimizes, zooms and goes full screen. Main thread only.

#include <QList>
#include <QString>

class ActionResponder;
class QAction;
class QWidget;

namespace ActionRouter
{
// The action name a menu item carries ("newFolder:"), empty for none.
QString actionName(const QAction *item);
void setActionName(QAction *item, const QString &action);

// `responder` answers for `widget` (a controller for the widget it owns). Cleared when the widget
// is destroyed; a null responder removes the entry.
void setResponder(QWidget *widget, ActionResponder *responder);
ActionResponder *responderFor(const QWidget *widget);

// The end of every chain, in order; not owned.
void setApplicationResponders(const QList<ActionResponder *> &responders);

// Where the chain starts when no widget is given.
QWidget *chainStart();

// The first object on the chain from `start` (chainStart() when null) that answers `action`.
ActionResponder *target(const QString &action, QWidget *start = nullptr);
// Whether the item's action has a target that enables it now.
bool validate(QAction *item, QWidget *start = nullptr);
// Validates, then performs. A command with no target, or a disabled one, beeps and does nothing;
// returns whether it was performed.
bool send(QAction *item, QWidget *start = nullptr);

// Whether text is being edited in the window of `widget`: the widget that has, or last had, the
// focus there is a text field or text view (an inline rename, a filter, a path entry). Commands
// that would take the editing keys from it are disabled meanwhile.
bool isEditingText(const QWidget *widget);
} // namespace ActionRouter
