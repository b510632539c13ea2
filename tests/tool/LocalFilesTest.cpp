// The local side of a fetch: which names from a display may name a local
// file, and a partial file that never takes the name of one already there.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ToolFiles.h"

namespace fs = std::filesystem;

namespace {

// Checks names from a display against a table, and then the two steps by which a fetched file gets
// its place on this computer. The name check works on strings alone, so it needs no folder. The
// file tests share a fixture that gives each of them a scratch folder, where small files with
// known texts stand for what the user already has. After a call the tests read those files again,
// because a refused or failed step must leave them as they were.
struct NameCase {
    const char* name;
    const char* linuxProblem;    // "" when the name is fine
    const char* windowsProblem;  // the same by Windows' rules
};

// A row pins which rule speaks when several could: "C:x" is a drive, while "name:stream", with
// more than one letter before the colon, is a stream. "Grüße.txt" holds the byte 9F in its UTF-8
// form and is still fine, whereas C2 9B is the control character U+009B, so bytes must be judged
// as decoded characters.
const NameCase kNames[] = {
    {"BOOK.BRL", "", ""},
    {"Grüße.txt", "", ""},
    {"a b.txt", "", ""},
    {"", "it names no file", "it names no file"},
    {".", "it names no file", "it names no file"},
    {"..", "it names no file", "it names no file"},
    {"bell\a.txt", "it holds the control character \\x07", "it holds the control character \\x07"},
    {"esc\x1b[2J", "it holds the control character \\x1B", "it holds the control character \\x1B"},
    {"line\nfeed", "it holds the control character \\x0A", "it holds the control character \\x0A"},
    {"c1\xc2\x9b", "it holds the control character \\x9B", "it holds the control character \\x9B"},
    {"C:x", "", "it begins with a drive (\"C:\")"},
    {"z:autoexec.bat", "", "it begins with a drive (\"z:\")"},
    {"name:stream", "", "a \":\" names a stream of another file on Windows"},
    {"CON", "", "\"CON\" is a device on Windows, not a file"},
    {"con.txt", "", "\"CON\" is a device on Windows, not a file"},
    {"Nul .brl", "", "\"NUL\" is a device on Windows, not a file"},
    {"aux", "", "\"AUX\" is a device on Windows, not a file"},
    {"PRN.x.y", "", "\"PRN\" is a device on Windows, not a file"},
    {"COM1", "", "\"COM1\" is a device on Windows, not a file"},
    {"lpt9.doc", "", "\"LPT9\" is a device on Windows, not a file"},
    {"COM0", "", ""},
    {"COM10", "", ""},
    {"CONSOLE.txt", "", ""},
    {"trailing.", "", "Windows drops the dots and blanks a name ends in"},
    {"trailing ", "", "Windows drops the dots and blanks a name ends in"},
    {"what?.txt", "", "Windows file names cannot hold \"?\""},
    {"a|b", "", "Windows file names cannot hold \"|\""},
};

// A file that cannot be opened reads as "", just like an empty one, so tests that care about the
// difference also ask whether the file exists.
std::string contentOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& p, const std::string& text)
{
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before the next call looks at it. An existing file is overwritten.
    std::ofstream(p, std::ios::binary) << text;
}

class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's address makes the name: gtest builds a new object for each test, and no
        // two living objects share an address.
        folder = fs::temp_directory_path() /
                 ("kvtool-local-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

}  // namespace

TEST(LocalNames, DisplayNamesAreCheckedByThisSystemsRules)
{
    for (const NameCase& c : kNames) {
        // The flag picks the rule set, so both columns are checked on whichever system the test
        // runs.
        EXPECT_EQ(KvTool::localNameProblem(c.name, false), c.linuxProblem) << c.name;
        EXPECT_EQ(KvTool::localNameProblem(c.name, true), c.windowsProblem) << c.name;
    }
}

TEST_F(LocalFiles, APartFileIsNewAndLeavesEveryOtherFileAsItWas)
{
    const fs::path local = folder / "book.brl";
    write(local, "the user's book");
    // This takes the obvious name for a part file, which forces the call to find another one.
    write(folder / "book.brl.part", "the user's own part file");
    std::string problem;
    const std::string first = KvTool::createPartFile(local.string(), problem);
    // The first part file still exists here, so the second call has to avoid that name too.
    const std::string second = KvTool::createPartFile(local.string(), problem);
    ASSERT_FALSE(first.empty()) << problem;
    ASSERT_FALSE(second.empty()) << problem;
    EXPECT_NE(first, second);
    for (const std::string& part : {first, second}) {
        EXPECT_EQ(fs::path(part).parent_path(), folder) << part;
        EXPECT_NE(fs::path(part).filename(), "book.brl.part") << part;
        EXPECT_TRUE(fs::exists(part)) << part;
        EXPECT_EQ(fs::file_size(part), 0u) << part;
    }
    EXPECT_EQ(contentOf(local), "the user's book");
    EXPECT_EQ(contentOf(folder / "book.brl.part"), "the user's own part file");

    // Failure is told by an empty name, with the cause left in the string passed in.
    EXPECT_TRUE(KvTool::createPartFile((folder / "no-such-folder" / "x").string(), problem).empty());
    EXPECT_EQ(problem, "no such file or folder");
}

TEST_F(LocalFiles, APlacedFileReplacesAnotherOnlyWhenAsked)
{
    const fs::path local = folder / "book.brl";
    const fs::path part = folder / ".book.brl.part";
    write(local, "old");
    write(part, "new");
    // A refusal must keep the part file as well, since the next call places that same file with
    // replacing allowed.
    EXPECT_FALSE(KvTool::placeLocalFile(part.string(), local.string(), false));
    EXPECT_EQ(contentOf(local), "old");
    EXPECT_EQ(contentOf(part), "new");
    EXPECT_TRUE(KvTool::placeLocalFile(part.string(), local.string(), true));
    EXPECT_EQ(contentOf(local), "new");
    EXPECT_FALSE(fs::exists(part));

    const fs::path fresh = folder / "fresh.brl";
    // The part file was used up by the placing above, so it is written anew. With no file at the
    // target, the flag may stay false.
    write(part, "again");
    EXPECT_TRUE(KvTool::placeLocalFile(part.string(), fresh.string(), false));
    EXPECT_EQ(contentOf(fresh), "again");
    EXPECT_FALSE(fs::exists(part));
}
