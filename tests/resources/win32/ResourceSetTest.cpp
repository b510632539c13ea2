// The resource set as the built library carries it: every language, every
// string, both dialog templates, and the loader's fallback over the real
// resource section.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "resources/ResourceIds.h"
#include "support/DialogTemplate.h"
#include "support/win32/ProgramFolder.h"
#include "serviceinfo/MonthYear.h"
#include "ui/ReminderText.h"
#include "ui/ResourceAccess.h"
#include "ui/ResourceLoader.h"
#include "ui/TextSource.h"

namespace {

using KvCom::ResourceLoader;
using KvTest::DialogControl;
using KvTest::DialogTemplateInfo;

struct Language {
    std::uint16_t id;
    const char* name;
};
const Language kLanguages[] = {
    {0x0407, "German"}, {0x0409, "English"}, {0x040C, "French"}, {0x040E, "Hungarian"},
    {0x0410, "Italian"}, {0x0413, "Dutch"}, {0x0414, "Norwegian"}, {0x0415, "Polish"},
    {0x041D, "Swedish"}, {0x041F, "Turkish"}, {0x0424, "Slovenian"},
};

// The library next to the test programs' folder, as the build lays it out.
HMODULE library()
{
    static HMODULE module = LoadLibraryW(KvTest::besideTestProgram(L"..\\ServiceBytes.dll").c_str());
    return module;
}

class ResourceSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library(), nullptr) << "ServiceBytes.dll not found beside the tests folder";
        loader.setModule(library());
    }

    // The string in exactly this language, without any fallback; false when
    // the language has no block for it.
    static bool exactString(std::uint16_t language, unsigned id, std::u16string& text)
    {
        void* block = KvCom::ResourceAccess::find(library(), ResourceLoader::kStringTableType,
            KvCom::stringTableBlock(id), language);
        if (!block)
            return false;
        KvCom::ResourceAccess::Bytes bytes = KvCom::ResourceAccess::load(library(), block);
        char16_t buffer[2000];
        KvCom::copyStringTableEntry(static_cast<const char16_t*>(bytes.data), bytes.size / 2, id % 16, buffer, 2000);
        text = buffer;
        return true;
    }

    static DialogTemplateInfo exactTemplate(std::uint16_t language, unsigned id)
    {
        void* r = KvCom::ResourceAccess::find(library(), ResourceLoader::kDialogType, id, language);
        if (!r)
            return DialogTemplateInfo();
        KvCom::ResourceAccess::Bytes bytes = KvCom::ResourceAccess::load(library(), r);
        return KvTest::parseDialogTemplate(bytes.data, bytes.size);
    }

    ResourceLoader loader;
};

// The printf-style specifiers of a text, in order.
std::string specifiers(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'%') {
            out.push_back(static_cast<char>(text[i + 1]));
            ++i;
        }
    }
    return out;
}

