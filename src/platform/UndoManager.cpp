#include "UndoManager.h"

#include <QTimer>

UndoManager::UndoManager(QObject *parent)
    : QObject(parent)
{
}

UndoManager::~UndoManager() = default;

UndoManager::ActionId UndoManager::registerUndo(QObject *target, std::function<void()> handler)
{
    if (!isUndoRegistrationEnabled() || !handler)
        return 0;
    const ActionId id = ++m_lastId;
    Action action{target, target != nullptr, std::move(handler), id};
    if (m_state != State::idle) {
        m_inverse.actions.append(std::move(action));
        return id;
    }
    openEventGroupIfNeeded();
    if (m_openDepth == 0) {
        // Neither grouped by event nor inside an explicit group: a group of its own.
        m_undoStack.append(Group{{std::move(action)}, QString()});
        m_redoStack.clear();
        Q_EMIT changed();
        return id;
    }
    m_open.actions.append(std::move(action));
    return id;
}

void UndoManager::removeAction(ActionId id)
{
    if (id == 0)
        return;
    const auto matches = [id](const Action &action) { return action.id == id; };
    bool removed = false;
    for (QList<Group> *stack : {&m_undoStack, &m_redoStack}) {
        for (qsizetype i = stack->size() - 1; i >= 0; --i) {
            if ((*stack)[i].actions.removeIf(matches) == 0)
                continue;
            removed = true;
            if ((*stack)[i].actions.isEmpty())
                stack->removeAt(i);
        }
    }
    // Groups still being built stay, even empty: their registrations are not over yet.
    removed = m_open.actions.removeIf(matches) > 0 || removed;
    removed = m_inverse.actions.removeIf(matches) > 0 || removed;
    if (removed)
        Q_EMIT changed();
}

void UndoManager::setActionName(const QString &name)
{
    if (m_state != State::idle) {
        m_inverse.name = name;
        return;
    }
    if (m_openDepth > 0)
        m_open.name = name;
    else if (!m_undoStack.isEmpty())
        m_undoStack.last().name = name;
    Q_EMIT changed();
}

void UndoManager::openEventGroupIfNeeded()
{
    if (!m_groupsByEvent || m_eventGroupOpen)
        return;
    m_eventGroupOpen = true;
    ++m_openDepth;
    // Closed when control returns to the event loop: everything registered in this turn is one step.
    QTimer::singleShot(0, this, [this] { closeEventGroup(); });
}

void UndoManager::beginUndoGrouping()
{
    if (m_state == State::idle)
        openEventGroupIfNeeded();
    ++m_openDepth;
}

void UndoManager::endUndoGrouping()
{
    if (m_openDepth == 0)
        return;
    if (--m_openDepth == 0)
        closeOpenGroup();
}

void UndoManager::closeOpenGroup()
{
    Group group = std::move(m_open);
    m_open = Group();
    if (group.actions.isEmpty())
        return;
    m_undoStack.append(std::move(group));
    m_redoStack.clear();
    Q_EMIT changed();
}

void UndoManager::prune(QList<Group> &stack)
{
    // A group whose every target has gone can do nothing any more.
    for (qsizetype i = stack.size() - 1; i >= 0; --i) {
        QList<Action> &actions = stack[i].actions;
        actions.removeIf([](const Action &a) { return a.hadTarget && !a.target; });
        if (actions.isEmpty())
            stack.removeAt(i);
    }
}

bool UndoManager::canUndo() const
{
    if (!m_open.actions.isEmpty())
        return true;
    for (const Group &group : m_undoStack) {
        for (const Action &action : group.actions) {
            if (!action.hadTarget || action.target)
                return true;
        }
    }
    return false;
}

bool UndoManager::canRedo() const
{
    for (const Group &group : m_redoStack) {
        for (const Action &action : group.actions) {
            if (!action.hadTarget || action.target)
                return true;
        }
    }
    return false;
}

QString UndoManager::undoActionName() const
{
    if (!m_open.actions.isEmpty())
        return m_open.name;
    return m_undoStack.isEmpty() ? QString() : m_undoStack.last().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.isEmpty() ? QString() : m_redoStack.last().name;
}

void UndoManager::closeEventGroup()
{
    if (!m_eventGroupOpen)
        return;
    m_eventGroupOpen = false;
    if (m_openDepth > 0 && --m_openDepth == 0)
        closeOpenGroup();
}

void UndoManager::undo()
{
    // Undo and Redo close the turn's group first: the whole step is what the user takes back.
    closeEventGroup();
    if (m_openDepth > 0)
        return; // inside an explicit group: nothing complete to take back
    run(m_undoStack, State::undoing);
}

void UndoManager::redo()
{
    closeEventGroup();
    if (m_openDepth > 0)
        return;
    run(m_redoStack, State::redoing);
}

void UndoManager::run(QList<Group> &from, State state)
{
    if (m_state != State::idle)
        return;
    prune(from);
    if (from.isEmpty())
        return;
    Group group = from.takeLast();
    m_state = state;
    m_inverse = Group{{}, group.name};
    // Handlers run last-registered first, as they undo in reverse.
    for (qsizetype i = group.actions.size() - 1; i >= 0; --i) {
        const Action &action = group.actions.at(i);
        if (action.hadTarget && !action.target)
            continue;
        action.handler();
    }
    m_state = State::idle;
    Group inverse = std::move(m_inverse);
    m_inverse = Group();
    if (!inverse.actions.isEmpty()) {
        if (state == State::undoing)
            m_redoStack.append(std::move(inverse));
        else
            m_undoStack.append(std::move(inverse));
    }
    Q_EMIT changed();
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled > 0)
        --m_disabled;
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open = Group();
    Q_EMIT changed();
}

void UndoManager::removeAllActions(QObject *target)
{
    const auto drop = [target](QList<Group> &stack) {
        for (qsizetype i = stack.size() - 1; i >= 0; --i) {
            stack[i].actions.removeIf([target](const Action &a) { return a.target == target; });
            if (stack[i].actions.isEmpty())
                stack.removeAt(i);
        }
    };
    drop(m_undoStack);
    drop(m_redoStack);
    m_open.actions.removeIf([target](const Action &a) { return a.target == target; });
    Q_EMIT changed();
}
