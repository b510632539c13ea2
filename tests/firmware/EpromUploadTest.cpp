#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FirmwareTestSupport.h"
#include "device/MorvaneDevice.h"
#include "firmware/EpromVersion11FirmwareUploadStrategy.h"
#include "firmware/FirmwareRecords.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::EpromBootLoaderHandler;
using KvSim::SimFault;
using KvTest::ascii;
using KvTest::Bytes;
using KvTest::FirmwareFolder;
using KvTest::occurrences;
using KvTest::RecordingUploadSink;

// Inherits the constructor and makes the single steps public, so that tests can call them without
// a whole upload.
class Eprom : public EpromVersion11FirmwareUploadStrategy {
public:
    using EpromVersion11FirmwareUploadStrategy::EpromVersion11FirmwareUploadStrategy;
    using EpromVersion11FirmwareUploadStrategy::countFirmwareFiles;
    using EpromVersion11FirmwareUploadStrategy::switchToFlashBank;
    using EpromVersion11FirmwareUploadStrategy::switchToEpromMode;
};

// An older display on a COM port, its device object, and the port the
// upload borrows.
struct EpromTest : ::testing::Test {
    void makeDisplay(std::uint8_t type, int banks)
    {
        strategy.reset();
        port.reset();
        device.reset();
        ports.reset();
        display = KvSim::makeDisplay(type, 2);
        display->state().setNumber("eprom.banks", banks);
        ports = std::make_unique<KvTest::SimDisplayPorts>(*display);
        device = std::make_unique<MorvaneDevice>(3u);
        display->trace().clear();
        port = std::make_unique<KvSim::SimPort>(*display, KvTest::comOptions());
        strategy = std::make_unique<Eprom>(device->forStrategies());
    }
    EpromBootLoaderHandler& bootLoader() { return *display->handler<EpromBootLoaderHandler>(); }
    Bytes written() { return KvTest::writtenTo(*display); }
    // The strategy's own pauses; the port's short waits are left out.
    std::vector<std::uint32_t> pauses()
    {
        std::vector<std::uint32_t> all;
        for (std::uint32_t s : fakeTime.clock.sleeps())
            if (s >= 100)
                all.push_back(s);
        return all;
    }
    long count(std::uint32_t ms)
    {
        auto p = pauses();
        return std::count(p.begin(), p.end(), ms);
    }

    // Members are destroyed from the last to the first, so the fake clock outlives everything that
    // might still sleep, and the strategy goes before its device.
    KvTest::FakeClockScope fakeTime;
    FirmwareFolder folder;
    std::unique_ptr<KvSim::SimDisplay> display;
    std::unique_ptr<KvTest::SimDisplayPorts> ports;
    std::unique_ptr<MorvaneDevice> device;
    std::unique_ptr<KvSim::SimPort> port;
    std::unique_ptr<Eprom> strategy;
};

// The 18 cells expected for the upload text. Tests pad it with zeros or cut it to the number of
// cells the display type has.
const Bytes kUploadDots = {0x4B, 0x0A, 0x17, 0x0D, 0x3A, 0x01, 0x17, 0x11, 0x00, 0x65,
                           0x0F, 0x07, 0x15, 0x01, 0x19, 0x04, 0x04, 0x04};

