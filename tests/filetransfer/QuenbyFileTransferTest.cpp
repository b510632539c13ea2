// Quenby documents: first block, text blocks, the closing 0x03, the mark index.
#include <gtest/gtest.h>

#include "FileTransferFixture.h"
#include "filetransfer/QuenbyFileTransferStrategy.h"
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

// Documents are sent to a simulated Quenby display, and both the line trace and what the display
// stored are compared with blocks built here by hand. A transfer opens with 05 02, sends a first
// block with header and text, further text blocks, a closing 0x03 and then the mark index, and
// ends with 04. The helpers rebuild that sequence independently of the strategy, so a change of
// block layout has to be made in both places. Other tests call buildMarkIndex directly on a local
// file, or provoke refusals, garbled answers and a cancel.
const std::string kTag = "QuenbyFileTransferStrategy::receiveFile -- ";

// Joins the parts, pads them with 0x20 to 512 bytes and adds 0x16, which gives 513 bytes on the
// line. Parts longer than 512 bytes together would be cut silently by resize, so the caller has to
// split the text correctly.
Bytes block(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    b.resize(512, 0x20);
    b.push_back(0x16);
    return b;
}

// The header takes 13 bytes: 0x1C, eight for the name, the digit and three fixed ones. That leaves
// 512 - 13 = 499 for text. The caller pads the name with blanks and passes the table number as an
// ASCII digit, 0x33 for table 3.
Bytes firstBlockHeader(const std::string& name8, std::uint8_t digit)
{
    Bytes h = {0x1C};
    h.insert(h.end(), name8.begin(), name8.end());
    h.insert(h.end(), {digit, 0x02, 0x0C, 0x1F});
    return h;
}

// Text without 0x03 and without marks.
Bytes plainText(std::size_t size)
{
    Bytes text(size);
    // The pattern repeats every 26 bytes, which does not divide the block sizes. Blocks starting
    // at 0, 499 and 1011 begin with 'a', 'f' and 'x', so a block that is swapped or shifted shows
    // up in the comparison.
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<std::uint8_t>('a' + i % 26);
    return text;
}

// Builds the trace of an undisturbed transfer, in which the opening, every block and the final 04
// are answered with 06. The index blocks have to be passed in as well.
std::string expectedTrace(const std::vector<Bytes>& blocks)
{
    std::string t = "open\n> 05 02\n< 06\n";
    for (const Bytes& b : blocks)
        t += "> " + KvSim::hexText(b) + "\n< 06\n";
    return t + "> 04\n< 06\n";
}

TEST(QuenbyReceiveFile, DocumentsOf100And499Bytes)
{
    // A document without marks still sends one index block, holding just the end marker 0x17 and
    // blanks.
    const Bytes emptyIndex = block({{0x17}});
    {
        SimulatedDisplay d(144, 0);
        LocalFolder local;
        // 13 header bytes, 100 of text and the closing 0x03 make 114, so one block holds the whole
        // document.
        const Bytes text = plainText(100);
        local.write("short.txt", text);
        QuenbyFileTransferStrategy s;
        s.receiveFile(d.port, nullptr, local.path("short.txt").c_str(), u"abc", 3, 0, nullptr);
        EXPECT_EQ(d.trace(), expectedTrace({block({firstBlockHeader("abc     ", 0x33), text, {0x03}}), emptyIndex}));
        ASSERT_EQ(d.documents().documents().count("abc"), 1u);
        EXPECT_EQ(d.documents().documents().at("abc").text, text);
        EXPECT_EQ(d.documents().documents().at("abc").table, 3);
    }
    {
        SimulatedDisplay d(144, 0);
        LocalFolder local;
        // 13 + 499 fills the first block exactly, which pushes the closing 0x03 into a block of
        // its own.
        const Bytes text = plainText(499);
        local.write("full.txt", text);
        QuenbyFileTransferStrategy s;
        s.receiveFile(d.port, nullptr, local.path("full.txt").c_str(), u"fullname", 0, 0, nullptr);
        EXPECT_EQ(d.trace(),
                  expectedTrace({block({firstBlockHeader("fullname", 0x30), text}), block({{0x03}}), emptyIndex}));
        EXPECT_EQ(d.documents().documents().at("fullname").text, text);
    }
}