TEST_F(ResourceSet, EdgeCasesOfTheLoader)
{
    char16_t buffer[1000];
    loader.setLanguage(0x0409);
    EXPECT_EQ(loader.loadString(IDS_REMIND_AT_NEXT_START, 100), u"At next start");

    std::u16string german;
    ASSERT_TRUE(exactString(0x0407, IDS_REMIND_AT_NEXT_START, german));
    loader.setLanguage(0x0807);
    EXPECT_EQ(loader.loadString(IDS_REMIND_AT_NEXT_START, 100), german);
    EXPECT_NE(german, u"At next start");

    loader.setLanguage(0x0C0A);
    EXPECT_EQ(loader.loadString(IDS_REMIND_AT_NEXT_START, 100), u"At next start");

    loader.setLanguage(0x0409);
    std::u16string whole = loader.loadString(IDS_MAINTENANCE_SENTENCE, 1000);
    EXPECT_EQ(loader.loadString(IDS_MAINTENANCE_SENTENCE, buffer, 20), 19u);
    EXPECT_EQ(std::u16string(buffer), whole.substr(0, 19));
    EXPECT_EQ(std::u16string(buffer), u"The last maintenanc");

    buffer[0] = u'x';
    EXPECT_EQ(loader.loadString(IDS_UNUSED, buffer, 100), 0u);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(ResourceSet, EveryLanguageHasEveryStringWithEnglishSpecifiers)
{
    std::map<unsigned, std::u16string> english;
    for (unsigned id = IDS_FIRST; id <= IDS_LAST; ++id)
        ASSERT_TRUE(exactString(0x0409, id, english[id])) << id;

    for (const Language& lang : kLanguages) {
        for (unsigned id = IDS_FIRST; id <= IDS_LAST; ++id) {
            SCOPED_TRACE(testing::Message() << lang.name << " string " << id);
            std::u16string text;
            ASSERT_TRUE(exactString(lang.id, id, text));
            if (id == IDS_UNUSED) {
                EXPECT_TRUE(text.empty());
                continue;
            }
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(specifiers(text), specifiers(english[id]));
            // Only the maintenance sentence ends with a blank, so that a
            // caller may append to it.
            bool trailingBlank = text.back() == u' ';
            EXPECT_EQ(trailingBlank, id == IDS_MAINTENANCE_SENTENCE);
            EXPECT_NE(text.front(), u' ');
        }
        // The one-year sentence, where a language has it, differs from the
        // sentence of every age in its words alone.
        std::u16string oneYear;
        if (exactString(lang.id, IDS_AGE_SENTENCE_ONE_YEAR, oneYear) && !oneYear.empty()) {
            EXPECT_EQ(specifiers(oneYear), specifiers(english[IDS_AGE_SENTENCE])) << lang.name;
            EXPECT_NE(oneYear.back(), u' ') << lang.name;
        }
        std::u16string beyond;
        if (exactString(lang.id, IDS_AGE_SENTENCE_ONE_YEAR + 1, beyond)) {
            EXPECT_TRUE(beyond.empty()) << lang.name;
        }
        loader.setLanguage(lang.id);
        EXPECT_EQ(loader.loadString(IDS_AGE_SENTENCE_ONE_YEAR + 1, 100), u"") << lang.name;
        EXPECT_EQ(loader.loadString(100, 100), u"") << lang.name;
    }
}

// The model names are never translated; both name forms carry them.
TEST_F(ResourceSet, DeviceNamesKeepTheModelNames)
{
    struct Model {
        unsigned mid, start;
        const char16_t* name;
    } models[] = {
        {10, 22, u"Corvel 80"}, {11, 23, u"Corvel 40"}, {12, 24, u"Corvel 20"}, {13, 25, u"Lintra 64"},
        {14, 26, u"Lintra 88"}, {15, 27, u"Sindra"}, {16, 28, u"Pellin 40"}, {17, 29, u"Pellin 80"},
        {18, 30, u"Tobric"}, {19, 31, u"Mirlo"}, {20, 32, u"Quenby"}, {34, 37, u"Falora"},
        {35, 38, u"Dastrel"}, {36, 39, u"Dunmere"},
    };
    for (const Language& lang : kLanguages) {
        for (const Model& m : models) {
            SCOPED_TRACE(testing::Message() << lang.name << " strings " << m.mid << "/" << m.start);
            std::u16string mid, start;
            ASSERT_TRUE(exactString(lang.id, m.mid, mid));
            ASSERT_TRUE(exactString(lang.id, m.start, start));
            EXPECT_NE(mid.find(m.name), std::u16string::npos);
            EXPECT_NE(start.find(m.name), std::u16string::npos);
            // The sentence-start form opens a sentence.
            EXPECT_TRUE(start[0] >= u'A' && start[0] <= u'Z') << "starts lower case";
        }
        std::u16string caption;
        ASSERT_TRUE(exactString(lang.id, IDS_CAPTION, caption));
        EXPECT_EQ(caption, u"Morvane") << lang.name;
    }
}

struct ExpectedControl {
    int id;
    const char16_t* className;
    std::uint32_t style;  // without WS_CHILD | WS_VISIBLE
};
const std::uint32_t kShown = WS_CHILD | WS_VISIBLE;
const ExpectedControl kControls105[] = {
    {IDOK, u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {IDC_MAINTENANCE_TEXT, u"Static", SS_LEFT | WS_GROUP},
    {-1, u"Static", SS_LEFT | WS_GROUP},
    {IDC_DEALER_TEXT, u"Edit", ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    {-1, u"Static", SS_SUNKEN | WS_GROUP},
    {-1, u"Static", SS_LEFT | WS_GROUP},
    {IDC_REMIND_AGAIN, u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
};

TEST_F(ResourceSet, EnglishTemplatesAreExactlyAsDesigned)
{
    // The English templates against the design's geometry, with its
    // deliberate changes listed one by one. The design's label widths, 39
    // for "Your dealer:" and 46 for "Remind again:", just fit MS Sans Serif;
    // where that font is missing (under Wine) Liberation Sans or DejaVu Sans
    // takes its place and cuts both labels off. So each label gets a tenth
    // more room than its text needs in the widest of the three, 44 and 52;
    // the choice list moves right to 62 to stay clear of its label; and the
    // age notice's sentence, which needs three lines in those fonts, is 8
    // units taller, with everything below it 8 units lower and the dialog 8
    // units higher. Nothing else moves. The layout suite (tests/dialogs)
    // measures every text of every language in each of the fonts.
    struct Geometry {
        unsigned id;
        int width, height;
        KvTest::DialogRect rects[7];
    };
    const Geometry designed[] = {
        {IDD_MAINTENANCE_REMINDER, 234, 181,
            {{177, 159, 50, 15}, {7, 7, 220, 35}, {7, 44, 39, 8}, {21, 56, 192, 88}, {14, 151, 206, 1},
                {7, 162, 46, 8}, {58, 160, 86, 56}}},
        {IDD_AGE_NOTICE, 234, 174,
            {{177, 151, 50, 15}, {7, 7, 220, 25}, {7, 36, 39, 8}, {21, 48, 192, 88}, {14, 143, 206, 1},
                {7, 154, 46, 8}, {59, 152, 86, 56}}},
    };
    const Geometry shipped[] = {
        {IDD_MAINTENANCE_REMINDER, 234, 181,
            {{177, 159, 50, 15}, {7, 7, 220, 35}, {7, 44, 44, 8}, {21, 56, 192, 88}, {14, 151, 206, 1},
                {7, 162, 52, 8}, {62, 160, 86, 56}}},
        {IDD_AGE_NOTICE, 234, 182,
            {{177, 159, 50, 15}, {7, 7, 220, 33}, {7, 44, 44, 8}, {21, 56, 192, 88}, {14, 151, 206, 1},
                {7, 162, 52, 8}, {62, 160, 86, 56}}},
    };
    // Where the shipped templates may differ from the design (dialog index,
    // control, member): exactly the changes described above.
    enum Member { X, Y, Width, Height };
    struct Change {
        int dialog, control;
        Member member;
    };
    const Change changes[] = {
        {0, 2, Width}, {0, 5, Width}, {0, 6, X},
        {1, 0, Y}, {1, 1, Height}, {1, 2, Y}, {1, 2, Width}, {1, 3, Y}, {1, 4, Y}, {1, 5, Y}, {1, 5, Width},
        {1, 6, X}, {1, 6, Y},
    };
    auto member = [](const KvTest::DialogRect& r, Member m) { return m == X ? r.x : m == Y ? r.y : m == Width ? r.cx : r.cy; };
    for (int d = 0; d < 2; ++d) {
        const Geometry& g = shipped[d];
        SCOPED_TRACE(testing::Message() << "dialog " << g.id);
        DialogTemplateInfo t = exactTemplate(0x0409, g.id);
        ASSERT_TRUE(t.valid);
        EXPECT_EQ(t.width, g.width);
        EXPECT_EQ(t.height, g.height);
        EXPECT_EQ(g.width, designed[d].width);
        EXPECT_EQ(g.height, designed[d].height + (d == 1 ? 8 : 0));
        ASSERT_EQ(t.controls.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            const KvTest::DialogRect& r = t.controls[i].rect;
            EXPECT_EQ(r.x, g.rects[i].x) << "control " << i;
            EXPECT_EQ(r.y, g.rects[i].y) << "control " << i;
            EXPECT_EQ(r.cx, g.rects[i].cx) << "control " << i;
            EXPECT_EQ(r.cy, g.rects[i].cy) << "control " << i;
            for (Member m : {X, Y, Width, Height}) {
                bool listed = false;
                for (const Change& c : changes)
                    listed = listed || (c.dialog == d && c.control == i && c.member == m);
                if (!listed) {
                    EXPECT_EQ(member(g.rects[i], m), member(designed[d].rects[i], m))
                        << "control " << i << " member " << m << " differs from the design without a reason";
                }
            }
        }
        // The labels stay clear of the field after them and of the box below.
        const KvTest::DialogRect& remind = t.controls[5].rect;
        EXPECT_LT(remind.x + remind.cx, t.controls[6].rect.x);
        const KvTest::DialogRect& dealer = t.controls[2].rect;
        EXPECT_LE(dealer.y + dealer.cy, t.controls[3].rect.y);
        EXPECT_LE(t.controls[1].rect.y + t.controls[1].rect.cy, dealer.y) << "the sentence ends above the label";
        EXPECT_EQ(t.controls[0].text, u"OK");
        EXPECT_EQ(t.controls[2].text, u"Your &dealer:");
        EXPECT_EQ(t.controls[5].text, u"&Remind again:");
    }
}

// The design's 234 units, and more where a language's sentence or labels
// need it: 20 for Polish as designed, a few for the languages whose texts
// run longer in the fonts that stand in for MS Sans Serif.
int templateWidth(std::uint16_t language)
{
    switch (language) {
    case 0x0415: return 254;
    case 0x040C: case 0x0413: case 0x0424: return 240;
    case 0x0410: return 238;
    default: return 234;
    }
}

TEST_F(ResourceSet, EveryLanguageHasBothTemplatesWithTheSameControls)
{
    for (const Language& lang : kLanguages) {
        for (unsigned dialog : {IDD_MAINTENANCE_REMINDER, IDD_AGE_NOTICE}) {
            SCOPED_TRACE(testing::Message() << lang.name << " dialog " << dialog);
            DialogTemplateInfo t = exactTemplate(lang.id, dialog);
            ASSERT_TRUE(t.valid);
            EXPECT_EQ(t.style, static_cast<std::uint32_t>(
                WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT));
            EXPECT_EQ(t.caption, u"Morvane");
            EXPECT_EQ(t.font, u"MS Sans Serif");
            EXPECT_EQ(t.pointSize, 8);
            EXPECT_EQ(t.width, templateWidth(lang.id));
            ASSERT_EQ(t.controls.size(), 7u);
            for (std::size_t i = 0; i < 7; ++i) {
                const DialogControl& c = t.controls[i];
                int id = kControls105[i].id;
                if (dialog == IDD_AGE_NOTICE && id == IDC_MAINTENANCE_TEXT)
                    id = IDC_AGE_TEXT;
                EXPECT_EQ(c.id, id) << "control " << i;
                EXPECT_EQ(c.className, kControls105[i].className) << "control " << i;
                EXPECT_EQ(c.style, kControls105[i].style | kShown) << "control " << i;
            }
            // Neither field overlaps its label or another field; the
            // combo box's height is that of its drop-down list.
            std::vector<KvTest::DialogRect> visible;
            for (const DialogControl& c : t.controls) {
                KvTest::DialogRect r = c.rect;
                if (c.className == u"ComboBox")
                    r.cy = 14;
                EXPECT_TRUE(r.inside(t.width, t.height)) << "control " << visible.size() << " leaves the dialog";
                visible.push_back(r);
            }
            for (std::size_t a = 0; a < visible.size(); ++a)
                for (std::size_t b = a + 1; b < visible.size(); ++b)
                    EXPECT_FALSE(visible[a].intersects(visible[b])) << "controls " << a << " and " << b << " overlap";
            // The label texts are translated; OK stays.
            EXPECT_EQ(t.controls[0].text, u"OK");
            EXPECT_FALSE(t.controls[2].text.empty());
            EXPECT_FALSE(t.controls[5].text.empty());
        }
    }
}

TEST_F(ResourceSet, PolishTemplatesAreWiderWhereTheTextIs)
{
    for (unsigned dialog : {IDD_MAINTENANCE_REMINDER, IDD_AGE_NOTICE}) {
        SCOPED_TRACE(testing::Message() << "dialog " << dialog);
        DialogTemplateInfo en = exactTemplate(0x0409, dialog);
        DialogTemplateInfo pl = exactTemplate(0x0415, dialog);
        ASSERT_EQ(pl.controls.size(), 7u);
        EXPECT_EQ(pl.controls[0].rect.x, en.controls[0].rect.x + 20);  // button
        EXPECT_EQ(pl.controls[1].rect.cx, en.controls[1].rect.cx + 20);  // sentence
        EXPECT_EQ(pl.controls[3].rect.cx, en.controls[3].rect.cx + 20);  // dealer box
        EXPECT_EQ(pl.controls[4].rect.cx, en.controls[4].rect.cx + 20);  // separator
    }
}

TEST_F(ResourceSet, LoaderFindsTemplatesAndScales)
{
    loader.setLanguage(0x0415);
    const void* polish = loader.loadDialogTemplate(IDD_MAINTENANCE_REMINDER);
    ASSERT_NE(polish, nullptr);
    EXPECT_EQ(KvTest::parseDialogTemplate(polish, 4096).width, 254);
    loader.setLanguage(0x0816);  // Portuguese: English
    const void* english = loader.loadDialogTemplate(IDD_AGE_NOTICE);
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(KvTest::parseDialogTemplate(english, 4096).height, 182);
    EXPECT_EQ(loader.loadDialogTemplate(ResourceLoader::kScaleTemplateId), nullptr);
    EXPECT_EQ(loader.loadMenu(1), nullptr);

    int x = 0, y = 0;
    loader.dialogScale(x, y);
    LONG units = GetDialogBaseUnits();
    EXPECT_EQ(x, LOWORD(units) * 100 / 4);
    EXPECT_EQ(y, HIWORD(units) * 100 / 8);
}


// The month text that the record and the sentence get, through the texts'
// own language: the eleven languages in their own order, every other
// language in English beside its English texts.
TEST_F(ResourceSet, MonthTextFollowsTheLanguageOfTheTexts)
{
    struct Case {
        std::uint16_t language;
        const char16_t* text;
    } cases[] = {
        {0x0407, u"September 2009"}, {0x0409, u"September 2009"}, {0x040C, u"septembre 2009"},
        {0x040E, u"2009. szeptember"}, {0x0410, u"settembre 2009"}, {0x0413, u"september 2009"},
        {0x0414, u"september 2009"}, {0x0415, u"wrzesie\u0144 2009"}, {0x041D, u"september 2009"},
        {0x041F, u"Eyl\u00fcl 2009"}, {0x0424, u"september 2009"},
        // German (Switzerland) reads the German texts and its own month.
        {0x0807, u"September 2009"},
        // No texts of their own: English, whatever the platform knows.
        {0x0419, u"September 2009"}, {0x0C0A, u"September 2009"}, {0x9999, u"September 2009"},
    };
    KvCom::PlatformTexts texts(loader);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.language);
        EXPECT_EQ(texts.formatMonthYear(KvCom::MonthYear(9, 2009), c.language), c.text);
    }
    // The longest month name of the eleven still fits the record's field.
    EXPECT_EQ(texts.formatMonthYear(KvCom::MonthYear(12, 2089), 0x040E), u"2089. december");
}

TEST_F(ResourceSet, PolishAgeSentenceForEveryAge)
{
    // Written out by hand: "roku" for one, "lat" for every number from 2 up
    // (the count follows "powyżej", which takes the genitive: singular for
    // one, plural beyond), where "ponad" wanted "lata" for 2-4, 22-24, ...
    const char16_t* const expected[] = {
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 1 roku.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 2 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 3 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 4 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 5 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 6 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 7 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 8 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 9 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 10 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 11 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 12 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 13 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 14 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 15 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 16 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 17 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 18 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 19 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 20 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 21 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 22 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 23 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 24 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 25 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 26 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 27 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 28 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 29 lat.",
        u"Twoje urz\u0105dzenie Pellin 40 ma powy\u017cej 30 lat.",
    };
    KvCom::PlatformTexts texts(loader);
    for (int age = 1; age <= 30; ++age) {
        SCOPED_TRACE(age);
        const std::u16string sentence = KvCom::ageSentence(texts, 0x74, age, 0x0415);
        const std::u16string first = expected[age - 1];
        EXPECT_EQ(sentence.substr(0, first.size()), first);
        EXPECT_EQ(sentence.substr(first.size(), 10), u" Ch\u0119tnie d");
    }
}

// One year in the singular where the language says it so; two years, and
// English (as it stands), as every other age.
TEST_F(ResourceSet, AgeSentenceOfOneYearInEveryLanguage)
{
    struct Case {
        std::uint16_t language;
        const char16_t* oneYear;
        const char16_t* twoYears;
    } cases[] = {
        {0x0407, u" \u00e4lter als 1 Jahr. ", u" \u00e4lter als 2 Jahre. "},
        {0x0409, u" older than 1 years. ", u" older than 2 years. "},
        {0x040C, u" a plus de 1 an. ", u" a plus de 2 ans. "},
        {0x040E, u" t\u00f6bb mint 1 \u00e9ves. ", u" t\u00f6bb mint 2 \u00e9ves. "},
        {0x0410, u" ha pi\u00f9 di 1 anno. ", u" ha pi\u00f9 di 2 anni. "},
        {0x0413, u" ouder dan 1 jaar. ", u" ouder dan 2 jaar. "},
        {0x0414, u" eldre enn 1 \u00e5r. ", u" eldre enn 2 \u00e5r. "},
        {0x0415, u" powy\u017cej 1 roku. ", u" powy\u017cej 2 lat. "},
        {0x041D, u" \u00e4ldre \u00e4n 1 \u00e5r. ", u" \u00e4ldre \u00e4n 2 \u00e5r. "},
        {0x041F, u" 1 ya\u015f\u0131ndan b\u00fcy\u00fckt\u00fcr. ", u" 2 ya\u015f\u0131ndan b\u00fcy\u00fckt\u00fcr. "},
        {0x0424, u" starej\u0161a od 1 leta. ", u" starej\u0161a od 2 let. "},
        // German (Switzerland) reads the German sentence; Spanish the English one.
        {0x0807, u" \u00e4lter als 1 Jahr. ", u" \u00e4lter als 2 Jahre. "},
        {0x0C0A, u" older than 1 years. ", u" older than 2 years. "},
    };
    KvCom::PlatformTexts texts(loader);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.language);
        const std::u16string one = KvCom::ageSentence(texts, 0x74, 1, c.language);
        const std::u16string two = KvCom::ageSentence(texts, 0x74, 2, c.language);
        EXPECT_NE(one.find(c.oneYear), std::u16string::npos);
        EXPECT_NE(two.find(c.twoYears), std::u16string::npos);
        // Apart from the count and its noun, the two sentences are the same.
        const std::size_t head = one.find(c.oneYear);
        EXPECT_EQ(one.substr(0, head), two.substr(0, head));
        EXPECT_EQ(one.substr(head + std::u16string(c.oneYear).size()),
                  two.substr(two.find(c.twoYears) + std::u16string(c.twoYears).size()));
    }
}

