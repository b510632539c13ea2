/*
 * Runs HidPort against a fake HID bus, clock and driver window, so that opening, report framing,
 * reading and retries can be checked without a device. A test adds a device under an interface
 * path, opens a port on that path and compares the reports, sleeps and driver messages the fakes
 * recorded. For input, it pushes reports into the device and calls waitUntilDrained before it
 * reads from the port, since the port collects reports on a thread of its own. Path parsing, the
 * device list and the enumeration are tested without opening a port.
 */
#include "platform/HidPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/KvException.h"
#include "support/FakeClock.h"
#include "support/FakeDriverWindow.h"
#include "support/FakeHidBus.h"

using namespace KvCom;
using KvTest::Bytes;
using KvTest::DriverMessage;
using KvTest::FakeDriverWindowScope;
using KvTest::FakeDriverWindowSystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The interface class of HID devices, which ends a Windows device interface path.
const KvString kHidGuid = u"#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// A device interface path of the maker's vendor with the product ID in hex.
KvString displayPath(const char16_t* pid, const char16_t* tail = u"#7&2a1b3c4d&0&0000")
{
    // The product ID goes in as given, without padding or a check, so a test can also build
    // malformed paths such as one with 00g4.
    return KvString(u"\\\\?\\hid#vid_1fe4&pid_") + pid + tail + kHidGuid;
}

// The two paths differ in the product ID alone, so it is what makes the port send or leave out the
// enable and baud rate reports.
const KvString kNativePath = displayPath(u"0054");  // 84: native HID
const KvString kBridgePath = displayPath(u"0032");  // 50: behind the bridge

// Builds a report in the layout the port accepts: ID 1, the number of data bytes, the data, then
// filler. The filler is 0xEE and not zero, so bytes taken from beyond the count show up in a
// comparison. The data must fit behind the two header bytes, which means at most 63 bytes in a
// report of 65.
Bytes inputReport(const Bytes& data, unsigned length = 65)
{
    Bytes report(length, 0xEE);
    report[0] = 0x01;
    report[1] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), report.begin() + 2);
    return report;
}

// Values wrap at 256, so counting(3, 254) gives 254, 255, 0. A lost or repeated byte then breaks
// the sequence at the place where it happened.
Bytes counting(unsigned n, unsigned start = 0)
{
    Bytes bytes(n);
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(start + i);
    return bytes;
}

// Copies the text into a KvString, so that comparisons look at characters and not at pointers.
KvString messageOf(const KvException& e) { return KvString(e.getMessage()); }

// One port on a fake device, with the fake clock, bus and driver window in force.
struct HidFixture : ::testing::Test {
    // The fakes exist before the test body opens a port and go away after the body's ports are
    // destroyed, so closing a port still meets the fake clock, bus and window.
    KvTest::FakeClockScope time;
    KvTest::FakeHidBusScope hid;
    FakeDriverWindowScope driver;
};

using HidPortTest = HidFixture;

