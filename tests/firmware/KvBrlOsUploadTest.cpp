#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "FirmwareTestSupport.h"
#include "device/MorvaneDevice.h"
#include "firmware/BootLoaderProbe.h"
#include "firmware/DebugOutput.h"
#include "firmware/FirmwareRecords.h"
#include "firmware/KvBrlOsFirmwareUploadStrategy.h"
#include "platform/HidIo.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "sim/SimHidBus.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::IapHandler;
using KvSim::SimFault;
using KvTest::Bytes;
using KvTest::FirmwareFolder;
using KvTest::RecordingSecondarySink;
using KvTest::RecordingUploadSink;

const KvString kPath = u"\\\\?\\hid#vid_1fe4&pid_0054#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Differs from kPath in the last group before the braces, 0007 instead of 0000, while
// kOtherDisplay differs in the group 99aa11. The vid and pid parts are the same in all three, so
// they cannot tell the displays apart.
const KvString kPathAfter = u"\\\\?\\hid#vid_1fe4&pid_0054#7&1a2b3c&0&0007#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const KvString kOtherDisplay = u"\\\\?\\hid#vid_1fe4&pid_0054#7&99aa11&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

const char kCannotUpload[] = "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot upload hex file.";

// Catches KvException alone; any other exception goes on to the test framework and fails the test.
// The fallback text matches no expected message, so a call that wrongly succeeds fails the
// comparison.
std::string messageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KvException& e) {
        return toUtf8(e.getMessage());
    }
    return "(nothing thrown)";
}

// Keeps each line of debugger output unchanged, with its trailing blank and line feed.
class TraceLines : public DebugOutput {
public:
    void write(KvStringView line) override { lines.push_back(toUtf8(line)); }
    std::vector<std::string> lines;
};

// A display of the newest family on the simulated HID bus, and its device
// object, which opens real HID ports on the bus.
struct IapTest : ::testing::Test {
    // The display must be on the bus before the device is created, because the device opens it by
    // path. Clearing the trace afterwards removes the identification traffic.
    void SetUp() override
    {
        bus.attach(*display, kPath);
        device = std::make_unique<MorvaneDevice>(kPath.c_str());
        display->trace().clear();
    }
    IapHandler& iap() { return *display->handler<IapHandler>(); }
    // Counts the sleeps of exactly ms milliseconds; a wait split into shorter pieces would not be
    // found.
    long pauses(std::uint32_t ms)
    {
        auto all = fakeTime.clock.sleeps();
        return std::count(all.begin(), all.end(), ms);
    }

    // Members are destroyed in reverse order, so the device goes first, while the bus, the
    // displays and the fake clock still exist.
    KvTest::FakeClockScope fakeTime;
    FirmwareFolder folder;
    std::unique_ptr<KvSim::SimDisplay> display = KvSim::makeDisplay(84, 300);
    // A second display of the maker, attached by the tests that want it.
    std::unique_ptr<KvSim::SimDisplay> other = KvSim::makeDisplay(84, 300);
    KvSim::SimHidBus bus;
    ScopedHidBus busScope{bus};
    std::unique_ptr<MorvaneDevice> device;
};

