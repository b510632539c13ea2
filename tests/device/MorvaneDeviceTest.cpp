#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "ClassName.h"
#include "FakePort.h"
#include "SimPorts.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "sim/SerialNumberHandlers.h"
#include "sim/ServiceInformationHandler.h"
#include "sim/SimModels.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::className;
using KvTest::kHidPath;
using KvTest::SimPortFactory;

// Common tail of the messages for a refused second operation. The tests put the operation's own
// tag in front of it and compare the whole text.
const KvString kBlocked = u"\n\nPort is blocked by other transfer transaction.\n\n";
const KvString kRefusal = u"Service isn't supported for currently selected device.";

// A device whose strategies a test may replace, and whose state it may see.
class TestDevice : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    FileTransferStrategy& files() { return *fileTransferStrategy; }
    ServiceInfoMaintenanceStrategy& serviceInfo() { return *serviceInfoStrategy; }
    // The lost-version test takes the address of this object before an update and compares it
    // afterwards, to see that the strategy was not exchanged.
    SerialNumberRequestStrategy& serial() { return *serialNumberStrategy; }
    // The device takes over the object and drops the strategy it held. A test may keep the raw
    // pointer to look at the records, but just as long as the device holds that strategy.
    void useFiles(FileTransferStrategy* s) { fileTransferStrategy.reset(s); }
    void useFirmware(FirmwareUploadStrategy* s) { firmwareUploadStrategy.reset(s); }
};

// As a member of the fixture the fake clock is in place before the test body constructs a device
// and stays until after the body has ended. The settle delay test reads the recorded sleeps from
// it.
struct DeviceTest : ::testing::Test {
    KvTest::FakeClockScope fakeTime;
};

// Identification and protocol version.

TEST_F(DeviceTest, NoAnswerToTheIdentificationMeansNoDevice)
{
    // A good answer is 0xFE followed by the type byte, here 0x74. The faults break it in different
    // places: nothing comes, the first byte is wrong, or the type byte is missing. In the third
    // case the right type follows a wrong first byte and must still be rejected.
    struct Case {
        const char* name;
        SimFault fault;
    };
    const Case cases[] = {
        {"silent", SimFault::silence().forHandler("identification")},
        {"0xFF answered with 0x00", SimFault::wrongAcknowledgement(0x00, 0).forHandler("identification")},
        {"0xFF answered with 0xFF", SimFault::garbage({0xFF, 0x74}).forHandler("identification")},
        {"only 0xFE", SimFault::truncate(1).forHandler("identification")},
    };
    for (const Case& c : cases) {
        auto display = KvSim::makeDisplay(0x74, 2);
        display->addFault(c.fault);
        SimPortFactory ports(*display);
        EXPECT_THROW(MorvaneDevice(3u), NoDeviceFoundException) << c.name << " (COM)";
        // The braces are needed: with parentheses around a plain name, this statement would
        // declare a new variable called kHidPath instead of constructing a device from the path.
        EXPECT_THROW(MorvaneDevice{kHidPath}, NoDeviceFoundException) << c.name << " (HID)";
        // When a constructor throws, the destructor of the object does not run, so the port has to
        // be released on the way out of the construction itself.
        EXPECT_EQ(ports.liveCount(), 0) << c.name;
    }
}

TEST_F(DeviceTest, AHidPathOfAnotherMakerIsNoDeviceAndNoPortIsOpened)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    // The display behind the factory would answer, so the refusal has to come from the path text
    // alone. The open count of 0 below confirms that nothing was tried on the line.
    EXPECT_THROW(MorvaneDevice(u"\\\\?\\hid#vid_046d&pid_c52f#1&0&0000#{x}"), NoDeviceFoundException);
    // The cast gives the null pointer the path type, so this checks the path constructor with no
    // path at all.
    EXPECT_THROW(MorvaneDevice(static_cast<const char16_t*>(nullptr)), NoDeviceFoundException);
    EXPECT_EQ(ports.openCount(), 0);
}

TEST_F(DeviceTest, BuildsOnAComPortAndClosesItAgain)
{
    // 0x74 is 116 in decimal; the tables further down list the same type under that number.
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(7u);
    // A single open covers the whole construction: identification, version and serial number share
    // one port, which is closed again before the constructor returns.
    EXPECT_EQ(ports.opened(), std::vector<std::string>{"COM7"});
    EXPECT_EQ(ports.liveCount(), 0);
    EXPECT_EQ(device.getDeviceType(), 0x74);
    EXPECT_EQ(device.getComPortNumber(), 7u);
    EXPECT_FALSE(device.isHidDevice());
    // The two ways of connecting exclude each other: a device on a COM port has an empty port
    // name, and one on a HID path reports COM port number 0.
    EXPECT_EQ(device.getPortName(), u"");
    EXPECT_EQ(device.getSerialNumber(), u"PL40-1100123");
    EXPECT_EQ(device.getDeviceName(nullptr), u"Pellin 40");
    EXPECT_EQ(device.getNumberOfCells(), 40);
    EXPECT_EQ(className(device.serviceInfo()), "ServiceInfoAwareDeviceMaintenanceStrategy");
}

