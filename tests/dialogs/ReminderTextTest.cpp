// The reminder texts, put together from an English string table and fake
// locale data: sentences, device names, dealer lines and the choices.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ui/MessageFormat.h"
#include "ui/ReminderText.h"

namespace {

using namespace KvCom;

// Stands in for the platform's texts: it answers from a table a test may edit and notes what it
// was asked, so a test can check the sentence and also the ids, capacities and languages used to
// build it. Capacities count a terminating null, so a text comes back with at most capacity - 1
// characters.
class EnglishSource : public TextSource {
public:
    // Id 40 is absent and loads as an empty string, which is how a test gets a language without a
    // one-year sentence.
    std::map<unsigned, KvString> strings = {
        {1, u"Phone: %s"},
        {3, u"E-mail: %s"},
        {4, u"Homepage: %s"},
        {5, u"The last maintenance of %s was at %s. We recommend for optimized use to have a maintenance done. "
            u"Please contact your customer consultant, dealer or Morvane directly. "},
        {10, u"your Corvel 80"},
        {15, u"your Sindra"},
        {21, u"%s is older than %d years. We are happy to consult you what's new in the Braille display market. "
             u"Please contact your customer consultant, dealer or Morvane directly."},
        {22, u"Your Corvel 80"},
        {28, u"Your Pellin 40"},
        {36, u"your Dunmere"},
        {39, u"Your Dunmere"},
    };
    // Keyed by string id and written on every request, even for an id the table lacks, so
    // count(id) tells whether that string was asked for.
    std::map<unsigned, std::size_t> capacities;
    std::uint16_t monthLanguage = 0;
    // The languages the strings were asked in.
    std::set<std::uint16_t> stringLanguages;

    KvString loadString(unsigned id, std::size_t capacity, std::uint16_t language) override
    {
        // Recorded before the lookup, so a request for a missing string leaves a trace too.
        capacities[id] = capacity;
        stringLanguages.insert(language);
        // The count comes first because operator[] alone would add an empty entry to the table.
        KvString s = strings.count(id) ? strings[id] : KvString();
        return s.substr(0, capacity - 1);
    }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t language) override
    {
        static const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
            "August", "September", "October", "November", "December"};
        monthLanguage = language;
        // The month must be 1 to 12, as it indexes the array directly. The blank here is an
        // ordinary one; the no-break space in the expected sentences is put in by the code under
        // test.
        return fromAscii(months[date.getMonth() - 1]) + u" " + toDecimal(date.getYear()) + monthSuffix;
    }
    KvString localizedCountryName(const KvString& english, std::size_t capacity) override
    {
        lookedUp.push_back(english);
        countryCapacity = capacity;
        // Only Austria has a translation. Another name comes back as given, so a test can tell a
        // translated country from one passed through.
        return (english == u"Austria" ? KvString(u"Österreich") : english).substr(0, capacity - 1);
    }
    // Appended to the month text, to make it longer than the space the sentence keeps for it.
    KvString monthSuffix;
    std::vector<KvString> lookedUp;
    std::size_t countryCapacity = 0;
};

TEST(DeviceNames, EveryTypeOfTheTableAndNoOther)
{
    struct Row {
        std::uint8_t type;
        // String ids of the name inside a sentence ("your ...") and at its start ("Your ...").
        unsigned mid, start;
    } rows[] = {
        {0x05, 15, 27}, {0x36, 13, 25}, {0x38, 14, 26}, {0x44, 19, 31}, {0x54, 34, 37}, {0x64, 35, 38},
        {0x72, 18, 30}, {0x74, 16, 28}, {0x78, 17, 29}, {0x80, 12, 24}, {0x81, 36, 39}, {0x82, 36, 39},
        {0x83, 36, 39}, {0x84, 36, 39}, {0x86, 36, 39}, {0x87, 36, 39}, {0x88, 10, 22}, {0x89, 11, 23},
        {0x90, 20, 32},
    };
    std::map<int, bool> named;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(r.type));
        EXPECT_EQ(midSentenceNameId(r.type), r.mid);
        EXPECT_EQ(sentenceStartNameId(r.type), r.start);
        named[r.type] = true;
    }
    // Goes through the remaining values of the byte, 0x85 among them; 0 is the id for a type
    // without a name.
    for (int type = 0; type < 256; ++type) {
        if (named.count(type))
            continue;
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << type);
        EXPECT_EQ(midSentenceNameId(static_cast<std::uint8_t>(type)), 0u);
        EXPECT_EQ(sentenceStartNameId(static_cast<std::uint8_t>(type)), 0u);
    }
}

