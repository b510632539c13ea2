/*
 * Cuts small byte strings with cutFirmwareRecords and checks where records begin, where they stop
 * and where the next one starts. The first test compares the record texts, and the second checks
 * that the offsets cover the whole input without gaps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/FirmwareRecords.h"

namespace {

using namespace KvCom;

// Rebuilds each record's text from start and length, so a wrong offset shows up as a wrong string.
std::vector<std::string> cut(const std::string& file)
{
    std::vector<std::string> texts;
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    for (const FirmwareRecord& r : cutFirmwareRecords(data, file.size()))
        texts.push_back(file.substr(r.start, r.length));
    return texts;
}

TEST(FirmwareRecords, CutAtEveryColonWithoutTheLineEnds)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> records;
    };
    // A colon starts a new record even in the middle of a line, so "::" gives two. The first byte
    // starts a record whatever it is, which is why a lone line feed gives one empty record and
    // empty input gives none.
    const Case cases[] = {
        {"three short records", ":a\r\n:b\r\n:c\r\n", {":a", ":b", ":c"}},
        {"real records", ":0400000001020304F2\r\n:00000001FF\r\n", {":0400000001020304F2", ":00000001FF"}},
        // A last record without a line end keeps all its characters.
        {"no final line end", ":abc\r\n:def", {":abc", ":def"}},
        {"single line feeds end records too", ":ab\n:cd\n", {":ab", ":cd"}},
        {"empty lines after the last record", ":ab\r\n:cd\r\n\r\n\n", {":ab", ":cd"}},
        {"text before the first colon is a record", "xy\r\n:ab\r\n", {"xy", ":ab"}},
        {"a colon at position 0 only starts", ":\r\n", {":"}},
        {"colons back to back", "::\r\n", {":", ":"}},
        {"one byte", "x", {"x"}},
        {"a line end alone", "\n", {""}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut(c.file), c.records) << c.name;
}

TEST(FirmwareRecords, EveryByteIsInOneRecordOrItsLineEnd)
{
    // The expected starts are 0, 1, 4, 7 and 16, and the last next is 18, the file size. The
    // record at 7 has length 5 and skips four line end characters.
    const std::string file = "::ab:\r\n:cdef\r\n\r\n:x";
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    std::size_t expectedStart = 0;
    for (const FirmwareRecord& r : cutFirmwareRecords(data, file.size())) {
        EXPECT_EQ(r.start, expectedStart);
        EXPECT_LE(r.start + r.length, r.next);
        for (std::size_t i = r.start + r.length; i < r.next; ++i)
            EXPECT_TRUE(file[i] == '\r' || file[i] == '\n') << "only line ends are left out";
        expectedStart = r.next;
    }
    // Catches bytes dropped after the last record, which the checks inside the loop cannot see.
    EXPECT_EQ(expectedStart, file.size());
}

}  // namespace
