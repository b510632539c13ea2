// The base and 2005 generations against the simulated display, checked on the
// trace of the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FileTransferFixture.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "platform/KvException.h"
#include "../maintenance/Outcome.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::LocalFolder;
using KvTest::outcomeOf;
using KvTest::RecordingSink;
using KvTest::SimulatedDisplay;

namespace {

// The tests run the 2000, 2005, 20010 and newest strategies against a simulated display and
// compare exceptions, stored files and the exact text of the line. The tag constants and small
// helpers build the expected messages and exchanges. A copy onto the display checks its arguments
// and source file, asks for the disk space, then sends command, header, data blocks and end; a
// fetch sends the name and confirms block after block. Faults and state keys are set on the
// simulator before the call, since they steer the answers it gives during it.
const std::string kRefusal = "Service isn't supported for currently selected device.";
const std::string kReceiveTag = "BrailleSystemVersion2000FileTransferStrategy::receiveFile -- ";
const std::string kSendTag = "BrailleSystemVersion2000FileTransferStrategy::sendFile -- ";
const std::string kListTag = "BrailleSystemVersion2000FileTransferStrategy::sendFileList -- ";
// Errors about the source path of receiveFile carry this tag too, because the same function checks
// both names.
const std::string kNameTag = "BrailleSystemVersion2000FileTransferStrategy::getTargetFileName -- ";

// The disk space exchange that opens every file copy onto the display.
std::string diskSpace(const std::string& answer)
{
    return "purge\n> 25\n< 06 25 " + answer + " 16\n> 06 16\n";
}

// Two values of four bytes, most significant first: 0x10000000 in total and the same amount free.
const std::string kDefaultDisk = "10 00 00 00 10 00 00 00";

// A text in failure selects the refused branch. With both strings empty the case expects success
// with a name of no bytes.
struct NameCase {
    const char* what;
    std::u16string target;
    std::string headerName;  // hex of the name bytes sent, when accepted
    std::string failure;     // message, when refused
};

TEST(SlotReceiveFile, TargetNamesAreCheckedBeforeTheDisplayIsAsked)
{
    const std::u16string sixtyFour(64, u'n');
    std::string sixtyFourHex;
    for (int i = 0; i < 64; ++i)
        sixtyFourHex += i ? " 6E" : "6E";
    // Leading blanks and tabs do not count towards the limit of 64. A name of blanks is accepted
    // and sent empty while an empty string is refused, so the test for emptiness applies to the
    // name as it was given.
    const NameCase cases[] = {
        {"64 characters after blanks", u" \t " + sixtyFour, sixtyFourHex, ""},
        {"65 characters", sixtyFour + u"n", "", kNameTag + "TargetFilename too long."},
        {"only blanks: an empty name", u"  ", "", ""},
        {"empty", u"", "", kNameTag + "Empty target file name."},
    };
    for (const NameCase& c : cases) {
        SimulatedDisplay d(0x74, 0);
        LocalFolder local;
        local.write("doc.txt", {});
        BrailleSystemVersion2000FileTransferStrategy s;
        auto outcome =
            outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("doc.txt").c_str(), c.target.c_str(), 0, 1, nullptr); });
        if (!c.failure.empty()) {
            EXPECT_TRUE(outcome.is<IllegalTargetFileNameException>()) << c.what;
            EXPECT_EQ(outcome.message, c.failure) << c.what;
            EXPECT_EQ(d.trace(), "open\n") << c.what;
            continue;
        }
        ASSERT_FALSE(outcome.failed) << c.what << ": " << outcome.message;
        // Hex text for n bytes has 3n - 1 characters, two digits each and blanks between them. 64
        // bytes give 191 characters, and (191 + 1) / 3 = 64.
        const std::size_t n = c.headerName.empty() ? 0 : (c.headerName.size() + 1) / 3;
        char length[8];
        // The count covers 1C, the name, 05, the attribute and 0F, but not the closing 16. A name
        // of 64 bytes gives 68, hex 44; the high byte stays 00 for the lengths used here.
        std::snprintf(length, sizeof length, "%02X 00", static_cast<unsigned>(n + 4));
        std::string header = std::string(length) + " 1C " + (n ? c.headerName + " " : "") + "05 01 0F 16";
        EXPECT_NE(d.trace().find("> " + header + "\n< 06 16\n"), std::string::npos) << c.what << "\n" << d.trace();
    }
}

