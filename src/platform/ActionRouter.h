#pragma once

// Sends actions along the chain and validates them on the same chain: from the focus widget (or
// the active window when nothing has focus) up through its ancestors to its window, trying each
// widget that is an ActionResponder and the responder registered for it, and each one's
// supplemental target; then the application responders (the application delegate, then the
// application itself). A command on a view's chosen items (ActionResponder::itemView) is handed
// to its answerer only from that view, or from a place that takes no keys: the keys and the
// menus act on the view that holds the keyboard. The menu bar holds the focus only while the
// user goes through the menus: the chain then starts at the widget the user was in
// (KeyboardFocus::focusWidget). A chain never starts in a widget the user cannot see (hidden, or
// collapsed to nothing in a splitter): a key held by such a view does nothing. Standard text fields and lists answer the edit actions (cut:,
// copy:, paste:, selectAll:, undo:, redo:) when they have the focus, and a window that answers
// nothing itself still closes, minimizes, zooms and goes full screen.
//
// A command's title, check mark and enabled state are decided with its target, for the moment
// they are shown: validation hands the target a scratch copy of the item that starts from the
// item's own title, and whoever shows the item (a menu as it opens, the palette's row) shows what
// comes back. No answer changes the item that the menus, the palette and the settings share.
// Main thread only.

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
// The title the item shows when no target retitles it (a menu item's built title, key hints as
// pressed here); its text when none was set.
QString ownTitle(const QAction *item);
void setOwnTitle(QAction *item, const QString &title);

// What an item shows while it is shown, as the target on the chain answers it then.
struct Shown
{
    bool enabled = false;
    QString title;
    bool checkable = false;
    bool checked = false;
};

// `responder` answers for `widget` (a controller for the widget it owns). Cleared when the widget
// is destroyed; a null responder removes the entry.
void setResponder(QWidget *widget, ActionResponder *responder);
ActionResponder *responderFor(const QWidget *widget);

// The end of every chain, in order; not owned.
void setApplicationResponders(const QList<ActionResponder *> &responders);

// Where the chain starts when no widget is given.
QWidget *chainStart();

// The first object on the chain from `start` (chainStart() when null) that answers `action`;
// none when the chain starts in a widget that is not on screen.
ActionResponder *target(const QString &action, QWidget *start = nullptr);
// The item as its target on the chain from `start` would have it shown now: disabled, with its
// own title, when nothing answers. An item without an action is enabled.
Shown validation(const QAction *item, QWidget *start = nullptr);
// Whether the item's action has a target that enables it now.
bool validate(const QAction *item, QWidget *start = nullptr);
// Validates, then performs with the item as the sender. A command with no target, or a disabled
// one, beeps and does nothing; returns whether it was performed.
bool send(QAction *item, QWidget *start = nullptr);

// Whether text is being edited in the window of `widget`: the widget that has, or last had, the
// focus there is a text field or text view (an inline rename, a filter, a path entry). Commands
// that would take the editing keys from it are disabled meanwhile.
bool isEditingText(const QWidget *widget);
} // namespace ActionRouter
