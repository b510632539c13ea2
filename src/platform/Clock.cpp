#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace KvCom {

namespace {
std::atomic<Clock*> installed{nullptr};
}

void Clock::waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                    std::uint32_t milliseconds)
{
    condition.wait_for(lock, std::chrono::milliseconds(milliseconds));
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