TEST(MaintenanceSentence, NamesTheDeviceAndTheMonthInTheObjectsLanguage)
{
    EnglishSource source;
    EXPECT_EQ(maintenanceSentence(source, 0x88, MonthYear(3, 2009), 0x0407),
        u"The last maintenance of your Corvel 80 was at March\u00A02009. We recommend for optimized use to have a "
        u"maintenance done. Please contact your customer consultant, dealer or Morvane directly. ");
    EXPECT_EQ(source.monthLanguage, 0x0407);
    // Comparing the whole set shows that format and name were both asked for in 0x0407 and nothing
    // in another language.
    EXPECT_EQ(source.stringLanguages, std::set<std::uint16_t>{0x0407});
    EXPECT_EQ(source.capacities[5], 1000u);
    EXPECT_EQ(source.capacities[10], 50u);

    // A type without a name leaves the gap empty.
    EXPECT_EQ(maintenanceSentence(source, 0x85, MonthYear(12, 2011), 0x0409).substr(0, 45),
        u"The last maintenance of  was at December\u00A02011");
}

TEST(MaintenanceSentence, LimitsOfItsParts)
{
    EnglishSource source;
    // "January 2010" takes 12 of the 29 characters, so 17 of these 40 remain in the sentence.
    source.monthSuffix = KvString(40, u'x');
    KvString sentence = maintenanceSentence(source, 0x05, MonthYear(1, 2010), 0x0409);
    // The month text holds at most 29 characters.
    EXPECT_NE(sentence.find(u"your Sindra was at January\u00A02010xxxxxxxxxxxxxxxxx. We"), KvString::npos);

    // The format holds 999 characters, names 49.
    source.strings[5] = KvString(994, u'a') + u"%s%s" + u"bc";
    source.strings[15] = KvString(60, u'n');
    source.monthSuffix.clear();
    sentence = maintenanceSentence(source, 0x05, MonthYear(1, 2010), 0x0409);
    // The format is 994 + 4 + 2 = 1000 characters, so loading it drops the final "c". The name is
    // cut from 60 to 49. The result has 994 + 49 + 12 + 1 = 1056 characters, so the 999 limit
    // applies to the loaded format and not to the finished sentence.
    EXPECT_EQ(sentence, KvString(994, u'a') + KvString(49, u'n') + u"January\u00A02010b");
}

TEST(MaintenanceSentence, MonthTextStaysOnOneLine)
{
    // Whatever order the language gives, no blank of the month text is a
    // place to break the line.
    struct YearFirst : EnglishSource {
        KvString formatMonthYear(const MonthYear&, std::uint16_t) override { return u"2009. szeptember"; }
    } source;
    source.strings[5] = u"%s legut\u00f3bb: %s. K\u00e9rj\u00fck";
    // Only the blank inside the month text becomes a no-break space; those of the format and of
    // the device name stay places where a line may break.
    EXPECT_EQ(maintenanceSentence(source, 0x88, MonthYear(9, 2009), 0x040E),
        u"your Corvel 80 legut\u00f3bb: 2009.\u00A0szeptember. K\u00e9rj\u00fck");
}

TEST(AgeSentence, SentenceStartNameAndAge)
{
    EnglishSource source;
    EXPECT_EQ(ageSentence(source, 0x74, 7, 0x0409),
        u"Your Pellin 40 is older than 7 years. We are happy to consult you what's new in the Braille display "
        u"market. Please contact your customer consultant, dealer or Morvane directly.");
    EXPECT_EQ(ageSentence(source, 0x83, 12, 0x0409).substr(0, 31), u"Your Dunmere is older than 12 y");
    EXPECT_EQ(source.capacities[21], 1000u);
    EXPECT_EQ(source.capacities[39], 50u);

    // Format and name come in the language asked for.
    EnglishSource other;
    // The result is not needed: the call is made for the languages that a fresh source records.
    ageSentence(other, 0x74, 7, 0x0415);
    EXPECT_EQ(other.stringLanguages, std::set<std::uint16_t>{0x0415});
}

TEST(AgeSentence, OneYearHasItsOwnSentenceWhereTheLanguageHasOne)
{
    EnglishSource source;
    source.strings[40] = u"%s ist \u00e4lter als %d Jahr.";
    source.strings[21] = u"%s ist \u00e4lter als %d Jahre.";
    source.strings[28] = u"Ihre Pellin 40";
    EXPECT_EQ(ageSentence(source, 0x74, 1, 0x0407), u"Ihre Pellin 40 ist \u00e4lter als 1 Jahr.");
    EXPECT_EQ(ageSentence(source, 0x74, 40, 0x0407), u"Ihre Pellin 40 ist \u00e4lter als 40 Jahre.");
    // Another age never asks for the one-year sentence.
    EnglishSource counted;
    counted.strings[40] = u"not this";
    // 11, 21 and 101 end in 1 as well, so the choice must compare the whole age and not its last
    // digit.
    for (int age : {2, 11, 21, 101}) {
        // Without this, a request made for an earlier age would still be counted for this one.
        counted.capacities.clear();
        EXPECT_EQ(ageSentence(counted, 0x74, age, 0x0409).substr(0, 29), u"Your Pellin 40 is older than ") << age;
        EXPECT_EQ(counted.capacities.count(40), 0u) << age;
    }
    // A language without it says one year with the sentence of every age.
    EnglishSource english;
    // String 40 loads empty here, and the sentence falls back to string 21.
    EXPECT_EQ(ageSentence(english, 0x74, 1, 0x0409).substr(0, 37), u"Your Pellin 40 is older than 1 years.");
}