TEST_F(IapTest, AFirmwareGoesIntoTheFlashAcrossThreeRestarts)
{
    // Makes the display return under a different path after a restart, so the upload has to find
    // it by looking at the bus instead of reopening the old path.
    display->state().setText("iap.return.path", toUtf8(kPathAfter));
    KvTest::HexImage image = KvTest::makeHexImage(400, 0x8000, 9);
    KvString path = folder.write("kvbrlos.hex", image.text);
    const auto* text = reinterpret_cast<const std::uint8_t*>(image.text.data());
    // 400 data records from 0x8000 end at 0x98FF and stay within one 64 KiB block, so there are
    // 402 records: one address record, the data and the end record.
    const std::size_t records = cutFirmwareRecords(text, image.text.size()).size();
    RecordingUploadSink sink;

    device->loadFirmware(path.c_str(), &sink);

    EXPECT_EQ(iap().flash(), image.data);
    EXPECT_TRUE(iap().uploadComplete());
    EXPECT_TRUE(iap().locked());
    EXPECT_FALSE(iap().inBootLoader());
    // Each 0x99 is a restart. One 0x4D follows for each record of the file, the address and end
    // records included, and 0x4A is sent once before the flash is written and once more before the
    // last restart.
    Bytes expected = {0x99, 0x4A, 0x99, 0x4B, 0x4C};
    expected.insert(expected.end(), records, 0x4D);
    expected.insert(expected.end(), {0x4E, 0x4A, 0x99});
    EXPECT_EQ(iap().commands(), expected);
    EXPECT_EQ(sink.phases, (std::vector<int>{2, 4, 6, 6, 5}));
    // The port is opened anew under the path the display came back with.
    EXPECT_EQ(bus.openedPaths(), (std::vector<KvString>{kPath, kPath, kPathAfter, kPathAfter, kPathAfter}));
    EXPECT_EQ(device->getPortName(), kPathAfter);
    EXPECT_FALSE(device->isBusy());
    // Three restarts and the erase.
    EXPECT_EQ(pauses(3000), 4);
    // One report comes before the first record, one after each record and one at the end.
    ASSERT_EQ(sink.reports.size(), records + 2);
    const std::uint64_t length = image.text.size();
    EXPECT_EQ(sink.reports.front().totalDone, 0u);
    EXPECT_EQ(sink.reports.front().total, length);
    // Progress counts bytes of the file, not of the flash. After the first record it stands at
    // that record's next, so the line end is included and the total can reach the file size.
    EXPECT_EQ(sink.reports[1].fileDone, cutFirmwareRecords(text, image.text.size())[0].next);
    EXPECT_EQ(sink.reports.back().totalDone, length);
    EXPECT_EQ(sink.reports.back().files, 1);
}

TEST_F(IapTest, ADisplayThatDoesNotComeBackFailsAfter202Listings)
{
    // A negative time keeps the display from coming back after its restart.
    display->state().setNumber("iap.return.ms", -1);
    KvString path = folder.write("kvbrlos.hex", KvTest::makeHexImage(3, 0, 1).text);
    const int before = bus.listings();
    EXPECT_EQ(messageOf([&] { device->loadFirmware(path.c_str(), nullptr); }),
              "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot switch into IAP mode.");
    // Taking the difference leaves out listings made before the upload. If the search loop changes
    // its number of tries, this sum changes with it.
    EXPECT_EQ(bus.listings() - before, 1 + 202);
}

TEST_F(IapTest, WithTwoDisplaysOnlyAnUnchangedPathFindsTheDisplayAgain)
{
    // With a second display of the same kind on the bus, a new path no longer shows which of the
    // two has returned. The first upload succeeds because the path stays the same; the second must
    // fail rather than pick a display, although the same change of path is accepted when the
    // display is alone.
    bus.attach(*other, kOtherDisplay);
    KvTest::HexImage image = KvTest::makeHexImage(30, 0, 2);
    KvString path = folder.write("kvbrlos.hex", image.text);

    device->loadFirmware(path.c_str(), nullptr);
    EXPECT_EQ(iap().flash(), image.data);
    // Nothing may have been sent to the neighbour, not even a restart.
    EXPECT_TRUE(other->handler<IapHandler>()->commands().empty());

    display->state().setText("iap.return.path", toUtf8(kPathAfter));
    EXPECT_EQ(messageOf([&] { device->loadFirmware(path.c_str(), nullptr); }),
              "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot switch into IAP mode.");
}

TEST_F(IapTest, CancellingAbortsTheUploadAndRestartsIntoTheFirmware)
{
    KvString path = folder.write("kvbrlos.hex", KvTest::makeHexImage(50, 0, 3).text);
    RecordingUploadSink sink;
    sink.onProgress = [&](std::size_t n) {
        // Report 1 comes before any record and reports 2 to 4 follow records 1 to 3. Cancelling in
        // report 4 therefore leaves exactly three 0x4D commands.
        if (n == 4)
            device->cancelTransfer();
    };
    EXPECT_EQ(messageOf([&] { device->loadFirmware(path.c_str(), &sink); }), kCannotUpload);
    const Bytes& commands = iap().commands();
    ASSERT_GE(commands.size(), 2u);
    // After cancelling, the abort 0x4F must come before the restart 0x99, and the display must end
    // up outside its boot loader.
    EXPECT_EQ(Bytes(commands.end() - 2, commands.end()), (Bytes{0x4F, 0x99}));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x4D), 3);
    EXPECT_EQ(iap().aborts(), 1);
    EXPECT_FALSE(iap().inBootLoader());
    EXPECT_FALSE(device->isBusy());
}

