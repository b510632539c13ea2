/*
 * Checks the text helpers with tables of exact inputs and results: bounded copying, conversion
 * between UTF-8 and UTF-16, comparison without regard to ASCII case, and number parsing and
 * printing. Most edge cases concern what must be refused, replaced or left alone.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace KvCom;

namespace {

// Compares code units as numbers, so that a failure prints readable values even for unprintable
// characters.
std::vector<int> units(const KvString& s) { return std::vector<int>(s.begin(), s.end()); }

TEST(CopyText, CutsToTheCapacityAndAlwaysTerminates)
{
    // The capacity includes the terminator: "COM3" needs 5, and with 4 just "COM" is stored and 3
    // returned.
    struct Case { const char* name; std::size_t capacity; const char16_t* source; std::size_t copied; const char16_t* stored; };
    const Case cases[] = {
        {"fits", 10, u"COM3", 4, u"COM3"},
        {"exactly fits with its terminator", 5, u"COM3", 4, u"COM3"},
        {"one too long", 4, u"COM3", 3, u"COM"},
        {"room for the terminator only", 1, u"COM3", 0, u""},
        {"empty source", 4, u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t buffer[16];
        for (auto& ch : buffer) ch = u'#';
        EXPECT_EQ(copyText(buffer, c.capacity, c.source), c.copied);
        EXPECT_EQ(KvString(buffer), KvString(c.stored));
        // The terminator stands at index copied, so the next unit must still hold the filler.
        EXPECT_EQ(buffer[c.copied + 1], u'#') << "nothing is written past the terminator";
    }
    // With capacity 0 there is no room even for a terminator, so the buffer stays as it was.
    char16_t untouched[2] = {u'#', 0};
    EXPECT_EQ(copyText(untouched, 0, u"x"), 0u);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(copyText(nullptr, 8, u"x"), 0u);
}

TEST(Utf8, RoundTripsEveryPlane)
{
    struct Case { const char* name; KvString wide; std::string utf8; };
    // The literal is split before "e" because a hex escape would take that letter as another
    // digit. The embedded NUL needs an explicit length, or the string would end there.
    const Case cases[] = {
        {"ASCII", u"COM3;1", "COM3;1"},
        {"two bytes", u"Gr\u00FC\u00DFe", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"three bytes", u"\u20AC\u4E2D", "\xE2\x82\xAC\xE4\xB8\xAD"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {"embedded NUL", KvString(u"a\0b", 3), std::string("a\0b", 3)},
        {"empty", u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toUtf8(c.wide), c.utf8);
        EXPECT_EQ(units(fromUtf8(c.utf8)), units(c.wide));
    }
}

TEST(Utf8, LoneSurrogatesBecomeTheReplacementCharacter)
{
    EXPECT_EQ(toUtf8(KvString(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(KvString{char16_t(0xDC00), u'a'}), "\xEF\xBF\xBD" "a");
    EXPECT_EQ(toUtf8(KvString{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD") << "high surrogate at the end";
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters)
{
    const int R = 0xFFFD;
    struct Case { const char* name; std::string utf8; std::vector<int> wide; };
    // A cut sequence that was valid so far gives one replacement, so E2 82 becomes a single R.
    // Where the second byte already rules the sequence out, as in E0 80 AF, each byte gets its
    // own.
    const Case cases[] = {
        {"lone continuation byte", "a\x80" "b", {'a', R, 'b'}},
        {"invalid lead byte", "\xFF", {R}},
        {"sequence cut at the end", "a\xE2\x82", {'a', R}},
        {"sequence cut by a character", "\xE2\x82" "A", {R, 'A'}},
        {"four-byte sequence cut", "\xF0\x9F\x98", {R}},
        {"overlong NUL", "\xC0\x80", {R, R}},
        {"overlong solidus", "\xC0\xAF", {R, R}},
        {"overlong three-byte solidus", "\xE0\x80\xAF", {R, R, R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(units(fromUtf8(c.utf8)), c.wide);
    }
}

TEST(EqualsIgnoreAsciiCase, FoldsOnlyAsciiLetters)
{
    struct Case { const char16_t* a; const char16_t* b; bool equal; };
    // The last three pairs differ by 0x20, just as upper and lower case letters do, so folding by
    // that bit alone would wrongly match them.
    const Case cases[] = {
        {u"COM3", u"com3", true},
        {u"\\\\.\\Com12", u"\\\\.\\cOM12", true},
        {u"", u"", true},
        {u"COM3", u"COM", false},
        {u"COM3", u"COM4", false},
        {u"\u00C4", u"\u00E4", false},
        {u"@", u"`", false},
        {u"[", u"{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.a) + " / " + toUtf8(c.b));
        EXPECT_EQ(equalsIgnoreAsciiCase(c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(equalsIgnoreAsciiCase(c.b, c.a), c.equal);
    }
}

TEST(HexDigitValue, BothCasesAndNothingBesideTheDigits)
{
    for (char32_t i = 0; i < 10; ++i)
        EXPECT_EQ(hexDigitValue(U'0' + i), static_cast<int>(i));
    for (char32_t i = 0; i < 6; ++i) {
        // Letters continue after the digits: 'a' is 10 and 'f' is 15.
        EXPECT_EQ(hexDigitValue(U'a' + i), static_cast<int>(10 + i));
        EXPECT_EQ(hexDigitValue(U'A' + i), static_cast<int>(10 + i));
    }
    // The neighbours of each range, characters whose low byte is a digit,
    // and the full-width digits and letters.
    for (char32_t c : {U'/', U':', U'@', U'G', U'`', U'g', U' ', U'\0', U'\u0130', U'\u0141', U'\u0161',
                       U'\U00010030', U'\uFF10', U'\uFF21'})
        EXPECT_EQ(hexDigitValue(c), -1) << static_cast<unsigned long>(c);
}

TEST(TextHelpers, LengthsNumbersAndBytes)
{
    EXPECT_EQ(textLength(nullptr), 0u);
    EXPECT_EQ(textLength(u"abc"), 3u);
    EXPECT_EQ(toDecimal(0), u"0");
    EXPECT_EQ(toDecimal(-42), u"-42");
    // The smallest value has no positive counterpart, so a conversion that first negates it would
    // overflow.
    EXPECT_EQ(toDecimal(LLONG_MIN), u"-9223372036854775808");
    // Bytes above 0x7F are widened without a sign: E4 becomes 0x00E4 and not 0xFFE4.
    EXPECT_EQ(units(fromAscii("A\xE4\xFF")), (std::vector<int>{'A', 0xE4, 0xFF}));
}

}  // namespace