TEST(HidDevicePath, AcceptsOnlyTheMakersFirstInterface)
{
    struct Case {
        const char* name;
        KvString path;
        bool accepted;
        std::uint16_t productId;
    };
    // Matching is case-sensitive for the pattern and for the vendor digits. A composite device is
    // accepted by its interface 0 alone, which keeps one display from appearing twice in a list.
    const Case cases[] = {
        {"single interface", displayPath(u"0054"), true, 0x54},
        {"composite, interface 0", displayPath(u"0084", u"&mi_00#8&1&0&0000"), true, 0x84},
        {"composite, interface 1", displayPath(u"0084", u"&mi_01#8&1&0&0001"), false, 0},
        {"interface marker without number", displayPath(u"0084", u"&mi_"), false, 0},
        {"other vendor", u"\\\\?\\hid#vid_1fe5&pid_0054#7&0&0000" + kHidGuid, false, 0},
        {"upper-case vendor pattern", u"\\\\?\\HID#VID_1FE4&PID_0054#7&0&0000" + kHidGuid, false, 0},
        {"upper-case vendor digits", u"\\\\?\\hid#vid_1FE4&pid_0054#7&0&0000" + kHidGuid, false, 0},
        {"highest product ID", displayPath(u"ffff"), true, 0xFFFF},
        {"product ID cut short", u"\\\\?\\hid#vid_1fe4&pid_05", false, 0},
        {"product ID not hexadecimal", displayPath(u"00g4"), false, 0},
        {"not a HID path", u"\\\\.\\COM3", false, 0},
        {"empty", u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 0xABCD, so an accepted path whose ID was not written fails the comparison
        // below.
        std::uint16_t id = 0xABCD;
        EXPECT_EQ(parseHidDevicePath(c.path.c_str(), id), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(id, c.productId);
        }
    }
    std::uint16_t id = 0;
    // A null path has to give false and must not be read.
    EXPECT_FALSE(parseHidDevicePath(nullptr, id));
}

TEST(HidDeviceListTest, GetBeyondTheEndLeavesTheBufferAlone)
{
    HidDeviceList list;
    list.add(0x54, u"first");
    list.add(0x84, u"second");
    ASSERT_EQ(list.count(), 2);

    char16_t buffer[16] = u"untouched";
    // An index outside the list, at either end, gives 0 and leaves the old text in place, so a
    // caller has to look at the result before it uses the buffer.
    EXPECT_EQ(list.get(2, buffer, 16), 0);
    EXPECT_EQ(list.get(-1, buffer, 16), 0);
    EXPECT_EQ(KvString(buffer), u"untouched");

    EXPECT_EQ(list.get(1, buffer, 16), 0x84);
    EXPECT_EQ(KvString(buffer), u"second");
    // The size includes the terminator, so 4 leaves room for three characters. The ID still comes
    // back in full although the path is cut.
    EXPECT_EQ(list.get(0, buffer, 4), 0x54);
    EXPECT_EQ(KvString(buffer), u"fir");  // cut to fit, terminated

    // The caller's buffer has room for all 300 characters, so the cut to 259 comes from the list
    // and not from the copy out of it.
    KvString longPath(300, u'p');
    list.add(0x03, longPath.c_str());
    char16_t full[400];
    list.get(2, full, 400);
    EXPECT_EQ(textLength(full), 259u);

    list.clear();
    EXPECT_EQ(list.count(), 0);
}

TEST_F(HidPortTest, EnumerationListsAcceptedDisplaysInOrder)
{
    hid.bus.addInterfaceOnly(displayPath(u"0084"));                      // 132, native
    hid.bus.addInterfaceOnly(displayPath(u"0090", u"&mi_00#8&0&0000"));  // 144
    hid.bus.addInterfaceOnly(displayPath(u"0090", u"&mi_01#8&0&0001"));  // second interface
    hid.bus.addInterfaceOnly(displayPath(u"0037"));                      // 55: not accepted
    hid.bus.addInterfaceOnly(displayPath(u"0003"));                      // 3: accepted
    hid.bus.addInterfaceOnly(displayPath(u"0103"));                      // 259: low byte 3, not accepted
    hid.bus.addInterfaceOnly(u"\\\\?\\hid#vid_046d&pid_c52f#1&0&0000" + kHidGuid);

    HidDeviceList list;
    // The enumeration has to empty the list first; otherwise this entry would stay and the count
    // would be 4.
    list.add(0x99, u"stale entry");
    enumerateHidDevices(list);
    // Of the seven interfaces added above, the second interface, the two unaccepted product IDs
    // and the other vendor fall out, which leaves three in the order they were added.
    ASSERT_EQ(list.count(), 3);
    char16_t path[260];
    EXPECT_EQ(list.get(0, path, 260), 132);
    EXPECT_EQ(KvString(path), displayPath(u"0084"));
    EXPECT_EQ(list.get(1, path, 260), 144);
    EXPECT_EQ(list.get(2, path, 260), 3);
}

TEST_F(HidPortTest, EveryAcceptedProductIdIsListed)
{
    const std::uint16_t ids[] = {3, 5, 50, 54, 56, 68, 84, 100, 114, 116, 120, 129, 130, 131, 132, 134, 135, 138, 139, 144};
    for (std::uint16_t id : ids) {
        char16_t hex[5];
        const char* digits = "0123456789abcdef";
        // Takes the hex digits from the top: 144 is 0x0090, so shifts of 12, 8, 4 and 0 give 0, 0,
        // 9, 0. The digits must be lower case, and the leading zeros keep the ID at four places.
        for (int i = 0; i < 4; ++i)
            hex[i] = static_cast<char16_t>(digits[(id >> (12 - 4 * i)) & 0xF]);
        hex[4] = 0;
        hid.bus.addInterfaceOnly(displayPath(hex));
    }
    HidDeviceList list;
    enumerateHidDevices(list);
    // One entry for each ID in the table, so a newly accepted product ID needs both the table and
    // this number changed.
    EXPECT_EQ(list.count(), 20);
}

TEST_F(HidPortTest, ConstructionFailures)
{
    hid.bus.addDevice(kNativePath);
    // An exception of another type passes this handler and fails the test, so the check covers the
    // type as well as the text.
    auto expectOpenError = [](const KvString& path, const char16_t* message) {
        try {
            HidPort port(path.c_str());
            ADD_FAILURE() << "opened";
        } catch (const UnableToOpenPortException& e) {
            EXPECT_EQ(messageOf(e), message);
        }
    };
    // Texts are compared letter for letter, spelling included, so rewording one in HidPort breaks
    // these lines.
    expectOpenError(u"\\\\?\\hid#vid_1fe5&pid_0054#7" + kHidGuid, u"Invalide USB vendor and product ID");
    expectOpenError(displayPath(u"0054", u"&mi_01#x"), u"Invalide USB vendor and product ID");
    expectOpenError(displayPath(u"0084"), u"Can not open port");  // not present
    // The device is present this time, but the queued error answers the next open in its place.
    hid.bus.failNextOpens({HidOpenError::NoEvents});
    expectOpenError(kNativePath, u"Invalide event.");
}

TEST_F(HidPortTest, CapabilitiesThatCannotBeReadOrCarryNoDataFailTheOpen)
{
    auto device = hid.bus.addDevice(kNativePath);
    // Round 0 has a usable length of 65 but the query fails. In round 1 the query works, yet an
    // output report of 2 bytes is filled by the ID and the count and leaves no room for data.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "unreadable" : "output report of two bytes");
        device->capabilitiesFail = round == 0;
        device->outputLength = round == 0 ? 65 : 2;
        try {
            HidPort port(kNativePath.c_str());
            ADD_FAILURE() << "opened";
        } catch (const UnableToOpenPortException& e) {
            EXPECT_EQ(messageOf(e), u"HidPort::initializePort --  Port \"USB-HID\" can't be opened.");
        }
        // A constructor that throws never gets its own destructor run, so the device must be
        // closed on the failure path or by a member's destructor.
        EXPECT_TRUE(device->closed());
    }
}

