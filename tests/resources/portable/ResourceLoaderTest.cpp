// The loader's language fallback and string table reading, over an in-memory
// module (the native build has no resource sections).
#include <gtest/gtest.h>

#include <cstring>

#include "ui/ResourceLoader.h"
#include "ui/portable/ResourceTable.h"

namespace {

using KvCom::ResourceEntry;
using KvCom::ResourceLoader;
using KvCom::ResourceTable;

// A string table block: sixteen entries of a length and that many units.
std::vector<std::uint8_t> stringBlock(const std::vector<std::u16string>& entries)
{
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < 16; ++i) {
        std::u16string text = i < entries.size() ? entries[i] : std::u16string();
        units.push_back(static_cast<char16_t>(text.size()));
        units.insert(units.end(), text.begin(), text.end());
    }
    std::vector<std::uint8_t> bytes(units.size() * 2);
    std::memcpy(bytes.data(), units.data(), bytes.size());
    return bytes;
}

ResourceEntry entry(unsigned type, unsigned id, std::uint16_t language, std::vector<std::uint8_t> bytes)
{
    ResourceEntry e;
    e.type = type;
    e.id = id;
    e.language = language;
    e.bytes = std::move(bytes);
    return e;
}

// String 6 and string 17 in three languages; the Swiss German block only
// holds string 17, so string 6 must not come from it.
class LoaderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const unsigned st = ResourceLoader::kStringTableType;
        table.entries.push_back(entry(st, 1, 0x0407, stringBlock({u"", u"", u"", u"", u"", u"", u"Beim nächsten Start"})));
        table.entries.push_back(entry(st, 1, 0x0409, stringBlock({u"", u"", u"", u"", u"", u"", u"At next start"})));
        table.entries.push_back(entry(st, 1, 0x040C, stringBlock({u"", u"", u"", u"", u"", u"", u"Au prochain démarrage"})));
        table.entries.push_back(entry(st, 2, 0x0409, stringBlock({u"", u"seventeen"})));
        table.entries.push_back(entry(st, 2, 0x0807, stringBlock({u"", u"siebzehn (CH)"})));
        table.entries.push_back(entry(st, 2, 0x0407, stringBlock({u"", u"siebzehn"})));
        table.entries.push_back(entry(ResourceLoader::kDialogType, 105, 0x0409, {1, 2, 3}));
        table.entries.push_back(entry(ResourceLoader::kDialogType, 105, 0x0415, {4, 5, 6}));
        loader.setModule(&table);
    }

    std::u16string text(std::uint16_t language, unsigned id)
    {
        loader.setLanguage(language);
        return loader.loadString(id, 100);
    }

    ResourceTable table;
    ResourceLoader loader;
};