TEST(QuenbyReceiveFile, TextBlocksAndProgress)
{
    SimulatedDisplay d(144, 0);
    LocalFolder local;
    // 499 in the first block, then 512 and 89.
    const Bytes text = plainText(1100);
    local.write("long.txt", text);
    QuenbyFileTransferStrategy s;
    RecordingSink sink;
    s.receiveFile(d.port, nullptr, local.path("long.txt").c_str(), u"long", 1, 0, &sink);
    const Bytes second(text.begin() + 499, text.begin() + 1011);
    const Bytes last(text.begin() + 1011, text.end());
    EXPECT_EQ(d.trace(), expectedTrace({block({firstBlockHeader("long    ", 0x31), Bytes(text.begin(), text.begin() + 499)}),
                                        block({second}), block({last, {0x03}}), block({{0x17}})}));
    EXPECT_EQ(d.documents().documents().at("long").text, text);
    // 0, then the first text block after the header block.
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].done, 0u);
    // The count is 512 and not 1011: the 499 bytes sent with the header are left out, and the last
    // block of 89 bytes brings no further call.
    EXPECT_EQ(sink.calls[1].done, 512u);
}

TEST(QuenbyMarkIndex, EntriesInDocumentOrder)
{
    LocalFolder local;
    Bytes text = plainText(40);
    const Bytes mark = {0x01, 0x3C, 0x41, 0x3E};
    // The marks overwrite text in place, so the length stays 40 and the positions are known: they
    // occupy 10 to 13 and 30 to 33.
    std::copy(mark.begin(), mark.end(), text.begin() + 10);
    const Bytes second = {0x01, 0x3C, 0x7A, 0x3E};
    std::copy(second.begin(), second.end(), text.begin() + 30);
    local.write("marks.txt", text);
    WinFile file(local.path("marks.txt").c_str(), FileModeRead);
    std::vector<std::uint8_t> index;
    const std::size_t used = QuenbyFileTransferStrategy::buildMarkIndex(file, index);
    // Two entries of eight bytes and the end marker make 17. The returned count excludes the
    // blanks that fill the rest of the 128,000-byte buffer.
    EXPECT_EQ(used, 17u);
    ASSERT_EQ(index.size(), 128000u);
    // An entry is 0x0F, the character between 0x3C and 0x3E, a four-byte position with the least
    // significant byte first, and FF FF. The position is that of the byte after the mark: 10 + 4 =
    // 0x0E and 30 + 4 = 0x22.
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 18),
              (Bytes{0x0F, 0x41, 0x0E, 0, 0, 0, 0xFF, 0xFF, 0x0F, 0x7A, 0x22, 0, 0, 0, 0xFF, 0xFF, 0x17, 0x20}));
}

TEST(QuenbyMarkIndex, StopsBeforeTheEndOfItsBuffer)
{
    LocalFolder local;
    Bytes text;
    // 16,001 entries of eight bytes would need 128,008 bytes, more than the buffer holds, so the
    // builder has to stop early.
    for (int i = 0; i < 16001; ++i)
        text.insert(text.end(), {0x01, 0x3C, 0x41, 0x3E});
    local.write("many.txt", text);
    WinFile file(local.path("many.txt").c_str(), FileModeRead);
    std::vector<std::uint8_t> index;
    // 15,998 entries fit below 127,990.
    EXPECT_EQ(QuenbyFileTransferStrategy::buildMarkIndex(file, index), 127985u);
    // 15,998 x 8 = 127,984 is where the end marker goes. The last entry starts eight bytes
    // earlier, and the byte after the marker is still a blank.
    EXPECT_EQ(index[127984], 0x17);
    EXPECT_EQ(index[127976], 0x0F);
    EXPECT_EQ(index[127985], 0x20);
}

