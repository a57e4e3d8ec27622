#include "ToolbarButtonItem.h"

#include "platform/ActionResponder.h"
#include "platform/ActionRouter.h"

#include <QEvent>
#include <QToolButton>

ToolbarButtonItem::ToolbarButtonItem(const QString &itemIdentifier, QObject *parent)
    : QWidgetAction(parent)
    , m_identifier(itemIdentifier)
    , m_button(new QToolButton)
{
    setObjectName(itemIdentifier);
    m_button->setObjectName(itemIdentifier);
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setAutoRaise(true);
    m_button->setCheckable(false);
    m_button->setFocusPolicy(Qt::NoFocus); // a click leaves the focus (the first responder) alone
    connect(m_button, &QToolButton::clicked, this, &ToolbarButtonItem::perform);
    // The toolbar shows the button in the item's place and owns it from then on.
    setDefaultWidget(m_button);
}

ToolbarButtonItem::~ToolbarButtonItem() = default;

void ToolbarButtonItem::setImage(const SystemSymbol &image)
{
    m_image = image;
    setIcon(image.icon());
}

QString ToolbarButtonItem::actionName() const
{
    return ActionRouter::actionName(this);
}

void ToolbarButtonItem::setActionName(const QString &action)
{
    ActionRouter::setActionName(this, action);
}

ActionResponder *ToolbarButtonItem::receiver() const
{
    const QString action = actionName();
    if (action.isEmpty())
        return nullptr;
    if (m_target) {
        if (m_target->respondsToAction(action))
            return m_target;
        ActionResponder *supplemental = m_target->supplementalTarget(action);
        return supplemental && supplemental->respondsToAction(action) ? supplemental : nullptr;
    }
    // No target: along the chain from the button, so the button's own window answers.
    return m_button ? ActionRouter::target(action, m_button) : ActionRouter::target(action);
}

void ToolbarButtonItem::perform()
{
    const QString action = actionName();
    if (action.isEmpty())
        return;
    if (ActionResponder *responder = receiver())
        responder->performAction(action, this);
}

void ToolbarButtonItem::validate()
{
    if (actionName().isEmpty())
        return;
    ActionResponder *responder = receiver();
    if (auto *validation = dynamic_cast<ToolbarItemValidation *>(responder))
        setEnabled(validation->validateToolbarItem(this));
    else
        setEnabled(responder != nullptr);
}

bool ToolbarButtonItem::event(QEvent *event)
{
    // Whichever setter changed the item (label, tooltip, image, enabled flag), the button follows.
    const bool result = QWidgetAction::event(event);
    if (event->type() == QEvent::ActionChanged)
        syncButton();
    return result;
}

void ToolbarButtonItem::syncButton()
{
    if (!m_button)
        return;
    m_button->setIcon(icon());
    m_button->setToolTip(toolTip());
    m_button->setAccessibleName(text());
    m_button->setEnabled(isEnabled());
}