TEST_F(LoaderFixture, StartsInEnglishWithoutModuleUntilSet)
{
    ResourceLoader fresh;
    EXPECT_EQ(fresh.getLanguage(), 0x0409);
    EXPECT_EQ(fresh.getModule(), nullptr);
    char16_t buffer[10] = {u'x'};
    EXPECT_EQ(fresh.loadString(6, buffer, 10), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(fresh.loadDialogTemplate(105), nullptr);
}

TEST_F(LoaderFixture, LanguageFallbackTable)
{
    struct Case {
        std::uint16_t language;
        unsigned id;
        std::u16string expected;
    } cases[] = {
        {0x0409, 6, u"At next start"},
        {0x0407, 6, u"Beim nächsten Start"},
        {0x0807, 6, u"Beim nächsten Start"},  // Swiss German: related language
        {0x0C07, 6, u"Beim nächsten Start"},  // Austrian German
        {0x0C0A, 6, u"At next start"},  // Spanish: none of its own, English
        {0x080C, 6, u"Au prochain démarrage"},  // Belgian French
        {0x0809, 6, u"At next start"},  // British English: primary language English
        {0x0807, 17, u"siebzehn (CH)"},  // the exact language wins over the first related one
        {0x0C07, 17, u"siebzehn (CH)"},  // first related in module order
        {0x0411, 17, u"seventeen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "language 0x" << c.language << " id " << std::dec << c.id);
        EXPECT_EQ(text(c.language, c.id), c.expected);
    }
}

TEST_F(LoaderFixture, LanguageGivenByTheCallerOverridesTheCurrentOne)
{
    loader.setLanguage(0x0409);
    EXPECT_EQ(loader.loadString(6, 100, 0x0807), u"Beim nächsten Start");
    EXPECT_EQ(loader.loadString(6, 100, 0x0C0A), u"At next start");
    const auto* polish = static_cast<const std::uint8_t*>(loader.loadDialogTemplate(105, 0x0415));
    ASSERT_NE(polish, nullptr);
    EXPECT_EQ(polish[0], 4);
    // The current language stays as it was, and still counts for the others.
    EXPECT_EQ(loader.getLanguage(), 0x0409);
    EXPECT_EQ(loader.loadString(6, 100), u"At next start");
}

TEST_F(LoaderFixture, MissingStringsAreEmpty)
{
    EXPECT_EQ(text(0x0409, 5), u"");  // empty entry in an existing block
    EXPECT_EQ(text(0x0409, 40), u"");  // no such block
    EXPECT_EQ(text(0x0407, 33), u"");
}

TEST_F(LoaderFixture, StringIsCutToCapacityMinusOne)
{
    loader.setLanguage(0x0409);
    char16_t buffer[6];
    EXPECT_EQ(loader.loadString(6, buffer, 6), 5u);
    EXPECT_EQ(std::u16string(buffer), u"At ne");
    char16_t one[1] = {u'x'};
    EXPECT_EQ(loader.loadString(6, one, 1), 0u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(loader.loadString(6, nullptr, 10), 0u);
}

TEST_F(LoaderFixture, DialogTemplateFollowsTheSameFallback)
{
    loader.setLanguage(0x0415);
    const auto* polish = static_cast<const std::uint8_t*>(loader.loadDialogTemplate(105));
    ASSERT_NE(polish, nullptr);
    EXPECT_EQ(polish[0], 4);
    loader.setLanguage(0x040E);
    const auto* english = static_cast<const std::uint8_t*>(loader.loadDialogTemplate(105));
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english[0], 1);
    EXPECT_EQ(loader.loadDialogTemplate(107), nullptr);
    EXPECT_EQ(loader.loadMenu(1), nullptr);
}

TEST(StringTableEntry, DamagedBlocksNeverReadPastTheirEnd)
{
    // Entry 0 "ab", entry 1 claims 9 units but the block ends after 2.
    const char16_t block[] = {2, u'a', u'b', 9, u'x', u'y'};
    char16_t buffer[16];
    struct Case {
        unsigned index;
        std::size_t units;
        std::u16string expected;
    } cases[] = {
        {0, 6, u"ab"},
        {1, 6, u"xy"},
        {2, 6, u""},
        {15, 6, u""},
        {16, 6, u""},
        {0, 0, u""},
        {0, 2, u"a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " units " << c.units);
        std::size_t n = KvCom::copyStringTableEntry(block, c.units, c.index, buffer, 16);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(n, c.expected.size());
    }
}

TEST(RelatedLanguage, FirstWithTheSamePrimaryLanguage)
{
    EXPECT_EQ(KvCom::relatedLanguage(0x0807, {0x0409, 0x0407, 0x0C07}), 0x0407);
    EXPECT_EQ(KvCom::relatedLanguage(0x0C0A, {0x0409, 0x0407}), 0);
    EXPECT_EQ(KvCom::relatedLanguage(0x0414, {0x0814}), 0x0814);  // Bokmål and Nynorsk share 0x14
    EXPECT_EQ(KvCom::relatedLanguage(0x0409, {}), 0);
}

}  // namespace
