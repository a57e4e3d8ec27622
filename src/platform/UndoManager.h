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

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class UndoManager : public QObject
{
    Q_OBJECT

public:
    explicit UndoManager(QObject *parent = nullptr);
    ~UndoManager() override;

    using ActionId = quint64;

    // Registers `handler` to run on undo (or redo) for `target`; dropped when the target is
    // destroyed. Ignored while registration is disabled, which returns 0.
    ActionId registerUndo(QObject *target, std::function<void()> handler);
    // Withdraws a registered action wherever it is now, and its group when nothing else is left in
    // it. Nothing for an action that has already run or gone.
    void removeAction(ActionId id);
    // Names the group being registered (or, while undoing or redoing, the group being built).
    void setActionName(const QString &name);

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

    QString undoActionName() const;
    QString redoActionName() const;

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

    QList<Group> m_undoStack;
    QList<Group> m_redoStack;
    Group m_open;
    int m_openDepth = 0;
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    int m_disabled = 0;
    State m_state = State::idle;
    Group m_inverse; // collected while undoing or redoing
    ActionId m_lastId = 0;
};
