/*
 * Checks how one line of text becomes a dealer, how a number is read from the start of a text, and
 * what the default dealer holds. The line cases run from one table: each line must be accepted or
 * rejected as stated, and an accepted one is compared column by column. The default dealer matters
 * beyond its contents, because it is one shared object that can be recognised by its address.
 */
#include "serviceinfo/DealerLine.h"

#include <gtest/gtest.h>

#include <climits>

using namespace KvCom;

namespace {

// The texts are plain pointers and must be set for each accepted line. Rejected cases leave the
// whole struct at {}, where these pointers are null and must not be read.
struct Fields {
    std::int32_t id;
    bool hasReference;
    std::int32_t referenceId;
    const char* name;
    const char* name2;
    const char* street;
    const char* city;
    const char* country;
    const char* phone;
    const char* email;
    const char* homepage;
};

// The cases are filled by position, so a new or moved member here or in Fields means changing
// every row of the table.
struct LineCase {
    const char* what;
    const char* line;  // Latin-1 bytes, as the file holds them
    bool accepted;
    Fields expected;
};

// A line needs a number, a reference that is blank or a number, and at least something after the
// eighth separator: "...;P;" fails, while "...;P;E" and "...;P;E;" pass with an empty homepage.
// Numbers must fit in 32 bits, both limits included. A blank reference gives hasReference false
// and the id 0. The street literal is split after \xdf because the following "e" would count as
// another hex digit.
const LineCase kLines[] = {
    {"full dealer, blank reference column", "12; ;Dealer Name;;Main Street 1;12345 Town;Austria;+1 234;a.b;web", true,
     {12, false, 0, "Dealer Name", "", "Main Street 1", "12345 Town", "Austria", "+1 234", "a.b", "web"}},
    {"reference without the other columns", "13;12", false, {}},
    {"reference line", "13;12;;;;;;;x", true, {13, true, 12, "", "", "", "", "", "", "x", ""}},
    {"reference to an unknown number", "14;99;;;;;;;x", true, {14, true, 99, "", "", "", "", "", "", "x", ""}},
    {"homepage column missing", "15;;N;;S;C;Country;P;E", true,
     {15, false, 0, "N", "", "S", "C", "Country", "P", "E", ""}},
    {"nothing after the eighth separator", "15;;N;;S;C;Country;P;", false, {}},
    {"number is not a number", "abc;;N;;S;C;Country;P;E;H", false, {}},
    {"text after the digits is ignored", "16x;;N;;S;C;Country;P;E;H", true,
     {16, false, 0, "N", "", "S", "C", "Country", "P", "E", "H"}},
    {"blank columns are empty, names lose their blanks", "17;   ; Name ;   ;S;C;Country;P;E; H ", true,
     {17, false, 0, "Name", "", "S", "C", "Country", "P", "E", "H"}},
    {"only blanks are trimmed, tabs stay", "18;;\tName\t;;S;C;Country;P;E;H", true,
     {18, false, 0, "\tName\t", "", "S", "C", "Country", "P", "E", "H"}},
    {"blanks around the number", "  19  ;;N;;S;C;Country;P;E;H", true,
     {19, false, 0, "N", "", "S", "C", "Country", "P", "E", "H"}},
    {"an eleventh column is ignored", "20;;N;;S;C;Country;P;E;H;extra", true,
     {20, false, 0, "N", "", "S", "C", "Country", "P", "E", "H"}},
    {"empty homepage column", "21;;N;;S;C;Country;P;E;", true,
     {21, false, 0, "N", "", "S", "C", "Country", "P", "E", ""}},
    {"Latin-1 letters are kept", "22;;M\xfcller & S\xf6hne;;Stra\xdf" "e 5;1010 Wien;Austria;1;e;h", true,
     {22, false, 0, "M\xfcller & S\xf6hne", "", "Stra\xdf" "e 5", "1010 Wien", "Austria", "1", "e", "h"}},
    {"signed numbers", "-23;+12;;;;;;;x", true, {-23, true, 12, "", "", "", "", "", "", "x", ""}},
    {"reference column holds no number", "24;twelve;N;;S;C;Country;P;E;H", false, {}},
    {"header line", "Number;Reference;Name;Name 2;Street;City;Country;Phone;E-mail;Homepage", false, {}},
    {"empty line", "", false, {}},
    {"separators only", ";;;;;;;;;", false, {}},
    {"blank number column", " ;;N;;S;C;Country;P;E;H", false, {}},
    {"largest number", "2147483647;;N;;S;C;Country;P;E;H", true,
     {INT32_MAX, false, 0, "N", "", "S", "C", "Country", "P", "E", "H"}},
    {"smallest number", "-2147483648;;N;;S;C;Country;P;E;H", true,
     {INT32_MIN, false, 0, "N", "", "S", "C", "Country", "P", "E", "H"}},
    {"number beyond 32 bits", "2147483648;;N;;S;C;Country;P;E;H", false, {}},
    {"reference beyond 32 bits", "25;-2147483649;;;;;;;x", false, {}},
    {"trailing carriage return is data", "26;;N;;S;C;Country;P;E;H\r", true,
     {26, false, 0, "N", "", "S", "C", "Country", "P", "E", "H\r"}},
};

TEST(DealerLine, ParsesTheColumnsOfEachLine)
{
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(c.what);
        // The line and the expected texts go through the same conversion, so Latin-1 letters
        // compare equal when the parser leaves them alone.
        std::optional<Dealer> dealer = parseDealerLine(fromAscii(c.line));
        // Stops the whole test on a wrong verdict, since the comparisons below only make sense
        // when the line and its expectation agree.
        ASSERT_EQ(dealer.has_value(), c.accepted) << c.line;
        // A rejected line has no expected texts; going on would convert null pointers.
        if (!dealer)
            continue;
        const Fields& e = c.expected;
        EXPECT_EQ(dealer->id, e.id);
        EXPECT_EQ(dealer->hasReference, e.hasReference);
        EXPECT_EQ(dealer->referenceId, e.referenceId);
        EXPECT_EQ(dealer->name, fromAscii(e.name));
        EXPECT_EQ(dealer->name2, fromAscii(e.name2));
        EXPECT_EQ(dealer->street, fromAscii(e.street));
        EXPECT_EQ(dealer->city, fromAscii(e.city));
        EXPECT_EQ(dealer->country, fromAscii(e.country));
        EXPECT_EQ(dealer->phone, fromAscii(e.phone));
        EXPECT_EQ(dealer->email, fromAscii(e.email));
        EXPECT_EQ(dealer->homepage, fromAscii(e.homepage));
    }
}

