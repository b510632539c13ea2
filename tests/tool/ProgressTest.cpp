// What a transfer shows: the bar on a terminal and the plain lines of a pipe.
#include <gtest/gtest.h>

#include <string>

#include "Progress.h"

using KvTool::PlainProgress;
using KvTool::humanBytes;
using KvTool::progressBar;

// Checks the texts that report a transfer, with byte counts, elapsed time and terminal width all
// passed in as numbers, so that no clock or terminal is involved. The bar and the size texts come
// from plain functions whose result is compared with worked figures. The plain lines come from an
// object that remembers what it has reported, so the order of its updates is part of what those
// tests check.
TEST(ProgressBar, FillsEightyColumnsWithBarFiguresRateAndTimeLeft)
{
    // 1 MiB file, a quarter done after 10 s: 26 KiB/s, 30 s to go.
    std::string line = progressBar("book.brf", 262144, 1048576, 10000, 80);
    // The bar takes up the slack: the name and "[" need 10 columns and the text from "]" on needs
    // 45, which leaves 25 of the 80.
    EXPECT_EQ(line.size(), 80u) << line;
    EXPECT_EQ(line.rfind("book.brf [", 0), 0u) << line;
    EXPECT_NE(line.find("]  25% 256.0 KiB/1.0 MiB 25.6 KiB/s 0:30 left"), std::string::npos) << line;
    std::size_t open = line.find('['), close = line.find(']');
    std::string bar = line.substr(open + 1, close - open - 1);
    // A quarter of the bar is filled, rounded down: 25 / 4 gives 6 marks.
    EXPECT_EQ(std::count(bar.begin(), bar.end(), '#'), static_cast<long>(bar.size() / 4)) << bar;
}

TEST(ProgressBar, EdgeCases)
{
    struct Case {
        const char* what;
        std::string name;
        std::uint64_t done, total, elapsedMs;
        int columns;
        const char* contains;
        // Null skips this check, for rows where no text has to be missing.
        const char* absent;
    } cases[] = {
        {"no rate before half a second", "a.txt", 100, 1000, 200, 80, "  10% 100 B/1000 B", "/s"},
        {"nothing done yet gives no rate", "a.txt", 0, 1000, 5000, 80, "   0% 0 B/1000 B", "left"},
        {"an empty file is complete", "empty", 0, 0, 0, 80, " 100% 0 B/0 B", nullptr},
        {"more than announced counts as all", "a.txt", 1500, 1000, 1000, 80, " 100% 1000 B/1000 B", nullptr},
        {"a long name is cut in the middle", std::string(40, 'x') + ".brf", 1, 2, 0, 80, "xxxxxxxxxx...xxxxxxx.brf [", nullptr},
        {"hours when the rate is slow", "big", 1024, 10u << 20, 1000, 80, " 2:50:39 left", nullptr},
        {"a narrow terminal keeps the figures and drops the name", "book.brf", 512, 1024, 0, 32, "[", "book"},
    };
    // The slow row works out as 1024 bytes in 1 s with 10484736 bytes to go, so 10239 s, which is
    // 2:50:39. The empty file has a total of 0 and must still give 100% without dividing by it.
    for (const Case& c : cases) {
        std::string line = progressBar(c.name, c.done, c.total, c.elapsedMs, c.columns);
        // The names are ASCII, so the length in bytes equals the columns used.
        EXPECT_LE(line.size(), static_cast<std::size_t>(c.columns)) << c.what << ": " << line;
        EXPECT_NE(line.find(c.contains), std::string::npos) << c.what << ": " << line;
        if (c.absent) {
            EXPECT_EQ(line.find(c.absent), std::string::npos) << c.what << ": " << line;
        }
    }
}

TEST(ProgressBar, SizesForPeople)
{
    EXPECT_EQ(humanBytes(0), "0 B");
    EXPECT_EQ(humanBytes(1023), "1023 B");
    EXPECT_EQ(humanBytes(1024), "1.0 KiB");
    EXPECT_EQ(humanBytes(1536 * 1024), "1.5 MiB");
    // The suffix makes the shift 64 bits wide, as 5 GiB does not fit in 32 bits.
    EXPECT_EQ(humanBytes(5ull << 30), "5.0 GiB");
}

TEST(PlainProgress, OneLinePerTenthAndNoneInBetween)
{
    PlainProgress progress("book.brf");
    EXPECT_EQ(progress.update(0, 1000), "");
    // 99 of 1000 is 9.9%, still short of the first tenth.
    EXPECT_EQ(progress.update(99, 1000), "");
    EXPECT_EQ(progress.update(100, 1000), "book.brf: 10% (100 of 1000 bytes)\n");
    // 15% lies in the tenth already reported, so nothing is said.
    EXPECT_EQ(progress.update(150, 1000), "");
    // A big step is one line, for the furthest tenth, with the bytes done.
    EXPECT_EQ(progress.update(420, 1000), "book.brf: 40% (420 of 1000 bytes)\n");
    EXPECT_EQ(progress.update(1000, 1000), "book.brf: 100% (1000 of 1000 bytes)\n");
    EXPECT_EQ(progress.update(1000, 1000), "") << "nothing twice";
}

// A file of a few bytes goes in one block: one line, not ten.
TEST(PlainProgress, ASmallFileDoneAtOnceIsOneLine)
{
    PlainProgress progress("six.txt");
    EXPECT_EQ(progress.update(0, 6), "");
    // The step from 0 to 6 passes ten tenths at once and reports just the last.
    EXPECT_EQ(progress.update(6, 6), "six.txt: 100% (6 of 6 bytes)\n");
    EXPECT_EQ(progress.update(6, 6), "");
}

TEST(PlainProgress, AnEmptyFileIsReportedDoneOnce)
{
    PlainProgress progress("empty");
    // With a total of 0 the first update already means done, unlike 0 of 1000 above, which stays
    // silent.
    EXPECT_EQ(progress.update(0, 0), "empty: 100% (0 of 0 bytes)\n");
    EXPECT_EQ(progress.update(0, 0), "");
}
