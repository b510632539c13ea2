/*
 * Checks the conversion between the ANSI code page and UTF-16 in both directions. The fixture
 * tests compare against Windows-1252 and are skipped under another code page; the limit tests use
 * plain ASCII and run everywhere. Together they fix the return value: the length with its
 * terminator, or 0 on failure.
 */
#include "platform/KvFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestFiles.h"

using namespace KvCom;

namespace {

class CodePage : public testing::Test {
protected:
    void SetUp() override
    {
        if (!KvTest::ansiCodePageIsWindows1252())
            GTEST_SKIP() << "the expected bytes are those of Windows-1252";
    }
};

TEST_F(CodePage, EveryByteRoundTripsThroughUtf16)
{
    char all[256];
    // Zero is left out because it would end the text, so byte b stands at index b - 1 and 0x80 is
    // found at 127. The 255 characters and the terminator give the 256 expected below.
    for (int i = 1; i < 256; ++i)
        all[i - 1] = static_cast<char>(i);
    all[255] = 0;
    char16_t wide[256];
    ASSERT_EQ(ansiToWide(wide, all, 256), 256);
    struct Case { unsigned char byte; char16_t expected; };
    const Case cases[] = {{'A', u'A'},       {0x7F, 0x7F},       {0x80, u'\u20AC'}, {0x81, 0x81},
                          {0x8A, u'\u0160'}, {0x9F, u'\u0178'},  {0xA0, 0xA0},      {0xE4, u'\u00E4'},
                          {0xFF, u'\u00FF'}};
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<int>(wide[c.byte - 1]), static_cast<int>(c.expected)) << "byte " << int(c.byte);

    char back[256];
    ASSERT_EQ(wideToAnsi(back, wide, 256), 256);
    EXPECT_EQ(std::memcmp(back, all, 256), 0);
}

TEST_F(CodePage, WhatHasNoEquivalentBecomesTheDefaultCharacter)
{
    struct Case { const char* name; const char16_t* wide; std::string ansi; };
    // The first literal is split after \xDF because the e would otherwise be read as one more hex
    // digit.
    const Case cases[] = {
        {"German name", u"Gr\u00FC\u00DFe \u20AC", "Gr\xFC\xDF" "e \x80"},
        {"Latin Extended-A", u"\u0100bc", "?bc"},
        {"Chinese", u"\u4E2D\u6587.txt", "??.txt"},
        // No look-alike may become a path separator or a quote in a name.
        {"full-width solidus", u"a\uFF0Fb", "a?b"},
        {"full-width reverse solidus", u"a\uFF3Cb", "a?b"},
        {"full-width quotation mark", u"\uFF02x", "?x"},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[64];
        // A fill that is not zero keeps a missing terminator from going unnoticed.
        std::memset(out, 0x55, sizeof out);
        int n = wideToAnsi(out, c.wide, sizeof out);
        EXPECT_EQ(n, static_cast<int>(c.ansi.size()) + 1) << "the terminator is counted";
        EXPECT_EQ(std::string(out), c.ansi);
    }

    // A character beyond the basic plane is a pair of units; neither has an
    // equivalent.
    char out[8];
    int n = wideToAnsi(out, u"x\U0001F600y", sizeof out);
    ASSERT_GT(n, 0);
    std::string s(out);
    EXPECT_EQ(s.front(), 'x');
    EXPECT_EQ(s.back(), 'y');
    EXPECT_EQ(s.find_first_not_of('?', 1), s.size() - 1);
}

TEST(CodePageLimits, CapacityCountsTheTerminator)
{
    struct Case { const char* name; int capacity; int expected; const char* text; };
    // The text abc needs 4 places, so a capacity of 3 returns 0 and leaves only a terminator.
    const Case cases[] = {
        {"exact", 4, 4, "abc"},
        {"room to spare", 10, 4, "abc"},
        {"one short", 3, 0, ""},
        {"only the terminator fits", 1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char ansi[16];
        std::memset(ansi, 0x55, sizeof ansi);
        EXPECT_EQ(wideToAnsi(ansi, u"abc", c.capacity), c.expected);
        EXPECT_EQ(std::string(ansi), c.text) << "a failure leaves an empty text, not a cut one";

        char16_t wide[16];
        for (auto& w : wide) w = u'#';
        EXPECT_EQ(ansiToWide(wide, "abc", c.capacity), c.expected);
        EXPECT_EQ(toUtf8(wide), c.text);
    }
}

TEST(CodePageLimits, NothingIsWrittenWithoutRoomOrArguments)
{
    // The marks must survive all the calls that fail: with no capacity or a null argument not even
    // a terminator is written, unlike the failures in the test above.
    char ansi[4] = {'#', '#', '#', 0};
    char16_t wide[4] = {u'#', u'#', u'#', 0};
    EXPECT_EQ(wideToAnsi(ansi, u"abc", 0), 0);
    EXPECT_EQ(wideToAnsi(ansi, u"abc", -5), 0);
    EXPECT_EQ(wideToAnsi(ansi, nullptr, 4), 0);
    EXPECT_EQ(wideToAnsi(nullptr, u"abc", 4), 0);
    EXPECT_EQ(ansiToWide(wide, "abc", 0), 0);
    EXPECT_EQ(ansiToWide(wide, "abc", -5), 0);
    EXPECT_EQ(ansiToWide(wide, nullptr, 4), 0);
    EXPECT_EQ(ansiToWide(nullptr, "abc", 4), 0);
    EXPECT_EQ(std::string(ansi), "###");
    EXPECT_EQ(toUtf8(wide), "###");
    // An empty text needs just the terminator, so a capacity of 1 succeeds here where it fails for
    // abc.
    EXPECT_EQ(ansiToWide(wide, "", 1), 1);
    EXPECT_EQ(wide[0], 0);
}

}  // namespace