TEST_F(DeviceTest, BuildsOnAHidPathAndReopensItForEachOperation)
{
    auto display = KvSim::makeDisplay(132, 1);
    SimPortFactory ports(*display);
    TestDevice device(kHidPath);
    EXPECT_TRUE(device.isHidDevice());
    EXPECT_EQ(device.getComPortNumber(), 0u);
    EXPECT_EQ(device.getPortName(), kHidPath);
    EXPECT_EQ(device.getSerialNumber(), u"DXNB00-14007");
    ServiceInfo info;
    // Directions are named from the display's side: "send" fills the host's record from the
    // display, and "receive" writes the host's record into the display.
    device.sendServiceInformation(info);
    EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord());
    // The first open belongs to the construction and the second to the operation above. The device
    // keeps the path, not an open port.
    ASSERT_EQ(ports.opened().size(), 2u);
    EXPECT_EQ(ports.opened()[1], "HID " + toUtf8(kHidPath));
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, ProtocolVersionHandshake)
{
    // 261 is 0x0105, so the two version bytes on the line are 0x01 and 0x05. Different values in
    // them would expose a swapped byte order.
    auto display = KvSim::makeDisplay(0x74, 261);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    {
        // This port is created directly on the display, not through the factory, since the
        // handshake works on whatever port it is given.
        KvSim::SimPort port(*display);
        EXPECT_EQ(device.requestProtocolVersion(port), 261);
    }
    auto confirmed = display->trace().toDisplay();
    ASSERT_GE(confirmed.size(), 2u);
    // A well-formed answer is confirmed by the host with 0x06 and 0x16, which must be the last two
    // bytes sent.
    EXPECT_EQ(Bytes(confirmed.end() - 2, confirmed.end()), (Bytes{0x06, 0x16}));

    // The answer has five bytes: 0x06, 0x0C, the high and the low version byte, and 0x16.
    // Positions 0, 1 and 4 are fixed, and neither 0x00 nor 0x07 is right in any of them, so each
    // replacement must turn the result into 0.
    for (std::size_t index = 0; index < 5; ++index) {
        for (std::uint8_t wrong : {std::uint8_t(0x00), std::uint8_t(0x07)}) {
            if (index == 2 || index == 3)
                continue;  // the version bytes themselves may be anything
            // Without this the faults of earlier rounds would stay active, and a round would no
            // longer test one wrong byte by itself.
            display->clearFaults();
            display->addFault(SimFault::wrongAcknowledgement(wrong, index).forHandler("version"));
            KvSim::SimPort port(*display);
            EXPECT_EQ(device.requestProtocolVersion(port), 0) << "byte " << index << " = " << int(wrong);
        }
    }
    display->clearFaults();
    // No answer at all also gives version 0 and not an exception, so a display that cannot tell
    // its version can still be used.
    display->addFault(SimFault::silence().forHandler("version"));
    KvSim::SimPort port(*display);
    EXPECT_EQ(device.requestProtocolVersion(port), 0);
}

TEST_F(DeviceTest, AWrongVersionAnswerGivesTheStrategiesOfVersionZero)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    // Just the closing byte is wrong: 0x05 stands where 0x16 belongs. The version bytes before it
    // are intact and say 2, yet the whole answer is dropped, so service 21, which version 2 would
    // offer, is missing.
    display->addFault(SimFault::wrongAcknowledgement(0x05, 4).forHandler("version"));
    SimPortFactory ports(*display);
    TestDevice device(1u);
    EXPECT_EQ(className(device.serviceInfo()), "NoServiceInfoMaintenanceStrategy");
    EXPECT_FALSE(device.isServiceSupported(21));
}

// Names, cells and services.

class NamedQuenby : public DeviceNameSource {
public:
    KvString getDeviceName() override { return u"Quenby Braille Pocket"; }
};

TEST_F(DeviceTest, ModelNamesAndCells)
{
    // The source is passed for each type, but among these rows only 144 takes its name from it;
    // 100 and 200 stay without a name. Types 137, 1 and 128 share one name and yet have 40, 0 and
    // 20 cells, so the cell count cannot be derived from the name.
    struct Case {
        int type;
        const char16_t* name;
        int cells;
    };
    const Case cases[] = {
        {137, u"Corvel 24", 40}, {1, u"Corvel 24", 0},     {128, u"Corvel 24", 20}, {100, u"", 0},
        {136, u"Corvel 84", 80}, {139, u"Dunmere 160", 0}, {56, u"Lintra 88", 88},  {144, u"Quenby Braille Pocket", 8},
        {200, u"", 0},
    };
    NamedQuenby source;
    for (const Case& c : cases) {
        auto display = KvSim::makeDisplay(static_cast<std::uint8_t>(c.type), 0);
        SimPortFactory ports(*display);
        MorvaneDevice device(2u);
        EXPECT_EQ(device.getDeviceName(&source), c.name) << c.type;
        EXPECT_EQ(device.getNumberOfCells(), c.cells) << c.type;
    }
}

TEST_F(DeviceTest, ServicesOfTheDevice)
{
    // The version decides as well as the type. Type 116 gains services 18 to 21 between versions 1
    // and 2, and type 84 gains 31, 32 and the extended file transfer between 200 and 300. Service
    // 0 is present in each row.
    struct Case {
        int type;
        int version;
        std::vector<int> supported;
        bool extendedFiles;
    };
    const Case cases[] = {
        {136, 0, {0}, false},
        {116, 2, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 20, 21}, false},
        {116, 1, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16}, false},
        {132, 1, {0, 12, 13, 21, 23, 24, 25, 26}, false},
        {84, 300, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32}, true},
        {84, 200, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}, false},
        {100, 0, {0, 21}, false},
    };
    for (const Case& c : cases) {
        auto display = KvSim::makeDisplay(static_cast<std::uint8_t>(c.type), c.version);
        SimPortFactory ports(*display);
        MorvaneDevice device(2u);
        // The range runs past both ends of the lists, so -1 and the numbers from 33 to 40 must be
        // refused by each device.
        for (int service = -1; service <= 40; ++service) {
            bool expected = std::find(c.supported.begin(), c.supported.end(), service) != c.supported.end();
            EXPECT_EQ(device.isServiceSupported(service), expected) << c.type << " service " << service;
        }
        EXPECT_EQ(device.supportsExtendedFileTransfer(), c.extendedFiles) << c.type << " version " << c.version;
    }
}

