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

// The name is just a label that comes back in the verdict's file field and in describe(), so no
// file called fw.hex has to exist. The length is passed along, so an empty string arrives as size
// 0.
FirmwareFileVerdict check(const std::string& text)
{
    return checkHexFirmware(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), u"fw.hex");
}

// The last byte is the two's complement of the sum of the others: 04 + 01 + 02 + 03 + 04 is 0x0E,
// and 0x100 - 0x0E is 0xF2. The bad checksum rows change just this byte to F3.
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
    // A record has the colon plus two digits for each of count, two address bytes, type, data and
    // checksum: 1 + 2 * (5 + 42) = 95.
    const std::string longest = hexRecord(0x00, 0, Bytes(42, 0x5A));  // 95 characters
    // One more data byte adds two digits. A record made of whole bytes has an odd length, so 97 is
    // the first one above the limit.
    const std::string tooLong = hexRecord(0x00, 0, Bytes(43, 0x5A));  // 97
    // Damaged rows keep the rest of the record right, so that just one complaint fits. In the
    // count row, for instance, 05 + 01 + 02 + 03 + 04 is 0x0F and its checksum F1 is correct,
    // which leaves the count as the sole mismatch. Character positions count from 1 with the colon
    // included, which makes the G in the digit row character 16.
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
        // The prefix is put in front of the description unchanged, so the separator has to be part
        // of the prefix.
        requireGoodFirmware(v, u"Tag -- ");
        ADD_FAILURE() << "a bad verdict throws";
    } catch (const InvalidFirmwareFileException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"Tag -- fw.hex, line 2: checksum 0xF3 is wrong, the record needs 0xF2");
    }
    // An end record on its own is a good file; data records are not required.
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
              u"the file has 262145 bytes, the USB controller holds at most 262144");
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
        {"HEX one byte over 1 MiB", true, 1024u * 1024 + 1, true},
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
            c.hex ? folder.write("big.hex", hexFileOfSize(size)) : folder.write("big.rom", std::string(size, '\0'));
        const FirmwareFileVerdict v = c.hex ? checkHexFirmwareFile(path.c_str()) : checkRomFirmwareFile(path.c_str());
        EXPECT_EQ(v.good, c.good) << toUtf8(v.describe());
        if (!c.good) {
            EXPECT_EQ(v.problem, u"the file has " + toDecimal(static_cast<long long>(c.size)) + u" bytes, " +
                                     (c.hex ? u"a firmware file has" : u"the USB controller holds") + u" at most " +
                                     toDecimal(static_cast<long long>(c.size - 1)));
        }
    }
}