TEST_F(HidPortTest, NativeDisplayOpensWithoutBridgeReports)
{
    auto device = hid.bus.addDevice(kNativePath);
    {
        HidPort port(kNativePath.c_str());
        EXPECT_EQ(device->inputBufferCount(), 200u);
        EXPECT_TRUE(device->setReports().empty());
        EXPECT_EQ(port.getBaudRate(), 19200);
        EXPECT_FALSE(port.supportsBaudRateChange());
        EXPECT_EQ(port.getPortType(), PortType::UsbHid);
        // The purge's pause, then the settling pause.
        EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u, 300u));

        // Forgets the pauses of opening, so that the check after the block sees those of closing
        // alone.
        time.clock.clearSleeps();
        // For a native display a new rate is just a stored number: getBaudRate follows it, but
        // nothing is sent to the device.
        port.setBaudRate(57600);
        EXPECT_EQ(port.getBaudRate(), 57600);
        EXPECT_TRUE(device->setReports().empty());
        EXPECT_TRUE(device->writtenReports().empty());

        char16_t path[300];
        // The result counts the characters copied without the terminator: the whole path when it
        // fits, 4 when the buffer has 5 places.
        EXPECT_EQ(port.getDevicePath(path, 300), static_cast<int>(kNativePath.size()));
        EXPECT_EQ(KvString(path), kNativePath);
        EXPECT_EQ(port.getDevicePath(path, 5), 4);
    }
    // The port was destroyed at the end of the block above, while the fake device can still be
    // asked what happened to it.
    EXPECT_TRUE(device->stopped());
    EXPECT_TRUE(device->closed());
    EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u, 100u));  // purge, then the pause after closing
    EXPECT_TRUE(driver.system.messages().empty());
}