TEST(SlotReceiveFile, SourcePathMustBeGiven)
{
    SimulatedDisplay d(0x74, 0);
    BrailleSystemVersion2000FileTransferStrategy s;
    auto outcome = outcomeOf([&] { s.receiveFile(d.port, nullptr, u"", u"a.txt", 0, 1, nullptr); });
    EXPECT_TRUE(outcome.is<IllegalSourceFileNameException>());
    EXPECT_EQ(outcome.message, kNameTag + "SourceFileName ist empty.");
    EXPECT_EQ(d.trace(), "open\n");
}

TEST(SlotReceiveFile, EmptyFileSendsHeaderThenEnd)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    local.write("e.txt", {});
    BrailleSystemVersion2000FileTransferStrategy s;
    // The 0x21 comes back in the header after 05. The 7 appears nowhere in the expected trace, as
    // this generation sends no table number.
    s.receiveFile(d.port, nullptr, local.path("e.txt").c_str(), u"AB", 7, 0x21, nullptr);
    EXPECT_EQ(d.trace(), "open\n" + diskSpace(kDefaultDisk) +
                             "purge\n> 03\n< 06 03\n> 06 00 1C 41 42 05 21 0F 16\n< 06 16\n> 04\n< 06 04\n");
    // A file without content must still be created on the display, although no data block is sent.
    ASSERT_EQ(d.files().files().count("AB"), 1u);
    EXPECT_TRUE(d.files().files().at("AB").data.empty());
    EXPECT_EQ(d.files().files().at("AB").attribute, 0x21);
    EXPECT_TRUE(s.isRunning());
}

TEST(SlotReceiveFile, BlocksOf78BytesAndProgressAboutEvery4000)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    const Bytes content = KvTest::randomBytes(4000, 1);
    local.write("f.bin", content);
    BrailleSystemVersion2000FileTransferStrategy s;
    RecordingSink sink;
    s.receiveFile(d.port, nullptr, local.path("f.bin").c_str(), u"f.bin", 0, 1, &sink);
    EXPECT_EQ(d.files().files().at("f.bin").data, content);
    // 0 before the first block; then only where (remaining / 80 + 2) is a
    // multiple of 50: 3844 bytes remain after the second block.
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].done, 0u);
    // 156 is two blocks of 78. After the first block the formula gives 3922 / 80 + 2 = 51, after
    // the second 3844 / 80 + 2 = 50. Later values stay between 2 and 49, so no further call comes
    // and the full size is never reported.
    EXPECT_EQ(sink.calls[1].done, 156u);
    EXPECT_EQ(sink.calls[1].total, 4000u);
    EXPECT_TRUE(sink.consistent);
    // 51 full blocks and one of 22 bytes.
    const std::string trace = d.trace();
    // The count goes out low byte first: 78 is 4E 00, and the rest of 4000 - 51 x 78 = 22 is 16
    // 00.
    EXPECT_NE(trace.find("> 4E 00 "), std::string::npos);
    EXPECT_NE(trace.find("> 16 00 "), std::string::npos);
}