// What the loaders take beyond the syntax: the boot loaders of both families
// and the braille controller's installer refuse other record types, addresses
// they do not have, an address written twice and a file without data.
TEST(FirmwareFileCheck, EachTargetRefusesWhatItsLoaderWouldRefuse)
{
    using T = FirmwareTarget;
    const std::string end = kEnd + "\r\n";
    auto line = [](const std::string& record) { return record + "\r\n"; };
    const std::string data0 = line(hexRecord(0x00, 0x0000, Bytes(16, 0x11)));
    const std::string upperFF = line(hexRecord(0x04, 0, {0x00, 0xFF}));
    struct Case {
        const char* name;
        std::string text;
        T target;
        std::size_t line;  // 0 with an empty problem: taken
        const char16_t* problem;
    };
    const Case cases[] = {
        {"start linear address (written by common toolchains)",
         data0 + line(hexRecord(0x05, 0, {0, 0, 1, 0})) + end, T::BootLoaderBank, 2,
         u"record type 0x05 (start linear address) is not taken by the display's boot loader; it takes types 0x00, "
         u"0x01 and 0x04 only"},
        {"segment address", line(hexRecord(0x02, 0, {0x10, 0x00})) + data0 + end, T::IapFlash, 1,
         u"record type 0x02 (extended segment address) is not taken by the display's boot loader (IAP); it takes "
         u"types 0x00, 0x01 and 0x04 only"},
        {"start segment address", data0 + line(hexRecord(0x03, 0, {0, 0, 1, 0})) + end, T::BrailleController, 2,
         u"record type 0x03 (start segment address) is not taken by the braille controller; it takes types 0x00, "
         u"0x01 and 0x04 only"},
        {"the same records as any Intel HEX", data0 + line(hexRecord(0x05, 0, {0, 0, 1, 0})) + end, T::AnyHex, 0, u""},
        {"an address of 32 bits", line(hexRecord(0x04, 0, {0x08, 0x00})) + data0 + end, T::BootLoaderBank, 1,
         u"extended address 0x08000000 lies outside the 0x0000 to 0x00FFFFFF that the display's boot loader writes"},
        {"the last 16 bytes of 24 bits", upperFF + line(hexRecord(0x00, 0xFFF0, Bytes(16, 1))) + end, T::IapFlash, 0,
         u""},
        {"a record across the end of 24 bits", upperFF + line(hexRecord(0x00, 0xFFF8, Bytes(16, 1))) + end,
         T::BootLoaderBank, 2,
         u"data at 0x00FFFFF8 lies outside the 0x0000 to 0x00FFFFFF that the display's boot loader writes"},
        {"the braille controller's 64 KiB, last byte", line(hexRecord(0x00, 0xFFFF, {7})) + end, T::BrailleController,
         0, u""},
        {"beyond the braille controller's 64 KiB", line(hexRecord(0x04, 0, {0x00, 0x01})) + data0 + end,
         T::BrailleController, 1,
         u"extended address 0x00010000 lies outside the 0x0000 to 0xFFFF that the braille controller writes"},
        {"a record repeated", data0 + data0 + end, T::BootLoaderBank, 2,
         u"address 0x0000 is written again (line 1 writes it too); each address may be written once"},
        {"records that overlap, later in the file lower in flash",
         line(hexRecord(0x00, 0x0100, Bytes(16, 2))) + line(hexRecord(0x00, 0x00F8, Bytes(16, 3))) + end, T::IapFlash,
         2, u"address 0x0100 is written again (line 1 writes it too); each address may be written once"},
        {"one long record covering two later ones",
         line(hexRecord(0x00, 0x0000, Bytes(32, 4))) + line(hexRecord(0x00, 0x0040, Bytes(4, 5))) +
             line(hexRecord(0x00, 0x0010, Bytes(4, 6))) + end,
         T::BrailleController, 3, u"address 0x0010 is written again (line 1 writes it too); each address may be written once"},
        {"the same address in another 64 KiB", data0 + line(hexRecord(0x04, 0, {0x00, 0x01})) + data0 + end,
         T::BootLoaderBank, 0, u""},
        {"adjacent records", data0 + line(hexRecord(0x00, 0x0010, Bytes(16, 8))) + end, T::BootLoaderBank, 0, u""},
        {"only the end record", end, T::BootLoaderBank, 0, u"no data record: the file holds no firmware"},
        {"only an address and an empty data record", line(hexRecord(0x04, 0, {0, 0})) + line(hexRecord(0x00, 0, {})) + end,
         T::IapFlash, 0, u"no data record: the file holds no firmware"},
        {"the syntax comes first", ":0400000001020304F3\r\n" + end, T::BootLoaderBank, 1,
         u"checksum 0xF3 is wrong, the record needs 0xF2"},
    };
    for (const Case& c : cases) {
        FirmwareFileVerdict v = checkHexFirmware(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size(),
                                                 u"fw.hex", c.target);
        const bool taken = c.line == 0 && KvString(c.problem).empty();
        EXPECT_EQ(v.good, taken) << c.name << ": " << toUtf8(v.describe());
        EXPECT_EQ(v.line, c.line) << c.name;
        EXPECT_EQ(toUtf8(v.problem), toUtf8(c.problem)) << c.name;
    }
}

