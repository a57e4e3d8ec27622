#pragma once

// The waits of long work on the main thread: between its slices, and for its steps on the
// background pools. A coroutine that has used up its turn awaits next() and goes on at the next
// turn of the event loop, after what came meanwhile (keys, paints); one that hands a step to a
// pool awaits finished(future) and goes on once the step is done. The waits belong to an owner (a
// pane) and end with it: end() resumes every waiting coroutine at once, with false, so that each
// ends and frees its frame and what it holds (a long folder's nodes). A timer or a future watcher
// of the coroutine's own would outlive the owner and, once the application has quit and its
// event loop with it, never fire: the frame would never be freed.
//
//   if (!co_await m_slices.next())
//       co_return; // the owner is going: touch nothing of it
//   auto sorting = ThreadPools::run(...);
//   if (!co_await m_slices.finished(sorting))
//       co_return;
//   const auto sorted = sorting.result();
//
// A wait answers false from inside the owner's destructor, where a QPointer to the owner still
// holds (a widget clears its QPointers only after its children are gone): the answer is the one
// sign that the owner is going, and the coroutine ends on it at once, and its caller with it.
// Main thread only.

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <optional>
#include <vector>

class SliceWaits
{
public:
    // What next() and finished() hand to co_await: true at the next turn or once the step is
    // done, false once the waits have ended.
    class Wait
    {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting);
        bool await_resume() const noexcept { return m_goesOn; }

    private:
        friend class SliceWaits;
        explicit Wait(SliceWaits *waits, std::optional<QFuture<void>> step = std::nullopt)
            : m_waits(waits)
            , m_step(std::move(step))
        {
        }

        SliceWaits *m_waits; // not owned
        std::optional<QFuture<void>> m_step; // the step on a pool that finished() waits for
        std::coroutine_handle<> m_waiting;
        QObject *m_watcher = nullptr; // the step's watcher, a child of the waits' context
        mutable bool m_goesOn = false;
    };

    SliceWaits();
    // Ends the waits (end()).
    ~SliceWaits();
    SliceWaits(const SliceWaits &) = delete;
    SliceWaits &operator=(const SliceWaits &) = delete;

    Wait next() { return Wait(this); }
    // Waits for work handed to a pool; its result is read from `step` once the wait says true.
    template <typename T>
    Wait finished(const QFuture<T> &step)
    {
        return Wait(this, QFuture<void>(step));
    }
    // Resumes every waiting coroutine with false; from now on a wait answers false at once.
    void end();
    bool hasEnded() const { return m_ended; }
    // How many coroutines wait for the next turn.
    int waiting() const { return int(m_waiting.size()); }
    // How many coroutines wait for a step on a pool.
    int waitingForSteps() const { return int(m_steps.size()); }

private:
    void add(Wait *wait);
    void watch(Wait *wait);
    // Resumes the first `count` waits for a turn with `goesOn`; false when this went meanwhile.
    bool resume(size_t count, bool goesOn);

    QObject m_context; // of the step watchers and their connections
    QTimer m_turn;
    std::vector<Wait *> m_waiting; // each in the frame of the coroutine that waits
    std::vector<Wait *> m_steps;   // likewise
    bool m_ended = false;
    // Set while resume() runs: a coroutine it resumes may end the owner, and these waits.
    bool *m_gone = nullptr;
};
