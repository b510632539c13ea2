// The newest firmware family: dated headers, 512-byte blocks, 64-bit sizes and folders.
#include <gtest/gtest.h>

#include "FileTransferFixture.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"
#include "../maintenance/Outcome.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::LocalFolder;
using KvTest::outcomeOf;
using KvTest::RecordingSink;
using KvTest::SimulatedDisplay;

namespace {

constexpr std::uint8_t kType = 0x54;
constexpr int kVersion = 0x0101;

// The entries are raw pointers that the caller must delete. Clearing the list afterwards leaves no
// dangling pointers and lets the same list take the next listing.
void freeAll(DeviceFileList& list)
{
    for (DeviceFileEntry* e : list)
        delete e;
    list.clear();
}

// 1100 bytes go out as blocks of 512, 512 and 76. The sink gets four calls, one before the first
// completed block and one after each block, with 512, 1024 and 1100 bytes done.
TEST(KvBrlOsReceiveFile, DatedHeaderLongNamesAndProgressAfterEveryBlock)
{
    SimulatedDisplay d(kType, kVersion);
    LocalFolder local;
    const Bytes content = KvTest::randomBytes(1100, 11);
    local.write("doc.bin", content);
    const KvString path = local.path("doc.bin");
    const std::u16string name(200, u'd');
    KvBrlOsFileTransferStrategy s;
    RecordingSink sink;
    s.receiveFile(d.port, nullptr, path.c_str(), name.c_str(), 0, 3, &sink);

    // The name is sent without a slash, as the header bytes below show, and ends up in the
    // display's root folder.
    const std::string stored = "/" + std::string(200, 'd');
    ASSERT_EQ(d.files().files().count(stored), 1u);
    const KvSim::SimFile& file = d.files().files().at(stored);
    EXPECT_EQ(file.data, content);
    EXPECT_EQ(file.attribute, 3);
    SystemTime t;
    ASSERT_TRUE(getLocalFileTime(path.c_str(), &t));
    // Seven bytes hold the date, the year first with its high byte leading: 2026 would be 07 EA.
    // The expected values come from the local file itself, because it was written only a moment
    // ago and has no fixed date.
    EXPECT_EQ(file.dateTime, (Bytes{static_cast<std::uint8_t>(t.year >> 8), static_cast<std::uint8_t>(t.year & 0xFF),
                                    static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day),
                                    static_cast<std::uint8_t>(t.hour), static_cast<std::uint8_t>(t.minute),
                                    static_cast<std::uint8_t>(t.second)}));
    // Header length: the name and eleven bytes.
    EXPECT_NE(d.trace().find("> D3 00 1C 64 64"), std::string::npos);
    // Block lengths are sent low byte first: 00 02 is 512, and 4C 00 is the remaining 76. The
    // header length follows the same order, D3 00 being 200 + 11 = 211.
    EXPECT_NE(d.trace().find("> 00 02 "), std::string::npos);
    EXPECT_NE(d.trace().find("> 4C 00 "), std::string::npos);
    ASSERT_EQ(sink.calls.size(), 4u);
    EXPECT_EQ(sink.calls[1].done, 512u);
    EXPECT_EQ(sink.calls[2].done, 1024u);
    EXPECT_EQ(sink.calls[3].done, 1100u);

    // The same name is too long for the base generation.
    BrailleSystemVersion2000FileTransferStrategy older;
    // The 200 characters that were just accepted are refused here with an exception of its own
    // type, while the newer class gives up at 261.
    auto outcome = outcomeOf([&] { older.receiveFile(d.port, nullptr, path.c_str(), name.c_str(), 0, 3, nullptr); });
    EXPECT_TRUE(outcome.is<IllegalTargetFileNameException>());
    auto tooLong = outcomeOf([&] {
        s.receiveFile(d.port, nullptr, path.c_str(), std::u16string(261, u'x').c_str(), 0, 3, nullptr);
    });
    EXPECT_EQ(tooLong.message, "KvBrlOsV30FileTransferStrategy::getTargetFileName -- TargetFilename too long.");
}

