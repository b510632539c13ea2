/*
 * Checks a month and year pair: how months outside 1 to 12 carry into the year, how a year is
 * packed into one byte, and how pairs are compared, copied and set from the clock. Months are
 * folded on every set or add, while years are taken as they are, so the order in which the two are
 * set matters.
 */
#include <gtest/gtest.h>

#include <climits>

#include "serviceinfo/MonthYear.h"
#include "support/FakeClock.h"

using KvCom::MonthYear;

namespace {

// The month and year go in first, then addMonths is applied; the last two members are the folded
// result.
struct FoldCase {
    const char* name;
    int month, year;
    int addMonths;
    int expectMonth, expectYear;
};

TEST(MonthYear, DefaultIsJanuary1990)
{
    MonthYear d;
    EXPECT_EQ(d.getMonth(), 1);
    EXPECT_EQ(d.getYear(), 1990);
}

TEST(MonthYear, MonthsFoldIntoTheCalendar)
{
    // Folding rounds down, also below zero: month -13 is -2 * 12 + 11, so November two years back,
    // 2008. March 2011 less 25 months is month -22, or -2 * 12 + 2, so February 2009.
    const FoldCase cases[] = {
        {"month 13 is next January", 13, 2010, 0, 1, 2011},
        {"month 24 is December of the next year", 24, 2010, 0, 12, 2011},
        {"month 25", 25, 2010, 0, 1, 2012},
        {"month 0 is December of the year before", 0, 2010, 0, 12, 2009},
        {"month -12", -12, 2010, 0, 12, 2008},
        {"month -13", -13, 2010, 0, 11, 2008},
        {"month 12 stays", 12, 2010, 0, 12, 2010},
        {"next month in December", 12, 2011, 1, 1, 2012},
        {"a year on in December", 12, 2011, 12, 12, 2012},
        {"eleven months from February", 2, 2011, 11, 1, 2012},
        {"back one month from January", 1, 2011, -1, 12, 2010},
        {"back 25 months", 3, 2011, -25, 2, 2009},
    };
    for (const auto& c : cases) {
        MonthYear d;
        // The year comes before the month because setMonth carries into it: 13 in 2010 makes 2011.
        // Set afterwards, the year would wipe out that carry.
        d.setYear(c.year);
        d.setMonth(c.month);
        d.addMonths(c.addMonths);
        EXPECT_EQ(d.getMonth(), c.expectMonth) << c.name;
        EXPECT_EQ(d.getYear(), c.expectYear) << c.name;
    }
}

TEST(MonthYear, ExtremeMonthsStayInRangeWithoutOverflow)
{
    // Near the ends of int, even subtracting one or changing the sign can overflow. Only the month
    // is checked here.
    for (int m : {INT_MIN, INT_MIN + 1, -1000000007, INT_MAX}) {
        MonthYear d;
        d.setYear(2000);
        d.setMonth(m);
        EXPECT_GE(d.getMonth(), 1) << m;
        EXPECT_LE(d.getMonth(), 12) << m;
    }
    MonthYear d(12, 2000);
    // 12 + INT_MAX does not fit in an int, so the sum may not be formed directly in that type.
    d.addMonths(INT_MAX);
    EXPECT_GE(d.getMonth(), 1);
    EXPECT_LE(d.getMonth(), 12);
}

TEST(MonthYear, YearsAreNotNormalised)
{
    MonthYear d(6, 2010);
    d.addYears(7);
    EXPECT_EQ(d.getYear(), 2017);
    EXPECT_EQ(d.getMonth(), 6);
    d.setYear(1850);
    EXPECT_EQ(d.getYear(), 1850);
}

// Bytes 90 to 100 count from 1900 and bytes 0 to 89 from 2000. The year 2000 can therefore be read
// from 0 or 100, but is written as 100 only.
TEST(MonthYear, TwoDigitYearsCover1990To2089)
{
    const struct {
        int byte;
        int year;
        int writtenBack;
    } cases[] = {
        {90, 1990, 90}, {99, 1999, 99}, {100, 2000, 100}, {0, 2000, 100},
        {1, 2001, 1}, {11, 2011, 11}, {89, 2089, 89},
    };
    for (const auto& c : cases) {
        MonthYear d;
        d.setTwoDigitYear(c.byte);
        EXPECT_EQ(d.getYear(), c.year) << "byte " << c.byte;
        EXPECT_EQ(d.getTwoDigitYear(), c.writtenBack) << "byte " << c.byte;
    }
}

TEST(MonthYear, CompareTakesTheYearFirst)
{
    const struct {
        MonthYear a, b;
        int expect;
    } cases[] = {
        {{3, 2011}, {3, 2011}, 0},
        {{12, 2010}, {1, 2011}, -1},
        {{1, 2011}, {12, 2010}, 1},
        {{2, 2011}, {3, 2011}, -1},
        {{4, 2011}, {3, 2011}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.compare(c.b), c.expect) << c.a.getMonth() << "/" << c.a.getYear();
        // Swapping the sides must turn the sign round and leave equal dates at 0.
        EXPECT_EQ(c.b.compare(c.a), -c.expect);
    }
}

TEST(MonthYear, CloneIsAnIndependentCopy)
{
    MonthYear d(7, 2004);
    auto copy = d.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, d);
    copy->addMonths(1);
    EXPECT_EQ(d.getMonth(), 7);
    EXPECT_EQ(copy->getMonth(), 8);
}

TEST(MonthYear, NowIsTheLocalMonth)
{
    KvTest::FakeClockScope fake;
    // Local time and UTC lie on different sides of the new year, so reading the wrong one would
    // give January 2012.
    fake.clock.setLocalTime(KvTest::makeTime(2011, 12, 31, 23, 59));
    fake.clock.setUtcTime(KvTest::makeTime(2012, 1, 1, 0, 59));
    MonthYear d;
    d.setToNow();
    EXPECT_EQ(d.getMonth(), 12);
    EXPECT_EQ(d.getYear(), 2011);
}

}  // namespace