TEST_F(EpromTest, AFirmwareOfThreeBanksEndsInTheFlashByteForByte)
{
    makeDisplay(116, 8);
    // The three images differ in length, start address and seed, so a file written to the wrong
    // bank would show up in the comparison.
    KvTest::HexImage images[3] = {KvTest::makeHexImage(300, 0x0000, 1), KvTest::makeHexImage(350, 0xF800, 2),
                                  KvTest::makeHexImage(250, 0x20000, 3)};
    KvString first = folder.write("fw.hex", images[0].text);
    folder.write("fw.H01", images[1].text);
    folder.write("fw.H02", images[2].text);
    RecordingUploadSink sink;

    strategy->loadFirmware(*port, first.c_str(), &sink);

    for (int bank = 0; bank < 3; ++bank)
        EXPECT_EQ(bootLoader().flash(bank), images[bank].data) << "bank " << bank;
    EXPECT_TRUE(bootLoader().flash(3).empty());
    // Phase 4 is the erase, 6 comes once for each of the three files, and 5 closes an upload that
    // ran to its end.
    EXPECT_EQ(sink.phases, (std::vector<int>{0, 1, 2, 3, 4, 6, 6, 6, 5}));
    EXPECT_EQ(sink.seenDevice, device.get());
    EXPECT_EQ(bootLoader().switches(), (std::vector<std::string>{"eprom", "flash"}));
    EXPECT_FALSE(bootLoader().inBootLoader());
    EXPECT_EQ(bootLoader().erasures(), 1);
    Bytes dots = kUploadDots;
    // Type 116 takes 40 cells, so the 22 after the text must be blank.
    dots.resize(40, 0);
    EXPECT_EQ(bootLoader().dots(), dots);
    EXPECT_EQ(bootLoader().dotLines(), 4) << "once on entering, once per file";

    // Two mode switches and each file's settling.
    EXPECT_EQ(count(3000), 2);
    EXPECT_EQ(count(2000), 3);

    // Progress: each file's start, then the sixth record and every hundredth after it.
    const std::uint64_t total = images[0].text.size() + images[1].text.size() + images[2].text.size();
    ASSERT_FALSE(sink.reports.empty());
    EXPECT_EQ(sink.reports[0].name, first);
    EXPECT_EQ(sink.reports[0].files, 3);
    EXPECT_EQ(sink.reports[0].total, total);
    EXPECT_EQ(sink.reports[0].fileBytes, images[0].text.size());
    EXPECT_EQ(sink.reports[0].totalDone, 0u);
    const auto* text = reinterpret_cast<const std::uint8_t*>(images[0].text.data());
    auto records = cutFirmwareRecords(text, images[0].text.size());
    ASSERT_GE(sink.reports.size(), 2u);
    // records[5] is the sixth record. It lies in the first file, so the progress within the file
    // and the total progress are still equal.
    EXPECT_EQ(sink.reports[1].fileDone, records[5].next);
    EXPECT_EQ(sink.reports[1].totalDone, records[5].next);
    std::size_t starts = 0, counted = 0;
    for (const auto& r : sink.reports)
        (r.fileDone == 0 ? starts : counted)++;
    std::size_t confirmed = 0;
    for (const auto& image : images) {
        auto n = cutFirmwareRecords(reinterpret_cast<const std::uint8_t*>(image.text.data()), image.text.size()).size();
        // One record of each file is left out of the count. The sum runs on over all files,
        // because the rhythm of a hundred does not start again with a new file.
        confirmed += n - 1;
    }
    std::size_t expectedCounted = 0;
    // k starts at 0, so reports fall on k = 5, 105, 205 and so on: 250 confirmed records would
    // give three.
    for (std::size_t k = 0; k < confirmed; ++k)
        expectedCounted += k % 100 == 5;
    EXPECT_EQ(starts, 3u);
    EXPECT_EQ(counted, expectedCounted);
    // starts + counted is the number of reports, so this looks at the last one, or at the one
    // before it if the last is a file start. It must belong to the third file.
    EXPECT_EQ(sink.reports[starts + counted - 1 - (sink.reports.back().fileDone == 0)].index, 2);
}

TEST_F(EpromTest, FurtherFilesAreCountedUpToTheFirstGap)
{
    makeDisplay(116, 8);
    // The first file may itself be numbered: its base name is fw, and the search goes on with
    // fw.H01.
    KvString first = folder.write("fw.H00", ":0\r\n");
    folder.write("fw.H01", ":01\r\n");
    folder.write("fw.H03", ":0123456789\r\n");
    int files = 0;
    std::uint64_t size = 0;
    strategy->countFirmwareFiles(first.c_str(), files, size, nullptr);
    EXPECT_EQ(files, 2);
    // ":0" and ":01" with their line ends make 4 + 5 = 9 bytes. fw.H02 is missing, which ends the
    // search before fw.H03.
    EXPECT_EQ(size, 9u) << "fw.H03 is never opened";
}