TEST(AgeInYears, WholeYearsFromTheDate)
{
    struct Case {
        MonthYear date;
        // When true, the year is complete as soon as the month is reached: July 2003 to July 2011
        // gives 8. When false, the month must have passed: July 2011 still gives 7, and August
        // gives 8.
        bool monthKnown;
        MonthYear now;
        int age;
    } cases[] = {
        {MonthYear(10, 2003), true, MonthYear(9, 2011), 7},
        {MonthYear(10, 2003), true, MonthYear(10, 2011), 8},
        {MonthYear(10, 2003), true, MonthYear(11, 2011), 8},
        {MonthYear(7, 2003), false, MonthYear(7, 2011), 7},
        {MonthYear(7, 2003), false, MonthYear(8, 2011), 8},
        {MonthYear(7, 2003), true, MonthYear(7, 2011), 8},
        {MonthYear(1, 2011), true, MonthYear(12, 2011), 0},
        {MonthYear(12, 2011), true, MonthYear(1, 2012), 0},
        {MonthYear(5, 2013), true, MonthYear(4, 2011), -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date.getMonth() << "/" << c.date.getYear() << " known " << c.monthKnown
                                        << " now " << c.now.getMonth() << "/" << c.now.getYear());
        // A date in the future gives a negative age and is not raised to 0: from May 2013 to April
        // 2011 is -2 years, less one because April comes before May, so -3.
        EXPECT_EQ(ageInYears(c.date, c.monthKnown, c.now), c.age);
    }
}

// Builds a dealer from pairs of member pointer and text, so a case names just the fields it is
// about.
Dealer dealerWith(std::initializer_list<std::pair<KvString Dealer::*, const char16_t*>> fields)
{
    Dealer d;
    // Clears whatever a default Dealer holds, so that a line in the text can come only from a
    // field the case lists. A new text field of Dealer has to be added here too.
    for (KvString Dealer::*member : {&Dealer::name, &Dealer::name2, &Dealer::street, &Dealer::city, &Dealer::country,
             &Dealer::phone, &Dealer::email, &Dealer::homepage})
        d.*member = KvString();
    for (const auto& f : fields)
        d.*(f.first) = f.second;
    return d;
}