TEST(SlotReceiveFile, TooLittleFreeSpaceStopsAfterTheDiskSpaceExchange)
{
    // Only free space smaller than the file refuses it: a file that fills the
    // disk exactly is copied. The size 65,535 gets the same check as any
    // other; the newest family shares the check with its eight-byte values.
    struct Case {
        std::uint8_t type;
        int version;
        std::size_t size;
        long long free;
        bool refused;
    };
    // For each size the free space is once a byte short and once exactly enough, which pins the
    // comparison: equal must pass.
    const Case cases[] = {
        {0x74, 0, 11, 10, true},
        {0x74, 0, 65535, 65534, true},
        {0x74, 0, 11, 11, false},
        {0x74, 0, 65535, 65535, false},
        {0x54, 257, 11, 10, true},
        {0x54, 257, 11, 11, false},
    };
    for (const Case& c : cases) {
        const std::string what = "type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " free " +
                                 std::to_string(c.free);
        SimulatedDisplay d(c.type, c.version);
        d.sim().state().setNumber(KvSim::kFsFreeKey, c.free);
        // The total of 65,536 exceeds the largest file here, so the free value alone decides the
        // outcome.
        d.sim().state().setNumber(KvSim::kFsTotalKey, 0x10000);
        LocalFolder local;
        const Bytes content(c.size, 0x41);
        local.write("big.bin", content);
        std::unique_ptr<FileTransferStrategy> s;
        if (c.version == 0)
            s = std::make_unique<BrailleSystemVersion2000FileTransferStrategy>();
        else
            s = std::make_unique<KvBrlOsFileTransferStrategy>();
        const KvString path = local.path("big.bin");
        auto outcome = outcomeOf([&] { s->receiveFile(d.port, nullptr, path.c_str(), u"big", 0, 1, nullptr); });
        // The newest family keeps its files under the root folder.
        const std::string stored = c.version == 0 ? "big" : "/big";
        if (!c.refused) {
            EXPECT_FALSE(outcome.failed) << what << ": " << outcome.message;
            ASSERT_EQ(d.files().files().count(stored), 1u) << what;
            EXPECT_EQ(d.files().files().at(stored).data, content) << what;
            continue;
        }
        EXPECT_TRUE(outcome.is<NotEnoughMemoryException>()) << what;
        // The two strategies put different tags in front, so only the common part of the message
        // is searched for. The full text is compared for the base generation further down.
        EXPECT_NE(outcome.message.find(" -- Not enough disk space for file " + toUtf8(path) + "."), std::string::npos)
            << what << ": " << outcome.message;
        EXPECT_EQ(d.files().files().count(stored), 0u) << what;
        if (c.version != 0)
            continue;
        EXPECT_EQ(outcome.message, kReceiveTag + "Not enough disk space for file " + toUtf8(path) + ".");
        char answer[64];
        // Just the refused cases get this far, and there the free space is size - 1. For 65,535
        // that is 65,534, written 00 00 FF FE after the total 00 01 00 00.
        std::snprintf(answer, sizeof answer, "00 01 00 00 %02X %02X %02X %02X", unsigned((c.size - 1) >> 24),
                      unsigned(((c.size - 1) >> 16) & 0xFF), unsigned(((c.size - 1) >> 8) & 0xFF),
                      unsigned((c.size - 1) & 0xFF));
        // The trace must end with the disk space exchange: the file command 03 may not follow a
        // refusal.
        EXPECT_EQ(d.trace(), "open\n" + diskSpace(answer)) << what;
    }
}

TEST(SlotReceiveFile, MissingSourceFileFailsWithTheFileError)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    BrailleSystemVersion2000FileTransferStrategy s;
    auto outcome =
        outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("none.txt").c_str(), u"x", 0, 1, nullptr); });
    EXPECT_TRUE(outcome.is<CannotOpenFileException>());
    // The source file is opened before the display is asked anything, so a missing one leaves the
    // line untouched.
    EXPECT_EQ(d.trace(), "open\n");
}

TEST(SlotReceiveFile, CancelDuringTheTransferSendsCancelAtTheNextBlock)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    local.write("c.bin", KvTest::randomBytes(400, 2));
    BrailleSystemVersion2000FileTransferStrategy s;
    KvTest::WatchedPort port(d.port);
    int frames = 0;
    // Cancel arrives while the second data frame is on its way.
    port.beforeWrite = [&](const std::uint8_t* data, unsigned length) {
        // A full data frame is 81 bytes long: two for the count, 78 of data and the closing 16.
        // The header frame for "c" has 8 bytes and is not counted. 400 bytes give five full
        // frames, so more data is waiting when the cancel arrives.
        if (length == 81 && ++frames == 2)
            s.cancel();
    };
    auto outcome = outcomeOf([&] { s.receiveFile(port, nullptr, local.path("c.bin").c_str(), u"c", 0, 1, nullptr); });
    EXPECT_TRUE(outcome.is<TransmissionCanceledByUserException>());
    EXPECT_EQ(outcome.message, kReceiveTag + "Transmission canceled by user (PC side).");
    const std::string trace = d.trace();
    // The frame under way is still completed and confirmed with 06 16. Then 43 goes out in place
    // of the next block, and the display confirms that too.
    const std::string tail = "< 06 16\n> 43\n< 06 43\n";
    // Without this check a shorter trace would make the subtraction wrap around and substr throw.
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail);
    EXPECT_EQ(d.files().files().count("c"), 0u);
}

TEST(SlotReceiveFile, CancelBeforeTheFirstPacketReturnsQuietly)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    local.write("q.bin", Bytes(100, 1));
    BrailleSystemVersion2000FileTransferStrategy s;
    RecordingSink sink;
    // Cancels from inside the progress callback, whose first call comes before any data block.
    sink.onProgress = [&](const KvTest::ProgressCall&) { s.cancel(); };
    EXPECT_FALSE(outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("q.bin").c_str(), u"q", 0, 1, &sink); })
                     .failed);
    // The cancel takes effect after the disk space exchange and before command 03. The display has
    // no file open yet, so no 43 is sent, and the caller gets a normal return instead of an
    // exception.
    EXPECT_EQ(d.trace(), "open\n" + diskSpace(kDefaultDisk));
}