TEST_F(EpromTest, MissingOrEmptyFilesAreRefusedBeforeTheDisplayIsTouched)
{
    makeDisplay(116, 8);
    // This file exists, so it gets past the search and is refused for the total size of 0; the
    // missing one fails earlier, with another exception type.
    KvString empty = folder.write("empty.hex", "");
    try {
        strategy->loadFirmware(*port, folder.path("none.hex").c_str(), nullptr);
        ADD_FAILURE() << "no file";
    } catch (const NoHexFileFoundException& e) {
        EXPECT_EQ(KvString(e.getMessage()), u"EpromVersion11FirmwareUploadStrategy::countFirmwareFiles--No hex-file found.");
    }
    try {
        strategy->loadFirmware(*port, empty.c_str(), nullptr);
        ADD_FAILURE() << "empty file";
    } catch (const HexFilesAreEmptyException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"EpromVersion11FirmwareUploadStrategy::countFirmwareFiles--Firmware files are empty.");
    }
    // Covers both attempts, since the trace was last cleared in makeDisplay().
    EXPECT_TRUE(written().empty());
}

TEST(EpromNames, TheBaseNameIsCutAtTheLastDotOfTheWholePath)
{
    struct Case {
        const char16_t* path;
        const char16_t* base;
    };
    // The second path has its last dot in the folder name, so the cut falls there and the file
    // name is lost. A dot at the very start, as in ".hex", cuts nothing.
    const Case cases[] = {
        {u"C:\\fw\\main.hex", u"C:\\fw\\main"},
        {u"C:\\fw.v2\\main", u"C:\\fw"},
        {u"a.b.c", u"a.b"},
        {u".hex", u".hex"},
        {u"main", u"main"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::baseName(c.path), c.base) << KvCom::toUtf8(c.path);
    // The number is written with two digits: 3 becomes ".H03".
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::furtherFileName(u"C:\\fw", 3), u"C:\\fw.H03");
}

TEST(EpromNames, DotPatterns)
{
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::dotPattern('a'), 0x01);
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::dotPattern('A'), 0x41);
    // A space gives an empty cell, the same value that fills up the rest of the line after the
    // upload text.
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::dotPattern(' '), 0x00);
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::dotPattern(0xFF), 0xD4);
    EXPECT_EQ(EpromVersion11FirmwareUploadStrategy::dotPattern(0x80), 0x6F);
}

TEST_F(EpromTest, MoreFilesThanBanksAreRefusedBeforeAnyErase)
{
    // Two banks against the three files written below.
    makeDisplay(116, 2);
    KvString first = folder.write("fw.hex", KvTest::makeHexImage(3, 0, 1).text);
    folder.write("fw.H01", KvTest::makeHexImage(3, 0, 2).text);
    folder.write("fw.H02", KvTest::makeHexImage(3, 0, 3).text);
    try {
        strategy->loadFirmware(*port, first.c_str(), nullptr);
        ADD_FAILURE() << "three files, two banks";
    } catch (const WrongAmountOfHexFilesException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"EpromVersion11FirmwareUploadStrategy::loadFirmware -- Wrong number of firmware files.");
    }
    EXPECT_EQ(bootLoader().erasures(), 0);
    // 0x4C is the last byte sent before the erase is polled, so its absence shows on the wire what
    // the erase counter shows in the boot loader.
    EXPECT_EQ(occurrences(written(), {0x4C}), 0u);
    EXPECT_EQ(occurrences(written(), {0xAD}), 0u);
}

TEST_F(EpromTest, TheFlashIsErasedOnlyWithMoreThanTwoBanks)
{
    for (int banks : {1, 2, 4, 8}) {
        makeDisplay(116, banks);
        KvTest::HexImage image = KvTest::makeHexImage(20, 0x100, 7);
        KvString first = folder.write("one.hex", image.text);
        RecordingUploadSink sink;
        strategy->loadFirmware(*port, first.c_str(), &sink);
        // With one or two banks the upload must do without the erase and still leave the right
        // bytes in bank 0.
        EXPECT_EQ(bootLoader().erasures(), banks > 2 ? 1 : 0) << banks << " banks";
        EXPECT_EQ(bootLoader().flash(0), image.data) << banks << " banks";
        EXPECT_EQ(std::count(sink.phases.begin(), sink.phases.end(), 4), banks > 2 ? 1 : 0) << banks << " banks";
    }
}