// The name line is written even when empty, and one blank line follows the names. Other empty
// fields leave no line. Each address line ends with a line break, while each contact line begins
// with one, so a dealer without contact data ends in a line break and an empty dealer gives just
// two.
TEST(DealerText, LineStructure)
{
    struct Case {
        const char* what;
        Dealer dealer;
        const char16_t* text;
    } cases[] = {
        {"every field",
            dealerWith({{&Dealer::name, u"Braille Point"}, {&Dealer::name2, u"Service"}, {&Dealer::street, u"Ring 4"},
                {&Dealer::city, u"1010 Wien"}, {&Dealer::country, u"Austria"}, {&Dealer::phone, u"+43 1 234"},
                {&Dealer::email, u"info@bp.at"}, {&Dealer::homepage, u"www.bp.at"}}),
            u"Braille Point\r\nService\r\n\r\nRing 4\r\n1010 Wien\r\nÖsterreich\r\n\r\nPhone: +43 1 234\r\n"
            u"E-mail: info@bp.at\r\nHomepage: www.bp.at"},
        {"name, country and phone only",
            dealerWith({{&Dealer::name, u"Braille Point"}, {&Dealer::country, u"Austria"}, {&Dealer::phone, u"+43 1 234"}}),
            u"Braille Point\r\n\r\nÖsterreich\r\n\r\nPhone: +43 1 234"},
        {"no contact lines", dealerWith({{&Dealer::name, u"N"}, {&Dealer::city, u"C"}}), u"N\r\n\r\nC\r\n"},
        {"e-mail without phone", dealerWith({{&Dealer::name, u"N"}, {&Dealer::email, u"a@b"}}),
            u"N\r\n\r\n\r\nE-mail: a@b"},
        {"nothing at all", dealerWith({}), u"\r\n\r\n"},
        {"outside text is never a format", dealerWith({{&Dealer::name, u"100%s"}, {&Dealer::phone, u"%s%d%%"}}),
            u"100%s\r\n\r\n\r\nPhone: %s%d%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new source for each case, so nothing recorded or changed carries over.
        EnglishSource source;
        EXPECT_EQ(dealerText(source, c.dealer, 0x0409), c.text);
    }
}

TEST(DealerText, CountryIsLookedUpOnlyWhenGiven)
{
    EnglishSource source;
    dealerText(source, dealerWith({{&Dealer::name, u"N"}}), 0x0409);
    EXPECT_TRUE(source.lookedUp.empty());
    dealerText(source, dealerWith({{&Dealer::name, u"N"}, {&Dealer::country, u"Norway"}}), 0x0409);
    // Exactly one entry after two calls: the dealer without a country added none.
    ASSERT_EQ(source.lookedUp.size(), 1u);
    EXPECT_EQ(source.lookedUp[0], u"Norway");
}

TEST(DealerText, LimitsOfLinesAndWhole)
{
    EnglishSource source;
    Dealer d = dealerWith({{&Dealer::name, u"N"}});
    d.homepage = KvString(300, u'h');
    d.country = KvString(250, u'c');
    KvString text = dealerText(source, d, 0x040C);
    // A line holds at most 199 characters. The country is cut from 250 to that, and "Homepage: "
    // takes 10, which leaves 189 for the address.
    KvString expected = u"N\r\n\r\n" + KvString(199, u'c') + u"\r\n\r\nHomepage: " + KvString(189, u'h');
    EXPECT_EQ(text, expected);
    EXPECT_EQ(source.capacities[4], 200u);
    EXPECT_EQ(source.countryCapacity, 200u);
    EXPECT_EQ(source.stringLanguages, std::set<std::uint16_t>{0x040C});

    d.name = KvString(1500, u'n');
    text = dealerText(source, d, 0x0409);
    // The whole text holds 999 characters. The name alone fills it, so the country and homepage
    // lines drop out; the name is not subject to the 199 limit of the other lines.
    EXPECT_EQ(text, KvString(999, u'n'));
}

TEST(RemindChoices, OrderStringsAndMonths)
{
    ASSERT_EQ(std::size(kRemindChoices), 3u);
    EXPECT_EQ(kRemindChoices[0].stringId, 6u);
    EXPECT_EQ(kRemindChoices[0].months, 0);
    EXPECT_EQ(kRemindChoices[1].stringId, 7u);
    EXPECT_EQ(kRemindChoices[1].months, 1);
    EXPECT_EQ(kRemindChoices[2].stringId, 8u);
    EXPECT_EQ(kRemindChoices[2].months, 12);
    // The initial choice is an index into the array, so reordering the choices would change what
    // is preselected.
    EXPECT_EQ(kRemindChoices[kInitialRemindChoice].months, 1);
}

TEST(ReadingOrder, ArabicAndHebrewOnly)
{
    // A language id holds the primary language in its low 10 bits and the region above them.
    // 0x0C01 and 0x3801 both reduce to 0x01, Arabic, and 0x000D is Hebrew without a region.
    // Persian (0x0429) and Urdu (0x0420) are expected to give false.
    struct Case {
        std::uint16_t language;
        bool rightToLeft;
    } cases[] = {
        {0x040D, true}, {0x0401, true}, {0x0C01, true}, {0x3801, true}, {0x000D, true},
        {0x0409, false}, {0x0429, false}, {0x0420, false}, {0x041E, false}, {0x0000, false}, {0x040E, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readsRightToLeft(c.language), c.rightToLeft) << std::hex << c.language;
}

TEST(MessageFormat, Specifiers)
{
    struct Case {
        const char16_t* format;
        const char16_t* expected;
    } cases[] = {
        {u"Phone: %s", u"Phone: A"},
        {u"%s is older than %d years.", u"A is older than 7 years."},
        {u"100%% sure: %s", u"100% sure: A"},
        {u"%x %s %", u"%x A %"},
        {u"%s %d %s %d", u"A 7  "},
        {u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.format));
        // Every format gets the same two arguments. An unknown specifier such as %x and a lone %
        // at the end are kept as they are, and a specifier with no argument left gives nothing, so
        // "%s %d %s %d" becomes "A 7" and two blanks.
        EXPECT_EQ(formatMessage(c.format, {u"A", 7}), c.expected);
    }
    EXPECT_EQ(formatMessage(u"%d/%d", {-3, 2147483647}), u"-3/2147483647");
    // The last argument limits the result itself, with no place taken for a terminator: 5 keeps
    // five characters, "ab" and three of the inserted text.
    EXPECT_EQ(formatMessage(u"ab%scd", {u"123456"}, 5), u"ab123");
}

}  // namespace