// Tests both sides of the limit: a block size of 514 delivers the whole file, 515 ends in a
// protocol exception.
TEST(KvBrlOsSendFile, BlocksUpTo514Bytes)
{
    for (long block : {514L, 515L}) {
        // Display and folder are new in each round, so the file written in the 514 round cannot be
        // mistaken for one left by the 515 round.
        SimulatedDisplay d(kType, kVersion);
        d.sim().state().setNumber(KvSim::kFsBlockKey, block);
        const Bytes content = KvTest::randomBytes(1500, 12);
        d.files().putFile("/big.bin", content);
        LocalFolder local;
        KvBrlOsFileTransferStrategy s;
        RecordingSink sink;
        auto outcome =
            outcomeOf([&] { s.sendFile(d.port, nullptr, u"big.bin", local.path("b").c_str(), 1500, &sink); });
        if (block == 514) {
            EXPECT_FALSE(outcome.failed) << outcome.message;
            EXPECT_EQ(local.read("b"), content);
        } else {
            EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
            EXPECT_EQ(outcome.message,
                      "KvBrlOsFileTransferStrategy::DoSendFile -- Requested package size exceeds maximum size.");
            // A refused transfer leaves no local file behind, not even an empty one.
            EXPECT_FALSE(local.exists("b"));
        }
    }
}

// Both values need more than 32 bits. Cut to four bytes, the free space 0x100000000 would read as
// 0.
TEST(KvBrlOsDiskSpace, EightByteValuesAndTheShortAnswer)
{
    SimulatedDisplay d(kType, kVersion);
    d.sim().state().setNumber(KvSim::kFsTotalKey, 0x123456789A);
    d.sim().state().setNumber(KvSim::kFsFreeKey, 0x100000000);
    KvBrlOsFileTransferStrategy s;
    std::uint64_t first = 0, freeSpace = 0;
    s.sendDiskSpace(d.port, first, freeSpace);
    EXPECT_EQ(first, 0x123456789Au);
    EXPECT_EQ(freeSpace, 0x100000000u);
    // The answer is 19 bytes: 06 25, two values of eight bytes with the high byte first, and 16 at
    // the end.
    EXPECT_EQ(d.trace(),
              "open\npurge\n> 25\n< 06 25 00 00 00 12 34 56 78 9A 00 00 00 01 00 00 00 00 16\n> 06 16\n");

    SimulatedDisplay shortAnswer(kType, kVersion);
    // This answer carries two values of only four bytes, 4096 and 2048, and so ends eight bytes
    // early. It must fail instead of being read as one long value.
    shortAnswer.sim().addFault(
        SimFault::garbage({0x06, 0x25, 0, 0, 0x10, 0, 0, 0, 0x08, 0, 0x16}).forHandler("slot-files").onAnswer(0));
    auto outcome = outcomeOf([&] { s.sendDiskSpace(shortAnswer.port, first, freeSpace); });
    EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
    EXPECT_EQ(outcome.message, "KvBrlOsFileTransferStrategy::sendDiskSpace -- Missing SYNC in transaction GET_DISK_SPACE.");
}

// The strategy remembers the folder it changed to and skips a change to the same one, so the trace
// holds a single exchange. In the frame, 06 00 is the length, low byte first: five characters of
// /docs plus the 27 after them.
TEST(KvBrlOsFolders, ChangingTwiceToTheSameFolderSendsOnce)
{
    SimulatedDisplay d(kType, kVersion);
    d.files().putFolder("/docs");
    KvBrlOsFileTransferStrategy s;
    s.changeDirectory(d.port, u"/docs");
    s.changeDirectory(d.port, u"/docs");
    EXPECT_EQ(d.trace(), "open\n> 27\n< 06 27\n> 06 00 2F 64 6F 63 73 27 16\n< 06 16\n");
    EXPECT_EQ(s.currentFolder(), u"/docs");
    // The caller owns the clone. It starts without a remembered folder, so its first change is not
    // skipped because of one made by the original.
    std::unique_ptr<FileTransferStrategy> copy(s.clone());
    EXPECT_TRUE(static_cast<KvBrlOsFileTransferStrategy&>(*copy).currentFolder().empty());
}

