/*
 * Checks two path queries against real files: whether a name exists, and when a file was last
 * written, as local time. Each test makes its own temporary folder, prepares the file with the
 * KvTest helpers instead of the code under test, and walks a table of cases.
 */
#include "platform/KvFile.h"

#include <gtest/gtest.h>

#include <ctime>

#include "TestFiles.h"

using namespace KvCom;

namespace {

TEST(FileExists, FindsFilesAndFolders)
{
    KvTest::TempDir dir;
    const KvString file = dir.file(u"present.hex");
    KvTest::writeBytes(file, ":00000001FF\r\n");
    struct Case { const char* name; const char16_t* path; bool expected; };
    // Held in a variable because the table stores bare pointers; a temporary string would be gone
    // before the loop reads it.
    const KvString missing = dir.file(u"present.H01");
    const Case cases[] = {
        {"file", file.c_str(), true},
        {"folder", dir.path().c_str(), true},
        {"missing", missing.c_str(), false},
        {"empty", u"", false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(c.path), c.expected);
    }
}

TEST(GetLocalFileTime, RefusesWhatItCannotOpen)
{
    KvTest::TempDir dir;
    const KvString file = dir.file(u"present.bin");
    KvTest::writeBytes(file, "x");
    const KvString missing = dir.file(u"missing.bin");
    SystemTime untouched;
    // A marker shared by the rows: a refused call must leave the caller's structure as it was.
    untouched.year = 1234;
    struct Case { const char* name; const char16_t* path; SystemTime* out; };
    // A folder is refused here, although fileExists accepts one.
    const Case cases[] = {
        {"null path", nullptr, &untouched},
        {"null time", file.c_str(), nullptr},
        {"missing file", missing.c_str(), &untouched},
        {"folder", dir.path().c_str(), &untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(getLocalFileTime(c.path, c.out));
        EXPECT_EQ(untouched.year, 1234);
    }
}

TEST(GetLocalFileTime, ReportsTheLastWriteInLocalTime)
{
    KvTest::TempDir dir;
    const KvString file = dir.file(u"stamped.bin");
    KvTest::writeBytes(file, "x");
    // In SystemTime the day of the week stands before the day, so {2021, 7, 4, 15, ...} is
    // Thursday, 15 July.
    struct Case { const char* name; SystemTime utc; std::time_t instant; };
    // The instants are the same moments in seconds since 1970, so that the C
    // library's own conversion can serve as the expected local time.
    const Case cases[] = {
        {"summer", {2021, 7, 4, 15, 10, 20, 30, 250}, 1626344430},
        {"winter, last day of a leap year", {2020, 12, 4, 31, 23, 59, 59, 999}, 1609459199},
        {"leap day", {2024, 2, 4, 29, 0, 0, 0, 0}, 1709164800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KvTest::setLastWriteTimeUtc(file, c.utc));
        SystemTime local;
        ASSERT_TRUE(getLocalFileTime(file.c_str(), &local));
        // Copied at once, since localtime returns a pointer to storage that later calls overwrite.
        std::tm expected = *std::localtime(&c.instant);
        // The C library counts years from 1900 and months from 0: July 2021 arrives as 121 and 6.
        EXPECT_EQ(local.year, expected.tm_year + 1900);
        EXPECT_EQ(local.month, expected.tm_mon + 1);
        EXPECT_EQ(local.day, expected.tm_mday);
        EXPECT_EQ(local.dayOfWeek, expected.tm_wday);
        EXPECT_EQ(local.hour, expected.tm_hour);
        EXPECT_EQ(local.minute, expected.tm_min);
        EXPECT_EQ(local.second, expected.tm_sec);
        // time_t carries no fraction, so the milliseconds are compared with the stamp itself.
        EXPECT_EQ(local.milliseconds, c.utc.milliseconds);
    }
}

}  // namespace