// The version word is signed: from 0x8000 on it picks the rows for
// negative versions of every family, as it comes off the line.
TEST_F(DeviceTest, VersionWordIsSignedForEveryFamily)
{
    // A derived class is used because the strategies are not reachable from outside the device.
    // The inherited constructors let it be built like the device itself.
    class Strategies : public MorvaneDevice {
    public:
        using MorvaneDevice::MorvaneDevice;
        std::vector<std::string> names() const
        {
            // The order has to match the expected lists in the table, since the two vectors are
            // compared position by position.
            return {className(*serviceInfoStrategy), className(*serialNumberStrategy),
                className(*firmwareUploadStrategy), className(*fileTransferStrategy), className(*maintenanceStrategy),
                className(*monitorModeStrategy)};
        }
    };
    const std::string noInfo = "NoServiceInfoMaintenanceStrategy";
    const std::string aware = "ServiceInfoAwareDeviceMaintenanceStrategy";
    // The rows show where the sign matters. With a negative version type 116 loses its service
    // information strategy and type 84 its file transfer, while type 132 gets the same set for all
    // three words.
    struct Case {
        int type;
        // The word holds the 16 bits as they are sent, and the next field the signed value read
        // from them: 0x7FFF stays 32767, 0x8000 becomes -32768 and 0xFFFF becomes -1.
        int word;
        int version;
        std::vector<std::string> names;  // service info, serial, firmware, files, maintenance, monitor
    } cases[] = {
        {116, 0x7FFF, 32767, {aware, "InfoModeSerialNumberRequestStrategy", "EpromVersion11FirmwareUploadStrategy",
            "BrailleSystemVersion2000FileTransferStrategy", "BrailleSystemVersion2000MaintenanceStrategy",
            "PivraMonitorModeStrategy"}},
        {116, 0x8000, -32768, {noInfo, "InfoModeSerialNumberRequestStrategy", "EpromVersion11FirmwareUploadStrategy",
            "BrailleSystemVersion2000FileTransferStrategy", "BrailleSystemVersion2000MaintenanceStrategy",
            "PivraMonitorModeStrategy"}},
        {116, 0xFFFF, -1, {noInfo, "InfoModeSerialNumberRequestStrategy", "EpromVersion11FirmwareUploadStrategy",
            "BrailleSystemVersion2000FileTransferStrategy", "BrailleSystemVersion2000MaintenanceStrategy",
            "PivraMonitorModeStrategy"}},
        {84, 0x7FFF, 32767, {aware, "KvBrlOsSerialNumberRequestStrategy", "KvBrlOsFirmwareUploadStrategy",
            "KvBrlOsFileTransferStrategy", "KvBrlOsMaintenanceStrategy", "KvBrlOsMonitorModeStrategy"}},
        {84, 0x8000, -32768, {aware, "KvBrlOsSerialNumberRequestStrategy", "KvBrlOsFirmwareUploadStrategy",
            "NoFileTransferStrategy", "KvBrlOsMaintenanceStrategy", "KvBrlOsMonitorModeStrategy"}},
        {84, 0xFFFF, -1, {aware, "KvBrlOsSerialNumberRequestStrategy", "KvBrlOsFirmwareUploadStrategy",
            "NoFileTransferStrategy", "KvBrlOsMaintenanceStrategy", "KvBrlOsMonitorModeStrategy"}},
        {132, 0x7FFF, 32767, {aware, "DnxSerialNumberRequestStrategy", "NoFirmwareUploadStrategy",
            "NoFileTransferStrategy", "DnxMaintenanceStrategy", "NoMonitorModeStrategy"}},
        {132, 0x8000, -32768, {aware, "DnxSerialNumberRequestStrategy", "NoFirmwareUploadStrategy",
            "NoFileTransferStrategy", "DnxMaintenanceStrategy", "NoMonitorModeStrategy"}},
        {132, 0xFFFF, -1, {aware, "DnxSerialNumberRequestStrategy", "NoFirmwareUploadStrategy",
            "NoFileTransferStrategy", "DnxMaintenanceStrategy", "NoMonitorModeStrategy"}},
        {144, 0x8000, -32768, {noInfo, "QuenbySerialNumberRequestStrategy", "NoFirmwareUploadStrategy",
            "QuenbyFileTransferStrategy", "QuenbyMaintenanceStrategy", "QuenbyMonitorModeStrategy"}},
        {144, 0xFFFF, -1, {noInfo, "QuenbySerialNumberRequestStrategy", "NoFirmwareUploadStrategy",
            "QuenbyFileTransferStrategy", "QuenbyMaintenanceStrategy", "QuenbyMonitorModeStrategy"}},
    };
    for (const Case& c : cases) {
        // The message names the type in decimal and the word in hex, because the same set of words
        // is tried on several types.
        SCOPED_TRACE(testing::Message() << "type " << c.type << " word 0x" << std::hex << c.word);
        auto display = KvSim::makeDisplay(static_cast<std::uint8_t>(c.type), c.word);
        SimPortFactory ports(*display);
        Strategies device(2u);
        EXPECT_EQ(device.names(), c.names);

        // The second half feeds raw bytes to the handshake, so the signed result is checked
        // directly and not just through the strategies it leads to.
        KvTest::FakePort port;
        // The high byte comes first. For 0x8000 the casts give 0x80 and 0x00, as each keeps the
        // low eight bits of its value.
        port.answerAfter(1, {0x06, 0x0C, static_cast<std::uint8_t>(c.word >> 8), static_cast<std::uint8_t>(c.word), 0x16});
        EXPECT_EQ(device.requestProtocolVersion(port), c.version);
    }
}