// After a failed change the remembered folder is dropped. Had /docs been kept, the third change
// would send nothing and the display's real folder would stay unconfirmed.
TEST(KvBrlOsFolders, FailedChangeForgetsTheCurrentFolder)
{
    SimulatedDisplay d(kType, kVersion);
    d.files().putFolder("/docs");
    KvBrlOsFileTransferStrategy s;
    s.changeDirectory(d.port, u"/docs");
    auto outcome = outcomeOf([&] { s.changeDirectory(d.port, u"/none"); });
    EXPECT_TRUE(outcome.is<CannotChangeToDirectoryException>());
    EXPECT_EQ(outcome.message, "KvBrlOsFileTransferStrategy::ChangeDirectory -- invalid folder specified.");
    EXPECT_TRUE(s.currentFolder().empty());
    // Clears the earlier exchanges, so the comparison below sees only the repeated change to
    // /docs.
    d.clearTrace();
    s.changeDirectory(d.port, u"/docs");
    EXPECT_EQ(d.trace(), "> 27\n< 06 27\n> 06 00 2F 64 6F 63 73 27 16\n< 06 16\n");
    auto empty = outcomeOf([&] { s.changeDirectory(d.port, u""); });
    EXPECT_EQ(empty.message, "KvBrlOsV30FileTransferStrategy::getTargetFileName -- SourceFileName ist empty.");
}

// The path is first tried as a whole. When that fails, each level is tried from the root, and a
// level that is missing is created and then entered. The slash at the end of the path does not
// become part of the remembered folder.
TEST(KvBrlOsFolders, MakePathCreatesEveryMissingLevelInOneCall)
{
    SimulatedDisplay d(kType, kVersion);
    d.files().putFolder("/a");
    KvBrlOsFileTransferStrategy s;
    s.makePath(d.port, u"/a/b/c/");
    EXPECT_TRUE(d.files().hasFolder("/a/b"));
    EXPECT_TRUE(d.files().hasFolder("/a/b/c"));
    EXPECT_EQ(d.files().currentFolder(), "/a/b/c");
    EXPECT_EQ(s.currentFolder(), u"/a/b/c");
    // The whole path, then each level from the root: /a exists, /a/b and /a/b/c are made.
    const std::string trace = d.trace();
    // The last byte of each step tells the request: 27 changes to the folder, 26 creates it. For
    // /a one change is enough; /a/b and /a/b/c each need a failed change, a creation and a second
    // change.
    const std::vector<std::string> order = {"2F 61 2F 62 2F 63 2F 27", "03 00 2F 61 27", "2F 61 2F 62 27",
                                            "2F 61 2F 62 26", "2F 61 2F 62 27", "2F 61 2F 62 2F 63 27",
                                            "2F 61 2F 62 2F 63 26", "2F 61 2F 62 2F 63 27"};
    std::size_t at = 0;
    for (const std::string& step : order) {
        // Each search starts after the beginning of the previous match, so the steps must appear
        // in this order, while other traffic may lie between them.
        at = trace.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n" << trace;
        ++at;
    }

    d.clearTrace();
    // The path exists, so the first attempt succeeds and neither a creation nor a walk through the
    // levels follows.
    s.makePath(d.port, u"/a");
    EXPECT_EQ(d.trace(), "> 27\n< 06 27\n> 03 00 2F 61 27 16\n< 06 16\n");
    d.clearTrace();
    // The root and the empty path need no work, and a relative path is refused before anything is
    // sent. The empty trace at the end covers all three calls.
    s.makePath(d.port, u"/");
    s.makePath(d.port, u"");
    auto relative = outcomeOf([&] { s.makePath(d.port, u"a/b"); });
    EXPECT_TRUE(relative.is<IllegalTargetFileNameException>());
    EXPECT_EQ(relative.message, "KvBrlOsFileTransferStrategy::makePath -- Path does not begin with \"/\".");
    EXPECT_EQ(d.trace(), "");
}