TEST_F(HidPortTest, BridgeGetsEnableAndBaudRateReports)
{
    // The 9 sets the report length, which is why the expected reports below are padded with zeros
    // to nine bytes.
    auto device = hid.bus.addDevice(kBridgePath, 65, 9);
    HidPort port(kBridgePath.c_str());
    EXPECT_TRUE(port.supportsBaudRateChange());
    port.setBaudRate(57600);
    EXPECT_EQ(port.getBaudRate(), 57600);
    const Bytes enable = {0xFB, 0x01, 0, 0, 0, 0, 0, 0, 0};
    // 19200 is 0x00004B00 and 57600 is 0x0000E100; written highest byte first, these are bytes 1
    // to 4 of the two reports.
    const Bytes baud19200 = {0xFD, 0x00, 0x00, 0x4B, 0x00, 0, 0, 0, 0};
    const Bytes baud57600 = {0xFD, 0x00, 0x00, 0xE1, 0x00, 0, 0, 0, 0};
    // The first two reports come from opening the port, which enables the bridge before it sets
    // 19200; the third comes from the setBaudRate call.
    EXPECT_THAT(device->setReports(), ElementsAre(enable, baud19200, baud57600));
    EXPECT_TRUE(device->writtenReports().empty());
}

TEST_F(HidPortTest, BridgeBaudRateFailureKeepsTheOldRateAndHandsThePortBack)
{
    auto device = hid.bus.addDevice(kBridgePath);
    HidPort port(kBridgePath.c_str());
    // The search puts a window on record. Without one the hand-back checked below would have no
    // receiver and leave no message.
    driver.system.serverWindow = true;
    ASSERT_TRUE(findDriverWindow());
    // Set after opening, because the open itself needs working set reports for the enable and the
    // first rate.
    device->setReportFails = true;
    try {
        port.setBaudRate(9600);
        ADD_FAILURE() << "no exception";
    } catch (const ErrorOnInitializationException& e) {
        EXPECT_EQ(messageOf(e), u"HidPort::setBaudRate --  Error while setting Baudrate for HID.");
    }
    // The new rate is stored only once the device has taken it, unlike in WinSerialPort, where a
    // rejected rate stays stored.
    EXPECT_EQ(port.getBaudRate(), 19200);
    EXPECT_THAT(driver.system.messages(),
                ElementsAre(DriverMessage{FakeDriverWindowSystem::kServerWindow, FakeDriverWindowSystem::kServerMessage,
                                          100, 0}));
}

TEST_F(HidPortTest, BridgeThatRefusesItsFirstBaudRateFailsTheOpen)
{
    auto device = hid.bus.addDevice(kBridgePath);
    device->setReportFails = true;
    // The device is already open when the set report fails, so it has to be stopped and closed
    // although no HidPort comes into being. The exception type also differs from that of the other
    // failed opens.
    EXPECT_THROW(HidPort port(kBridgePath.c_str()), ErrorOnInitializationException);
    EXPECT_TRUE(device->stopped());
    EXPECT_TRUE(device->closed());
}

TEST_F(HidPortTest, WritesAreSplitIntoFullLengthReports)
{
    auto device = hid.bus.addDevice(kNativePath, 65, 65);
    HidPort port(kNativePath.c_str());
    // Starts at 1, so no data byte is zero and data cannot be mistaken for the padding.
    const Bytes data = counting(70, 1);
    port.writeBuffer(data.data(), 70);
    port.writeByte(0xAA);
    // A length of zero sends no report, so the three reports below are the two parts of the long
    // write and the single byte.
    port.writeBuffer(data.data(), 0);

    auto reports = device->writtenReports();
    ASSERT_EQ(reports.size(), 3u);
    // A report of 65 bytes carries ID 2, the count and up to 63 data bytes, so 70 bytes go out as
    // 63 and 7. Both reports have full length; the count tells the device where the data ends.
    Bytes first(65, 0), second(65, 0), third(65, 0);
    first[0] = 0x02, first[1] = 63;
    std::copy(data.begin(), data.begin() + 63, first.begin() + 2);
    second[0] = 0x02, second[1] = 7;
    std::copy(data.begin() + 63, data.end(), second.begin() + 2);  // the rest stays zero
    third[0] = 0x02, third[1] = 1, third[2] = 0xAA;
    EXPECT_EQ(reports[0], first);
    EXPECT_EQ(reports[1], second);
    EXPECT_EQ(reports[2], third);
}

