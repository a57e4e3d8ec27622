#pragma once

// A toolbar item that hosts a button: the item holds the image, label, tooltip and enabled flag,
// and the button always shows what the item holds. A click sends the item's action to its target
// (or along the action chain when it has none) with the item as the sender, as a menu click
// does; validate() asks the object that would receive the action whether it is enabled now.
// Main thread only.

#include "platform/SystemSymbol.h"

#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

class ActionResponder;
class ToolbarButtonItem;

// The identifiers of the browser toolbar and its items.
namespace ToolbarItemIdentifier
{
inline const QString browserToolbar = QStringLiteral("tovrel.browserToolbar");
inline const QString back = QStringLiteral("tovrel.back");
inline const QString forward = QStringLiteral("tovrel.forward");
inline const QString parent = QStringLiteral("tovrel.parent");
inline const QString split = QStringLiteral("tovrel.split");
inline const QString favorite = QStringLiteral("tovrel.favorite");
inline const QString newFolder = QStringLiteral("tovrel.newFolder");
inline const QString newFile = QStringLiteral("tovrel.newFile");
inline const QString copyPath = QStringLiteral("tovrel.copyPath");
// The toolbar's standard items, which the toolbar makes itself.
inline const QString toggleSidebar = QStringLiteral("toolbar.toggleSidebar");
inline const QString sidebarTrackingSeparator = QStringLiteral("toolbar.sidebarTrackingSeparator");
inline const QString flexibleSpace = QStringLiteral("toolbar.flexibleSpace");
} // namespace ToolbarItemIdentifier

// An object that decides itself whether a toolbar item is enabled (and may restyle it).
class ToolbarItemValidation
{
public:
    virtual ~ToolbarItemValidation() = default;
    virtual bool validateToolbarItem(ToolbarButtonItem *item) = 0;
};

class ToolbarButtonItem : public QWidgetAction
{
    Q_OBJECT

public:
    explicit ToolbarButtonItem(const QString &itemIdentifier, QObject *parent = nullptr);
    ~ToolbarButtonItem() override;

    QString itemIdentifier() const { return m_identifier; }
    QToolButton *button() const { return m_button; }

    SystemSymbol image() const { return m_image; }
    void setImage(const SystemSymbol &image);
    // The item's label (its text); the button's accessible name follows it.
    QString label() const { return text(); }
    void setLabel(const QString &label) { setText(label); }

    // The action name sent on a click ("goBack:"), empty for none.
    QString actionName() const;
    void setActionName(const QString &action);
    // The object the action goes to; none sends it along the action chain from the button.
    ActionResponder *target() const { return m_target; }
    void setTarget(ActionResponder *target) { m_target = target; }
    // Whether the toolbar validates the item when it validates its visible items.
    bool autovalidates = false;

    // The object that would receive the action now, or none.
    ActionResponder *receiver() const;
    // The button's action: sends the item's action to its receiver, the item being the sender.
    void perform();
    // Sets the enabled flag from the receiver's answer (see ToolbarItemValidation).
    void validate();

protected:
    bool event(QEvent *event) override;

private:
    void syncButton();

    QString m_identifier;
    QPointer<QToolButton> m_button;
    SystemSymbol m_image;
    ActionResponder *m_target = nullptr; // not owned
};