// A listing holds only the direct children of the current folder: the root gives docs and a.txt,
// but not what lies inside docs.
TEST(KvBrlOsFileList, NamesArePlacedInTheCurrentFolder)
{
    SimulatedDisplay d(kType, kVersion);
    d.files().putFolder("/docs");
    d.files().putFolder("/docs/reports");
    d.files().putFile("/docs/big.bin", Bytes(5, 0), {0x07, 0xEA, 1, 2, 3, 4, 5});
    d.files().putFile("/a.txt", Bytes(2, 0));
    KvBrlOsFileTransferStrategy s;
    DeviceFileList list;
    EXPECT_EQ(s.sendFileList(d.port, list), 2);
    ASSERT_EQ(list.size(), 2u);
    // The order of the root listing is left open, so the entry is picked by its name.
    const DeviceFileEntry* top = std::string(toUtf8(list[0]->fileName)) == "a.txt" ? list[0] : list[1];
    EXPECT_EQ(KvString(top->fullName), u"/a.txt");
    EXPECT_EQ(KvString(top->folder), u"");
    EXPECT_EQ(KvString(top->fileName), u"a.txt");
    freeAll(list);

    // The full name is the folder as it was given, a slash and the file name. With "docs" that
    // makes docs/reports without a leading slash; in the root the folder is empty and the result
    // is /a.txt.
    s.changeDirectory(d.port, u"docs");
    EXPECT_EQ(s.sendFileList(d.port, list), 2);
    ASSERT_EQ(list.size(), 2u);
    const DeviceFileEntry& reports = *list[0];
    EXPECT_EQ(KvString(reports.fullName), u"docs/reports");
    EXPECT_EQ(KvString(reports.folder), u"docs");
    EXPECT_EQ(KvString(reports.fileName), u"reports");
    // Only the display name of a folder gets a slash in front; the file below shows its plain
    // name.
    EXPECT_EQ(KvString(reports.displayName), u"/reports");
    EXPECT_EQ(reports.type, 2);
    const DeviceFileEntry& big = *list[1];
    EXPECT_EQ(KvString(big.fullName), u"docs/big.bin");
    EXPECT_EQ(KvString(big.displayName), u"big.bin");
    EXPECT_EQ(big.size, 5u);
    // The year comes from the stored bytes 07 EA, which is 0x07EA = 2026, and the second from the
    // last of the seven.
    EXPECT_EQ(big.year, 2026);
    EXPECT_EQ(big.second, 5);
    freeAll(list);
}

// The whole set of services from 0 to 40 is compared, so one that is added fails the test just as
// one that is lost.
TEST(KvBrlOsClass, ServicesAndInheritedOperations)
{
    KvBrlOsFileTransferStrategy s;
    std::vector<int> supported;
    for (int service = 0; service <= 40; ++service)
        if (s.isServiceSupported(service))
            supported.push_back(service);
    EXPECT_EQ(supported, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 15, 18, 20, 31, 32}));
    SimulatedDisplay d(kType, kVersion);
    d.files().putFile("/x", {});
    auto outcome = outcomeOf([&] { s.deleteFile(d.port, u"/x"); });
    EXPECT_FALSE(outcome.failed) << outcome.message;
    EXPECT_TRUE(d.files().files().empty());
    // The second deletion finds nothing. Its message carries the name of the 2005 class, which
    // shows that the operation is inherited from there.
    outcome = outcomeOf([&] { s.deleteFile(d.port, u"/x"); });
    EXPECT_EQ(outcome.message, "BrailleSystemVersion2005FileTransferStrategy::deleteFile -- File not found on device.");
}

}  // namespace