TEST_F(HidPortTest, WriteFailuresNameTheirCause)
{
    auto device = hid.bus.addDevice(kNativePath);
    HidPort port(kNativePath.c_str());
    struct Case {
        const char* name;
        HidWriteOutcome outcome;
        int shortBy;
        const char16_t* message;  // null: no error
    };
    // A report that completes one byte short counts as a failure with the same text as a time-out.
    // Stopped means the port is being closed, and there the rest of the data is given up without
    // an error.
    const Case cases[] = {
        {"no event", HidWriteOutcome::EventFailed, 0, u"Overlapped write evnet couln't be created."},
        {"failed at once", HidWriteOutcome::StartFailed, 0, u"Error writing data to port"},
        {"result unavailable", HidWriteOutcome::ResultFailed, 0, u"GetOverlappedResult failed"},
        {"timed out", HidWriteOutcome::TimedOut, 0, u"Error writing data to port"},
        {"short report", HidWriteOutcome::Completed, 1, u"Error writing data to port"},
        {"port closing", HidWriteOutcome::Stopped, 0, nullptr},
        {"complete", HidWriteOutcome::Completed, 0, nullptr},
    };
    const Bytes data = counting(100);
    // One port serves all rows, so a failed write must leave it fit for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->writeOutcome = c.outcome;
        device->shortWriteBy = c.shortBy;
        if (c.message) {
            try {
                port.writeBuffer(data.data(), 100);
                ADD_FAILURE() << "no exception";
            } catch (const CannotWriteToPortException& e) {
                EXPECT_EQ(messageOf(e), c.message);
            }
        } else {
            EXPECT_NO_THROW(port.writeBuffer(data.data(), 100));
        }
    }
}

TEST_F(HidPortTest, OnlyDataReportsLongerThanTwoBytesReachTheRing)
{
    auto device = hid.bus.addDevice(kNativePath);
    HidPort port(kNativePath.c_str());
    // An ID other than 1 drops the whole report, even though its count and data are well formed.
    Bytes wrongId = inputReport({0x11, 0x12});
    wrongId[0] = 0x02;
    device->pushInput(wrongId);
    device->pushInput({0x01, 0x01});       // two bytes only
    device->pushInput({0x01});             // one byte
    // The count claims 9 bytes but two follow the header, so the port cuts it to 2 and takes 0x21
    // and 0x22.
    Bytes overlong = {0x01, 0x09, 0x21, 0x22};  // count beyond the report
    device->pushInput(overlong);
    device->pushInput(inputReport({0x31, 0x32, 0x33}));
    device->waitUntilDrained();

    std::uint8_t buffer[8] = {};
    // The read crosses a report border, two bytes from each of the last two reports, because the
    // ring holds bytes and not reports. The byte left over goes to readByte.
    EXPECT_EQ(port.readBuffer(buffer, 4), 4u);
    EXPECT_THAT(Bytes(buffer, buffer + 4), ElementsAre(0x21, 0x22, 0x31, 0x32));
    EXPECT_EQ(port.readByte(), 0x33);
}

TEST_F(HidPortTest, ReadsWaitForTheirDeadlineAndReturnWhatArrived)
{
    auto device = hid.bus.addDevice(kNativePath);
    HidPort port(kNativePath.c_str());

    std::uint32_t start = time.clock.tickCount();
    // Nothing was pushed, so readByte runs into its time limit of 2000 ms on the fake clock and
    // returns 0. A caller cannot tell this from a received zero byte.
    EXPECT_EQ(port.readByte(), 0);
    std::uint32_t waited = time.clock.tickCount() - start;
    EXPECT_GE(waited, 2000u);
    EXPECT_LE(waited, 2100u);

    device->pushInput(inputReport({7, 8, 9}));
    device->waitUntilDrained();
    std::uint8_t buffer[5] = {};
    start = time.clock.tickCount();
    // The first take gets 3 of 5 bytes and waits 2000 ms for the rest, then the second waits as
    // long for the missing 2. The short count is returned without an exception.
    EXPECT_EQ(port.readBuffer(buffer, 5), 3u);
    waited = time.clock.tickCount() - start;
    EXPECT_GE(waited, 4000u);  // both takes run to their deadline
    EXPECT_LE(waited, 4200u);
    EXPECT_THAT(Bytes(buffer, buffer + 3), ElementsAre(7, 8, 9));

    device->pushInput(inputReport({1, 2, 3}));
    device->waitUntilDrained();
    start = time.clock.tickCount();
    EXPECT_EQ(port.readBuffer(buffer, 2, false), 2u);
    EXPECT_EQ(time.clock.tickCount() - start, 0u);  // enough bytes: no wait
    // One byte is left from the three. With false there is a single take, which returns that byte
    // when its time is up.
    EXPECT_EQ(port.readBuffer(buffer, 5, false), 1u);
    EXPECT_EQ(buffer[0], 3);
}