// The simulated boot loaders refuse a record of exactly the files the check
// refuses for them, so that a file the tool lets through is one they take.
TEST(FirmwareFileCheck, TheSimulatedBootLoadersTakeWhatTheCheckTakes)
{
    auto line = [](const std::string& record) { return record + "\r\n"; };
    const std::string end = kEnd + "\r\n";
    const std::string data0 = line(hexRecord(0x00, 0x0000, Bytes(16, 0x11)));
    const std::vector<std::string> files = {
        data0 + end,
        KvTest::makeHexImage(300, 0xF800, 2).text,
        data0 + line(hexRecord(0x05, 0, {0, 0, 1, 0})) + end,
        line(hexRecord(0x02, 0, {0x10, 0x00})) + data0 + end,
        data0 + line(hexRecord(0x03, 0, {0, 0, 1, 0})) + end,
        line(hexRecord(0x04, 0, {0x08, 0x00})) + data0 + end,
        line(hexRecord(0x04, 0, {0x00, 0xFF})) + line(hexRecord(0x00, 0xFFF0, Bytes(16, 1))) + end,
        line(hexRecord(0x04, 0, {0x00, 0xFF})) + line(hexRecord(0x00, 0xFFF8, Bytes(16, 1))) + end,
        data0 + data0 + end,
        line(hexRecord(0x00, 0x0100, Bytes(16, 2))) + line(hexRecord(0x00, 0x00F8, Bytes(16, 3))) + end,
        data0 + line(hexRecord(0x04, 0, {0x00, 0x01})) + data0 + end,
        end,
        line(hexRecord(0x00, 0, {})) + end,
    };
    for (const std::string& text : files) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        KvSim::HexUpload upload;
        KvSim::FlashImage flash;
        bool taken = true;
        for (const FirmwareRecord& r : cutFirmwareRecords(bytes, text.size()))
            taken = taken && KvSim::storeHexRecord(bytes + r.start, r.length, upload, flash);
        for (FirmwareTarget target : {FirmwareTarget::BootLoaderBank, FirmwareTarget::IapFlash})
            EXPECT_EQ(checkHexFirmware(bytes, text.size(), u"fw.hex", target).good, taken) << text;
    }
}

// The USB controller's image is neither the braille controller's HEX file
// nor text given by mistake.
TEST(FirmwareFileCheck, TheUsbControllersImageIsNeitherHexNorText)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char16_t* problem;  // empty: taken
    };
    const Case cases[] = {
        {"an image", std::string("\x02\x00\x80\xFF\x00\x3C", 6) + std::string(1000, '\xA5'), u""},
        {"an image of text and one zero", std::string(500, 'A') + std::string(1, '\0') + "B", u""},
        {"the braille controller's HEX file", kData + "\r\n" + kEnd + "\r\n",
         u"an Intel HEX file, not the USB controller's image (the braille controller's firmware is loaded with "
         u"\"firmware braille\")"},
        {"release notes", "Release notes 3.1\r\n\r\n\tFixes:\r\n- the clock\f\r\n",
         u"a text file, not the USB controller's image"},
        {"release notes in UTF-8", "Versionshinweise f\xC3\xBCr 3.1\n", u"a text file, not the USB controller's image"},
        {"release notes in Latin-1", "Versionshinweise f\xFCr 3.1\n", u"a text file, not the USB controller's image"},
        {"text that begins like a record", ":00 is not a record\n", u"a text file, not the USB controller's image"},
        {"empty", "", u"the file is empty"},
        {"one byte over the controller's flash", std::string(kMaxRomFileSize + 1, '\0'),
         u"the file has 262145 bytes, the USB controller holds at most 262144"},
        {"the controller's whole flash", std::string(kMaxRomFileSize, '\0'), u""},
    };
    for (const Case& c : cases) {
        FirmwareFileVerdict v =
            checkRomFirmware(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), u"vnc2.rom");
        EXPECT_EQ(v.good, KvString(c.problem).empty()) << c.name << ": " << toUtf8(v.describe());
        EXPECT_EQ(toUtf8(v.problem), toUtf8(c.problem)) << c.name;
        EXPECT_EQ(v.line, 0u) << c.name;
    }
}

// What a checked file gives the boot loaders: the same records for CR LF and
// LF files, each without its line end.
TEST(FirmwareFileCheck, CheckedFilesCutIntoTheSameRecordsWhateverTheLineEnds)
{
    // The first record lies at 0xFFF0 and the second at 0x10000, so an address record is written
    // before each of them. That makes 40 data, 2 address and 1 end record.
    const KvTest::HexImage image = KvTest::makeHexImage(40, 0xFFF0, 7);
    std::string lf;
    for (char c : image.text)
        if (c != '\r')
            lf += c;
    // Compares the text of records rather than their offsets, since dropping the carriage returns
    // shifts every start after the first line.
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
        // Each record must also pass as a file of its own once an end record follows. The end
        // record is excused, because a second one after it counts as text after the end.
        EXPECT_TRUE(check(r + "\n" + kEnd).good || r == kEnd) << r;
    }
}

}  // namespace
