#pragma once

// The waits between the slices of long work on the main thread. A coroutine that has used up its
// turn awaits next() and goes on at the next turn of the event loop, after what came meanwhile
// (keys, paints). The waits belong to an owner (a pane) and end with it: end() resumes every
// waiting coroutine at once, with false, so that each ends and frees its frame and what it holds
// (a long folder's nodes). A timer of the coroutine's own would outlive the owner and, once the
// application has quit and its event loop with it, never fire: the frame would never be freed.
//
//   if (!co_await m_slices.next())
//       co_return; // the owner is going: touch nothing of it
//
// A wait answers false from inside the owner's destructor, where a QPointer to the owner still
// holds (a widget clears its QPointers only after its children are gone): the answer is the one
// sign that the owner is going, and the coroutine ends on it at once, and its caller with it.
// Main thread only.

#include <QTimer>

#include <coroutine>
#include <vector>

class SliceWaits
{
public:
    // What next() hands to co_await: true at the next turn, false once the waits have ended.
    class Wait
    {
    public:
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiting);
        bool await_resume() const noexcept { return m_goesOn; }

    private:
        friend class SliceWaits;
        explicit Wait(SliceWaits *waits)
            : m_waits(waits)
        {
        }

        SliceWaits *m_waits; // not owned
        std::coroutine_handle<> m_waiting;
        bool m_goesOn = false;
    };

    SliceWaits();
    // Ends the waits (end()).
    ~SliceWaits();
    SliceWaits(const SliceWaits &) = delete;
    SliceWaits &operator=(const SliceWaits &) = delete;

    Wait next() { return Wait(this); }
    // Resumes every waiting coroutine with false; from now on a wait answers false at once.
    void end();
    bool hasEnded() const { return m_ended; }
    // How many coroutines wait for the next turn.
    int waiting() const { return int(m_waiting.size()); }

private:
    void add(Wait *wait);
    // Resumes the first `count` waits with `goesOn`; false when this went meanwhile.
    bool resume(size_t count, bool goesOn);

    QTimer m_turn;
    std::vector<Wait *> m_waiting; // each in the frame of the coroutine that waits
    bool m_ended = false;
    // Set while resume() runs: a coroutine it resumes may end the owner, and these waits.
    bool *m_gone = nullptr;
};