// The count covers the name and the 21 after it, not the closing 16: "ab" gives 03 00. The text
// stops in the middle of an answer line because the display's next byte follows 06 16 directly;
// the caller appends it. n has to match the number of bytes in nameHex.
std::string sendName(const std::string& nameHex, std::size_t n)
{
    char length[8];
    std::snprintf(length, sizeof length, "%02X 00", static_cast<unsigned>(n + 1));
    // The display confirms the name and announces its first block at once.
    return "> 21\n< 06 21\n> " + std::string(length) + " " + nameHex + " 21 16\n< 06 16 ";
}

TEST(SlotSendFile, FetchesBlocksAndAnswersEach)
{
    SimulatedDisplay d(0x74, 0);
    const Bytes content = KvTest::randomBytes(100, 3);
    d.files().putFile("ab", content);
    LocalFolder local;
    BrailleSystemVersion2000FileTransferStrategy s;
    RecordingSink sink;
    s.sendFile(d.port, nullptr, u"ab", local.path("ab").c_str(), 100, &sink);
    EXPECT_EQ(local.read("ab"), content);
    const Bytes first(content.begin(), content.begin() + 80);
    const Bytes rest(content.begin() + 80, content.end());
    // 100 bytes arrive as blocks of 80 and 20, counts 50 00 and 14 00. The computer answers each
    // 03 with 06 03 and each block with 06 16, while the final 04 stays unanswered.
    EXPECT_EQ(d.trace(), "open\n" + sendName("61 62", 2) + "03\n> 06 03\n< 50 00 " + KvSim::hexText(first) +
                             " 16\n> 06 16\n< 03\n> 06 03\n< 14 00 " + KvSim::hexText(rest) +
                             " 16\n> 06 16\n< 04\n");
    // 0, the first block, and the expected size at the end.
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0].done, 0u);
    EXPECT_EQ(sink.calls[1].done, 80u);
    EXPECT_EQ(sink.calls[2].done, 100u);
}

TEST(SlotSendFile, NamesMustBeGiven)
{
    SimulatedDisplay d(0x74, 0);
    LocalFolder local;
    BrailleSystemVersion2000FileTransferStrategy s;
    auto noSource = outcomeOf([&] { s.sendFile(d.port, nullptr, u"", local.path("x").c_str(), 0, nullptr); });
    auto noTarget = outcomeOf([&] { s.sendFile(d.port, nullptr, u"x", u"", 0, nullptr); });
    EXPECT_TRUE(noSource.is<IllegalSourceFileNameException>());
    EXPECT_EQ(noSource.message, kSendTag + "SourceFileName ist empty.");
    // An empty target path raises the same exception type as an empty source; the message alone
    // tells them apart.
    EXPECT_TRUE(noTarget.is<IllegalSourceFileNameException>());
    EXPECT_EQ(noTarget.message, kSendTag + "targetFileName ist empty.");
    EXPECT_EQ(d.trace(), "open\n");
    // The names are checked before the local file is created, so the refused call leaves nothing
    // behind.
    EXPECT_FALSE(local.exists("x"));
}

// arrange may prepare the display, the strategy or the progress sink and runs before the transfer.
// Despite its name, traceEnd is searched for anywhere in the trace.
struct SendFailure {
    const char* what;
    std::function<void(SimulatedDisplay&, BrailleSystemVersion2000FileTransferStrategy&, RecordingSink&)> arrange;
    const std::type_info& type;
    std::string message;
    std::string traceEnd;
};