// Strings a reviewer corrected; the rest of each sentence stays.
TEST_F(ResourceSet, CorrectedTranslations)
{
    struct Case {
        std::uint16_t language;
        unsigned id;
        const char16_t* start;
    } cases[] = {
        {0x040C, IDS_AGE_SENTENCE,
            u"%s a plus de %d ans. Nous serons heureux de vous pr\u00e9senter les nouveaut\u00e9s du march\u00e9 des "
            u"plages braille. Veuillez"},
        {0x041F, IDS_AGE_SENTENCE, u"%s %d ya\u015f\u0131ndan b\u00fcy\u00fckt\u00fcr. Braille ekran"},
        {0x041F, IDS_REMIND_AT_NEXT_START, u"Bir sonraki ba\u015flang\u0131\u00e7ta"},
        {0x0413, IDS_NO_INFORMATION,
            u"Het is niet bekend wanneer het laatste onderhoud is uitgevoerd. Voor optimaal gebruik raden wij u aan "
            u"regelmatig onderhoud te laten uitvoeren. Neem contact op met uw klantadviseur, uw dealer of "
            u"rechtstreeks met Morvane."},
        {0x0415, IDS_AGE_SENTENCE, u"%s ma powy\u017cej %d lat. Ch\u0119tnie"},
        // A one-letter Polish word stays with the next one on its line.
        {0x0415, IDS_MAINTENANCE_SENTENCE, u"Data ostatniego przegl\u0105du %s: %s."},
        {0x0415, IDS_NO_INFORMATION, u"Brak informacji o\u00a0tym, kiedy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.language << std::dec << " string " << c.id);
        std::u16string text;
        ASSERT_TRUE(exactString(c.language, c.id, text));
        EXPECT_EQ(text.substr(0, std::u16string(c.start).size()), c.start);
    }
    for (unsigned id : {IDS_MAINTENANCE_SENTENCE, IDS_NO_INFORMATION, IDS_AGE_SENTENCE}) {
        std::u16string text;
        ASSERT_TRUE(exactString(0x0415, id, text));
        EXPECT_NE(text.find(u"bezpo\u015brednio z\u00a0firm\u0105 Morvane."), std::u16string::npos) << id;
        EXPECT_EQ(text.find(u" z "), std::u16string::npos) << id;
    }
    std::u16string age;
    ASSERT_TRUE(exactString(0x040C, IDS_AGE_SENTENCE, age));
    EXPECT_EQ(age.find(u"afficheurs"), std::u16string::npos);
    EXPECT_NE(exactTemplate(0x040C, IDD_AGE_NOTICE).controls.at(1).text.find(u"plages braille"), std::u16string::npos);
}

// The character a label's mnemonic stands for: the one after a single "&"
// ("&&" shows an ampersand); 0 for none.
std::vector<char16_t> mnemonics(const std::u16string& text)
{
    std::vector<char16_t> found;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            found.push_back(static_cast<char16_t>(reinterpret_cast<std::uintptr_t>(
                CharUpperW(reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(text[i + 1]))))));
        ++i;
    }
    return found;
}

