#pragma once

// Holds the first copy that reports copied bytes (FileTransfer's report hook) on its own thread
// until released, so that a second copy of the same item can begin and land meanwhile; every other
// copy, and the first one once released, passes. The hook is in place while the gate lives; let
// the copies end before the gate goes (it releases the first one at the latest then).

#include "model/FileTransfer.h"
#include "model/TransferProgress.h"

#include <QAtomicInteger>
#include <QSemaphore>

#include <memory>

class FirstCopyGate
{
public:
    FirstCopyGate()
    {
        FileTransfer::setReportHookForTesting([state = m_state](TransferProgress &) {
            if (state->held.testAndSetOrdered(0, 1)) {
                state->entered.storeRelease(1);
                state->proceed.acquire();
            }
        });
    }

    ~FirstCopyGate()
    {
        release();
        FileTransfer::setReportHookForTesting({});
    }

    FirstCopyGate(const FirstCopyGate &) = delete;
    FirstCopyGate &operator=(const FirstCopyGate &) = delete;

    // The first copy has reported its first bytes and waits.
    bool entered() const { return m_state->entered.loadAcquire(); }

    void release()
    {
        if (m_state->released.testAndSetOrdered(0, 1))
            m_state->proceed.release();
    }

private:
    struct State
    {
        QAtomicInteger<int> held = 0;
        QAtomicInteger<int> entered = 0;
        QAtomicInteger<int> released = 0;
        QSemaphore proceed;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