TEST_F(EpromTest, BanksAreChosenByTheAddressLinesFromTheHighestDown)
{
    struct Case {
        int bank, banks;
        std::string commands;
    };
    const Case cases[] = {
        {5, 8, "53O"},  // line 2 high, line 1 low, line 0 high
        {1, 2, "O"},
        {6, 4, "2U"},
        {0, 1, ""},
        {8, 8, ""},
    };
    for (const Case& c : cases) {
        makeDisplay(116, c.banks);
        strategy->switchToEpromMode(*port, nullptr);
        // Cleared again after the mode switch, whose own bytes would otherwise be searched for
        // commands too.
        display->trace().clear();
        strategy->switchToFlashBank(*port, c.bank, c.banks);
        std::string sent;
        Bytes all = written();
        const Bytes info = ascii("INFO ");
        // Collects the byte that follows each "INFO ". The bound stops while there is still one
        // byte after the match, so the read below stays inside the trace.
        for (std::size_t i = 0; i + info.size() < all.size(); ++i)
            if (std::equal(info.begin(), info.end(), all.begin() + static_cast<std::ptrdiff_t>(i)))
                sent += static_cast<char>(all[i + info.size()]);
        EXPECT_EQ(sent, c.commands) << "bank " << c.bank << " of " << c.banks;
        // Each command is accompanied by exactly one 0xAE, so a bank that needs no command sends
        // none.
        EXPECT_EQ(occurrences(all, {0xAE}), sent.size());
    }
}

TEST_F(EpromTest, ARecordIsTriedFourTimes)
{
    // With three refusals the fourth attempt succeeds; with four the upload gives up. The record
    // goes out four times either way.
    for (int wrong : {3, 4}) {
        makeDisplay(116, 2);
        // Records count from 0 here, so 2 is the same record as records[2] below.
        display->state().setNumber("eprom.reject.record", 2);
        display->state().setNumber("eprom.reject.times", wrong);
        KvTest::HexImage image = KvTest::makeHexImage(10, 0, 4);
        KvString first = folder.write("fw.hex", image.text);
        const auto* text = reinterpret_cast<const std::uint8_t*>(image.text.data());
        auto records = cutFirmwareRecords(text, image.text.size());
        // Exactly the bytes of that record, cut from the file text, to be counted in what was
        // written.
        Bytes record(text + records[2].start, text + records[2].start + records[2].length);
        if (wrong == 3) {
            strategy->loadFirmware(*port, first.c_str(), nullptr);
            EXPECT_EQ(bootLoader().flash(0), image.data);
        } else {
            try {
                strategy->loadFirmware(*port, first.c_str(), nullptr);
                ADD_FAILURE() << "four refusals";
            } catch (const ErrorWhileLoadingHexFileException& e) {
                EXPECT_EQ(KvString(e.getMessage()),
                          u"EpromVersion11FirmwareUploadStrategy::deleteFlashMemory--Firmware block not confirmed");
            }
        }
        EXPECT_EQ(occurrences(written(), record), 4u) << wrong << " refusals";
    }
}

