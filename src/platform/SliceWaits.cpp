#include "SliceWaits.h"

#include <QFutureWatcher>

#include <utility>

bool SliceWaits::Wait::await_ready() const noexcept
{
    if (m_waits->m_ended)
        return true;
    // A step done already goes on at once.
    m_goesOn = m_step && m_step->isFinished();
    return m_goesOn;
}

void SliceWaits::Wait::await_suspend(std::coroutine_handle<> waiting)
{
    m_waiting = waiting;
    if (m_step)
        m_waits->watch(this);
    else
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
    // The watchers of the steps say nothing more: their steps' waits end here.
    for (Wait *wait : m_steps) {
        QObject::disconnect(wait->m_watcher, nullptr, &m_context, nullptr);
        wait->m_watcher->deleteLater();
    }
    m_waiting.insert(m_waiting.end(), m_steps.begin(), m_steps.end());
    m_steps.clear();
    // A coroutine resumed here that waits again is answered at once (Wait::await_ready).
    resume(m_waiting.size(), false);
}

void SliceWaits::add(Wait *wait)
{
    m_waiting.push_back(wait);
    if (!m_turn.isActive())
        m_turn.start();
}

void SliceWaits::watch(Wait *wait)
{
    m_steps.push_back(wait);
    auto *watcher = new QFutureWatcher<void>(&m_context);
    wait->m_watcher = watcher;
    QObject::connect(watcher, &QFutureWatcherBase::finished, &m_context, [this, wait, watcher] {
        watcher->deleteLater();
        std::erase(m_steps, wait);
        wait->m_goesOn = true;
        wait->m_waiting.resume(); // nothing of this is touched afterwards: it may be gone
    });
    watcher->setFuture(*wait->m_step);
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
