#pragma once

// An object on the action chain: menu items carry no target, so a command (named by its action,
// "copyToOtherPane:") goes to the first object on the chain that answers it. Widgets take part by
// inheriting this; controllers that are not widgets register for the widget they own
// (ActionRouter::setResponder). Main thread only.

#include <QString>

class QAction;
class QWidget;

class ActionResponder
{
public:
    virtual ~ActionResponder() = default;

    // Whether this object answers `action` itself.
    virtual bool respondsToAction(const QString &action) const = 0;
    // Whether the item is enabled now; may also set its check mark or title, which then show
    // for this target while the one who asked shows the item. The item is always a scratch copy
    // that starts from the command's own title: what is set here reaches no other reader. Asked
    // only of an object that responds.
    virtual bool validateAction(const QString &action, QAction *item)
    {
        Q_UNUSED(action);
        Q_UNUSED(item);
        return true;
    }
    virtual void performAction(const QString &action, QAction *sender) = 0;
    // Another object that answers `action` on this one's behalf (a window offering its active
    // pane), or none.
    virtual ActionResponder *supplementalTarget(const QString &action)
    {
        Q_UNUSED(action);
        return nullptr;
    }
    // The view whose chosen items `action` acts on (a pane's list for the commands that take
    // its selection or its folder), or none for a command that belongs to no view. Such a
    // command reaches this object only from a chain that starts in that view, or in a place that
    // takes no keys (a window with nothing focused, a toolbar button): a key pressed in another
    // view (the sidebar, a field, the preview) is that view's, and does nothing there when the
    // view has no such command of its own.
    virtual const QWidget *itemView(const QString &action) const
    {
        Q_UNUSED(action);
        return nullptr;
    }
};
