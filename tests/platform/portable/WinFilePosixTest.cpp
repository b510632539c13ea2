// What only the native build does: names POSIX allows, deletion behind the
// file's back, and the time zone of the process.
#include "platform/KvFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "../TestFiles.h"

using namespace KvCom;
using KvTest::messageOf;

namespace {

TEST(WinFileNative, AOneCharacterQuoteIsAName)
{
    KvTest::TempDir dir;
    // The name below is relative, so the file lands in dir only while dir is the current
    // directory.
    KvTest::CurrentDirectoryScope here(dir.path());
    {
        WinFile f(u"\"", FileModeWrite);
        EXPECT_EQ(toUtf8(f.getFileName()), "\"");
    }
    EXPECT_TRUE(KvTest::exists(dir.file(u"\"")));
}

TEST(WinFileNative, EraseThatCannotDeleteStillCountsAsErased)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"removed.bin");
    KvTest::writeBytes(name, "x");
    WinFile f(name.c_str(), FileModeRead);
    // POSIX lets a name be removed while the file is open, so erase() later finds nothing to
    // delete.
    std::filesystem::remove(KvTest::toPath(name));
    EXPECT_EQ(messageOf<CannotDeleteFileException>([&] { f.erase(); }),
              "WinFile::erase --  Can't delete file " + toUtf8(name) + ".");
    // The failed delete has still changed the object's state: getSize reports an erased file
    // instead of a size.
    EXPECT_EQ(messageOf<FileNotFoundException>([&] { f.getSize(); }),
              "WinFile::getSize --  File " + toUtf8(name) + " was erased.");
}

TEST(WinFileNative, NamesAreUtf8OnDisk)
{
    KvTest::TempDir dir;
    const KvString name = dir.file(u"Gr\u00FC\u00DFe-\u20AC.bin");
    {
        WinFile f(name.c_str(), FileModeWrite);
        f.writeBuffer(reinterpret_cast<const std::uint8_t*>("u"), 1);
    }
    // The expected bytes are written out: U+00FC is C3 BC, U+00DF is C3 9F and U+20AC is E2 82 AC.
    // The literal is split before the e because that letter is a hex digit and would otherwise
    // join the \x9F escape.
    EXPECT_TRUE(std::filesystem::exists(toUtf8(dir.path()) + "/Gr\xC3\xBC\xC3\x9F" "e-\xE2\x82\xAC.bin"));
    EXPECT_TRUE(fileExists(name.c_str()));
}

// Sets TZ for the whole process and puts the old state back at the end of the scope. The optional
// keeps a TZ that was unset apart from one that was set but empty. Each change is followed by
// tzset, which makes the C library take up the new zone.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone)
    {
        // The text is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ"))
            previous = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope()
    {
        if (previous)
            setenv("TZ", previous->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

TEST(WinFileNative, LocalFileTimeFollowsTheRuleOfThatDate)
{
    // Central European time written as a rule, so no zone database is needed.
    TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    KvTest::TempDir dir;
    const KvString name = dir.file(u"stamped.bin");
    KvTest::writeBytes(name, "");
    struct Case { const char* name; SystemTime utc; int localHour; int localDay; };
    // 10:20 UTC is 12:20 in July (+2 h) and 11:20 in January (+1 h); 23:30 on 31 December becomes
    // 00:30 on the 1st. Summer and winter are both here, so applying today's offset to every date
    // fails in one of them whenever the test runs.
    const Case cases[] = {
        {"summer", {2021, 7, 0, 15, 10, 20, 30, 250}, 12, 15},
        {"winter", {2021, 1, 0, 15, 10, 20, 30, 0}, 11, 15},
        {"new year's eve late", {2020, 12, 0, 31, 23, 30, 0, 999}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(KvTest::setLastWriteTimeUtc(name, c.utc));
        SystemTime local;
        ASSERT_TRUE(getLocalFileTime(name.c_str(), &local));
        EXPECT_EQ(local.hour, c.localHour);
        EXPECT_EQ(local.day, c.localDay);
        EXPECT_EQ(local.minute, c.utc.minute);
        EXPECT_EQ(local.milliseconds, c.utc.milliseconds);
    }
}

}  // namespace
