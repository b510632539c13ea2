#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "support/FakeClock.h"

using namespace KvCom;

namespace {

TEST(ScopedClock, NestedScopesRestoreTheClockBeforeThem)
{
    Clock& system = systemClock();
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
    Clock& system = systemClock();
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

TEST(SystemClock, CalendarTimesAreThoseOfTheCLibrary)
{
    Clock& system = systemClock();
    std::time_t before = std::time(nullptr);
    SystemTime utc = system.utcTime();
    SystemTime local = system.localTime();
    std::time_t after = std::time(nullptr);
    if (before != after)
        GTEST_SKIP() << "a second boundary passed between the reads";
    std::tm u = *std::gmtime(&before);
    EXPECT_EQ(utc.year, u.tm_year + 1900);
    EXPECT_EQ(utc.month, u.tm_mon + 1);
    EXPECT_EQ(utc.day, u.tm_mday);
    EXPECT_EQ(utc.dayOfWeek, u.tm_wday);
    EXPECT_EQ(utc.hour, u.tm_hour);
    EXPECT_EQ(utc.minute, u.tm_min);
    EXPECT_EQ(utc.second, u.tm_sec);
    EXPECT_LT(utc.milliseconds, 1000);
    std::tm l = *std::localtime(&before);
    EXPECT_EQ(local.year, l.tm_year + 1900);
    EXPECT_EQ(local.month, l.tm_mon + 1);
    EXPECT_EQ(local.day, l.tm_mday);
    EXPECT_EQ(local.hour, l.tm_hour);
    EXPECT_EQ(local.minute, l.tm_min);
}

}  // namespace