// Transactions.

TEST_F(DeviceTest, ASecondOperationWhileOneRunsIsRefusedWithItsOwnTag)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    KvString refused;
    bool busyMeanwhile = false;
    // The hook runs while the outer operation is waiting for its data, so the collision happens at
    // a fixed point and needs no second thread. It is set after the construction, whose own reads
    // would otherwise come first.
    ports.onFirstRead = [&] {
        busyMeanwhile = device.isBusy();
        try {
            ServiceInfo other;
            device.receiveServiceInformation(other);
        } catch (const MethodCollisionException& e) {
            refused = e.getMessage();
        }
    };
    ServiceInfo info;
    char16_t serial[MorvaneDevice::kSerialNumberBufferSize];
    device.getServiceInformationAndSerialNumber(info, serial);

    EXPECT_TRUE(busyMeanwhile);
    // The tag belongs to the operation that was refused, not to the one that holds the port.
    EXPECT_EQ(refused, u"MorvaneDevice::receiveServiceInformation -- " + kBlocked);
    EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord()) << "the first one completes";
    EXPECT_EQ(KvString(serial), u"PL40-1100123");
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);
    // One open comes from the construction and one from the outer operation.
    EXPECT_EQ(ports.openCount(), 2) << "the refused operation opened nothing";
}

TEST_F(DeviceTest, FailingOperationsReleaseThePortAndPassTheErrorOn)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        device.deleteFile(u"a.txt");
        FAIL() << "not refused";
    } catch (const FileNotFoundOnDeviceException& e) {
        // The tag names the strategy and its method, which shows that the device passes the error
        // on without putting its own tag in its place.
        EXPECT_EQ(KvString(e.getMessage()), u"BrailleSystemVersion2005FileTransferStrategy::deleteFile -- File not found on device.");
    }
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);

    // This failure comes from the line, whereas the one before it was reported by the display.
    // Both must leave the device idle and the port closed.
    display->addFault(SimFault::silence().forHandler("serviceinfo"));
    ServiceInfo info;
    EXPECT_THROW(device.sendServiceInformation(info), CannotReadFromPortException);
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);

    // Afterwards the port is free for the next operation.
    display->clearFaults();
    device.sendServiceInformation(info);
}

TEST_F(DeviceTest, APortThatCannotBeOpenedFailsTheOperationAndLeavesTheDeviceIdle)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // Opening is made to fail after the construction, which needs a working port itself.
    ports.failOpens = true;
    ServiceInfo info;
    EXPECT_THROW(device.sendServiceInformation(info), UnableToOpenPortException);
    EXPECT_FALSE(device.isBusy());
    ports.failOpens = false;
    // Had the failed open left the transaction marked as running, this call would be refused as a
    // collision.
    device.sendServiceInformation(info);
}

TEST_F(DeviceTest, FileListWithoutAListNeverOpensThePort)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // The construction has already opened the port once, so the test compares with the count taken
    // here and not with 0.
    int opensBefore = ports.openCount();
    EXPECT_EQ(device.sendFileList(nullptr), 0);
    EXPECT_EQ(ports.openCount(), opensBefore);
}

// A file strategy that accepts every file and records what it was given.
class AcceptingFiles : public NoFileTransferStrategy {
public:
    // The call is recorded before the optional failure, so a failed copy can be examined too. A
    // line reads like "source->8051.hex 0 1", with the table first and the attribute second.
    void receiveFile(SerialPort&, TransferDevice* device, const char16_t* source, const char16_t* target, int table,
                     int attribute, FileTransferSink* sink) override
    {
        received.push_back(KvString(source) + u"->" + target + u" " + toDecimal(table) + u" " + toDecimal(attribute));
        // The parameter has the more general device type; the helper yields the MorvaneDevice
        // behind it, which the test compares with its own device.
        passedDevice = progressDeviceOf(device);
        lastSink = sink;
        if (failReceive)
            throw CannotWriteToPortException(u"AcceptingFiles::receiveFile -- ");
    }
    void deleteFile(SerialPort&, const char16_t* name) override { deleted.push_back(name); }
    // Appends one entry and returns the full length, so a list that already holds one entry gives
    // 2. The new entry is left to the caller to delete.
    int sendFileList(SerialPort&, DeviceFileList& list) override
    {
        list.push_back(new DeviceFileEntry());
        return static_cast<int>(list.size());
    }
    std::vector<KvString> received;
    std::vector<KvString> deleted;
    MorvaneDevice* passedDevice = nullptr;
    // Kept just to tell whether a sink was passed. It is compared with null after the call and not
    // used to reach the object.
    FileTransferSink* lastSink = nullptr;
    bool failReceive = false;
};