TEST_F(EpromTest, CancellingDuringTheRecordsResetsTheDisplayTwiceAndThrowsNothing)
{
    makeDisplay(116, 2);
    KvString first = folder.write("fw.hex", KvTest::makeHexImage(300, 0, 5).text);
    RecordingUploadSink sink;
    std::size_t writtenAtCancel = 0;
    sink.onProgress = [&](std::size_t n) {
        if (n == 2) {
            strategy->cancel();
            // Taken right after cancel(), still inside the callback, so what is compared below is
            // what loadFirmware() sends once the callback has returned.
            writtenAtCancel = written().size();
        }
    };
    strategy->loadFirmware(*port, first.c_str(), &sink);
    Bytes after = written();
    after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(writtenAtCancel));
    // 0xFF is the reset byte. Nothing else may follow the cancel, in particular no further record.
    EXPECT_EQ(after, (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(bootLoader().switches(), std::vector<std::string>{"eprom"}) << "no switch back";
    // The phases stop at the file being loaded; phase 5, which ends a complete upload, is missing.
    EXPECT_EQ(sink.phases.back(), 6);
}

TEST_F(EpromTest, TheTextFitsTheCellsAndTypeFourGetsNone)
{
    makeDisplay(50, 1);
    KvString first = folder.write("fw.hex", KvTest::makeHexImage(2, 0, 6).text);
    strategy->loadFirmware(*port, first.c_str(), nullptr);
    // Type 50 has 16 cells, so the last two of the 18 are cut off.
    EXPECT_EQ(bootLoader().dots(), Bytes(kUploadDots.begin(), kUploadDots.begin() + 16));

    // The firmware file is still in the folder, because only the display and the objects built on
    // it are replaced.
    makeDisplay(4, 1);
    strategy->loadFirmware(*port, first.c_str(), nullptr);
    EXPECT_EQ(bootLoader().dotLines(), 0);
    // The upload text contains 0x01 and the hex file is plain ASCII, so this byte would give away
    // dots that were sent after all.
    EXPECT_EQ(occurrences(written(), {0x01}), 0u);
    EXPECT_EQ(bootLoader().switches(), (std::vector<std::string>{"eprom", "flash"}));
}

TEST_F(EpromTest, FailuresOfTheBootLoaderCarryTheirStepsTags)
{
    struct Case {
        const char* name;
        std::function<void(KvSim::SimDisplay&)> setUp;
        KvString message;
    };
    // The cases follow the order of the upload: reset, switch to the boot loader, erase, choice of
    // the bank. onAnswer counts the boot loader's answers from 0, which puts a fault on one step
    // and lets the earlier ones pass.
    const Case cases[] = {
        {"no answer to the reset",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::silence().forHandler("identification")); },
         u"EpromVersion11FirmwareUploadStrategy::switchToEpromMode--No response on reset."},
        {"switch command answered wrongly",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::wrongAcknowledgement('X', 3).forHandler("eprom").onAnswer(0)); },
         u"EpromVersion11FirmwareUploadStrategy::switchToEpromMode--Wrong answer to switch eprom command."},
        {"erase never confirmed", [](KvSim::SimDisplay& d) { d.state().setNumber("eprom.erase.ms", -1); },
         u"EpromVersion11FirmwareUploadStrategy::deleteFlashMemory--No ACK_DELETE_FLASH received"},
        {"INFO answered wrongly",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::garbage(ascii("INFOX")).forHandler("eprom").onAnswer(2)); },
         u"EpromVersion11FirmwareUploadStrategy::setAddressBit--Invalid confirmation of INFO command"},
    };
    for (const Case& c : cases) {
        // Eight banks are needed here: with two or fewer there is no erase that could fail.
        makeDisplay(54, 8);
        c.setUp(*display);
        KvString first = folder.write("fw.hex", KvTest::makeHexImage(2, 0, 6).text);
        try {
            strategy->loadFirmware(*port, first.c_str(), nullptr);
            // Reached only if the upload went through in spite of the fault.
            ADD_FAILURE() << c.name;
        } catch (const KvException& e) {
            // The caught type is the common base, so it is the text that tells which step failed.
            EXPECT_EQ(KvString(e.getMessage()), c.message) << c.name;
        }
    }
}

TEST_F(EpromTest, TheResetIsTriedFiftyTimesAndTheErasePolledTwentyTimes)
{
    // Only 0xFE followed by the display's own type is the boot loader; every
    // other answer is followed by a pause of 100 ms, a missing one is not.
    struct ResetCase {
        const char* what;
        SimFault fault;
        long pausesOf100;
    };
    // The second argument is the position of the spoiled byte in the answer. 0x75 is one above the
    // display's own type, 116 or 0x74, so a nearly right type must be refused as well.
    const ResetCase resets[] = {
        {"no answer", SimFault::silence(), 0},
        {"0xFE and another type", SimFault::wrongAcknowledgement(0x75, 1), 50},
        {"0xFE and type 0", SimFault::wrongAcknowledgement(0x00, 1), 50},
        {"another first byte and the type", SimFault::wrongAcknowledgement(0xFD, 0), 50},
    };
    KvString first = folder.write("fw.hex", KvTest::makeHexImage(2, 0, 6).text);
    for (const ResetCase& c : resets) {
        makeDisplay(116, 8);
        display->addFault(SimFault(c.fault).forHandler("identification"));
        // makeDisplay() keeps the clock's record, so without this the 100 ms pauses of the earlier
        // cases would be added to this one.
        fakeTime.clock.clearSleeps();
        EXPECT_THROW(strategy->loadFirmware(*port, first.c_str(), nullptr), NoDeviceFoundException) << c.what;
        // One reset byte goes out per attempt, and none of the 50 may be followed by a mode
        // switch.
        EXPECT_EQ(occurrences(written(), {0xFF}), 50u) << c.what;
        EXPECT_EQ(bootLoader().switches(), std::vector<std::string>{}) << c.what << ": no mode switch";
        EXPECT_EQ(count(100), c.pausesOf100) << c.what;
    }

    makeDisplay(116, 8);
    // With -1 the erase is never confirmed, so the strategy has to use up all its polls.
    display->state().setNumber("eprom.erase.ms", -1);
    EXPECT_THROW(strategy->loadFirmware(*port, first.c_str(), nullptr), CannotDeleteFlashException);
    ASSERT_EQ(written().back(), 0x4C) << "nothing is sent while the erase is polled";
    // Each poll pauses 500 ms before its read (whose own short waits come
    // between); before them, the pause after the purge that precedes the
    // INFO handshake of the erase.
    std::vector<std::uint32_t> all = fakeTime.clock.sleeps();
    long polls = 0;
    // Walks back from the last sleep over the 500 ms pauses and the short waits, and stops at the
    // first sleep of another length. Pauses from earlier steps and from the reset cases above are
    // thus not counted.
    for (auto it = all.rbegin(); it != all.rend() && (*it == 500 || *it < 50); ++it)
        polls += *it == 500;
    EXPECT_EQ(polls, 1 + 20);
}

