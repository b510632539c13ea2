/*
 * Provides the default timed wait, which gives up the caller's lock while waiting and holds it
 * again on return.
 */
#include "platform/Clock.h"

#include <chrono>

namespace KvCom {

void Clock::waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                    std::uint32_t milliseconds)
{
    condition.wait_for(lock, std::chrono::milliseconds(milliseconds));
}

}  // namespace KvCom
