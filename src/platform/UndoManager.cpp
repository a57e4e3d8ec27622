#include "UndoManager.h"

#include <QTimer>

#include <utility>

// The reservation of a step being built, shared by the copies of its Step: the last to go lets the
// step be offered (or go, when nothing was registered into it).
struct UndoManager::Reservation
{
    QPointer<UndoManager> manager;
    quint64 id = 0;

    ~Reservation()
    {
        if (manager)
            manager->release(id);
    }
};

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

UndoManager::Step UndoManager::reserveStep()
{
    Step step;
    if (m_state == State::idle)
        return step;
    // Every handler of the step being run shares its one reservation.
    step.m_reservation = m_inverseReservation.lock();
    if (!step.m_reservation) {
        step.m_reservation = std::make_shared<Reservation>();
        step.m_reservation->manager = this;
        step.m_reservation->id = ++m_lastReservation;
        m_inverse.reservation = step.m_reservation->id;
        m_inverseReservation = step.m_reservation;
    }
    return step;
}

UndoManager::Group *UndoManager::reservedGroup(const Step &step)
{
    if (!step.m_reservation || step.m_reservation->manager != this)
        return nullptr;
    const quint64 id = step.m_reservation->id;
    if (m_inverse.reservation == id)
        return &m_inverse;
    for (QList<Group> *stack : {&m_undoStack, &m_redoStack}) {
        for (Group &group : *stack) {
            if (group.reservation == id)
                return &group;
        }
    }
    return nullptr; // cleared by a new action or removeAllActions()
}

UndoManager::ActionId UndoManager::registerStep(const Step &into, const QString &name,
                                                QObject *target, std::function<void()> handler)
{
    if (!isUndoRegistrationEnabled() || !handler)
        return 0;
    if (into) {
        Group *group = reservedGroup(into);
        if (!group)
            return 0;
        const ActionId id = ++m_lastId;
        group->actions.append(Action{target, target != nullptr, std::move(handler), id});
        // An Undo's or Redo's step is named after the step it takes back.
        if (group->name.isEmpty())
            group->name = name;
        // Not offered before its reservation ends; the menus still show what it will be.
        Q_EMIT changed();
        return id;
    }
    const int explicitDepth = m_openDepth - (m_eventGroupOpen ? 1 : 0);
    if (m_state != State::idle || explicitDepth > 0) {
        const ActionId id = registerUndo(target, std::move(handler));
        if (id != 0)
            setActionName(name);
        return id;
    }
    // Work ends in whatever turn its last result arrives in, which other work or a command may
    // share: joined to them, one Undo would take back more than the user asked. What the turn
    // collected so far came before this work ended and stays one step of its own, below it; the
    // turn goes on collecting after it.
    if (!m_open.actions.isEmpty())
        m_undoStack.append(std::exchange(m_open, Group()));
    const ActionId id = ++m_lastId;
    m_undoStack.append(Group{{Action{target, target != nullptr, std::move(handler), id}}, name});
    m_redoStack.clear();
    Q_EMIT changed();
    return id;
}

void UndoManager::release(quint64 reservation)
{
    if (m_inverse.reservation == reservation) {
        // Let go while its command still runs: it is built as any other step.
        m_inverse.reservation = 0;
        return;
    }
    for (QList<Group> *stack : {&m_undoStack, &m_redoStack}) {
        for (qsizetype i = 0; i < stack->size(); ++i) {
            Group &group = (*stack)[i];
            if (group.reservation != reservation)
                continue;
            group.reservation = 0;
            if (group.actions.isEmpty())
                stack->removeAt(i);
            Q_EMIT changed();
            return;
        }
    }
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
            if ((*stack)[i].actions.isEmpty() && (*stack)[i].reservation == 0)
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
    // A group whose every target has gone can do nothing any more; a reserved one may still
    // receive its actions.
    for (qsizetype i = stack.size() - 1; i >= 0; --i) {
        QList<Action> &actions = stack[i].actions;
        actions.removeIf([](const Action &a) { return a.hadTarget && !a.target; });
        if (actions.isEmpty() && stack[i].reservation == 0)
            stack.removeAt(i);
    }
}

bool UndoManager::isOffered(const QList<Group> &stack)
{
    // The step on top that can still do something, unless a step above it is still being built:
    // that one comes first, once its work is done.
    for (qsizetype i = stack.size() - 1; i >= 0; --i) {
        const Group &group = stack.at(i);
        if (group.reservation != 0)
            return false;
        for (const Action &action : group.actions) {
            if (!action.hadTarget || action.target)
                return true;
        }
    }
    return false;
}

bool UndoManager::canUndo() const
{
    return !m_open.actions.isEmpty() || isOffered(m_undoStack);
}

bool UndoManager::canRedo() const
{
    return isOffered(m_redoStack);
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

QString UndoManager::undoMenuTitle(const QString &actionName)
{
    if (actionName.isEmpty())
        return QStringLiteral("取り消す");
    return QStringLiteral("「%1」を取り消す").arg(actionName);
}

QString UndoManager::redoMenuTitle(const QString &actionName)
{
    if (actionName.isEmpty())
        return QStringLiteral("やり直す");
    return QStringLiteral("「%1」をやり直す").arg(actionName);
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
    if (from.isEmpty() || from.last().reservation != 0)
        return; // the step on top is still being built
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
    m_inverseReservation.reset();
    // A reserved step takes its place now, even empty: its work registers into it later.
    if (!inverse.actions.isEmpty() || inverse.reservation != 0) {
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
            if (stack[i].actions.isEmpty() && stack[i].reservation == 0)
                stack.removeAt(i);
        }
    };
    drop(m_undoStack);
    drop(m_redoStack);
    m_open.actions.removeIf([target](const Action &a) { return a.target == target; });
    Q_EMIT changed();
}