TEST(SlotSendFile, EveryFailureErasesTheHalfWrittenFile)
{
    using S = BrailleSystemVersion2000FileTransferStrategy;
    // 81 is one above the largest block accepted. The computer cancels by answering the next 03
    // with 15 17; the display cancels by sending 43 in place of 03. For the last case the answers
    // count from zero: 06 21, 06 16, 03, the first block, then the 03 for the second block, which
    // the fault replaces with 33.
    const SendFailure cases[] = {
        {"block count 81", [](SimulatedDisplay& d, S&, RecordingSink&) { d.sim().state().setNumber(KvSim::kFsBlockKey, 81); },
         typeid(ErrorInProtocolException), kSendTag + "Requested package size exceeds maximum size.", "03\n> 06 03\n< 51 00 "},
        {"cancel on the computer", [](SimulatedDisplay&, S& s, RecordingSink& sink) { sink.onProgress = [&s](const KvTest::ProgressCall& c) { if (c.done > 0) s.cancel(); }; },
         typeid(TransmissionCanceledByUserException), kSendTag + "Transmission canceled by user (PC side).", "> 06 16\n< 03\n> 15 17\n"},
        {"cancel on the display", [](SimulatedDisplay& d, S&, RecordingSink&) { d.sim().state().setNumber(KvSim::kFsCancelSendKey, 1); },
         typeid(TransmissionCanceledByUserException), kSendTag + "Transmission canceled by user (device side).", "> 06 16\n< 43\n> 06 43\n"},
        {"file not on the display", [](SimulatedDisplay& d, S&, RecordingSink&) { d.files().putFile("other", {}); },
         typeid(FileNotFoundOnDeviceException), kSendTag + "File not found on device.", "< 15 18\n"},
        {"display garbles the block start", [](SimulatedDisplay& d, S&, RecordingSink&) { d.sim().addFault(SimFault::garbage({0x33}).forHandler("slot-files").onAnswer(4)); },
         typeid(ErrorInProtocolException), kSendTag + "Missing RECEIVE_DATA_BLOCK or CANCEL_UPLOAD.", "< 33\n"},
    };
    for (const SendFailure& c : cases) {
        SimulatedDisplay d(0x74, 0);
        d.files().putFile("ab", KvTest::randomBytes(200, 4));
        BrailleSystemVersion2000FileTransferStrategy s;
        RecordingSink sink;
        c.arrange(d, s, sink);
        // The stored file "other" serves as a signal from the case table: where it exists, a name
        // the display does not have is requested.
        const char16_t* name = d.files().files().count("other") ? u"none" : u"ab";
        LocalFolder local;
        auto outcome = outcomeOf([&] { s.sendFile(d.port, nullptr, name, local.path("ab").c_str(), 200, &sink); });
        ASSERT_TRUE(outcome.failed) << c.what;
        EXPECT_EQ(*outcome.type, c.type) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_NE(d.trace().find(c.traceEnd), std::string::npos) << c.what << "\n" << d.trace();
        // In four of the cases the file command was accepted or data had arrived before the
        // failure; whatever was written locally has to be gone.
        EXPECT_FALSE(local.exists("ab")) << c.what;
    }
}

TEST(SlotSendFile, BlockCountOf80IsAccepted)
{
    SimulatedDisplay d(0x74, 0);
    d.sim().state().setNumber(KvSim::kFsBlockKey, 80);
    // 160 bytes make exactly two blocks of the permitted maximum, so no shorter block closes the
    // transfer.
    const Bytes content = KvTest::randomBytes(160, 5);
    d.files().putFile("ab", content);
    LocalFolder local;
    BrailleSystemVersion2000FileTransferStrategy s;
    s.sendFile(d.port, nullptr, u"ab", local.path("ab").c_str(), 160, nullptr);
    EXPECT_EQ(local.read("ab"), content);
}

// The display's list gives a file's size; one that sends more would fill
// the computer's disk. Nothing of it is kept, and the transfer is stopped
// as the computer cancels (at the next block) or ends at the end byte.
TEST(SlotSendFile, MoreThanTheExpectedSizeFailsAndKeepsNothing)
{
    const struct {
        const char* what;
        std::size_t size;
        std::uint64_t expected;
        std::string traceEnd;
    } cases[] = {
        {"a block beyond the size, another after it", 300, 10, "> 06 16\n< 03\n> 15 17\n"},
        {"the last block beyond the size", 100, 90, "> 06 16\n< 04\n"},
        {"any byte of a file listed as empty", 1, 0, "> 06 16\n< 04\n"},
    };
    for (const auto& c : cases) {
        SimulatedDisplay d(0x74, 0);
        d.files().putFile("ab", KvTest::randomBytes(c.size, 6));
        BrailleSystemVersion2000FileTransferStrategy s;
        RecordingSink sink;
        LocalFolder local;
        auto outcome =
            outcomeOf([&] { s.sendFile(d.port, nullptr, u"ab", local.path("ab").c_str(), c.expected, &sink); });
        ASSERT_TRUE(outcome.is<ErrorInProtocolException>()) << c.what << ": " << outcome.message;
        EXPECT_EQ(outcome.message, kSendTag + "The display sent more than the expected size of the file.") << c.what;
        const std::string trace = d.trace();
        EXPECT_EQ(trace.substr(trace.size() - std::min(trace.size(), c.traceEnd.size())), c.traceEnd) << c.what;
        EXPECT_FALSE(local.exists("ab")) << c.what;
        for (const auto& call : sink.calls)
            EXPECT_LE(call.done, c.expected) << c.what;
    }
    // Exactly the expected size is a whole file.
    SimulatedDisplay d(0x74, 0);
    const Bytes content = KvTest::randomBytes(160, 7);
    d.files().putFile("ab", content);
    BrailleSystemVersion2000FileTransferStrategy s;
    LocalFolder local;
    s.sendFile(d.port, nullptr, u"ab", local.path("ab").c_str(), 160, nullptr);
    EXPECT_EQ(local.read("ab"), content);
}

