#pragma once

// Holds every thread of a pool until released, so that work handed to the pool meanwhile (a
// folder read) waits behind it and its result arrives when the test says. Released at the latest
// when the gate goes.

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

class PoolGate
{
public:
    explicit PoolGate(QThreadPool *pool)
        : m_threads(pool->maxThreadCount())
    {
        // Shared with the waiting tasks, which may still be leaving acquire() when the gate goes.
        auto started = std::make_shared<QSemaphore>();
        for (int i = 0; i < m_threads; ++i) {
            pool->start([started, gate = m_gate] {
                started->release();
                gate->acquire();
            });
        }
        started->acquire(m_threads);
    }

    ~PoolGate() { release(); }

    PoolGate(const PoolGate &) = delete;
    PoolGate &operator=(const PoolGate &) = delete;

    void release()
    {
        if (m_released)
            return;
        m_released = true;
        m_gate->release(m_threads);
    }

private:
    const int m_threads;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
    bool m_released = false;
};
