// A clock for unit tests: "now" is set by the test, sleeps are recorded and
// advance the fake time instead of waiting.
#ifndef KV_TESTS_FAKECLOCK_H
#define KV_TESTS_FAKECLOCK_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace KvTest {

class FakeClock : public KvCom::Clock {
public:
    FakeClock();
    explicit FakeClock(KvCom::SystemTime now);

    KvCom::SystemTime localTime() override;
    KvCom::SystemTime utcTime() override;
    std::uint32_t tickCount() override;
    void sleep(std::uint32_t milliseconds) override;
    // Lets the time pass without waiting and without recording a sleep.
    void waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                 std::uint32_t milliseconds) override;

    void setLocalTime(KvCom::SystemTime now);
    void setUtcTime(KvCom::SystemTime now);
    void advance(std::uint32_t milliseconds);
    std::vector<std::uint32_t> sleeps() const;
    std::uint64_t totalSlept() const;
    void clearSleeps();

private:
    mutable std::mutex lock;
    KvCom::SystemTime local;
    KvCom::SystemTime utc;
    std::uint32_t ticks = 0;
    std::vector<std::uint32_t> recorded;
};

// Installs a FakeClock for the lifetime of the object.
class FakeClockScope {
public:
    FakeClockScope() : scope(clock) {}
    FakeClock clock;

private:
    KvCom::ScopedClock scope;
};

KvCom::SystemTime makeTime(int year, int month, int day = 1, int hour = 12, int minute = 0, int second = 0);

}  // namespace KvTest

#endif
