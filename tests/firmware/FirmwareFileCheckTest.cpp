#include <gtest/gtest.h>

#include <string>

#include "firmware/FirmwareFileCheck.h"
#include "firmware/FirmwareRecords.h"
#include "platform/KvException.h"
#include "FirmwareTestSupport.h"

namespace {

using namespace KvCom;
using KvTest::FirmwareFolder;
using KvTest::hexRecord;
using KvTest::Bytes;

FirmwareFileVerdict check(const std::string& text)
{
    return checkHexFirmware(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), u"fw.hex");
}

const std::string kData = ":0400000001020304F2";
const std::string kEnd = ":00000001FF";

TEST(FirmwareFileCheck, HexFilesAreRefusedAtTheLineThatIsWrong)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;  // 0: good
        const char16_t* problem;
    };
    const std::string longest = hexRecord(0x00, 0, Bytes(42, 0x5A));  // 95 characters
    const std::string tooLong = hexRecord(0x00, 0, Bytes(43, 0x5A));  // 97
    const Case cases[] = {
        {"CR LF lines", kData + "\r\n" + kEnd + "\r\n", 0, u""},
        {"LF lines", kData + "\n" + kEnd + "\n", 0, u""},
        {"no line end after the end record", kData + "\r\n" + kEnd, 0, u""},
        {"empty lines after the end record", kData + "\r\n" + kEnd + "\r\n\r\n\n", 0, u""},
        {"lower-case digits", ":0400000001020304f2\n" + kEnd + "\n", 0, u""},
        {"address and start records", hexRecord(0x04, 0, {0x00, 0x01}) + "\n" + hexRecord(0x02, 0, {0x10, 0x00}) +
                                          "\n" + hexRecord(0x05, 0, {0, 0, 1, 0}) + "\n" +
                                          hexRecord(0x03, 0, {0, 0, 1, 0}) + "\n" + kEnd + "\n",
         0, u""},
        {"95 characters", longest + "\r\n" + kEnd + "\r\n", 0, u""},
        {"96 characters and more", tooLong + "\r\n" + kEnd + "\r\n", 1,
         u"record of 97 characters, at most 95 are allowed"},
        {"a text file", "Hello, display.\r\n", 1, u"does not start with \":\" (not an Intel HEX record)"},
        {"text before the records", "firmware 3.1\r\n" + kData + "\r\n" + kEnd + "\r\n", 1,
         u"does not start with \":\" (not an Intel HEX record)"},
        {"bad checksum", kData + "\r\n:0400000001020304F3\r\n" + kEnd + "\r\n", 2,
         u"checksum 0xF3 is wrong, the record needs 0xF2"},
        {"missing end record", kData + "\r\n" + kData + "\r\n", 2,
         u"no end record (\":00000001FF\"): the file is cut short"},
        {"a record after the end record", kEnd + "\r\n" + kData + "\r\n", 2, u"text after the end record"},
        {"count that does not match", ":0500000001020304F1\r\n" + kEnd + "\r\n", 1,
         u"byte count 0x05 does not match the 4 data bytes of the record"},
        {"unknown type", ":00000006FA\r\n", 1, u"unknown record type 0x06"},
        {"end record with data", ":01000001AA54\r\n", 1, u"record type 0x01 needs 0 data bytes, not 1"},
        {"odd digits", ":0400000001020304F\r\n" + kEnd + "\r\n", 1, u"odd number of hexadecimal digits"},
        {"not a digit", ":04000000010203G4F2\r\n", 1, u"character 16 is not a hexadecimal digit"},
        {"too short", ":0000\r\n", 1, u"record too short (2 bytes, at least 5 needed)"},
        {"empty line between records", kData + "\r\n\r\n" + kEnd + "\r\n", 2,
         u"empty line (every line must be one record)"},
        {"a lone carriage return", kData + "\r" + kEnd + "\r\n", 1,
         u"carriage return inside the line (lines end with CR LF or LF)"},
        {"empty file", "", 0, u"the file is empty"},
    };
    for (const Case& c : cases) {
        FirmwareFileVerdict v = check(c.text);
        const bool shouldBeGood = c.line == 0 && KvString(c.problem).empty();
        EXPECT_EQ(v.good, shouldBeGood) << c.name << ": " << toUtf8(v.describe());
        EXPECT_EQ(v.line, c.line) << c.name;
        EXPECT_EQ(v.problem, c.problem) << c.name;
        EXPECT_EQ(v.file, u"fw.hex") << c.name;
    }
}

TEST(FirmwareFileCheck, TheVerdictNamesFileAndLine)
{
    FirmwareFileVerdict v = check(kData + "\r\n:0400000001020304F3\r\n");
    EXPECT_EQ(v.describe(), u"fw.hex, line 2: checksum 0xF3 is wrong, the record needs 0xF2");
    try {
        requireGoodFirmware(v, u"Tag -- ");
        ADD_FAILURE() << "a bad verdict throws";
    } catch (const InvalidFirmwareFileException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"Tag -- fw.hex, line 2: checksum 0xF3 is wrong, the record needs 0xF2");
    }
    EXPECT_NO_THROW(requireGoodFirmware(check(kEnd + "\n"), u"Tag -- "));
}