TEST(QuenbyReceiveFile, IndexTravelsInItsOwnBlocks)
{
    SimulatedDisplay d(144, 0);
    LocalFolder local;
    Bytes text;
    // 70 marks: 560 index bytes and the end marker, two blocks.
    for (int i = 0; i < 70; ++i)
        text.insert(text.end(), {0x01, 0x3C, static_cast<std::uint8_t>('0' + i % 10), 0x3E, 'x'});
    local.write("idx.txt", text);
    QuenbyFileTransferStrategy s;
    s.receiveFile(d.port, nullptr, local.path("idx.txt").c_str(), u"idx", 0, 0, nullptr);
    const Bytes& index = d.documents().documents().at("idx").index;
    // 561 index bytes need two blocks of 512. The display stores them with their padding but
    // without the 0x16 that closes each block.
    ASSERT_EQ(index.size(), 1024u);
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 8), (Bytes{0x0F, '0', 4, 0, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(index[560], 0x17);
    EXPECT_EQ(index[561], 0x20);
    EXPECT_EQ(d.documents().documents().at("idx").text, text);
}

// A long document is read in pieces; a mark is found wherever it stands,
// also across the boundary of any piece a reader may use (every 4 KiB of a
// 200 KiB document), split after its first, second or third byte in turn,
// so that each split meets a 64 KiB boundary too.
TEST(QuenbyReceiveFile, MarksAcrossReadBoundariesOfALongDocument)
{
    Bytes text = plainText(200 * 1024);
    struct Mark {
        std::size_t start;
        std::uint8_t character;
    };
    std::vector<Mark> marks = {{0, 'a'}};
    for (std::size_t k = 1; k * 4096 < text.size(); ++k) {
        const std::size_t split = 1 + k % 3;
        marks.push_back({k * 4096 - split, static_cast<std::uint8_t>('A' + k % 26)});
    }
    marks.push_back({text.size() - 4, 'z'});
    Bytes expected;
    for (const Mark& m : marks) {
        const Bytes mark = {0x01, 0x3C, m.character, 0x3E};
        std::copy(mark.begin(), mark.end(), text.begin() + static_cast<std::ptrdiff_t>(m.start));
        const std::uint32_t after = static_cast<std::uint32_t>(m.start + 4);
        expected.insert(expected.end(), {0x0F, m.character, static_cast<std::uint8_t>(after & 0xFF),
                                         static_cast<std::uint8_t>((after >> 8) & 0xFF),
                                         static_cast<std::uint8_t>((after >> 16) & 0xFF),
                                         static_cast<std::uint8_t>(after >> 24), 0xFF, 0xFF});
    }
    expected.push_back(0x17);

    SimulatedDisplay d(144, 0);
    LocalFolder local;
    local.write("long.txt", text);
    QuenbyFileTransferStrategy s;
    s.receiveFile(d.port, nullptr, local.path("long.txt").c_str(), u"long", 0, 0, nullptr);
    const auto& document = d.documents().documents().at("long");
    EXPECT_TRUE(document.text == text);
    ASSERT_GE(document.index.size(), expected.size());
    EXPECT_EQ(Bytes(document.index.begin(), document.index.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
}

TEST(QuenbyReceiveFile, ArgumentsAreCheckedBeforeThePortIsTouched)
{
    struct Case {
        const char* what;
        const char16_t* target;
        int table;
        const std::type_info& type;
        std::string message;
    };
    // The values lie just outside the limits: tables run from 0 to 9, and a name of eight
    // characters is still accepted, as "fullname" shows above.
    const Case cases[] = {
        {"table 10", u"abc", 10, typeid(InvalidArgumentException),
         "QuenbyFileTransferStrategy::checkBrailleTableNumber -- Parameter brailleTableNumber > 9"},
        {"table -1", u"abc", -1, typeid(InvalidArgumentException),
         "QuenbyFileTransferStrategy::checkBrailleTableNumber -- Parameter brailleTableNumber < 0"},
        {"nine characters", u"ninechars", 0, typeid(IllegalTargetFileNameException),
         "QuenbyFileTransferStrategy::buildTargetFileName -- TargetFilename too long."},
    };
    LocalFolder local;
    local.write("doc.txt", plainText(10));
    for (const Case& c : cases) {
        SimulatedDisplay d(144, 0);
        QuenbyFileTransferStrategy s;
        auto outcome = outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("doc.txt").c_str(), c.target, c.table, 0, nullptr); });
        // This has to stop the test, because the next line dereferences the exception type, which
        // needs a caught exception.
        ASSERT_TRUE(outcome.failed) << c.what;
        EXPECT_EQ(*outcome.type, c.type) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(d.trace(), "open\n") << c.what;
    }
    SimulatedDisplay d(144, 0);
    QuenbyFileTransferStrategy s;
    auto outcome = outcomeOf([&] { s.receiveFile(d.port, nullptr, u"", u"abc", 0, 0, nullptr); });
    EXPECT_EQ(outcome.message, "QuenbyFileTransferStrategy::buildTargetFileName -- SourceFileName is empty.");
}

