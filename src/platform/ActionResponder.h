#pragma once

// An object on the action chain: menu items carry no target, so a command (named by its action,
// "copyToOtherPane:") goes to the first object on the chain that answers it. Widgets take part by
// inheriting this; controllers that are not widgets register for the widget they own
// (ActionRouter::setResponder). Main thread only.

#include <QString>

class QAction;

class ActionResponder
{
public:
    virtual ~ActionResponder() = default;

    // Whether this object answers `action` itself.
    virtual bool respondsToAction(const QString &action) const = 0;
    // Whether the item (a menu item, or a scratch item for a shortcut or the palette) is enabled
    // now; may also set its check mark or title. Asked only of an object that responds.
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
};