TEST(IapSteps, FailingStepsGiveTheirMessages)
{
    struct Case {
        const char* name;
        std::function<void(KvSim::SimDisplay&)> setUp;
        const char* message;
    };
    // Answers are counted from 0 in the order of the commands. The four data records make a file
    // of six records, so the commands are 99 4A 99 4B 4C, six times 4D, then 4E 4A 99, and the
    // last restart is answer 13. Changing the size of the image moves that index, while 1 and 3
    // stay with the unlock and the erase.
    const Case cases[] = {
        {"unlock refused",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::wrongAcknowledgement(0x00, 4).forHandler("iap").onAnswer(1)); },
         "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot unlock flash."},
        {"erase refused",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::silence().forHandler("iap").onAnswer(3)); },
         "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot erase flash."},
        {"a record refused", [](KvSim::SimDisplay& d) { d.state().setNumber("iap.reject.record", 1); }, kCannotUpload},
        {"no way back into the firmware",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::silence().forHandler("iap").onAnswer(13)); },
         "KvBrlOsFirmwareUploadStrategy::loadFirmware -- Cannot restart system in normal mode."},
    };
    KvTest::FakeClockScope fakeTime;
    FirmwareFolder folder;
    KvString path = folder.write("kvbrlos.hex", KvTest::makeHexImage(4, 0, 3).text);
    for (const Case& c : cases) {
        // Each case gets its own display, bus and device, because a failed upload leaves the
        // display in the middle of the sequence and the faults belong to the display.
        auto display = KvSim::makeDisplay(84, 300);
        KvSim::SimHidBus bus;
        ScopedHidBus busScope(bus);
        bus.attach(*display, kPath);
        MorvaneDevice device(kPath.c_str());
        // The fault is set after the device has been created, so that it hits the upload and not
        // the identification.
        c.setUp(*display);
        EXPECT_EQ(messageOf([&] { device.loadFirmware(path.c_str(), nullptr); }), c.message) << c.name;
        EXPECT_FALSE(device.isBusy()) << c.name;
    }
}

// The whole file is checked before the first restart: nothing but the
// identification has reached the display when a file is refused.
TEST_F(IapTest, ABadFileIsRefusedBeforeTheDisplayIsRestarted)
{
    const std::string end = ":00000001FF\r\n";
    const std::string data = ":0400000001020304F2\r\n";
    struct Case {
        const char* name;
        std::string text;
        const char* problem;
    };
    const Case cases[] = {
        {"text file", "Hello\r\n", "line 1: does not start with \":\""},
        {"empty file", "", ": the file is empty"},
        {"bad checksum", data + ":0400000001020304F3\r\n" + end, "line 2: checksum 0xF3 is wrong"},
        {"record over 95 characters", data + KvTest::hexRecord(0, 0, Bytes(43, 1)) + "\r\n" + end,
         "line 2: record of 97 characters, at most 95 are allowed"},
        {"end record missing", data + data, "line 2: no end record"},
    };
    for (const Case& c : cases) {
        // The display is shared by all cases, so its trace is emptied for each one. The restart
        // count is not reset and must still be 0 after the last case.
        display->trace().clear();
        KvString path = folder.write("kvbrlos.hex", c.text);
        const std::string message = messageOf([&] { device->loadFirmware(path.c_str(), nullptr); });
        // rfind with position 0 finds a match at the very start or not at all, so this requires
        // the message to begin with the method name and the path.
        EXPECT_EQ(message.rfind("KvBrlOsFirmwareUploadStrategy::loadFirmware -- " + toUtf8(path), 0), 0u)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << c.name << ": " << message;
        EXPECT_TRUE(display->trace().toDisplay().empty()) << c.name;
        EXPECT_EQ(iap().restarts(), 0) << c.name;
        EXPECT_FALSE(device->isBusy()) << c.name;
    }
}