TEST_F(DeviceTest, DisplayDigestedFilesAreFollowedByASettleDelay)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // The raw pointer stays usable because the device keeps this strategy until the end of the
    // test.
    auto* files = new AcceptingFiles();
    device.useFiles(files);

    // The extension counts regardless of case and need not be the last one: "notes.asc.bak" waits
    // because of ".asc". A folder named "jbt" without a dot does not count.
    struct Case {
        const char16_t* path;
        bool waits;
    };
    const Case cases[] = {
        {u"C:\\Tables\\GERMAN.JBT", true}, {u"c:/help/menu.hsf", true}, {u"notes.asc.bak", true},
        {u"C:\\Docs\\letter.txt", false},  {u"C:\\jbt\\table", false},
    };
    for (const Case& c : cases) {
        // Cleared for each path, so that a delay from the construction or from an earlier file is
        // not taken for this one's.
        fakeTime.clock.clearSleeps();
        device.receiveFile(c.path, u"T", 0, 0, nullptr);
        std::vector<std::uint32_t> sleeps = fakeTime.clock.sleeps();
        // The settle delay is 3000. It is searched for among the recorded sleeps, so other sleeps
        // during the operation do not disturb the check.
        bool waited = std::find(sleeps.begin(), sleeps.end(), 3000u) != sleeps.end();
        EXPECT_EQ(waited, c.waits) << toUtf8(c.path);
    }
    // The strategy gets the very device the call was made on, not a copy.
    EXPECT_EQ(files->passedDevice, &device);

    files->failReceive = true;
    fakeTime.clock.clearSleeps();
    EXPECT_THROW(device.receiveFile(u"GERMAN.JBT", u"T", 0, 0, nullptr), CannotWriteToPortException);
    std::vector<std::uint32_t> sleeps = fakeTime.clock.sleeps();
    EXPECT_EQ(std::find(sleeps.begin(), sleeps.end(), 3000u), sleeps.end()) << "no wait after a failed transfer";
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, FileListIsPassedThroughAndCounted)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    device.useFiles(new AcceptingFiles());
    // The list starts with one entry to show that existing entries are kept and counted: one from
    // here and one from the strategy make 2.
    DeviceFileList list{new DeviceFileEntry()};
    EXPECT_EQ(device.sendFileList(&list), 2);
    // The list holds plain pointers, so the test deletes the entries itself, including the one the
    // strategy added.
    for (DeviceFileEntry* e : list)
        delete e;
}

// A firmware strategy whose secondary updates fail.
class FailingSecondaryUpdate : public NoFirmwareUploadStrategy {
public:
    bool isServiceSupported(int service) const override { return service == 29 || service == 30; }
    // Reports 100 percent before it throws, so one run shows both how progress reaches the host
    // and what follows a failed update.
    void executeBrailleFirmwareUpdate(SerialPort&, const char16_t* name,
                                      SecondaryFirmwareUploadProgressSink* sink) override
    {
        // Kept as a string of its own, so that the name can still be compared after the call has
        // ended.
        updated = name;
        // The receiver is optional, so a null sink must not be called.
        if (sink)
            sink->progress(nullptr, BrailleController, name, 100);
        throw ErrorOnDeviceException(u"FailingSecondaryUpdate -- ");
    }
    KvString updated;
};

class Percentages : public SecondaryFirmwareUploadProgressSink {
public:
    void progress(MorvaneDevice*, int target, const char16_t*, std::uint8_t percent) override
    {
        // Packs target and percentage into one number. A percentage is at most 255, so it cannot
        // run into the thousands that hold the target.
        seen.push_back(target * 1000 + percent);
    }
    std::vector<int> seen;
};

TEST_F(DeviceTest, AFailedBrailleFirmwareUpdateDeletesTheFileFromTheDisplay)
{
    // Type 84 at version 300 is a display with the widest set of services in the service table
    // above.
    auto display = KvSim::makeDisplay(84, 300);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    auto* files = new AcceptingFiles();
    auto* firmware = new FailingSecondaryUpdate();
    device.useFiles(files);
    device.useFirmware(firmware);
    Percentages host;
    // Both files pass the check made before the port is taken.
    const std::string folder = ::testing::TempDir();
    const KvString brailleFile = fromUtf8(folder + "braille.hex");
    const KvString usbFile = fromUtf8(folder + "usb.rom");
    { std::ofstream(toUtf8(brailleFile), std::ios::binary) << ":0400000001020304F2\r\n:00000001FF\r\n"; }
    { std::ofstream(toUtf8(usbFile), std::ios::binary) << std::string("rom\0\x01\xFE image", 12); }

    // The job has three steps here: the host file is copied to the display under a fixed name, the
    // update is run on that copy and, because the update throws, the copy is deleted. The error of
    // the update still reaches the caller.
    EXPECT_THROW(device.loadBrailleFirmware(brailleFile.c_str(), &host), ErrorOnDeviceException);
    EXPECT_EQ(files->received, std::vector<KvString>{brailleFile + u"->8051.hex 0 1"});
    // The update is given the name of the copy on the display, not the path on the host.
    EXPECT_EQ(firmware->updated, u"8051.hex");
    EXPECT_EQ(files->deleted, std::vector<KvString>{u"8051.hex"});
    EXPECT_EQ(host.seen, std::vector<int>{100}) << "the update's 100 percent is the whole job's 100";
    // A receiver on the host's side makes the device pass a sink to the copy as well.
    EXPECT_NE(files->lastSink, nullptr);
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);

    // A copy that fails leaves nothing to delete.
    files->failReceive = true;
    // The name deleted by the first half must go, or the check for an empty list would fail
    // because of it.
    files->deleted.clear();
    // The copy fails before any update starts, and its own error is what the caller gets.
    EXPECT_THROW(device.loadUsbFirmware(usbFile.c_str(), nullptr), CannotWriteToPortException);
    EXPECT_TRUE(files->deleted.empty());
    EXPECT_EQ(files->lastSink, nullptr) << "without a host receiver there is no adapter";
}

// Service information and serial number.

