#include "ui/LocaleText.h"

#include <gtest/gtest.h>

#include "serviceinfo/MonthYear.h"

using namespace KvCom;

namespace {

KvString format(int month, int year, std::uint16_t language, std::size_t capacity = 30)
{
    char16_t buffer[64];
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

TEST(LocaleText, MonthYearIsCutToTheCapacity)
{
    EXPECT_EQ(format(12, 2011, 0x0409, 5), u"Dece");
    EXPECT_EQ(format(12, 2011, 0x0409, 1), u"");
    EXPECT_EQ(format(12, 2011, 0x0409, 14), u"December 2011");
    EXPECT_EQ(format(12, 2011, 0x0409, 13), u"December 201");
    EXPECT_EQ(formatMonthYear(MonthYear(12, 2011), nullptr, 30, 0x0409), 0u);
}

TEST(LocaleText, EveryMonthHasAName)
{
    for (std::uint16_t language : {0x0407, 0x0409, 0x040C, 0x040E, 0x0410, 0x0413, 0x0414, 0x0415, 0x041D, 0x041F,
                                   0x0424}) {
        for (int month = 1; month <= 12; ++month) {
            SCOPED_TRACE(std::to_string(language) + " month " + std::to_string(month));
            KvString name = monthName(month, language);
            EXPECT_FALSE(name.empty());
            EXPECT_LE(name.size(), 19u);
            EXPECT_EQ(format(month, 2011, language), name + u" 2011");
        }
    }
}

TEST(LocaleText, CountryNameIsCutToTheCapacity)
{
    char16_t buffer[8];
    EXPECT_EQ(localizedCountryName(u"Atlantis", buffer, 5), 4u);
    EXPECT_EQ(KvString(buffer), u"Atla");
    EXPECT_EQ(localizedCountryName(u"Atlantis", buffer, 0), 0u);
    EXPECT_EQ(localizedCountryName(u"", buffer, 8), 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