// Every file of the firmware is checked before the reset into the boot
// loader: a bad one, in any bank, leaves the display untouched.
TEST_F(EpromTest, ABadFileInAnyBankIsRefusedBeforeTheDisplayIsTouched)
{
    struct Case {
        const char* name;
        const char* badFile;  // which file is spoiled
        // Takes the text of a valid image and returns the damaged one.
        std::string (*spoil)(std::string);
        const char* problem;
    };
    const Case cases[] = {
        {"wrong checksum in the first file", "fw.hex",
         [](std::string t) {
             std::size_t end = t.find("\r\n", t.find("\r\n:") + 2);
             // The digit changes whatever it was: '0' becomes '1' and anything else becomes '0'.
             t[end - 1] = t[end - 1] == '0' ? '1' : '0';
             return t;
         },
         ", line 2: checksum "},
        {"end record missing in the second bank", "fw.H01",
         [](std::string t) { return t.substr(0, t.rfind(":00000001FF")); }, ", line 6: no end record"},
        {"a text file as the third bank", "fw.H02", [](std::string) { return std::string("release notes\r\n"); },
         ", line 1: does not start with"},
    };
    for (const Case& c : cases) {
        makeDisplay(116, 8);
        const KvTest::HexImage image = KvTest::makeHexImage(5, 0, 8);
        // All three files are written anew in each case, so the damage of the case before does not
        // stay in the folder.
        for (const char* name : {"fw.hex", "fw.H01", "fw.H02"})
            folder.write(name, std::string(name) == c.badFile ? c.spoil(image.text) : image.text);
        try {
            strategy->loadFirmware(*port, folder.path("fw.hex").c_str(), nullptr);
            ADD_FAILURE() << c.name;
        } catch (const InvalidFirmwareFileException& e) {
            const std::string message = toUtf8(e.getMessage());
            // Finding the tag at position 0 means that the message starts with it.
            EXPECT_EQ(message.rfind("EpromVersion11FirmwareUploadStrategy::loadFirmware -- ", 0), 0u) << message;
            // The path of the spoiled file must stand directly before the line number, so a
            // problem blamed on another bank's file fails the test.
            EXPECT_NE(message.find(toUtf8(folder.path(c.badFile)) + c.problem), std::string::npos)
                << c.name << ": " << message;
        }
        // The first two files are valid in the last case, yet not even a reset may have gone out.
        EXPECT_TRUE(written().empty()) << c.name;
        EXPECT_FALSE(bootLoader().inBootLoader()) << c.name;
    }
}

// A file with LF line ends gives the boot loader the same records as CR LF.
TEST_F(EpromTest, AFileWithLineFeedsOnlyIsUploadedAsItsRecords)
{
    makeDisplay(116, 2);
    // 0xFFC0 lies 64 bytes below 0x10000, so the image starts close to the end of a 64 KB range.
    const KvTest::HexImage image = KvTest::makeHexImage(40, 0xFFC0, 4);
    std::string lf;
    for (char ch : image.text)
        if (ch != '\r')
            lf += ch;
    KvString first = folder.write("fw.hex", lf);
    strategy->loadFirmware(*port, first.c_str(), nullptr);
    // The comparison is with the data of the CR LF image, so a record lost or joined to its
    // neighbour would show.
    EXPECT_EQ(bootLoader().flash(0), image.data);
    EXPECT_FALSE(bootLoader().inBootLoader());
}

}  // namespace