TEST_F(IapTest, LineFeedFilesAndRecordsOf95CharactersAreUploaded)
{
    KvTest::HexImage image = KvTest::makeHexImage(30, 0x1000, 5);
    const std::string longest = KvTest::hexRecord(0, 0x4000, Bytes(42, 0xA5));  // 95 characters
    // This record stands before the first address record, so its address 0x4000 is taken with an
    // upper half of 0. The image covers 0x1000 to 0x11DF and does not overlap it.
    std::string text = longest + "\n";
    for (char ch : image.text)
        if (ch != '\r')
            text += ch;
    KvString path = folder.write("kvbrlos.hex", text);
    device->loadFirmware(path.c_str(), nullptr);
    EXPECT_TRUE(iap().uploadComplete());
    EXPECT_FALSE(iap().inBootLoader());
    // The flash holds more than image.data here, so the two parts are checked one after the other
    // instead of comparing whole maps.
    for (std::uint32_t a = 0; a < 42; ++a)
        EXPECT_EQ(iap().flash().at(0x4000 + a), 0xA5);
    for (const auto& [address, value] : image.data)
        EXPECT_EQ(iap().flash().at(address), value);
}

// The strategy on its own, on a HID-like simulator port.
struct SecondaryRig {
    // Runs after all members have been built, so the identification made by the device member is
    // already in the trace and gets removed.
    SecondaryRig() { display->trace().clear(); }
    void install(int target, const char16_t* name, RecordingSecondarySink* sink)
    {
        if (target == BrailleController)
            strategy.executeBrailleFirmwareUpdate(port, name, sink);
        else
            strategy.executeUsbFirmwareUpdate(port, name, sink);
    }

    KvTest::FakeClockScope fakeTime;
    TraceLines traceLines;
    ScopedDebugOutput traceScope{traceLines};
    std::unique_ptr<KvSim::SimDisplay> display = KvSim::makeDisplay(84, 300);
    KvTest::SimDisplayPorts ports{*display};
    std::unique_ptr<MorvaneDevice> device = std::make_unique<MorvaneDevice>(3u);
    KvSim::SimPort port{*display, KvTest::hidOptions()};
    KvBrlOsFirmwareUploadStrategy strategy{device->forStrategies()};
};

// The rig is a plain struct so that the table test can build a new one for each case, while this
// fixture gives the other tests a rig of their own.
struct SecondaryTest : ::testing::Test, SecondaryRig {};

TEST_F(SecondaryTest, TheInstallFrameNamesTargetAndFile)
{
    install(BrailleController, u"8051.hex", nullptr);
    // 0x54 is 84, the number the display was made with. The length 0x0A counts what follows it up
    // to the closing 0x16: 0x5A, the target byte 0x01 and the eight characters of the name.
    Bytes frame = {0x79, 0x54, 0x0A, 0x5A, 0x01};
    for (char c : std::string("8051.hex"))
        frame.push_back(static_cast<std::uint8_t>(c));
    frame.push_back(0x16);
    EXPECT_EQ(display->trace().toDisplay(), frame);

    display->trace().clear();
    install(UsbController, u"vnc2.rom", nullptr);
    // The display numbers its targets differently from the sink: the braille controller is 1 in
    // the frame but 0 in the progress reports, and the USB controller is 2 here.
    EXPECT_EQ(display->handler<IapHandler>()->secondaryTarget(), 2);
    EXPECT_EQ(display->handler<IapHandler>()->secondaryName(), "vnc2.rom");
}

