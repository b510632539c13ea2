#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/FirmwareRecords.h"

namespace {

using namespace KvCom;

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
    const Case cases[] = {
        {"three short records", ":a\r\n:b\r\n:c\r\n", {":a", ":b", ":c"}},
        {"real records", ":0400000001020304F2\r\n:00000001FF\r\n", {":0400000001020304F2", ":00000001FF"}},
        // Without a final line end the last two characters are lost.
        {"no final line end", ":abc\r\n:def", {":abc", ":d"}},
        {"single line feeds cut one character more", ":ab\n:cd\n", {":a", ":c"}},
        {"text before the first colon is a record", "xy\r\n:ab\r\n", {"xy", ":ab"}},
        {"a colon at position 0 only starts", ":\r\n", {":"}},
        {"colons back to back", "::\r\n", {"", ":"}},
        {"one byte", "x", {""}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut(c.file), c.records) << c.name;
}

TEST(FirmwareRecords, EveryByteIsInOneRecordOrItsLineEnd)
{
    const std::string file = "::ab:\r\n:cdef\r\n\r\n:x";
    const auto* data = reinterpret_cast<const std::uint8_t*>(file.data());
    std::size_t expectedStart = 0;
    for (const FirmwareRecord& r : cutFirmwareRecords(data, file.size())) {
        EXPECT_EQ(r.start, expectedStart);
        EXPECT_LE(r.start + r.length, r.next);
        EXPECT_LE(r.next - r.start - r.length, 2u);
        expectedStart = r.next;
    }
    EXPECT_EQ(expectedStart, file.size());
}

}  // namespace