TEST_F(ResourceSet, LabelsHaveMnemonicsUniqueInTheirDialog)
{
    for (const Language& lang : kLanguages) {
        for (unsigned dialog : {IDD_MAINTENANCE_REMINDER, IDD_AGE_NOTICE}) {
            SCOPED_TRACE(testing::Message() << lang.name << " dialog " << dialog);
            DialogTemplateInfo t = exactTemplate(lang.id, dialog);
            ASSERT_EQ(t.controls.size(), 7u);
            std::vector<char16_t> keys;
            for (std::size_t i = 0; i < t.controls.size(); ++i) {
                const DialogControl& c = t.controls[i];
                const std::vector<char16_t> own = mnemonics(c.text);
                if (i == 2 || i == 5) {
                    // A label's key reaches the field that follows it.
                    ASSERT_EQ(own.size(), 1u) << "label " << i;
                    EXPECT_EQ(t.controls[i + 1].id, i == 2 ? IDC_DEALER_TEXT : IDC_REMIND_AGAIN);
                    EXPECT_TRUE(IsCharAlphaNumericW(own[0])) << "label " << i;
                } else {
                    EXPECT_TRUE(own.empty()) << "control " << i;
                }
                keys.insert(keys.end(), own.begin(), own.end());
            }
            ASSERT_EQ(keys.size(), 2u);
            EXPECT_NE(keys[0], keys[1]);
            // Both dialogs of a language use the same keys.
            DialogTemplateInfo other = exactTemplate(lang.id, IDD_MAINTENANCE_REMINDER);
            EXPECT_EQ(mnemonics(other.controls.at(2).text), std::vector<char16_t>{keys[0]});
            EXPECT_EQ(mnemonics(other.controls.at(5).text), std::vector<char16_t>{keys[1]});
        }
    }
}

}  // namespace