TEST_F(SecondaryTest, ProgressFramesReachTheReceiverAndTheDebuggerOutput)
{
    display->state().set("iap.secondary.progress", {40});
    RecordingSecondarySink sink;
    install(BrailleController, u"8051.hex", &sink);
    // The display is told to report just 40; the 100 is added when the update ends with code 0.
    EXPECT_EQ(sink.percents, (std::vector<int>{40, 100}));
    EXPECT_EQ(sink.targets, (std::vector<int>{0, 0}));
    EXPECT_EQ(sink.names.front(), u"8051.hex");
    EXPECT_EQ(traceLines.lines,
              (std::vector<std::string>{"updating progress: 40 \n", "finish updating progress with code: 0 \n"}));
}

TEST(SecondaryUpdate, EndCodesAndBadFramesAreErrors)
{
    struct Case {
        const char* name;
        std::function<void(KvSim::SimDisplay&)> setUp;
        std::function<bool(const KvException&)> isClass;
        const char* text;
    };
    // The argument is a null pointer that only carries the exception type and is never
    // dereferenced. The dynamic_cast also accepts classes derived from that type.
    const auto is = [](auto* typed) {
        return [](const KvException& e) { return dynamic_cast<const std::remove_pointer_t<decltype(typed)>*>(&e) != nullptr; };
    };
    const char* finish = "Cannot finish updating secondary processor.";
    // Codes 1, 2 and 3 have exception classes of their own, and code 9 falls to the general one,
    // all with the same text. Answer 0 is the reply to the install command, so a fault there means
    // the update never started. In the later frames byte 1 carries the display's number and byte 3
    // the kind, which is what the last two rows alter.
    const Case cases[] = {
        {"code 1", [](KvSim::SimDisplay& d) { d.state().setNumber("iap.secondary.code", 1); },
         is(static_cast<HexFilesAreEmptyException*>(nullptr)), finish},
        {"code 2", [](KvSim::SimDisplay& d) { d.state().setNumber("iap.secondary.code", 2); },
         is(static_cast<NoHexFileFoundException*>(nullptr)), finish},
        {"code 3", [](KvSim::SimDisplay& d) { d.state().setNumber("iap.secondary.code", 3); },
         is(static_cast<CannotSwitchToEpromException*>(nullptr)), finish},
        {"code 9", [](KvSim::SimDisplay& d) { d.state().setNumber("iap.secondary.code", 9); },
         is(static_cast<ErrorWhileLoadingHexFileException*>(nullptr)), finish},
        {"install refused", [](KvSim::SimDisplay& d) { d.addFault(SimFault::wrongAcknowledgement(0, 4).forHandler("iap").onAnswer(0)); },
         is(static_cast<NoDeviceFoundException*>(nullptr)), "Cannot start secondary firmware upload."},
        {"short frame", [](KvSim::SimDisplay& d) { d.addFault(SimFault::truncate(5).forHandler("iap").onAnswer(4)); },
         is(static_cast<ErrorWhileLoadingHexFileException*>(nullptr)), "unknown response from device"},
        {"another display's frame",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::wrongAcknowledgement(0x55, 1).forHandler("iap").onAnswer(1)); },
         is(static_cast<ErrorWhileLoadingHexFileException*>(nullptr)), "unknown response from device"},
        {"unknown kind",
         [](KvSim::SimDisplay& d) { d.addFault(SimFault::wrongAcknowledgement('A', 3).forHandler("iap").onAnswer(1)); },
         is(static_cast<ErrorWhileLoadingHexFileException*>(nullptr)), "unknown response from device"},
    };
    for (const Case& c : cases) {
        // A new rig per case keeps the faults and end codes of one case away from the next.
        SecondaryRig rig;
        c.setUp(*rig.display);
        try {
            rig.install(BrailleController, u"8051.hex", nullptr);
            ADD_FAILURE() << c.name;
        } catch (const KvException& e) {
            EXPECT_TRUE(c.isClass(e)) << c.name;
            EXPECT_EQ(toUtf8(e.getMessage()),
                      std::string("KvBrlOsFirmwareUploadStrategy::updateSecondaryProcessor -- ") + c.text)
                << c.name;
        }
    }
}

