/*
 * Keeps three independent times behind one mutex: local and UTC time change only when set, while
 * the tick count moves with sleep, waitFor and advance. sleep also records its duration, so a test
 * can check which delays were asked for, and returns without waiting for them.
 */
#include "support/FakeClock.h"

#include <numeric>
#include <thread>

namespace KvTest {

KvCom::SystemTime makeTime(int year, int month, int day, int hour, int minute, int second)
{
    KvCom::SystemTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    return t;
}

FakeClock::FakeClock() : FakeClock(makeTime(2026, 12, 22)) {}

FakeClock::FakeClock(KvCom::SystemTime now) : local(now), utc(now) {}

KvCom::SystemTime FakeClock::localTime()
{
    std::lock_guard<std::mutex> g(lock);
    return local;
}

KvCom::SystemTime FakeClock::utcTime()
{
    std::lock_guard<std::mutex> g(lock);
    return utc;
}

std::uint32_t FakeClock::tickCount()
{
    std::lock_guard<std::mutex> g(lock);
    return ticks;
}

void FakeClock::sleep(std::uint32_t milliseconds)
{
    std::lock_guard<std::mutex> g(lock);
    recorded.push_back(milliseconds);
    ticks += milliseconds;
}

void FakeClock::waitFor(std::condition_variable&, std::unique_lock<std::mutex>& waiting,
                        std::uint32_t milliseconds)
{
    // Released while the time passes, as in a real wait, so that another thread can take the mutex
    // and change what the caller waits for. The condition itself is ignored, and the caller gets
    // the mutex back locked.
    waiting.unlock();
    advance(milliseconds);
    std::this_thread::yield();
    waiting.lock();
}

void FakeClock::setLocalTime(KvCom::SystemTime now)
{
    std::lock_guard<std::mutex> g(lock);
    local = now;
}

void FakeClock::setUtcTime(KvCom::SystemTime now)
{
    std::lock_guard<std::mutex> g(lock);
    utc = now;
}

void FakeClock::advance(std::uint32_t milliseconds)
{
    std::lock_guard<std::mutex> g(lock);
    ticks += milliseconds;
}

std::vector<std::uint32_t> FakeClock::sleeps() const
{
    std::lock_guard<std::mutex> g(lock);
    return recorded;
}

std::uint64_t FakeClock::totalSlept() const
{
    std::lock_guard<std::mutex> g(lock);
    // The 64-bit start value sets the type of the sum; with a plain 0 it would be added up in int.
    return std::accumulate(recorded.begin(), recorded.end(), std::uint64_t{0});
}

void FakeClock::clearSleeps()
{
    std::lock_guard<std::mutex> g(lock);
    recorded.clear();
}

}  // namespace KvTest