TEST_F(DeviceTest, ServiceInformationWithoutASerialNumber)
{
    auto display = KvSim::makeDisplay(100, 0);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    ServiceInfo info;
    // The buffer starts with old text, so the test can tell an emptied buffer from one that was
    // never written.
    char16_t serial[MorvaneDevice::kSerialNumberBufferSize] = u"stale";
    device.getServiceInformationAndSerialNumber(info, serial);
    EXPECT_EQ(KvString(serial), u"");
    // The missing serial number is no error: the record is still delivered in full.
    EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord());
}

// The library's choice against the simulator's own catalogue of what each
// model speaks: the record is read exactly from the models that keep it, the
// serial number exactly from those that tell one, at every version that
// matters to the choice; codes without a model speak neither.
TEST_F(DeviceTest, EveryModelIsReadAsTheSimulatorsCatalogueSaysItSpeaks)
{
    // Collects the type codes of the simulator's models and adds four codes without a model, so
    // that the refusals are tested too.
    std::vector<int> types;
    for (const KvSim::SimModel& m : KvSim::simModels())
        types.push_back(m.type);
    for (int other : {3, 99, 145, 255})
        types.push_back(other);
    for (int type : types) {
        // Besides the low versions, 257 stands for one with a high byte that is not zero: it is
        // 0x0101.
        for (int version : {0, 1, 2, 3, 257}) {
            SCOPED_TRACE("type " + std::to_string(type) + " version " + std::to_string(version));
            const auto t = static_cast<std::uint8_t>(type);
            // A new display for each round keeps the trace free of requests from the rounds
            // before, on which the search below depends.
            auto display = KvSim::makeDisplay(t, version);
            SimPortFactory ports(*display);
            TestDevice device(1u);
            ServiceInfo info;
            char16_t serial[MorvaneDevice::kSerialNumberBufferSize] = u"stale";
            bool read = true;
            try {
                device.getServiceInformationAndSerialNumber(info, serial);
            } catch (const KvException&) {
                read = false;
            }
            // A display that does not keep the record is not even asked for it.
            char request[32];
            // Builds the request as it appears in the trace; for type 0x74 the text is "> 79 74 01
            // 31 16". The type byte is part of it, so the text differs from model to model.
            std::snprintf(request, sizeof request, "> 79 %02X 01 31 16", unsigned(t));
            const bool asked = display->trace().describe().find(request) != std::string::npos;
            EXPECT_EQ(asked, KvSim::keepsServiceRecord(t, version));
            EXPECT_EQ(read, KvSim::keepsServiceRecord(t, version));
            // After an exception the record was not filled from the display, so its content is
            // compared just after a successful read.
            if (read) {
                EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord());
            }
            const bool tells = KvSim::serialNumberWay(t) != KvSim::SerialNumberWay::None;
            // Checked even if the call has thrown: a display that keeps no record but tells a
            // serial number must still have it in the buffer, and one that tells none must leave
            // the buffer empty.
            EXPECT_EQ(toUtf8(serial), tells ? KvSim::defaultSerialNumber(t) : "");
        }
    }
}

TEST_F(DeviceTest, ServiceInformationWrittenIntoTheDisplay)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    ServiceInfo info;
    // The record is read first, so that what goes back is a complete one that differs in the
    // dealer number.
    device.sendServiceInformation(info);
    info.setDealerId(42);
    device.receiveServiceInformation(info);
    // Exactly one write is counted: the reading before it must not change the display.
    EXPECT_EQ(display->state().number("serviceinfo.writes", 0), 1);
    EXPECT_EQ(display->state().bytes("serviceinfo.record"), info.writeObject());
}

TEST_F(DeviceTest, DamagedRecordAndDisplaysWithoutTheCommand)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    ServiceInfo info;
    Bytes damaged = KvSim::ServiceInformationHandler::defaultRecord();
    // The damage is done to the stored record and not to the transfer, so the exchange itself
    // succeeds and the content has to be found corrupt.
    damaged[0] = 0;
    display->state().set("serviceinfo.record", damaged);
    EXPECT_THROW(device.sendServiceInformation(info), ServiceInfoCorrupted);
    // Here the display gives a different answer in place of the record, which is reported as not
    // received and not as corrupted. The same device is used again after each failure.
    for (const char* answer : {"fe", "type"}) {
        display->state().setText("serviceinfo.answer", answer);
        EXPECT_THROW(device.sendServiceInformation(info), ServiceInfoNotReceived) << answer;
    }
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, SerialNumberIsSetInsideATransactionAndServedWithoutOne)
{
    auto display = KvSim::makeDisplay(132, 1);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // Taken after the construction, which has already read the serial number. The getters below
    // answer from that stored number, so the count must not move.
    int opens = ports.openCount();
    EXPECT_EQ(device.getSerialNumber(), u"DXNB00-14007");
    EXPECT_TRUE(device.hasValidSerialNumber());
    EXPECT_FALSE(device.hasDefaultSerialNumber());
    // The 14 agrees with the two digits after the hyphen in DXNB00-14007.
    EXPECT_EQ(device.getDeliveryYear(), 14);
    EXPECT_EQ(ports.openCount(), opens);

    device.setSerialNumber(u"ABCDA0-12000");
    EXPECT_EQ(display->state().text("serial.number"), "ABCDA0-12000");
    // The device's own copy follows the write: the answer changes from false to true although the
    // number is not fetched again, as the count of one further open shows.
    EXPECT_TRUE(device.hasDefaultSerialNumber());
    EXPECT_EQ(ports.openCount(), opens + 1);
}

TEST_F(DeviceTest, SerialNumberPortErrorsOfFramedDisplaysFailTheConstruction)
{
    auto display = KvSim::makeDisplay(132, 1);
    display->addFault(SimFault::silence().forHandler("serial-framed"));
    SimPortFactory ports(*display);
    // The display has identified itself by now, so the read error is passed on as it is and not
    // turned into "no device". A device without its number is not built.
    EXPECT_THROW(MorvaneDevice(1u), CannotReadFromPortException);
    EXPECT_EQ(ports.liveCount(), 0);
}

