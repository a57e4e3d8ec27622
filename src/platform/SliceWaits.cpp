#include "SliceWaits.h"

#include <utility>

bool SliceWaits::Wait::await_ready() const noexcept
{
    return m_waits->m_ended;
}

void SliceWaits::Wait::await_suspend(std::coroutine_handle<> waiting)
{
    m_waiting = waiting;
    m_waits->add(this);
}

SliceWaits::SliceWaits()
{
    m_turn.setSingleShot(true);
    m_turn.setInterval(0);
    QObject::connect(&m_turn, &QTimer::timeout, &m_turn, [this] {
        // Those who wait now; a coroutine that waits again here goes on at the turn after.
        resume(m_waiting.size(), true);
    });
}

SliceWaits::~SliceWaits()
{
    end();
    if (m_gone)
        *m_gone = true;
}

void SliceWaits::end()
{
    m_ended = true;
    m_turn.stop();
    // A coroutine resumed here that waits again is answered at once (Wait::await_ready).
    resume(m_waiting.size(), false);
}

void SliceWaits::add(Wait *wait)
{
    m_waiting.push_back(wait);
    if (!m_turn.isActive())
        m_turn.start();
}

bool SliceWaits::resume(size_t count, bool goesOn)
{
    bool gone = false;
    bool *outer = std::exchange(m_gone, &gone);
    for (; count > 0 && !m_waiting.empty(); --count) {
        Wait *wait = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        wait->m_goesOn = goesOn;
        wait->m_waiting.resume();
        if (gone) {
            // Those left were resumed by the destructor, with false.
            if (outer)
                *outer = true;
            return false;
        }
    }
    m_gone = outer;
    return true;
}