TEST_F(HidPortTest, PurgeDropsWhatTheRingHolds)
{
    auto device = hid.bus.addDevice(kNativePath);
    HidPort port(kNativePath.c_str());
    device->pushInput(inputReport({1, 2, 3, 4}));
    device->waitUntilDrained();
    // Opening the port has already purged, so the count is compared with its value here and not
    // with zero.
    int flushes = device->flushCount();
    port.purge();
    EXPECT_EQ(device->flushCount(), flushes + 1);
    EXPECT_EQ(port.readByte(), 0);

    // The ring must also take new data after a purge, with its positions still in step.
    device->pushInput(inputReport({5}));
    device->waitUntilDrained();
    EXPECT_EQ(port.readByte(), 5);
}

TEST_F(HidPortTest, FullRingKeepsItsBytesAndDropsLaterOnes)
{
    auto device = hid.bus.addDevice(kNativePath);
    HidPort port(kNativePath.c_str());
    // The ring holds 1023 bytes and 1100 are pushed. The 21st report covers bytes 1000 to 1049, so
    // its first 23 bytes fit and the rest is dropped: the cut falls inside a report.
    const Bytes stream = counting(1100);
    for (unsigned at = 0; at < stream.size(); at += 50)
        device->pushInput(inputReport(Bytes(stream.begin() + at, stream.begin() + at + 50)));
    device->waitUntilDrained();

    Bytes got(1100, 0);
    EXPECT_EQ(port.readBuffer(got.data(), 1100, false), 1023u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 1023), Bytes(stream.begin(), stream.begin() + 1023));

    // The ring works on after an overflow.
    device->pushInput(inputReport({0x5A, 0x5B}));
    device->waitUntilDrained();
    EXPECT_EQ(port.readBuffer(got.data(), 2, false), 2u);
    EXPECT_EQ(got[0], 0x5A);
    EXPECT_EQ(got[1], 0x5B);
}

TEST(HidPortThreads, StreamWhileReadingLosesAndRepeatsNothing)
{
    // Real time: the reads really wait for the reader thread here.
    KvTest::FakeHidBusScope hid;
    FakeDriverWindowScope driver;
    auto device = hid.bus.addDevice(kNativePath);
    std::unique_ptr<HidPort> port;
    {
        // The fake clock covers just the pauses of the constructor and is gone before data flows,
        // so the reads below wait in real time.
        KvTest::FakeClockScope fastOpen;
        port = std::make_unique<HidPort>(kNativePath.c_str());
    }
    constexpr unsigned kReports = 10000;
    constexpr unsigned kPerReport = 5;
    constexpr unsigned kTotal = kReports * kPerReport;
    // Until the join, received belongs to the reader thread alone; this counter carries its size
    // over to the pushing thread.
    std::atomic<unsigned> consumed{0};
    Bytes received;
    received.reserve(kTotal);

    std::thread reader([&] {
        // 97 is not a multiple of the 5 bytes in a report, so takes can end in the middle of one.
        std::uint8_t buffer[97];
        while (received.size() < kTotal) {
            // Never asks for more than is still to come; otherwise the last read would wait out
            // its time limit for bytes that nobody pushes.
            unsigned want = std::min<unsigned>(97, kTotal - static_cast<unsigned>(received.size()));
            unsigned got = port->readBuffer(buffer, want, false);
            received.insert(received.end(), buffer, buffer + got);
            consumed = static_cast<unsigned>(received.size());
        }
    });
    // A push happens with at most 900 bytes outstanding, so at most 905 wait afterwards, below the
    // 1023 the ring holds. The counter can lag behind the reads, which makes the estimate too high
    // and never too low.
    for (unsigned i = 0; i < kReports; ++i) {
        // Stay below the ring's capacity: the policy for a full ring is dropping.
        while (i * kPerReport - consumed.load() > 900)
            std::this_thread::yield();
        // Starting each report at its place in the stream gives byte n the value n modulo 256,
        // which the check after the join relies on.
        device->pushInput(inputReport(counting(kPerReport, i * kPerReport)));
    }
    reader.join();
    ASSERT_EQ(received.size(), kTotal);
    for (unsigned i = 0; i < kTotal; ++i)
        ASSERT_EQ(received[i], static_cast<std::uint8_t>(i)) << "at " << i;
    // Destroys the port here, so that the closing can be checked before the test ends.
    port.reset();
    EXPECT_TRUE(device->closed());
}

