// The portable clock's calendar fields for known instants, in UTC and in a
// time zone with summer time.
#include "platform/portable/CalendarTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace KvCom;

namespace {

struct Fields {
    int year, month, day, dayOfWeek, hour, minute, second, milliseconds;
};

void expectFields(const SystemTime& t, const Fields& f, const std::string& what)
{
    EXPECT_EQ(t.year, f.year) << what;
    EXPECT_EQ(t.month, f.month) << what;
    EXPECT_EQ(t.day, f.day) << what;
    EXPECT_EQ(t.dayOfWeek, f.dayOfWeek) << what;
    EXPECT_EQ(t.hour, f.hour) << what;
    EXPECT_EQ(t.minute, f.minute) << what;
    EXPECT_EQ(t.second, f.second) << what;
    EXPECT_EQ(t.milliseconds, f.milliseconds) << what;
}

// Sets TZ for the scope and restores what was there.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        if (hadZone)
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (hadZone)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadZone = false;
    std::string previous;
};

TEST(CalendarTime, KnownInstantsInUtc)
{
    struct Case {
        std::int64_t ms;
        Fields utc;
    };
    const Case cases[] = {
        {0, {1970, 1, 1, 4, 0, 0, 0, 0}},
        {-1, {1969, 12, 31, 3, 23, 59, 59, 999}},
        {951782400000, {2000, 2, 29, 2, 0, 0, 0, 0}},
        {1308139200123, {2011, 6, 15, 3, 12, 0, 0, 123}},
        {1709251199999, {2024, 2, 29, 4, 23, 59, 59, 999}},
        {2147483647000, {2038, 1, 19, 2, 3, 14, 7, 0}},
        {2147483648500, {2038, 1, 19, 2, 3, 14, 8, 500}},
    };
    for (const Case& c : cases)
        expectFields(calendarTime(c.ms, true), c.utc, std::to_string(c.ms));
}

TEST(CalendarTime, LocalTimeFollowsTheTimeZoneAndItsSummerTime)
{
    // Central European time: +1 h, +2 h from the last Sunday of March, 02:00,
    // to the last Sunday of October, 03:00.
    TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        std::int64_t ms;
        Fields local;
    };
    const Case cases[] = {
        {1308139200123, {2011, 6, 15, 3, 14, 0, 0, 123}},
        {1323950400000, {2011, 12, 15, 4, 13, 0, 0, 0}},
        // 2011-12-31 23:30 UTC is already the new year here.
        {1325374200000, {2012, 1, 1, 0, 0, 30, 0, 0}},
        // The last second of winter time and the first of summer time, 2011-03-27.
        {1301187599000, {2011, 3, 27, 0, 1, 59, 59, 0}},
        {1301187600000, {2011, 3, 27, 0, 3, 0, 0, 0}},
    };
    for (const Case& c : cases)
        expectFields(calendarTime(c.ms, false), c.local, std::to_string(c.ms));
    expectFields(calendarTime(1308139200123, true), {2011, 6, 15, 3, 12, 0, 0, 123}, "utc unchanged by the zone");
}

}  // namespace
