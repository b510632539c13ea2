#include "platform/Clock.h"

#include <atomic>

namespace KvCom {

namespace {
std::atomic<Clock*> installed{nullptr};
}

Clock& clock()
{
    Clock* c = installed.load(std::memory_order_acquire);
    return c ? *c : systemClock();
}

ScopedClock::ScopedClock(Clock& replacement) : previous(installed.exchange(&replacement))
{
}

ScopedClock::~ScopedClock()
{
    installed.store(previous, std::memory_order_release);
}

}  // namespace KvCom