TEST(QuenbyReceiveFile, GarbledFirstAnswerGetsOneAbortAndOneRepeat)
{
    SimulatedDisplay d(144, 0);
    d.sim().addFault(SimFault::garbage({0x33, 0x34}).forHandler("quenby-files").onAnswer(0));
    LocalFolder local;
    local.write("doc.txt", plainText(10));
    QuenbyFileTransferStrategy s;
    s.receiveFile(d.port, nullptr, local.path("doc.txt").c_str(), u"doc", 0, 0, nullptr);
    // rfind with position 0 compares the start of the trace only. The garbled answer leads to a
    // purge, the abort 05 FF, another purge and one new 05 02, after which the transfer goes on
    // normally.
    EXPECT_EQ(d.trace().rfind("open\n> 05 02\n< 33 34\npurge\n> 05 FF\npurge\n> 05 02\n< 06\n", 0), 0u) << d.trace();
    EXPECT_EQ(d.documents().documents().count("doc"), 1u);
}

TEST(QuenbyReceiveFile, DisplayErrorsAndCancel)
{
    {
        SimulatedDisplay d(144, 0);
        // A limit of zero files makes the display refuse even the first document.
        d.sim().state().setNumber(KvSim::kQuenbyMaxFilesKey, 0);
        LocalFolder local;
        local.write("doc.txt", plainText(10));
        QuenbyFileTransferStrategy s;
        auto outcome = outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("doc.txt").c_str(), u"doc", 0, 0, nullptr); });
        EXPECT_TRUE(outcome.is<MaxNumberOfFilesLoadedException>());
        // Two blanks follow the dashes, one from the tag and one from the message; the comparison
        // needs both.
        EXPECT_EQ(outcome.message, kTag + " Maximal number of files loaded.");
    }
    SimulatedDisplay d(144, 0);
    LocalFolder local;
    local.write("doc.txt", plainText(2000));
    QuenbyFileTransferStrategy s;
    RecordingSink sink;
    sink.onProgress = [&](const KvTest::ProgressCall& c) {
        // The first call reports 0 and is let through. At 512 the header block and one text block
        // are out and 989 of the 2000 bytes remain, so the cancel falls inside the transfer.
        if (c.done > 0)
            s.cancel();
    };
    auto outcome = outcomeOf([&] { s.receiveFile(d.port, nullptr, local.path("doc.txt").c_str(), u"doc", 0, 0, &sink); });
    EXPECT_TRUE(outcome.is<TransmissionCanceledByUserException>());
    EXPECT_EQ(outcome.message, "Transmission cancelled by User");
    const std::string trace = d.trace();
    // The expected ending is 13 characters long: the abort 05 08 and its confirmation.
    EXPECT_EQ(trace.substr(trace.size() - 13), "> 05 08\n< 06\n") << trace;
    EXPECT_EQ(d.documents().documents().count("doc"), 0u);
}

TEST(QuenbyClass, RefusesEverythingButReceiveFile)
{
    SimulatedDisplay d(144, 0);
    QuenbyFileTransferStrategy s;
    DeviceFileList list;
    std::uint64_t a = 0, b = 0;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"sendFile", [&] { s.sendFile(d.port, nullptr, u"a", u"b", 0, nullptr); }},
        {"makeDirectory", [&] { s.makeDirectory(d.port, u"a"); }},
        {"changeDirectory", [&] { s.changeDirectory(d.port, u"a"); }},
        {"makePath", [&] { s.makePath(d.port, u"/a"); }},
        {"sendFileList", [&] { s.sendFileList(d.port, list); }},
        {"sendDiskSpace", [&] { s.sendDiskSpace(d.port, a, b); }},
        {"deleteFile", [&] { s.deleteFile(d.port, u"a"); }},
        {"renameFile", [&] { s.renameFile(d.port, u"a", u"b"); }},
    };
    for (const auto& call : calls) {
        auto outcome = outcomeOf(call.second);
        EXPECT_TRUE(outcome.is<WrongProtocolVersionException>()) << call.first;
        EXPECT_EQ(outcome.message, "QuenbyFileTransferStrategy::" + std::string(call.first) +
                                       " -- Service isn't supported for currently selected device.");
    }
    // The eight refused calls share this display, so a single byte sent by one of them would show
    // here.
    EXPECT_EQ(d.trace(), "open\n");
    EXPECT_TRUE(s.usesTableNumber());
    EXPECT_TRUE(s.isServiceSupported(4));
    EXPECT_TRUE(s.isServiceSupported(17));
    EXPECT_FALSE(s.isServiceSupported(5));
}

}  // namespace