TEST(SlotDiskSpace, FourByteValuesMostSignificantFirst)
{
    SimulatedDisplay d(0x74, 0);
    // Two different values make swapped results visible. 0x1000 travels as 00 00 10 00 and is read
    // back as 4096, the free 0x800 as 2048.
    d.sim().state().setNumber(KvSim::kFsTotalKey, 0x1000);
    d.sim().state().setNumber(KvSim::kFsFreeKey, 0x800);
    BrailleSystemVersion2000FileTransferStrategy s;
    std::uint64_t first = 0, freeSpace = 0;
    s.sendDiskSpace(d.port, first, freeSpace);
    EXPECT_EQ(first, 4096u);
    EXPECT_EQ(freeSpace, 2048u);
    EXPECT_EQ(d.trace(), "open\n" + diskSpace("00 00 10 00 00 00 08 00"));
}

TEST(SlotDiskSpace, AnswerWithoutSyncFails)
{
    SimulatedDisplay d(0x74, 0);
    // The answer is complete and its values are well formed; just the last byte is 17 where 16
    // belongs.
    d.sim().addFault(SimFault::garbage({0x06, 0x25, 0, 0, 0x10, 0, 0, 0, 0x08, 0, 0x17}).forHandler("slot-files").onAnswer(0));
    BrailleSystemVersion2000FileTransferStrategy s;
    std::uint64_t first = 0, freeSpace = 0;
    auto outcome = outcomeOf([&] { s.sendDiskSpace(d.port, first, freeSpace); });
    EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
    EXPECT_EQ(outcome.message,
              "BrailleSystemVersion2000FileTransferStrategy::sendDiskSpace -- Missing SYNC in transaction GET_DISK_SPACE.");
}

// The entries belong to whoever holds the list. Clearing it after the deletes leaves no dangling
// pointers behind.
void freeAll(DeviceFileList& list)
{
    for (DeviceFileEntry* e : list)
        delete e;
    list.clear();
}

TEST(SlotFileList, TwoEntriesAppendedToWhatTheListHeld)
{
    SimulatedDisplay d(0x74, 0);
    // The first two date bytes are the year, most significant first: 0x07E9 is 2025. Month, day,
    // hour, minute and second follow in one byte each.
    d.files().putFile("docs/a.txt", Bytes(0x1234, 0), {0x07, 0xE9, 12, 24, 18, 30, 59});
    d.files().putFile("z", Bytes(3, 0));
    BrailleSystemVersion2000FileTransferStrategy s;
    DeviceFileList list;
    list.push_back(new DeviceFileEntry());
    // The result is the length of the whole list, the entry already there included, not the number
    // of files fetched. New entries therefore start at index 1.
    EXPECT_EQ(s.sendFileList(d.port, list), 3);
    ASSERT_EQ(list.size(), 3u);
    const DeviceFileEntry& a = *list[1];
    EXPECT_EQ(KvString(a.fullName), u"docs/a.txt");
    // The name is split at the slash into folder and file name; "z", which has none, gets an empty
    // folder.
    EXPECT_EQ(KvString(a.folder), u"docs");
    EXPECT_EQ(KvString(a.fileName), u"a.txt");
    EXPECT_EQ(KvString(a.displayName), u"a.txt");
    EXPECT_EQ(a.year, 2025);
    EXPECT_EQ(a.month, 12);
    EXPECT_EQ(a.day, 24);
    EXPECT_EQ(a.hour, 18);
    EXPECT_EQ(a.minute, 30);
    EXPECT_EQ(a.second, 59);
    EXPECT_EQ(a.size, 0x1234u);
    EXPECT_EQ(a.type, 0);
    EXPECT_EQ(KvString(list[2]->folder), u"");
    EXPECT_EQ(KvString(list[2]->fileName), u"z");
    // No purge before the list command; the end byte is not answered.
    const std::string trace = d.trace();
    EXPECT_EQ(trace.rfind("open\n> 20\n< 06 20 03\n> 06 03\n", 0), 0u) << trace;
    // The last 13 characters are the confirmation of the data block and the display's 04, with
    // nothing sent after it.
    EXPECT_EQ(trace.substr(trace.size() - 13), "> 06 16\n< 04\n");
    freeAll(list);
}

