// Time seam: local and UTC calendar time, a millisecond tick count and sleeps.
// Protocol code asks the process-wide clock; unit tests install a fake that
// sets "now" and records the sleeps asked for instead of waiting.
#ifndef KV_PLATFORM_CLOCK_H
#define KV_PLATFORM_CLOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Seam.h"

namespace KvCom {

// Calendar fields as the platform reports them (month 1-12, day of week 0 = Sunday).
struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual SystemTime localTime() = 0;
    virtual SystemTime utcTime() = 0;
    // Milliseconds since an arbitrary start; wraps like the platform's tick count.
    virtual std::uint32_t tickCount() = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;
    // Waits until the condition is notified or the time has passed; the
    // caller holds the lock and rechecks its condition (wake-ups may be
    // spurious). A fake clock lets its time pass instead of waiting.
    virtual void waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                         std::uint32_t milliseconds);
};

// The platform's real clock (one instance per process).
Clock& platformClock();
using ScopedClock = InstalledSeam<Clock>;
// The clock in force: the platform's unless a test installed another.
inline Clock& clock() { return ScopedClock::current(platformClock()); }

// The end of a time budget, on the tick count of a clock (the one in force
// unless another is named): a wait asks how much of the budget is left.
// Good for budgets of up to 24 days across the tick count's wrap-around.
class Deadline {
public:
    explicit Deadline(std::uint32_t budgetMs) : Deadline(budgetMs, clock()) {}
    Deadline(std::uint32_t budgetMs, Clock& on) : source(&on), start(on.tickCount()), budget(budgetMs) {}

    std::uint32_t elapsedMs() const { return static_cast<std::uint32_t>(source->tickCount() - start); }
    std::uint32_t remainingMs() const
    {
        std::uint32_t spent = elapsedMs();
        return spent >= budget ? 0 : budget - spent;
    }
    bool passed() const { return elapsedMs() >= budget; }

private:
    Clock* source;
    std::uint32_t start;
    std::uint32_t budget;
};

// Shorthands used by protocol code for its fixed waits.
inline void sleepMs(std::uint32_t milliseconds) { clock().sleep(milliseconds); }
inline std::uint32_t tickCount() { return clock().tickCount(); }

}  // namespace KvCom

#endif
