/*
 * Checks the text made from a month and year, from a month number alone and from a country name,
 * including how each result is cut to fit the caller's buffer. The tests of whole dates go mainly
 * through format(), which checks the returned length and the terminator on every call. The order
 * of month and year is tested separately with explicit patterns, so those cases need no locale
 * data. The table of month names depends on the platform, and the tests read it the same way on
 * both.
 */
#include "ui/LocaleText.h"

#include <gtest/gtest.h>

#include "serviceinfo/MonthYear.h"

using namespace KvCom;

namespace {

// The capacity includes the terminator and must not exceed the 64 characters of the local buffer.
KvString format(int month, int year, std::uint16_t language, std::size_t capacity = 30)
{
    char16_t buffer[64];
    // Filled with '#' so that a missing terminator can't be hidden by a zero that happened to be
    // there.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    std::size_t length = formatMonthYear(MonthYear(month, year), buffer, capacity, language);
    EXPECT_EQ(buffer[length], u'\0');
    EXPECT_EQ(length, textLength(buffer));
    return KvString(buffer, length);
}

TEST(LocaleText, EnglishMonthAndYear)
{
    struct Case { int month, year; const char16_t* text; };
    const Case cases[] = {
        {12, 2011, u"December 2011"}, {3, 2009, u"March 2009"}, {1, 1990, u"January 1990"},
        {9, 2089, u"September 2089"}, {5, 12345, u"May 12345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        EXPECT_EQ(format(c.month, c.year, 0x0409), c.text);
    }
    EXPECT_EQ(format(12, 2011, 0x0409).size(), 13u);
}

// "December 2011" has 13 characters, so a capacity of 14 holds it whole and 13 loses the last
// digit. A capacity of 5 leaves four characters, and 1 leaves room for the terminator alone.
TEST(LocaleText, MonthYearIsCutToTheCapacity)
{
    EXPECT_EQ(format(12, 2011, 0x0409, 5), u"Dece");
    EXPECT_EQ(format(12, 2011, 0x0409, 1), u"");
    EXPECT_EQ(format(12, 2011, 0x0409, 14), u"December 2011");
    EXPECT_EQ(format(12, 2011, 0x0409, 13), u"December 201");
    // Called directly because format() always passes a buffer; a null one has to give length 0.
    EXPECT_EQ(formatMonthYear(MonthYear(12, 2011), nullptr, 30, 0x0409), 0u);
}

// The month names each language's users read, January to December. Windows
// gives them from its locale data; the portable build has only the English
// ones, for every language.
struct MonthNames {
    std::uint16_t language;
    // January is at index 0, so month m is read at m - 1.
    const char16_t* names[12];
};

#if defined(_WIN32)
// The English row has to stay second in this table and in the portable one, since
// EveryMonthHasAName reads it as kMonthNames[1].
const MonthNames kMonthNames[] = {
    {0x0407, {u"Januar", u"Februar", u"M\u00E4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
              u"Oktober", u"November", u"Dezember"}},
    {0x0409, {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
              u"October", u"November", u"December"}},
    {0x040C, {u"janvier", u"f\u00E9vrier", u"mars", u"avril", u"mai", u"juin", u"juillet", u"ao\u00FBt",
              u"septembre", u"octobre", u"novembre", u"d\u00E9cembre"}},
    {0x040E, {u"janu\u00E1r", u"febru\u00E1r", u"m\u00E1rcius", u"\u00E1prilis", u"m\u00E1jus", u"j\u00FAnius",
              u"j\u00FAlius", u"augusztus", u"szeptember", u"okt\u00F3ber", u"november", u"december"}},
    {0x0410, {u"gennaio", u"febbraio", u"marzo", u"aprile", u"maggio", u"giugno", u"luglio", u"agosto", u"settembre",
              u"ottobre", u"novembre", u"dicembre"}},
    {0x0413, {u"januari", u"februari", u"maart", u"april", u"mei", u"juni", u"juli", u"augustus", u"september",
              u"oktober", u"november", u"december"}},
    {0x0414, {u"januar", u"februar", u"mars", u"april", u"mai", u"juni", u"juli", u"august", u"september",
              u"oktober", u"november", u"desember"}},
    {0x0415, {u"stycze\u0144", u"luty", u"marzec", u"kwiecie\u0144", u"maj", u"czerwiec", u"lipiec",
              u"sierpie\u0144", u"wrzesie\u0144", u"pa\u017Adziernik", u"listopad", u"grudzie\u0144"}},
    {0x041D, {u"januari", u"februari", u"mars", u"april", u"maj", u"juni", u"juli", u"augusti", u"september",
              u"oktober", u"november", u"december"}},
    {0x041F, {u"Ocak", u"\u015Eubat", u"Mart", u"Nisan", u"May\u0131s", u"Haziran", u"Temmuz", u"A\u011Fustos",
              u"Eyl\u00FCl", u"Ekim", u"Kas\u0131m", u"Aral\u0131k"}},
    {0x0424, {u"januar", u"februar", u"marec", u"april", u"maj", u"junij", u"julij", u"avgust", u"september",
              u"oktober", u"november", u"december"}},
};
#else
// A macro because an array member can't be initialized from another array, so every row needs its
// own braced list.
#define KV_ENGLISH_MONTHS                                                                                      \
    {                                                                                                          \
        u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",       \
            u"October", u"November", u"December"                                                               \
    }
// Holds the same languages in the same order as the Windows table, so the loops cover the same
// numbers on both platforms.
const MonthNames kMonthNames[] = {
    {0x0407, KV_ENGLISH_MONTHS}, {0x0409, KV_ENGLISH_MONTHS}, {0x040C, KV_ENGLISH_MONTHS}, {0x040E, KV_ENGLISH_MONTHS},
    {0x0410, KV_ENGLISH_MONTHS}, {0x0413, KV_ENGLISH_MONTHS}, {0x0414, KV_ENGLISH_MONTHS}, {0x0415, KV_ENGLISH_MONTHS},
    {0x041D, KV_ENGLISH_MONTHS}, {0x041F, KV_ENGLISH_MONTHS}, {0x0424, KV_ENGLISH_MONTHS},
};
#undef KV_ENGLISH_MONTHS
#endif

TEST(LocaleText, EveryMonthHasAName)
{
    for (const MonthNames& language : kMonthNames) {
        for (int month = 1; month <= 12; ++month) {
            SCOPED_TRACE(std::to_string(language.language) + " month " + std::to_string(month));
            EXPECT_EQ(monthName(month, language.language), language.names[month - 1]);
        }
    }
    // The English text of every month, name and year.
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(format(month, 2011, 0x0409), KvString(kMonthNames[1].names[month - 1]) + u" 2011") << month;
    // Numbers just outside 1 to 12 give an empty name on either side.
    EXPECT_EQ(monthName(0, 0x0409), u"");
    EXPECT_EQ(monthName(13, 0x0409), u"");
}

// The year comes first only if its field stands before the month's, and then the text between them
// is kept: "yyyy'. 'MMMM" gives "2009. szeptember", and a doubled quote gives one apostrophe. The
// year is written in full even for "yy". In the unclosed case the month letters fall inside the
// quote, so no month field is found and the usual order applies.
TEST(LocaleText, YearMonthPatternGivesTheOrder)
{
    struct Case { const char16_t* pattern; const char16_t* text; };
    const Case cases[] = {
        {u"MMMM yyyy", u"szeptember 2009"},
        {u"yyyy. MMMM", u"2009. szeptember"},
        {u"yyyy MMMM", u"2009 szeptember"},
        {u"yyyy'. 'MMMM", u"2009. szeptember"},
        {u"yyyy'' MMMM", u"2009' szeptember"},
        {u"yy. MMMM", u"2009. szeptember"},
        {u"yyyy. LLLL", u"2009. szeptember"},
        // Month first, whatever lies between, keeps "month year".
        {u"MMMM, yyyy", u"szeptember 2009"},
        {u"MMMM' de 'yyyy", u"szeptember 2009"},
        // Quoted letters are no fields; a pattern without both fields, or
        // none at all, gives "month year".
        {u"'y' MMMM yyyy", u"szeptember 2009"},
        {u"yyyy", u"szeptember 2009"},
        {u"", u"szeptember 2009"},
        {u"yyyy. 'unclosed MMMM", u"szeptember 2009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.pattern));
        EXPECT_EQ(composeMonthYear(u"szeptember", 2009, c.pattern), c.text);
    }
    // An empty month name is not treated specially, so the space before the year stays.
    EXPECT_EQ(composeMonthYear(u"", 2009, u"MMMM yyyy"), u" 2009");
}

TEST(LocaleText, CountryNameIsCutToTheCapacity)
{
    char16_t buffer[8];
    // This is no real country name, so it has to come back as it was given, cut to the four
    // characters that fit beside the terminator.
    EXPECT_EQ(localizedCountryName(u"Atlantis", buffer, 5), 4u);
    EXPECT_EQ(KvString(buffer), u"Atla");
    EXPECT_EQ(localizedCountryName(u"Atlantis", buffer, 0), 0u);
    EXPECT_EQ(localizedCountryName(u"", buffer, 8), 0u);
    // The buffer held "Atla" after the first call, so a zero here shows that an empty name still
    // gets its terminator written.
    EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