TEST(SlotFileList, OversizedBlockAndCutEntryAreRefused)
{
    struct Case {
        const char* what;
        Bytes block;  // the display's data block: count, data, SYNC
        std::size_t appended;
        std::string text;
    };
    // One complete entry of 15 bytes: the marker 1C, name length 1, the name 61, a zero byte, the
    // year 07 E9, five bytes from month to second and a four-byte size of 9.
    const Bytes whole = {0x1C, 0x01, 0x61, 0x00, 0x07, 0xE9, 1, 2, 3, 4, 5, 0, 0, 0, 9};
    Bytes cut = whole;
    // The second entry announces a name of five bytes, but the body ends after two of them.
    cut.insert(cut.end(), {0x1C, 0x05, 0x62, 0x63});
    Bytes wrongMarker = whole;
    wrongMarker.push_back(0x1D);
    // Wraps a body as the display sends it: the count low byte first, the data, then 16. The cut
    // body has 15 + 4 = 19 bytes, so its count is 13 00.
    auto frame = [](const Bytes& data) {
        Bytes b = {static_cast<std::uint8_t>(data.size() & 0xFF), static_cast<std::uint8_t>(data.size() >> 8)};
        b.insert(b.end(), data.begin(), data.end());
        b.push_back(0x16);
        return b;
    };
    Bytes oversized = {0x01, 0x01};  // 257: more than the list buffer holds
    // In the last two cases the first entry is parsed before the error is found and stays in the
    // list although the call throws. The caller therefore has to free the list after a failure as
    // well.
    const Case cases[] = {
        {"block of 257 bytes", oversized, 0, "Requested package size exceeds maximum size."},
        {"body ends inside the second entry", frame(cut), 1, "Error while parsing fileListBuffer. Entry cut short."},
        {"second entry without its marker", frame(wrongMarker), 1,
         "Error while parsing fileListBuffer. Missing BEGIN_OF_FILE."},
    };
    for (const Case& c : cases) {
        SimulatedDisplay d(0x74, 0);
        d.files().putFile("x", {});
        // Answers of the list: 06 20, 03, the block, 04.
        d.sim().addFault(SimFault::garbage(c.block).forHandler("slot-files").onAnswer(2));
        BrailleSystemVersion2000FileTransferStrategy s;
        DeviceFileList list;
        auto outcome = outcomeOf([&] { s.sendFileList(d.port, list); });
        EXPECT_TRUE(outcome.is<ErrorInProtocolException>()) << c.what;
        EXPECT_EQ(outcome.message, kListTag + c.text) << c.what;
        EXPECT_EQ(list.size(), c.appended) << c.what;
        freeAll(list);
    }
}

TEST(Slot2005Files, DeleteAndRenameExchanges)
{
    SimulatedDisplay d(0x74, 1);
    d.files().putFile("ab", {1});
    d.files().putFile("cd", {2});
    BrailleSystemVersion2005FileTransferStrategy s;
    s.deleteFile(d.port, u"cd");
    s.renameFile(d.port, u"ab", u"x");
    // Renaming takes two exchanges with command 22, first the old name and then the new one. The
    // counts include the command byte after the name: 03 00 for "cd" and "ab", 02 00 for "x".
    EXPECT_EQ(d.trace(), "open\n> 23\n< 06 23\n> 03 00 63 64 23 16\n< 06 16\n"
                         "> 22\n< 06 22\n> 03 00 61 62 22 16\n< 06 16\n> 22\n< 06 22\n> 02 00 78 22 16\n< 06 16\n");
    ASSERT_EQ(d.files().files().size(), 1u);
    EXPECT_EQ(d.files().files().begin()->first, "x");
}

