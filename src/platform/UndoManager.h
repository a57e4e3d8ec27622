#pragma once

// An undo history with two stacks of groups. Registrations made while undoing go onto the redo
// stack, while redoing onto the undo stack, and otherwise onto the undo stack, clearing the redo
// stack. Registrations are grouped: by default every registration of one event-loop turn joins one
// group (closed when control returns to the event loop); explicit groups nest. Each group has an
// action name ("コピー") shown by Undo and Redo. Main thread only.
//
// An undo whose work finishes later registers its counterpart at once (so the menus change when
// the command runs) and withdraws it with removeAction() when the work turns out to have failed,
// so that a step that did nothing is never offered the other way.
//
// Work that ends after its command has returned (a copy, a move to the Trash) registers its undo
// with registerStep(): a step of its own, never joined by the grouping per turn to what else is
// registered in the turn it ends in (another operation that ends then, a command run before it);
// only an explicit group still open takes it in.
//
// Work that learns its counterpart only when it ends (a redo that copies again) registers it
// through a Step: the step the Undo or Redo builds, reserved in its place on the other stack for as
// long as the work holds it. A reserved step is not offered, and nothing below it runs before it:
// Undo never runs ahead of work not done yet. When the work lets go, the step is offered with
// what it registered, or goes when that is nothing. Registrations through a step never clear the
// redo stack; a new action still does, reserved steps there included, and what their work
// registers later is then dropped with them.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class UndoManager : public QObject
{
    Q_OBJECT
    struct Reservation;

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    using ActionId = quint64;

    // A handle on a step being built by an Undo or Redo (see the note above). Copies share one
    // reservation, which ends when the last copy goes: keep it in the work that registers, never
    // in a handler registered through it. An empty Step stands for no step: registering through
    // it makes a new action.
    class Step
    {
    public:
        Step() = default;
        explicit operator bool() const { return m_reservation != nullptr; }

    private:
        friend class UndoManager;
        std::shared_ptr<Reservation> m_reservation;
    };

    // Registers `handler` to run on undo (or redo) for `target`; dropped when the target is
    // destroyed. Ignored while registration is disabled, which returns 0.
    ActionId registerUndo(QObject *target, std::function<void()> handler);
    // Withdraws a registered action wherever it is now, and its group when nothing else is left in
    // it. Nothing for an action that has already run or gone.
    void removeAction(ActionId id);
    // Names the group being registered (or, while undoing or redoing, the group being built).
    void setActionName(const QString &name);

    // While undoing or redoing: the step being built, reserved until every copy has gone. An
    // empty Step at any other time.
    Step reserveStep();
    // Registers the undo of work that has ended, named `name`: into `into` wherever it stands
    // now (nothing, 0, when it has gone meanwhile), which keeps the name of the step its Undo or
    // Redo takes back; without one, into the step being built while undoing or redoing, into the
    // explicit group that is open, and otherwise as a step of its own on top of the undo stack,
    // clearing the redo stack. What the turn collected before it stays one step, below it.
    ActionId registerStep(const Step &into, const QString &name, QObject *target,
                          std::function<void()> handler);

    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_openDepth; }

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groups) { m_groupsByEvent = groups; }

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_state == State::undoing; }
    bool isRedoing() const { return m_state == State::redoing; }

    // The name of the step Undo or Redo would take, also while it is still being built.
    QString undoActionName() const;
    QString redoActionName() const;
    // The titles of the Undo and Redo menu items: what they take back or do again
    // ("「コピー」を取り消す"), or the bare command when the step has no name.
    QString undoMenuItemTitle() const { return undoMenuTitle(undoActionName()); }
    QString redoMenuItemTitle() const { return redoMenuTitle(redoActionName()); }
    static QString undoMenuTitle(const QString &actionName);
    static QString redoMenuTitle(const QString &actionName);

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    void removeAllActions();
    void removeAllActions(QObject *target);

    int undoCount() const { return int(m_undoStack.size()); }
    int redoCount() const { return int(m_redoStack.size()); }

Q_SIGNALS:
    void changed();

private:
    struct Action
    {
        QPointer<QObject> target;
        bool hadTarget = false;
        std::function<void()> handler;
        ActionId id = 0;
    };
    struct Group
    {
        QList<Action> actions;
        QString name;
        quint64 reservation = 0; // held by a Step while not 0
    };
    enum class State
    {
        idle,
        undoing,
        redoing,
    };

    void closeOpenGroup();
    void closeEventGroup();
    void openEventGroupIfNeeded();
    void run(QList<Group> &from, State state);
    static void prune(QList<Group> &stack);
    static bool isOffered(const QList<Group> &stack);
    Group *reservedGroup(const Step &step);
    void release(quint64 reservation);

    QList<Group> m_undoStack;
    QList<Group> m_redoStack;
    Group m_open;
    int m_openDepth = 0;
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    int m_disabled = 0;
    State m_state = State::idle;
    Group m_inverse; // collected while undoing or redoing
    std::weak_ptr<Reservation> m_inverseReservation; // its Step, once one was asked for
    ActionId m_lastId = 0;
    quint64 m_lastReservation = 0;
};