// One sign may come first, then at least one digit is needed, and reading stops at the first other
// character: "12;3" gives 12 and "4 5" gives 4. The value sets the limit and not the length, so a
// long run of zeros before 42 is fine while twenty nines give no number. A tab in front is not
// skipped.
TEST(DealerLine, NumbersReadAsFarAsTheDigitsGo)
{
    struct Case { const char16_t* text; std::optional<std::int32_t> value; };
    const Case cases[] = {
        {u"0", 0}, {u"007", 7}, {u"+5", 5}, {u"-5", -5}, {u"12;3", 12}, {u"4 5", 4},
        {u"00000000000000000042", 42}, {u"", std::nullopt}, {u"+", std::nullopt}, {u"-", std::nullopt},
        {u"+-1", std::nullopt}, {u"x1", std::nullopt}, {u"\t1", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        // Digits of other scripts are not decimal digits here.
        {u"\u0661\u0662", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text is converted only to name the failing case in the output.
        SCOPED_TRACE(toUtf8(c.text));
        EXPECT_EQ(parseDealerNumber(c.text), c.value);
    }
}

TEST(Dealer, DefaultDealerIsTheMakerWithNumberOne)
{
    const Dealer& dealer = defaultDealer();
    EXPECT_EQ(dealer.id, 1);
    EXPECT_FALSE(dealer.hasReference);
    EXPECT_EQ(dealer.referenceId, 0);
    EXPECT_FALSE(dealer.name.empty());
    EXPECT_TRUE(dealer.name2.empty());
    EXPECT_FALSE(dealer.country.empty());
    // Each call has to return the same object, because the directory tests recognise the default
    // dealer by its address.
    EXPECT_EQ(&dealer, &defaultDealer());
    // A new Dealer starts out as the default dealer, and a copy is a full copy.
    EXPECT_EQ(Dealer(), dealer);
    // Changing the copy must leave the shared default dealer as it was.
    Dealer copy = dealer;
    copy.phone += u"9";
    EXPECT_NE(copy, dealer);
}

}  // namespace