TEST_F(SecondaryTest, ADisplayThatNeverEndsTheUpdateIsGivenUpAfterTheBudget)
{
    display->state().setNumber("iap.secondary.silent", 1);
    // Time is read from the fake clock, so the test covers the whole budget without really
    // waiting. Unsigned subtraction gives the right span even if the tick count wraps in between.
    const std::uint32_t start = fakeTime.clock.tickCount();
    EXPECT_EQ(messageOf([&] { install(UsbController, u"vnc2.rom", nullptr); }),
              "KvBrlOsFirmwareUploadStrategy::updateSecondaryProcessor -- Cannot finish updating secondary processor.");
    const std::uint32_t waited = fakeTime.clock.tickCount() - start;
    EXPECT_GE(waited, KvBrlOsFirmwareUploadStrategy::kSecondaryUpdateBudgetMs);
    // Giving up may come late, but by less than 26000 ms after the budget.
    EXPECT_LT(waited, KvBrlOsFirmwareUploadStrategy::kSecondaryUpdateBudgetMs + 25000 + 1000);
}

TEST_F(SecondaryTest, AComPortIsRefusedBeforeAnythingIsSent)
{
    KvSim::SimPort com(*display, KvTest::comOptions());
    display->trace().clear();
    // No file any.hex is created here, so getting the message about the port also shows that the
    // port is examined before the file.
    EXPECT_EQ(messageOf([&] { strategy.loadFirmware(com, u"any.hex", nullptr); }),
              "KvBrlOsFirmwareUploadStrategy::loadFirmware -- No USB-HID port used.");
    EXPECT_TRUE(display->trace().toDisplay().empty());
}

// The device's secondary operations: the file goes over with the file
// transfer strategy, the firmware strategy installs it, the file is deleted.
class RecordingFiles : public NoFileTransferStrategy {
public:
    void receiveFile(SerialPort&, TransferDevice* device, const char16_t* source, const char16_t* target, int table,
                     int attribute, FileTransferSink* sink) override
    {
        received.push_back(toUtf8(source) + " > " + toUtf8(target) + " " + std::to_string(table) + " " +
                           std::to_string(attribute));
        if (sink)
            sink->progress(progressDeviceOf(device), target, 1, 0, 1000, 1000, 500, 500);
    }
    void deleteFile(SerialPort&, const char16_t* name) override { deleted.push_back(toUtf8(name)); }
    std::vector<std::string> received;
    std::vector<std::string> deleted;
};

class FilesDevice : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    // The device owns the new strategy; the returned reference is valid only as long as the device
    // lives and keeps it.
    RecordingFiles& useRecordingFiles()
    {
        auto* files = new RecordingFiles();
        fileTransferStrategy.reset(files);
        return *files;
    }
};

TEST(SecondaryFirmware, CopiedInstalledAndDeletedWithOnePercentage)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(84, 300);
    display->state().set("iap.secondary.progress", {40});
    KvTest::SimDisplayPorts ports(*display, true);
    FilesDevice device(3u);
    RecordingFiles& files = device.useRecordingFiles();
    RecordingSecondarySink host;
    KvTest::FirmwareFolder folder;
    const KvString brailleFile = folder.write("braille.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const KvString usbFile = folder.write("usb.rom", std::string("rom\0\x01\xFE image", 12));

    device.loadBrailleFirmware(brailleFile.c_str(), &host);
    EXPECT_EQ(files.received, std::vector<std::string>{toUtf8(brailleFile) + " > 8051.hex 0 1"});
    EXPECT_EQ(files.deleted, std::vector<std::string>{"8051.hex"});
    EXPECT_EQ(host.percents, (std::vector<int>{25, 70, 100}));
    EXPECT_EQ(host.targets, (std::vector<int>{0, 0, 0}));

    display->state().setNumber("iap.secondary.code", 2);
    EXPECT_THROW(device.loadUsbFirmware(usbFile.c_str(), nullptr), NoHexFileFoundException);
    EXPECT_EQ(display->handler<IapHandler>()->secondaryTarget(), 2);
    EXPECT_EQ(files.deleted, (std::vector<std::string>{"8051.hex", "vnc2.rom"})) << "deleted after the failure too";
    EXPECT_FALSE(device.isBusy());
}

