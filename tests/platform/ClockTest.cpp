#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "support/FakeClock.h"

using namespace KvCom;

namespace {

TEST(ScopedClock, NestedScopesRestoreTheClockBeforeThem)
{
    Clock& system = platformClock();
    ASSERT_EQ(&KvCom::clock(), &system) << "no test clock is installed outside a scope";
    KvTest::FakeClock outer, inner;
    {
        ScopedClock outerScope(outer);
        EXPECT_EQ(&KvCom::clock(), &outer);
        {
            ScopedClock innerScope(inner);
            EXPECT_EQ(&KvCom::clock(), &inner);
            sleepMs(3000);
        }
        EXPECT_EQ(&KvCom::clock(), &outer);
        sleepMs(100);
    }
    EXPECT_EQ(&KvCom::clock(), &system);
    EXPECT_EQ(inner.sleeps(), std::vector<std::uint32_t>{3000});
    EXPECT_EQ(outer.sleeps(), std::vector<std::uint32_t>{100});
}

TEST(ScopedClock, OtherThreadsSeeTheInstalledClock)
{
    // Reminder and monitor threads wait through the same clock as the test.
    KvTest::FakeClockScope fake;
    fake.clock.advance(500);
    std::uint32_t seen = 0;
    std::thread worker([&] {
        seen = tickCount();
        sleepMs(2500);
    });
    worker.join();
    EXPECT_EQ(seen, 500u);
    EXPECT_EQ(fake.clock.sleeps(), std::vector<std::uint32_t>{2500});
}

TEST(SystemClock, TickCountNeverRunsBackwards)
{
    Clock& system = platformClock();
    std::uint32_t first = system.tickCount();
    std::uint32_t previous = first;
    for (int i = 0; i < 10000; ++i) {
        std::uint32_t now = system.tickCount();
        // Differences, not values: the count may wrap.
        ASSERT_LT(now - previous, 0x80000000u) << "went back at read " << i;
        previous = now;
    }
    system.sleep(50);
    // Only a lower bound: a busy machine makes the sleep longer, never shorter.
    // Some platforms count in steps of about 16 ms.
    EXPECT_GE(system.tickCount() - first, 30u);
}

// Days from 1970-01-01 to the date, by the proleptic Gregorian calendar:
// the test's own count, not the platform's.
std::int64_t daysSinceEpoch(int year, int month, int day)
{
    static const int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    auto leapDaysBefore = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };  // in years 1..y
    std::int64_t days = 365 * std::int64_t(year - 1970) + leapDaysBefore(year - 1) - leapDaysBefore(1969);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days + kDaysBefore[month - 1] + (leap && month > 2 ? 1 : 0) + day - 1;
}

std::int64_t unixMilliseconds(const SystemTime& t)
{
    std::int64_t days = daysSinceEpoch(t.year, t.month, t.day);
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.second * 1000 + t.milliseconds;
}

TEST(SystemClock, OwnDayCountMatchesKnownDates)
{
    EXPECT_EQ(daysSinceEpoch(1970, 1, 1), 0);
    EXPECT_EQ(daysSinceEpoch(2000, 3, 1), 11017);
    EXPECT_EQ(daysSinceEpoch(2024, 2, 29), 19782);
    EXPECT_EQ(daysSinceEpoch(2038, 1, 19), 24855);
}

// The clock's UTC reading is the time of day, its fields within their
// ranges; local time differs from it by a whole number of quarter hours.
TEST(SystemClock, UtcAndLocalTimeAreTheTimeOfDay)
{
    Clock& system = platformClock();
    auto millisecondsNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = millisecondsNow();
    const SystemTime utc = system.utcTime();
    const SystemTime local = system.localTime();
    const std::int64_t after = millisecondsNow();

    EXPECT_GE(utc.month, 1);
    EXPECT_LE(utc.month, 12);
    EXPECT_GE(utc.day, 1);
    EXPECT_LE(utc.day, 31);
    EXPECT_LE(utc.hour, 23);
    EXPECT_LE(utc.minute, 59);
    EXPECT_LE(utc.second, 60);
    EXPECT_LT(utc.milliseconds, 1000);
    // Some platforms step their clock by about 16 ms.
    const std::int64_t read = unixMilliseconds(utc);
    EXPECT_GE(read, before - 100);
    EXPECT_LE(read, after + 100);
    // 1970-01-01 was a Thursday.
    EXPECT_EQ(utc.dayOfWeek, (daysSinceEpoch(utc.year, utc.month, utc.day) + 4) % 7);

    const std::int64_t offset = unixMilliseconds(local) - read;
    const std::int64_t quarter = 15 * 60000;
    const std::int64_t rounded = (offset + (offset >= 0 ? quarter / 2 : -quarter / 2)) / quarter * quarter;
    EXPECT_LE(std::abs(offset - rounded), after - before + 1000) << offset;
    EXPECT_LE(std::abs(rounded), 14 * 60 * 60000) << offset;
    EXPECT_EQ(local.dayOfWeek, (daysSinceEpoch(local.year, local.month, local.day) + 4) % 7);
}

}  // namespace