TEST(FirmwareFileCheck, FilesOnDiskHexAndRom)
{
    FirmwareFolder folder;
    const KvString good = folder.write("good.hex", kData + "\n" + kEnd + "\n");
    const KvString text = folder.write("notes.hex", "just text\n");
    const KvString empty = folder.write("empty.rom", "");
    const KvString rom = folder.write("vnc2.rom", std::string(4096, '\x7f'));
    const KvString bigRom = folder.write("big.rom", std::string(kMaxRomFileSize + 1, '\0'));
    const KvString missing = folder.path("missing.hex");

    EXPECT_TRUE(checkHexFirmwareFile(good.c_str()).good);
    FirmwareFileVerdict v = checkHexFirmwareFile(text.c_str());
    EXPECT_FALSE(v.good);
    EXPECT_EQ(v.file, text);
    EXPECT_EQ(v.line, 1u);
    v = checkHexFirmwareFile(missing.c_str());
    EXPECT_EQ(v.problem, u"file not found");
    EXPECT_EQ(v.line, 0u);
    EXPECT_EQ(checkHexFirmwareFile(folder.root().c_str()).problem, u"not a readable regular file");
    EXPECT_EQ(checkHexFirmwareFile(nullptr).problem, u"no file name given");

    EXPECT_TRUE(checkRomFirmwareFile(rom.c_str()).good);
    EXPECT_EQ(checkRomFirmwareFile(empty.c_str()).problem, u"the file is empty");
    EXPECT_EQ(checkRomFirmwareFile(bigRom.c_str()).problem,
              u"the file has 1048577 bytes, a firmware file has at most 1048576");
    EXPECT_EQ(checkRomFirmwareFile(folder.root().c_str()).problem, u"not a readable regular file");
}

// A good HEX file of exactly `size` bytes: data records of 16 bytes with an
// extended linear address record at each 64 KiB, the end record, then as many
// empty lines as make up the size.
std::string hexFileOfSize(std::size_t size)
{
    const std::string end = kEnd + "\r\n";
    std::string text;
    text.reserve(size);
    const Bytes data = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                        0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    for (std::uint32_t address = 0;; address += 16) {
        std::string record;
        if ((address & 0xFFFF) == 0)
            record = hexRecord(0x04, 0, {static_cast<std::uint8_t>(address >> 24),
                                         static_cast<std::uint8_t>(address >> 16)}) + "\r\n";
        record += hexRecord(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data) + "\r\n";
        if (text.size() + record.size() + end.size() > size)
            break;
        text += record;
    }
    text += end;
    text.append(size - text.size(), '\n');
    return text;
}

// Each kind of file is taken up to its own limit and refused one byte beyond
// it: a HEX file of the main firmware may be far larger than a ROM image.
TEST(FirmwareFileCheck, FilesUpToTheirOwnSizeLimit)
{
    FirmwareFolder folder;
    struct Case {
        const char* name;
        bool hex;
        std::uint64_t size;
        bool good;
    } cases[] = {
        {"HEX one byte over the ROM limit", true, kMaxRomFileSize + 1, true},
        {"HEX of 8 MiB", true, 8u * 1024 * 1024, true},
        {"HEX at its limit", true, kMaxHexFileSize, true},
        {"HEX one byte over its limit", true, kMaxHexFileSize + 1, false},
        {"ROM at its limit", false, kMaxRomFileSize, true},
        {"ROM one byte over its limit", false, kMaxRomFileSize + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t size = static_cast<std::size_t>(c.size);
        const KvString path =
            c.hex ? folder.write("big.hex", hexFileOfSize(size)) : folder.write("big.rom", std::string(size, '\x5a'));
        const FirmwareFileVerdict v = c.hex ? checkHexFirmwareFile(path.c_str()) : checkRomFirmwareFile(path.c_str());
        EXPECT_EQ(v.good, c.good) << toUtf8(v.describe());
        if (!c.good)
            EXPECT_EQ(v.problem, u"the file has " + toDecimal(static_cast<long long>(c.size)) +
                                     u" bytes, a firmware file has at most " +
                                     toDecimal(static_cast<long long>(c.size - 1)));
    }
}

// What a checked file gives the boot loaders: the same records for CR LF and
// LF files, each without its line end.
TEST(FirmwareFileCheck, CheckedFilesCutIntoTheSameRecordsWhateverTheLineEnds)
{
    const KvTest::HexImage image = KvTest::makeHexImage(40, 0xFFF0, 7);
    std::string lf;
    for (char c : image.text)
        if (c != '\r')
            lf += c;
    auto texts = [](const std::string& file) {
        std::vector<std::string> out;
        for (const FirmwareRecord& r : cutFirmwareRecords(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()))
            out.push_back(file.substr(r.start, r.length));
        return out;
    };
    ASSERT_TRUE(check(image.text).good);
    ASSERT_TRUE(check(lf).good);
    const std::vector<std::string> records = texts(image.text);
    EXPECT_EQ(texts(lf), records);
    for (const std::string& r : records) {
        EXPECT_EQ(r.find_first_of("\r\n"), std::string::npos) << r;
        EXPECT_TRUE(check(r + "\n" + kEnd).good || r == kEnd) << r;
    }
}

}  // namespace
