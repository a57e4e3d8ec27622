/*
 * Counts each beep in an atomic, then calls the installed handler if there is one; without a
 * handler play() only counts.
 */
#include "Beep.h"

#include <atomic>

namespace
{
std::atomic<int> beeps{0};
std::function<void()> &handler()
{
    static std::function<void()> h;
    return h;
}
} // namespace

namespace Beep
{

void play()
{
    ++beeps;
    if (handler())
        handler()();
}

int count()
{
    return beeps.load();
}

void resetCount()
{
    beeps = 0;
}

void setHandler(std::function<void()> h)
{
    handler() = std::move(h);
}

} // namespace Beep