// Firmware changes and copies.

TEST_F(DeviceTest, UpdatedPropertiesFollowTheNewVersion)
{
    auto display = KvSim::makeDisplay(0x74, 1);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    EXPECT_FALSE(device.isServiceSupported(21));
    // Changing the display does not affect the device by itself. It keeps its strategies and
    // stored number until its properties are updated.
    display->setProtocolVersion(2);
    display->state().setText("serial.number", "PL40-1500001");
    device.updateDeviceProperties();
    // Service 21 is the visible difference between versions 1 and 2 of this type, so it shows that
    // the strategies were chosen anew.
    EXPECT_TRUE(device.isServiceSupported(21));
    EXPECT_EQ(device.getSerialNumber(), u"PL40-1500001") << "the number is read again";
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, LostVersionKeepsTheOldStrategies)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    SerialNumberRequestStrategy* before = &device.serial();
    // Switched off after the construction, so the device starts with a complete set for version 2
    // that it can lose.
    display->setAnswersVersion(false);
    try {
        device.updateDeviceProperties();
        FAIL() << "no error";
    } catch (const LostConnectionException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"MorvaneDevice::updateDeviceProperties -- \n\nCannot get updated protocol version.\n\n");
    }
    // The same object is still in place: the version is obtained before any strategy is exchanged,
    // and a failure there changes nothing.
    EXPECT_EQ(&device.serial(), before);
    EXPECT_TRUE(device.isServiceSupported(21));
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, AFailingCreatorKeepsACompleteOldSet)
{
    auto display = KvSim::makeDisplay(132, 1);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    // The version request still succeeds here; the failure comes later, when the serial number is
    // read for the new set. The exchange must therefore wait until the new set is complete.
    display->addFault(SimFault::silence().forHandler("serial-framed"));
    EXPECT_THROW(device.updateDeviceProperties(), CannotReadFromPortException);
    EXPECT_EQ(device.getSerialNumber(), u"DXNB00-14007");
    // Service 13 belongs to type 132 at version 1, so the old strategies are still answering.
    EXPECT_TRUE(device.isServiceSupported(13));
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(DeviceTest, CloneCopiesWithoutTalkingToTheDisplay)
{
    auto display = KvSim::makeDisplay(132, 1);
    SimPortFactory ports(*display);
    MorvaneDevice device(kHidPath);
    int opens = ports.openCount();
    // The caller owns the copy, hence the smart pointer around the result.
    std::unique_ptr<MorvaneDevice> copy(device.clone());
    // Type, serial number and services are taken over from the original, so no port is needed for
    // them.
    EXPECT_EQ(ports.openCount(), opens);
    EXPECT_EQ(copy->getSerialNumber(), u"DXNB00-14007");
    EXPECT_EQ(copy->getDeviceType(), 132);
    EXPECT_EQ(copy->getPortName(), kHidPath);
    EXPECT_TRUE(copy->isServiceSupported(21));
    ServiceInfo info;
    // The copy can also work on its own: it opens the path it took over, which adds one open to
    // the count.
    copy->sendServiceInformation(info);
    EXPECT_EQ(ports.openCount(), opens + 1);

    auto comDisplay = KvSim::makeDisplay(0x74, 2);
    SimPortFactory comPorts(*comDisplay);
    MorvaneDevice onCom(4u);
    std::unique_ptr<MorvaneDevice> comCopy(onCom.clone());
    EXPECT_EQ(comCopy->getComPortNumber(), 4u);
    // A copy of a device on a COM port keeps the number and has an empty path, just like the
    // original.
    EXPECT_EQ(comCopy->getPortName(), u"");
}

}  // namespace

namespace {

TEST_F(DeviceTest, EveryOperationThatFindsThePortTakenNamesItself)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    TestDevice device(1u);
    ServiceInfo info;
    DeviceFileList list;
    BrailleTableNames names;
    BatteryInfo battery;
    DeviceDateTime when;
    std::uint8_t table[kBrailleTableSize] = {};
    std::uint8_t clockField[kDateTimeFieldSize] = {};
    char16_t buffer[MorvaneDevice::kSerialNumberBufferSize] = {};
    std::uint64_t a = 0, b = 0;
    int first = 0, second = 0;

