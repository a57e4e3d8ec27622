#pragma once

// Runs the work of a pool in step with the main thread, so that results of tasks that began apart
// arrive in one turn of the event loop, as they do when the main thread is busy while the work
// ends. While it lives, work handed to the pool waits (PoolGate). Each next() lets the work that
// waits run to its end while the main thread waits too, and then delivers everything that work
// posted to the main thread (the results its awaiting tasks resume on) in one go; the work those
// tasks hand to the pool then waits for the following next(). Every task advances by one piece of
// pool work per turn, so a task that needs n pieces ends in its n-th turn.
//
// The work is released, at the latest, when it goes. Only for work of this one pool: a task that
// also waits for another pool, a timer or a process does not move in step.

#include "PoolGate.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>

class PoolTurns
{
public:
    explicit PoolTurns(QThreadPool *pool)
        : m_pool(pool)
        , m_gate(std::make_unique<PoolGate>(pool))
    {
    }

    PoolTurns(const PoolTurns &) = delete;
    PoolTurns &operator=(const PoolTurns &) = delete;

    void next()
    {
        m_gate.reset();
        m_pool->waitForDone();
        m_gate = std::make_unique<PoolGate>(m_pool);
        ++m_turns;
        // Only what was posted before this call: what the tasks post now (the work they hand on,
        // an undo manager closing its turn) is delivered by the next turn or the next event loop.
        QCoreApplication::sendPostedEvents();
    }

    // How many turns have been delivered.
    int turns() const { return m_turns; }

private:
    QThreadPool *m_pool; // not owned
    std::unique_ptr<PoolGate> m_gate;
    int m_turns = 0;
};