TEST(Slot2005Files, ErrorsAndNameLimits)
{
    const std::u16string name65(65, u'a');
    const std::u16string name66(66, u'a');
    const std::string deleteTag = "BrailleSystemVersion2005FileTransferStrategy::deleteFile -- ";
    const std::string renameTag = "BrailleSystemVersion2005FileTransferStrategy::renameFile -- ";
    {
        SimulatedDisplay d(0x74, 1);
        d.files().putFile(std::string(65, 'a'), {});
        BrailleSystemVersion2005FileTransferStrategy s;
        // 65 bytes is the longest name deleteFile accepts, one more than the limit for the target
        // name in receiveFile.
        EXPECT_FALSE(outcomeOf([&] { s.deleteFile(d.port, name65.c_str()); }).failed);
        EXPECT_TRUE(d.files().files().empty());
    }
    struct Case {
        const char* what;
        std::function<void(BrailleSystemVersion2005FileTransferStrategy&, SerialPort&)> call;
        const std::type_info& type;
        std::string message;
        bool sendsNothing;
    };
    // The names that are too long must be refused before anything is sent; for renameFile that
    // means checking the new name before the old one goes out. The last two errors come from the
    // display's answer. Renaming "ab" to itself counts as an existing target.
    const Case cases[] = {
        {"delete 66 bytes", [&](auto& s, SerialPort& p) { s.deleteFile(p, name66.c_str()); },
         typeid(IllegalTargetFileNameException), deleteTag + "TargetFilename too long.", true},
        {"rename to 66 bytes", [&](auto& s, SerialPort& p) { s.renameFile(p, u"ab", name66.c_str()); },
         typeid(IllegalTargetFileNameException), renameTag + "TargetFilename too long.", true},
        {"delete a missing file", [&](auto& s, SerialPort& p) { s.deleteFile(p, u"none"); },
         typeid(FileNotFoundOnDeviceException), deleteTag + "File not found on device.", false},
        {"rename onto an existing file", [&](auto& s, SerialPort& p) { s.renameFile(p, u"ab", u"ab"); },
         typeid(FileAlreadyExitsOnDeviceException), renameTag + "File already exists on device", false},
    };
    for (const Case& c : cases) {
        SimulatedDisplay d(0x74, 1);
        d.files().putFile("ab", {});
        BrailleSystemVersion2005FileTransferStrategy s;
        auto outcome = outcomeOf([&] { c.call(s, d.port); });
        ASSERT_TRUE(outcome.failed) << c.what;
        EXPECT_EQ(*outcome.type, c.type) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        // Where the display itself reports the error there is traffic, so the trace is compared
        // just for the names refused locally.
        if (c.sendsNothing) {
            EXPECT_EQ(d.trace(), "open\n") << c.what;
        }
    }
}

TEST(SlotFileTransferClasses, ServicesRefusalsAndClones)
{
    BrailleSystemVersion2000FileTransferStrategy base;
    BrailleSystemVersion2005FileTransferStrategy v2005;
    BrailleSystemVersion20010FileTransferStrategy v20010;
    // Each generation adds to the services of the one before. The numbers have to be listed in
    // ascending order, because the loop below collects them that way.
    const std::pair<const FileTransferStrategy*, std::vector<int>> sets[] = {
        {&base, {4, 5, 6, 7, 8, 15}},
        {&v2005, {4, 5, 6, 7, 8, 9, 10, 15}},
        {&v20010, {4, 5, 6, 7, 8, 9, 10, 15, 18, 20}},
    };
    for (const auto& set : sets) {
        std::vector<int> supported;
        // The scan runs past both ends of the listed numbers, so a service that is wrongly
        // reported as supported is found too.
        for (int service = -1; service <= 40; ++service)
            if (set.first->isServiceSupported(service))
                supported.push_back(service);
        EXPECT_EQ(supported, set.second);
        EXPECT_FALSE(set.first->usesTableNumber());
        std::unique_ptr<FileTransferStrategy> copy(set.first->clone());
        // typeid on the dereferenced pointers compares the dynamic types. A derived class that
        // inherited clone from its parent would return the parent type and fail here.
        EXPECT_EQ(typeid(*copy), typeid(*set.first));
    }

    SimulatedDisplay d(0x74, 0);
    const std::string tag = "BrailleSystemVersion2000FileTransferStrategy::";
    auto refused = [&](FileTransferStrategy& s, const std::function<void(FileTransferStrategy&)>& call,
                       const std::string& operation) {
        auto outcome = outcomeOf([&] { call(s); });
        EXPECT_TRUE(outcome.is<WrongProtocolVersionException>()) << operation;
        // The tag names the 2000 class for objects of the later generations too, so a refusal
        // reworded in a derived class would break this comparison.
        EXPECT_EQ(outcome.message, tag + operation + " -- " + kRefusal);
    };
    refused(base, [&](FileTransferStrategy& s) { s.deleteFile(d.port, u"a"); }, "deleteFile");
    refused(base, [&](FileTransferStrategy& s) { s.renameFile(d.port, u"a", u"b"); }, "renameFile");
    refused(v2005, [&](FileTransferStrategy& s) { s.makeDirectory(d.port, u"a"); }, "makeDirectory");
    refused(v20010, [&](FileTransferStrategy& s) { s.changeDirectory(d.port, u"a"); }, "changeDirectory");
    refused(v20010, [&](FileTransferStrategy& s) { s.makePath(d.port, u"/a"); }, "makePath");
    // The five refused calls share one display, and none of them may put a byte on the line.
    EXPECT_EQ(d.trace(), "open\n");
}

}  // namespace