TEST(SecondaryFirmware, BadFilesAndDisplaysWithoutTheControllersGetNothing)
{
    KvTest::FakeClockScope fakeTime;
    KvTest::FirmwareFolder folder;
    const KvString goodHex = folder.write("good.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    const KvString textHex = folder.write("notes.hex", "not a firmware\r\n");
    const KvString cutHex = folder.write("cut.hex", ":0400000001020304F2\r\n");
    const KvString emptyRom = folder.write("empty.rom", "");
    struct Case {
        const char* name;
        bool braille;
        KvString path;
        const char* problem;
    };
    const Case cases[] = {
        {"text as braille firmware", true, textHex, ", line 1: does not start with"},
        {"braille firmware without end record", true, cutHex, ", line 1: no end record"},
        {"empty USB firmware", false, emptyRom, ": the file is empty"},
        {"missing USB firmware", false, folder.path("none.rom"), ": file not found"},
    };
    for (const Case& c : cases) {
        auto display = KvSim::makeDisplay(84, 300);
        KvTest::SimDisplayPorts ports(*display, true);
        FilesDevice device(3u);
        RecordingFiles& files = device.useRecordingFiles();
        display->trace().clear();
        try {
            if (c.braille)
                device.loadBrailleFirmware(c.path.c_str(), nullptr);
            else
                device.loadUsbFirmware(c.path.c_str(), nullptr);
            ADD_FAILURE() << c.name;
        } catch (const InvalidFirmwareFileException& e) {
            EXPECT_NE(toUtf8(e.getMessage()).find(toUtf8(c.path) + c.problem), std::string::npos)
                << c.name << ": " << toUtf8(e.getMessage());
        }
        EXPECT_TRUE(files.received.empty()) << c.name;
        EXPECT_TRUE(files.deleted.empty()) << c.name;
        EXPECT_TRUE(display->trace().toDisplay().empty()) << c.name;
        EXPECT_FALSE(device.isBusy()) << c.name;
    }

    // An older display has no secondary controllers: not even the copy starts.
    auto older = KvSim::makeDisplay(116, 2);
    KvTest::SimDisplayPorts olderPorts(*older);
    MorvaneDevice device(3u);
    older->trace().clear();
    // The file is a good one, so the refusal can only come from the display and not from the file
    // check.
    EXPECT_THROW(device.loadBrailleFirmware(goodHex.c_str(), nullptr), WrongProtocolVersionException);
    EXPECT_TRUE(older->trace().toDisplay().empty());
}

// A display an upload left in its boot loader (IAP mode) answers only the
// identification and the boot loader's commands: it is found by its probe,
// and a new upload over USB brings it back to a firmware.
TEST(IapRecovery, ADisplayLeftInItsBootLoaderIsFoundAndAnUploadBringsItBack)
{
    KvTest::FakeClockScope fakeTime;
    FirmwareFolder folder;
    auto display = KvSim::makeDisplay(84, 300);
    display->state().setNumber("iap.bootloader", 1);
    KvSim::SimHidBus bus;
    ScopedHidBus busScope{bus};
    bus.attach(*display, kPath);

    MorvaneDevice left(kPath.c_str());
    EXPECT_EQ(left.getProtocolVersion(), 0);
    EXPECT_THROW(left.getSerialNumber(), WrongProtocolVersionException);
    {
        std::unique_ptr<SerialPort> port = openHidPort(kPath.c_str());
        EXPECT_EQ(findBootLoader(*port, BootLoader::Iap, 84, left.getProtocolVersion(), false), BootLoader::Iap);
    }

    const KvTest::HexImage image = KvTest::makeHexImage(30, 0x0400, 4);
    left.loadFirmware(folder.write("kvbrlos.hex", image.text).c_str(), nullptr);
    auto* iap = display->handler<IapHandler>();
    EXPECT_EQ(iap->flash(), image.data);
    EXPECT_FALSE(iap->inBootLoader());

    MorvaneDevice back(kPath.c_str());
    EXPECT_EQ(back.getProtocolVersion(), 300);
    EXPECT_FALSE(back.getSerialNumber().empty());
}

}  // namespace