    struct Case {
        // Must be spelled exactly like the method, because the expected message is built from it:
        // "MorvaneDevice::deleteFile -- " and the common tail.
        const char* operation;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"receiveFile", [&] { device.receiveFile(u"a.txt", u"a.txt", 0, 0, nullptr); }},
        {"sendFile", [&] { device.sendFile(u"a.txt", u"a.txt", 0, nullptr); }},
        {"sendFileList", [&] { device.sendFileList(&list); }},
        {"sendDiskSpace", [&] { device.sendDiskSpace(a, b); }},
        {"deleteFile", [&] { device.deleteFile(u"a.txt"); }},
        {"renameFile", [&] { device.renameFile(u"a.txt", u"b.txt"); }},
        {"receiveBrailleTable", [&] { device.receiveBrailleTable(table, u"T", 1, false); }},
        {"getUsedBrailleTables", [&] { device.getUsedBrailleTables(first, second); }},
        {"activateBrailleTable", [&] { device.activateBrailleTable(1); }},
        {"getBrailleTablesNames", [&] { device.getBrailleTablesNames(names); }},
        {"deleteFlash", [&] { device.deleteFlash(); }},
        {"doFactoryReset", [&] { device.doFactoryReset(); }},
        {"setBluetoothPin", [&] { device.setBluetoothPin(u"1234"); }},
        {"getBluetoothPin", [&] { device.getBluetoothPin(buffer, 41); }},
        {"requestBatteryInfo", [&] { device.requestBatteryInfo(&battery); }},
        {"startBatteryTestMode", [&] { device.startBatteryTestMode(); }},
        {"setRealTimeClock", [&] { device.setRealTimeClock(clockField); }},
        {"getRealTimeClock", [&] { device.getRealTimeClock(&when); }},
        {"setSerialNumber", [&] { device.setSerialNumber(u"AB"); }},
        {"loadFirmware", [&] { device.loadFirmware(u"fw.hex", nullptr); }},
        {"loadBrailleFirmware", [&] { device.loadBrailleFirmware(u"fw.hex", nullptr); }},
        {"loadUsbFirmware", [&] { device.loadUsbFirmware(u"fw.rom", nullptr); }},
        {"updateDeviceProperties", [&] { device.updateDeviceProperties(); }},
        {"receiveServiceInformation", [&] { device.receiveServiceInformation(info); }},
        {"sendServiceInformation", [&] { device.sendServiceInformation(info); }},
        {"getServiceInformationAndSerialNumber", [&] { device.getServiceInformationAndSerialNumber(info, buffer); }},
    };

    // The test holds the port itself, so each call below has to collide. It stops here if that
    // fails, since the operations would then really run against the display.
    ASSERT_TRUE(device.beginTransaction(u"MorvaneDevice::test -- ", false));
    // Snapshot of what has been sent so far. Comparing it after the loop shows that the refusals
    // came before anything was written.
    const Bytes written = display->trace().toDisplay();
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.operation << " ran beside the other operation";
        } catch (const MethodCollisionException& e) {
            EXPECT_EQ(KvString(e.getMessage()), u"MorvaneDevice::" + fromAscii(c.operation) + u" -- " + kBlocked);
        }
    }
    EXPECT_EQ(display->trace().toDisplay(), written) << "no refused operation touched the line";
    // One open is from the construction and one from the transaction held by the test; the refused
    // calls add none.
    EXPECT_EQ(ports.openCount(), 2);
    // Ends the transaction begun by the test. The device must then be idle with its port closed,
    // so the refusals in between have not upset the state of the holder.
    device.endTransaction(false);
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);
}

}  // namespace

namespace {

TEST_F(DeviceTest, HandshakesOnTheWire)
{
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    // The device is needed just as the object to call. The handshakes below run on the scripted
    // ports passed to them and not on its own port.
    MorvaneDevice device(1u);

    struct Case {
        const char* name;
        std::vector<std::pair<std::size_t, KvTest::Bytes>> answers;
        // The number of writes that succeed before the port starts to fail: 0 breaks the request
        // itself, 1 lets it through and breaks the confirmation.
        std::size_t failWritesAfter;
        int version;
        const char* trace;
    };
    // The largest possible count, which no handshake reaches, so writing never fails.
    const std::size_t never = static_cast<std::size_t>(-1);
    // Each handshake starts and ends with a purge, even when it fails. Bytes are read one at a
    // time and checked as they come, so the wrong 0x0D stops the reading after two. A confirmation
    // that cannot be written does not undo a version already received: 0x00 and 0x03 still give 3.
    const Case cases[] = {
        {"accepted and confirmed", {{1, {0x06, 0x0C, 0x01, 0x05, 0x16}}}, never, 261,
         "P | 0C | R1 | R1 | R1 | R1 | R1 | 06 | 16 | P"},
        {"refused at the first wrong byte", {{1, {0x06, 0x0D, 0x01, 0x05, 0x16}}}, never, 0, "P | 0C | R1 | R1 | P"},
        {"silence", {}, never, 0, "P | 0C | R1 | P"},
        {"confirmation cannot be written: the version stands", {{1, {0x06, 0x0C, 0x00, 0x03, 0x16}}}, 1, 3,
         "P | 0C | R1 | R1 | R1 | R1 | R1 | P"},
        {"request cannot be written", {}, 0, 0, "P | P"},
    };
    for (const Case& c : cases) {
        KvTest::FakePort port;
        for (const auto& a : c.answers)
            port.answerAfter(a.first, a.second);
        port.failWritesAfter(c.failWritesAfter);
        EXPECT_EQ(device.requestProtocolVersion(port), c.version) << c.name;
        EXPECT_EQ(port.trace(), c.trace) << c.name;
    }

    KvTest::FakePort identified;
    // The first byte marks a valid answer and the second is the type, which is returned as it
    // stands.
    identified.answerAfter(1, {0xFE, 0x84});
    EXPECT_EQ(device.identifyDevice(identified), 0x84);
    // Unlike the version handshake, identification ends without a second purge.
    EXPECT_EQ(identified.trace(), "P | FF | R1 | R1");
    KvTest::FakePort silent;
    EXPECT_EQ(device.identifyDevice(silent), 0) << "a read time-out is no display";
    KvTest::FakePort halfAnswer;
    halfAnswer.answerAfter(1, {0xFE});
    // With the type byte missing the result is the same as for silence: 0, and no exception.
    EXPECT_EQ(device.identifyDevice(halfAnswer), 0);
    KvTest::FakePort broken;
    broken.failWritesAfter(0);
    // The version request treats a failed write as version 0, but identification passes the error
    // on, so a broken line is not mistaken for an absent display.
    EXPECT_THROW(device.identifyDevice(broken), CannotWriteToPortException) << "a line that cannot be written is no time-out";
}

}  // namespace
