// The simulated HID bus takes reports as the devices do: the bridge its enable
// and line speed reports, every device only output reports of its length;
// and the library's HID port, opened on it, sends just those.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/HidPort.h"
#include "sim/SimCatalogue.h"
#include "sim/SimHidBus.h"
#include "support/FakeClock.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimHidBus;

namespace {

// The paths differ in the product ID alone. The callers pass four hex digits that match the
// display type, such as 0074 for type 0x74.
KvString pathOf(const char16_t* productId)
{
    return KvString(u"\\\\?\\hid#vid_1fe4&pid_") + productId + u"#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// An output report spends its first two bytes on the report number and the data count, which
// leaves 63 for data.
constexpr unsigned kReportLength = 65;

// Members are destroyed in reverse order, so the scope ends first, then the bus, and the display
// after it. The scope makes this bus the one that HidPort opens its devices on.
struct SimHidBusTest : ::testing::Test {
    KvTest::FakeClockScope fakeTime;
    // The displays outlive the bus they sit on.
    std::unique_ptr<KvSim::SimDisplay> display;
    SimHidBus bus;
    ScopedHidBus busScope{bus};
};

TEST_F(SimHidBusTest, ThePortEnablesTheBridgeAndSetsItsSpeedHighByteFirst)
{
    display = KvSim::makeDisplay(0x74, 2);  // Pellin 40 behind the bridge
    const KvString path = pathOf(u"0074");
    bus.attach(*display, path, kReportLength);
    {
        HidPort port(path.c_str());
        SimHidBus::Bridge bridge = bus.bridgeOf(*display);
        // Opening the port is enough to enable the bridge and set 19200; the test itself has sent
        // nothing so far.
        EXPECT_TRUE(bridge.enabled);
        EXPECT_EQ(bridge.baudRate, 19200);
        port.setBaudRate(115200);
        EXPECT_EQ(bus.bridgeOf(*display).baudRate, 115200);
        port.writeByte(0xFF);
        EXPECT_EQ(port.readByte(), 0xFE);
        EXPECT_EQ(port.readByte(), 0x74);
    }
    // Read after the port has closed, so that reports sent while closing would be counted too.
    EXPECT_EQ(bus.bridgeOf(*display).refusedReports, 0);
    EXPECT_EQ(bus.bridgeOf(*display).ignoredReports, 0);
}

TEST_F(SimHidBusTest, ADisplayWithItsOwnHidInterfaceGetsNoBridgeReports)
{
    display = KvSim::makeDisplay(0x54, 257);  // Falora
    const KvString path = pathOf(u"0054");
    bus.attach(*display, path, kReportLength);
    {
        HidPort port(path.c_str());
        port.setBaudRate(115200);
        // The port keeps the speed it was given, although no report goes out: the baud rate seen
        // by the bus stays 0.
        EXPECT_EQ(port.getBaudRate(), 115200);
        port.writeByte(0xFF);
        EXPECT_EQ(port.readByte(), 0xFE);
    }
    SimHidBus::Bridge bridge = bus.bridgeOf(*display);
    EXPECT_FALSE(bridge.enabled);
    EXPECT_EQ(bridge.baudRate, 0);
    EXPECT_EQ(bridge.refusedReports, 0) << "the port sent a set-report the display does not take";
}

// Goes past HidPort and hands raw reports to the device, so that ones the library would not send
// can be tried as well.
TEST_F(SimHidBusTest, SetReportsTheDevicesTakeAndRefuse)
{
    struct Case {
        const char* what;
        bool bridge;
        Bytes head;  // the rest of the report is zero
        unsigned length;
        bool taken;
        bool enabled;
        int baudRate;
    };
    // The speed is a four-byte number behind FD, high byte first: 115200 is 0x0001C200, sent as 00
    // 01 C2 00. The same number with its low byte first is also taken and read as 0x00C20100,
    // since no check is made that the speed is a usual one. Zero is refused, and so is a length
    // other than 65 even when the head is right.
    const Case cases[] = {
        {"enable", true, {0xFB, 0x01}, kReportLength, true, true, 0},
        {"enable with another value", true, {0xFB, 0x00}, kReportLength, false, false, 0},
        {"enable one byte short", true, {0xFB, 0x01}, kReportLength - 1, false, false, 0},
        {"115200, high byte first", true, {0xFD, 0x00, 0x01, 0xC2, 0x00}, kReportLength, true, false, 115200},
        {"19200", true, {0xFD, 0x00, 0x00, 0x4B, 0x00}, kReportLength, true, false, 19200},
        {"115200 low byte first", true, {0xFD, 0x00, 0xC2, 0x01, 0x00}, kReportLength, true, false, 0x00C20100},
        {"speed 0", true, {0xFD, 0x00, 0x00, 0x00, 0x00}, kReportLength, false, false, 0},
        {"speed one byte long", true, {0xFD, 0x00, 0x01, 0xC2, 0x00}, kReportLength + 1, false, false, 0},
        {"a data report", true, {0x02, 0x01, 0xFF}, kReportLength, false, false, 0},
        {"enable, own HID interface", false, {0xFB, 0x01}, kReportLength, false, false, 0},
        {"speed, own HID interface", false, {0xFD, 0x00, 0x01, 0xC2, 0x00}, kReportLength, false, false, 0},
    };
    for (const Case& c : cases) {
        auto simulated = KvSim::makeDisplay(c.bridge ? 0x74 : 0x54, 2);
        const KvString path = pathOf(c.bridge ? u"0074" : u"0054");
        // A bus and display for each row let the counters start at 0, so a refusal must give
        // exactly 1. The fixture's own bus is not used here.
        SimHidBus own;
        own.attach(*simulated, path, kReportLength);
        HidOpenError error = HidOpenError::Other;
        std::unique_ptr<HidDevice> device = own.open(path.c_str(), error);
        ASSERT_NE(device, nullptr) << c.what;
        Bytes report(c.length, 0);
        std::copy(c.head.begin(), c.head.end(), report.begin());
        EXPECT_EQ(device->setOutputReport(report.data(), c.length), c.taken) << c.what;
        SimHidBus::Bridge bridge = own.bridgeOf(*simulated);
        EXPECT_EQ(bridge.enabled, c.enabled) << c.what;
        EXPECT_EQ(bridge.baudRate, c.baudRate) << c.what;
        EXPECT_EQ(bridge.refusedReports, c.taken ? 0 : 1) << c.what;
    }
}

// A report of the wrong length and one with a wrong count fail in different ways. The first does
// not start, reports 0 bytes written and counts as refused. The second completes with its full
// length written, but nothing reaches the display and it counts as ignored.
TEST_F(SimHidBusTest, OutputReportsOfTheDevicesLengthOnlyAndTheirCountsChecked)
{
    struct Case {
        const char* what;
        unsigned length;
        std::uint8_t count;
        HidWriteOutcome outcome;
        bool passedOn;
    };
    // With 65 bytes in the report the count may run from 1 to 63. A count of 64 would need 2 + 64
    // = 66 bytes, so it lies beyond the report.
    const Case cases[] = {
        {"full length, one byte", kReportLength, 1, HidWriteOutcome::Completed, true},
        {"full length, 63 bytes", kReportLength, kReportLength - 2, HidWriteOutcome::Completed, true},
        {"count 0", kReportLength, 0, HidWriteOutcome::Completed, false},
        {"count beyond the report", kReportLength, kReportLength - 1, HidWriteOutcome::Completed, false},
        {"one byte short", kReportLength - 1, 1, HidWriteOutcome::StartFailed, false},
        {"one byte long", kReportLength + 1, 1, HidWriteOutcome::StartFailed, false},
    };
    for (const Case& c : cases) {
        auto simulated = KvSim::makeDisplay(0x54, 257);
        const KvString path = pathOf(u"0054");
        SimHidBus own;
        own.attach(*simulated, path, kReportLength);
        HidOpenError error = HidOpenError::Other;
        std::unique_ptr<HidDevice> device = own.open(path.c_str(), error);
        ASSERT_NE(device, nullptr) << c.what;
        // Emptied so that the trace holds nothing but the bytes of the report sent below.
        simulated->trace().clear();
        // 0x16 is no command of the display: it is only traced.
        Bytes report(c.length, 0x16);
        report[0] = 0x02;
        report[1] = c.count;
        unsigned written = 0;
        EXPECT_EQ(device->writeReport(report.data(), c.length, 1000, written), c.outcome) << c.what;
        EXPECT_EQ(written, c.outcome == HidWriteOutcome::Completed ? c.length : 0u) << c.what;
        const bool passed = !simulated->trace().toDisplay().empty();
        EXPECT_EQ(passed, c.passedOn) << c.what << "\n" << simulated->trace().describe();
        if (passed) {
            // Only the counted bytes are passed on, not the filler behind them: a count of 1 puts
            // one byte on the line although 63 are filled.
            EXPECT_EQ(simulated->trace().toDisplay().size(), c.count) << c.what;
        }
        const SimHidBus::Bridge bridge = own.bridgeOf(*simulated);
        EXPECT_EQ(bridge.refusedReports, c.outcome == HidWriteOutcome::StartFailed ? 1 : 0) << c.what;
        EXPECT_EQ(bridge.ignoredReports, c.outcome == HidWriteOutcome::Completed && !c.passedOn ? 1 : 0) << c.what;
    }
}

}  // namespace
