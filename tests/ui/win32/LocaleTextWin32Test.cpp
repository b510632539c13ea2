/*
 * Checks month formatting and country lookup against real Windows locale data. Two helpers wrap
 * the buffer-filling calls and turn the reported length into a string, so the tests can compare
 * whole strings. The tests go from month names in several languages through letter case, unmatched
 * names and short buffers to two threads looking up at once.
 */
#include "ui/LocaleText.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "serviceinfo/MonthYear.h"

using namespace KvCom;

namespace {

KvString format(int month, int year, std::uint16_t language)
{
    char16_t buffer[30];
    // The returned length decides how much of the buffer is compared, so a wrong length fails the
    // test even if the characters are right.
    std::size_t length = formatMonthYear(MonthYear(month, year), buffer, 30, language);
    return KvString(buffer, length);
}

KvString country(KvStringView english, std::size_t capacity = 128)
{
    // One element more than the capacity passed on, all set to '#', so the terminator check below
    // can't be satisfied by memory that happened to be zero.
    std::vector<char16_t> buffer(capacity + 1, u'#');
    std::size_t length = localizedCountryName(english, buffer.data(), capacity);
    EXPECT_EQ(buffer[length], u'\0');
    return KvString(buffer.data(), length);
}

TEST(LocaleTextWin32, MonthNamesComeFromTheLanguage)
{
    struct Case { std::uint16_t language; int month, year; const char16_t* text; };
    const Case cases[] = {
        {0x0409, 12, 2011, u"December 2011"},
        {0x040C, 12, 2011, u"d\u00e9cembre 2011"},
        {0x0407, 3, 2009, u"M\u00e4rz 2009"},
        {0x0807, 3, 2009, u"M\u00e4rz 2009"},
        {0x0410, 6, 2015, u"giugno 2015"},
        {0x0413, 10, 2020, u"oktober 2020"},
        {0x041D, 1, 2012, u"januari 2012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        EXPECT_EQ(format(c.month, c.year, c.language), c.text);
    }
}

TEST(LocaleTextWin32, CountryIsFoundWhateverTheLetterCase)
{
    const KvString germany = country(u"Germany");
    EXPECT_FALSE(germany.empty());
    EXPECT_EQ(country(u"GERMANY"), germany);
    EXPECT_EQ(country(u"germany"), germany);
    EXPECT_NE(country(u"Austria"), germany);
    EXPECT_FALSE(country(u"Austria").empty());
    // The prefix runs with an English Windows, whose name of a country is the English one.
    EXPECT_EQ(country(u"FRANCE"), u"France");
}

TEST(LocaleTextWin32, UnknownCountryIsShownAsItStands)
{
    EXPECT_EQ(country(u"Atlantis"), u"Atlantis");
    // The dealer file's trimming removes such blanks first; here it stays unmatched.
    EXPECT_EQ(country(u"Germany "), u"Germany ");
    // A mere beginning of a known name must not match.
    EXPECT_EQ(country(u"Ger"), u"Ger");
    // A capacity of 4 counts the terminator, which leaves three characters of the localized name.
    EXPECT_EQ(country(u"Germany", 4), country(u"Germany").substr(0, 3));
}

TEST(LocaleTextWin32, ThreadsLookUpCountriesAtTheSameTime)
{
    const KvString austria = country(u"Austria");
    const KvString italy = country(u"Italy");
    ASSERT_NE(austria, italy);
    // Each thread writes its own element, so the counters need no lock; they are read after both
    // joins.
    std::vector<int> wrong(2, 0);
    auto work = [&](int slot, const char16_t* name, const KvString& expected) {
        for (int i = 0; i < 40; ++i)
            if (country(name) != expected)
                ++wrong[slot];
    };
    std::thread a(work, 0, u"Austria", std::cref(austria));
    std::thread b(work, 1, u"Italy", std::cref(italy));
    a.join();
    b.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0}));
}

}  // namespace