TEST_F(HidPortTest, SharingViolationWithDriverOnHidReleasesAndHandsBack)
{
    auto device = hid.bus.addDevice(kNativePath);
    driver.system.serverWindow = true;
    driver.system.queryAnswer = 0;  // the driver holds a HID display
    hid.bus.failNextOpens({HidOpenError::SharingViolation});
    {
        HidPort port(kNativePath.c_str());
        EXPECT_EQ(hid.bus.openCalls(), 2);
        // The 1500 ms follow the release request and give the driver time to let go; 50 and 300
        // are the pauses of an ordinary open.
        EXPECT_THAT(time.clock.sleeps(), ElementsAre(1500u, 50u, 300u));
        time.clock.clearSleeps();
    }
    constexpr auto w = FakeDriverWindowSystem::kServerWindow;
    constexpr auto m = FakeDriverWindowSystem::kServerMessage;
    // Query and release come from opening, the hand-back from destroying the port.
    EXPECT_THAT(driver.system.messages(),
                ElementsAre(DriverMessage{w, m, 1, 2}, DriverMessage{w, m, 100, 1}, DriverMessage{w, m, 100, 0}));
    // The last 750 ms come on top of the ordinary closing pauses, because this port was taken from
    // the driver and goes back to it.
    EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u, 100u, 750u));
}

TEST_F(HidPortTest, DriverOnComPortIsNotAskedAndTheOpenFailsAfterTenAttempts)
{
    hid.bus.addDevice(kNativePath);
    driver.system.serverWindow = true;
    // The driver names COM port 2, so making it let go would not free the HID device, and no
    // release is sent.
    driver.system.queryAnswer = 2;
    // Eleven refusals cover the first attempt and ten retries, so no attempt gets through.
    hid.bus.failNextOpens(std::vector<HidOpenError>(11, HidOpenError::SharingViolation));
    try {
        HidPort port(kNativePath.c_str());
        ADD_FAILURE() << "opened";
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(messageOf(e), u"HidPort::openPort --  Port \"USB-HID\" can't be opened.");
    }
    EXPECT_EQ(hid.bus.openCalls(), 11);
    constexpr auto w = FakeDriverWindowSystem::kServerWindow;
    constexpr auto m = FakeDriverWindowSystem::kServerMessage;
    std::vector<DriverMessage> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back({w, m, 1, 2});    // query
        expected.push_back({w, m, 100, 0});  // hand-back after the failed attempt
    }
    EXPECT_EQ(driver.system.messages(), expected);
    EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>(10, 750u));
}

TEST_F(HidPortTest, AccessDeniedWithoutDriverRetriesQuietly)
{
    hid.bus.addDevice(kNativePath);
    // Access denied is retried like a sharing violation. Without a driver window nobody can be
    // asked, and just the ten waits remain.
    hid.bus.failNextOpens(std::vector<HidOpenError>(11, HidOpenError::AccessDenied));
    EXPECT_THROW(HidPort port(kNativePath.c_str()), UnableToOpenPortException);
    EXPECT_EQ(hid.bus.openCalls(), 11);
    EXPECT_TRUE(driver.system.messages().empty());
    EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>(10, 750u));
}

TEST_F(HidPortTest, OtherOpenFailuresAreNotRetried)
{
    hid.bus.addDevice(kNativePath);
    driver.system.serverWindow = true;
    // One error is queued and the device is present, so a retry would succeed and show up as a
    // missing exception.
    hid.bus.failNextOpens({HidOpenError::Other});
    EXPECT_THROW(HidPort port(kNativePath.c_str()), UnableToOpenPortException);
    EXPECT_EQ(hid.bus.openCalls(), 1);
    EXPECT_TRUE(driver.system.messages().empty());
}

}  // namespace
