/*
 * Checks the rules behind the stored postponement of the age notice, as plain functions that need
 * no registry. They cover the chain from choosing a root key and a value name, through moving the
 * date and encoding it, to asking later whether the notice is due again. The tables concentrate on
 * the borders: December, the limit of seven years, and the point where two-digit years change
 * century.
 */
#include "host/PostponementStore.h"

#include <gtest/gtest.h>

#include "support/FakeClock.h"

using namespace KvCom;
using KvTest::makeTime;

namespace {

// A serial number takes precedence over the type and is cut to 29 characters, so the 33 characters
// of the second case lose their last four. Without one the type selects a model code, and an
// unlisted type gives an empty name.
TEST(PostponementStore, ValueNameIsTheSerialNumberOrTheModelCode)
{
    struct Case { const char16_t* serial; int type; const char16_t* name; };
    const Case cases[] = {
        {u"AB-04-1234", 0x80, u"AB-04-1234"},
        {u"123456789012345678901234567890XYZ", 0x80, u"12345678901234567890123456789"},
        {u"", 0x05, u"SDR"}, {u"", 0x36, u"LT6"}, {u"", 0x38, u"LT8"}, {u"", 0x44, u"MRL"},
        {u"", 0x72, u"TB2"}, {u"", 0x74, u"PL4"}, {u"", 0x78, u"PL8"}, {u"", 0x80, u"CV2"},
        {u"", 0x88, u"CV8"}, {u"", 0x89, u"CV4"}, {u"", 0x90, u"QNB"},
        {u"", 0x54, u""}, {u"", 0x00, u""}, {u"", 0xFF, u""}, {u"", -1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.serial) + " type " + std::to_string(c.type));
        EXPECT_EQ(valueName(c.serial, c.type), c.name);
    }
}

// Below version 6 the user does not matter. From 6 on, only the system account stays with the
// machine's key; its name is compared whole and without regard to case, so SYSTEM2 counts as an
// ordinary user.
TEST(PostponementStore, RootKeyFollowsSystemVersionAndUser)
{
    struct Case { unsigned major; const char16_t* user; PostponementRoot root; };
    const Case cases[] = {
        {5, u"anna", PostponementRoot::LocalMachine},  // Windows XP
        {5, u"SYSTEM", PostponementRoot::LocalMachine},
        {6, u"anna", PostponementRoot::CurrentUser},
        {10, u"Anna", PostponementRoot::CurrentUser},
        {6, u"SYSTEM", PostponementRoot::LocalMachine},
        {10, u"system", PostponementRoot::LocalMachine},
        {10, u"SyStEm", PostponementRoot::LocalMachine},
        {10, u"SYSTEM2", PostponementRoot::CurrentUser},
        {10, u"", PostponementRoot::CurrentUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + " " + toUtf8(c.user));
        EXPECT_EQ(rootKeyFor(c.major, c.user), c.root);
    }
}

// The difference must exceed seven: 2011 - 2004 is 7 and not old, 2012 - 2004 is 8 and old.
// Two-digit years from 90 up belong to the 1900s and those below to the 2000s, so 90 means 1990
// but 89 means 2089.
TEST(PostponementStore, AgeLimitIsSevenYearsWithTwoDigitYears)
{
    struct Case { int twoDigitYear; int now; bool old; };
    const Case cases[] = {
        {4, 2011, false},  // 7 years: not yet
        {4, 2012, true},
        {95, 2002, false}, {95, 2003, true},  // 1995
        {89, 2096, false}, {89, 2097, true},  // 2089
        {90, 1997, false}, {90, 1998, true},  // 1990
        {11, 2011, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.twoDigitYear) + " in " + std::to_string(c.now));
        EXPECT_EQ(isOlderThanAgeLimit(c.twoDigitYear, c.now), c.old);
    }
}

TEST(PostponementStore, PostponingMovesTheMonthAndCarriesTheYear)
{
    struct Case { int year, month, months, wantYear, wantMonth; };
    // December is the delicate month. 12 + 12 must give December 2012, where a plain remainder of
    // 24 by 12 would give month 0.
    const Case cases[] = {
        {2011, 12, 1, 2012, 1}, {2011, 11, 1, 2011, 12}, {2011, 12, 12, 2012, 12},
        {2011, 1, 12, 2012, 1}, {2011, 6, 1, 2011, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month) + " + " + std::to_string(c.months));
        SystemTime moved = postponedUntil(makeTime(c.year, c.month, 31, 23, 59, 58), c.months);
        EXPECT_EQ(moved.year, c.wantYear);
        EXPECT_EQ(moved.month, c.wantMonth);
        EXPECT_EQ(moved.day, 31) << "the other fields are the moment of storing";
        EXPECT_EQ(moved.second, 58);
    }
}

TEST(PostponementStore, RecordIsASystemTimeOfLittleEndianFields)
{
    SystemTime t = makeTime(2012, 3, 14, 15, 9, 26);
    t.dayOfWeek = 3;
    t.milliseconds = 535;
    // Each field takes two bytes, low byte first: the year 2012 is 0x07DC and becomes DC 07, and
    // 535 milliseconds are 0x0217 and become 17 02.
    const PostponementRecord expected = {0xDC, 0x07, 0x03, 0x00, 0x03, 0x00, 0x0E, 0x00,
                                         0x0F, 0x00, 0x09, 0x00, 0x1A, 0x00, 0x17, 0x02};
    EXPECT_EQ(encodePostponement(t), expected);
}

// The year decides before the month does: January 2013 is due although 1 is less than 3, and April
// 2011 is not although 4 is greater.
TEST(PostponementStore, DueAgainFromTheStoredMonthOn)
{
    const PostponementRecord march2012 = encodePostponement(makeTime(2012, 3, 5));
    struct Case { int year, month; bool due; };
    const Case cases[] = {
        {2012, 2, false}, {2012, 3, true}, {2013, 1, true}, {2011, 12, false}, {2011, 4, false}, {2012, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month));
        EXPECT_EQ(isDueAgain(march2012, makeTime(c.year, c.month)), c.due);
    }
    EXPECT_TRUE(isDueAgain(PostponementRecord{}, makeTime(2012, 1))) << "a zeroed record is due";
}

}  // namespace
