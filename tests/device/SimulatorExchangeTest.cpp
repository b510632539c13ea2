// The service information and serial number exchanges against the
// simulated displays, checked on the simulator's trace of the line.
#include <gtest/gtest.h>

#include <memory>

#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/InfoModeSerialNumberRequestStrategy.h"
#include "device/QuenbySerialNumberRequestStrategy.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"
#include "sim/ServiceInformationHandler.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;

// The 20 bytes of ServiceInformationHandler::defaultRecord() as the trace prints them. The two
// must stay equal, because the tests send one and compare with the other.
const std::string kRecordHex = "01 01 00 03 05 07 03 0C 00 00 06 0A 02 06 0B 00 00 00 00 00";

// Holds one display and one port on it for the strategy under test. The port refers to the
// display, so it has to go first, both at the end of a test and whenever on() switches to another
// display.
struct Exchange : ::testing::Test {
    KvTest::FakeClockScope fakeTime;
    std::unique_ptr<KvSim::SimDisplay> display;
    std::unique_ptr<KvSim::SimPort> port;

    ~Exchange() override { port.reset(); }

    // May be called repeatedly in a test. Each call gives a new display, so faults and state set
    // on the previous one are gone, and a strategy built on the old port must not be used any
    // more.
    void on(std::uint8_t type, int version, KvSim::SimPortKind kind = KvSim::SimPortKind::Com)
    {
        port.reset();
        display = KvSim::makeDisplay(type, version);
        port = std::make_unique<KvSim::SimPort>(*display, KvSim::SimPortOptions{kind});
        // Drops what opening the port may have traced, so that the expected lines begin with the
        // strategy's own purge.
        display->trace().clear();
    }
    // The trace as text: a leading > marks bytes to the display, < marks bytes from it, and purges
    // stand as their own lines.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const KvSim::SimTraceEntry& e : display->trace().entries())
            out.push_back(KvSim::describe(e));
        return out;
    }
    ServiceInfo example() const
    {
        ServiceInfo info;
        Bytes record = KvSim::ServiceInformationHandler::defaultRecord();
        info.readObject(record.data(), record.size());
        return info;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Exchange, ServiceInformationWriteFrameAndItsAcknowledgement)
{
    on(0x36, 0);
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    strategy.receiveServiceInformation(*port, example());
    EXPECT_EQ(lines(), (Lines{"purge", "> 79 36 15 30 " + kRecordHex + " 16", "< 79 36 02 07 7E 16"}));
    // Looks at the display's side as well: it counted exactly one write, so the frame was accepted
    // and not merely acknowledged.
    EXPECT_EQ(display->state().number("serviceinfo.writes", 0), 1);
}

TEST_F(Exchange, ServiceInformationAcknowledgementEndingInZeroIsNotSent)
{
    on(0x36, 0);
    // The arguments are the new value and its zero-based position. Position 5 is the last of the
    // six acknowledgement bytes, so 16 becomes 00.
    display->addFault(SimFault::wrongAcknowledgement(0x00, 5).forHandler("serviceinfo"));
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    EXPECT_THROW(strategy.receiveServiceInformation(*port, example()), ServiceInfoNotSent);
    EXPECT_EQ(lines().back(), "< 79 36 02 07 7E 00");
}

TEST_F(Exchange, ServiceInformationReadRequestAndTheExampleAnswer)
{
    on(0x36, 0);
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    strategy.sendServiceInformation(*port, info);
    EXPECT_EQ(lines(), (Lines{"purge", "> 79 36 01 31 16", "< 79 36 15 31 " + kRecordHex + " 16"}));
    EXPECT_EQ(info.getDeliveryDate().getYear(), 2005);
    // A different value from the maintenance reminder date, which falls in 2011 for this same
    // record.
    EXPECT_EQ(info.nextMaintenance().getYear(), 2012);
}

TEST_F(Exchange, ServiceInformationAnswersThatAreNoRecord)
{
    for (const char* answer : {"fe", "type"}) {
        on(0x36, 0);
        display->state().setText("serviceinfo.answer", answer);
        ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
        ServiceInfo info;
        EXPECT_THROW(strategy.sendServiceInformation(*port, info), ServiceInfoNotReceived) << answer;
        // The trace must end in a purge, which shows that the strategy cleared the line after
        // refusing the answer.
        EXPECT_EQ(lines().back(), "purge") << answer;
    }
    on(0x36, 0);
    // One byte short of a record. The frame comes to 4 + 19 + 1 = 24 bytes, which the last line
    // confirms, and is reported as a size error and not as a missing answer.
    display->state().set("serviceinfo.record", Bytes(19, 0x01));
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    EXPECT_THROW(strategy.sendServiceInformation(*port, info), WrongStreamSize);
    EXPECT_EQ(display->trace().fromDisplay().size(), 24u);
}

TEST_F(Exchange, ServiceInformationWithAWrongCountByteIsAccepted)
{
    on(0x36, 0);
    // Position 2 is the count byte, so the answer carries 07 in place of 15 hex.
    display->addFault(SimFault::wrongAcknowledgement(0x07, 2).forHandler("serviceinfo"));
    ServiceInfoAwareDeviceMaintenanceStrategy strategy(0x36);
    ServiceInfo info;
    strategy.sendServiceInformation(*port, info);
    EXPECT_EQ(lines().back(), "< 79 36 07 31 " + kRecordHex + " 16");
    EXPECT_EQ(info.writeObject(), KvSim::ServiceInformationHandler::defaultRecord());
}

TEST_F(Exchange, DnxSerialNumberOfTheFactory)
{
    on(132, 1);
    // Has to be set before the strategy is built, because the constructor does the asking; the
    // trace below is complete before any getter is called.
    display->state().setText("serial.number", "ABCDA0-12000");
    DnxSerialNumberRequestStrategy dnx(132, *port);
    // 84 hex is the device type 132. The count 0D is 13: the command byte 41 and the twelve
    // characters of the number.
    EXPECT_EQ(lines(), (Lines{"purge", "> 79 84 01 41 16", "< 79 84 0D 41 41 42 43 44 41 30 2D 31 32 30 30 30 16"}));
    EXPECT_EQ(dnx.getSerialNumber(), u"ABCDA0-12000");
    EXPECT_TRUE(dnx.hasDefaultSerialNumber());
    EXPECT_TRUE(dnx.hasValidSerialNumber());
    EXPECT_EQ(dnx.getDeliveryYear(), 12);
}

// The constructor must not throw on such an answer. The failure shows only when the number is
// asked for.
TEST_F(Exchange, DnxLengthBytesOutOfRangeAreNoAnswer)
{
    for (std::uint8_t length : {std::uint8_t(0), std::uint8_t(41)}) {
        on(132, 1, KvSim::SimPortKind::Hid);
        display->addFault(SimFault::wrongAcknowledgement(length, 2).forHandler("serial-framed"));
        DnxSerialNumberRequestStrategy dnx(132, *port);
        EXPECT_THROW(dnx.getSerialNumber(), WrongProtocolVersionException) << int(length);
    }
}

TEST_F(Exchange, SettingASerialNumber)
{
    on(132, 1);
    DnxSerialNumberRequestStrategy dnx(132, *port);
    // The constructor has already asked for the number, and those lines would precede the ones
    // expected here.
    display->trace().clear();
    dnx.setSerialNumber(*port, u"AB");
    // The count 04 covers the command 40, the check byte 7D and the two characters. Check byte and
    // characters add up to 100 hex: 7D + 41 + 42.
    EXPECT_EQ(lines(), (Lines{"purge", "> 79 84 04 40 7D 41 42 16", "< 79 84 02 07 7E 16"}));
    EXPECT_EQ(display->state().text("serial.number"), "AB");

    display->trace().clear();
    std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghi";
    ASSERT_EQ(text.size(), 45u);
    dnx.setSerialNumber(*port, fromAscii(text));
    Bytes sent = display->trace().toDisplay();
    // Of the 45 characters 40 are sent. With five bytes in front and the end byte that makes 46,
    // and the count byte is 40 + 2 = 42 for the characters, the command and the check byte.
    ASSERT_EQ(sent.size(), 46u);
    EXPECT_EQ(sent[2], 42);
    EXPECT_EQ(display->state().text("serial.number"), text.substr(0, 40)) << "the display took the check byte";
    EXPECT_EQ(dnx.getSerialNumber(), fromAscii(text.substr(0, 40)));
}

TEST_F(Exchange, InfoModeRefusedStillGetsTheLeaveByte)
{
    on(116, 2);
    display->state().setNumber("serial.infomode.ready", 0xAE);
    InfoModeSerialNumberRequestStrategy info(*port);
    Bytes sent = display->trace().toDisplay();
    // Compared with the next test, the request text between the two bytes is absent: after the
    // refusal only the closing FF follows, so the display isn't left in info mode.
    EXPECT_EQ(sent, (Bytes{0xAE, 0xFF}));
    EXPECT_THROW(info.getSerialNumber(), WrongProtocolVersionException);
}

TEST_F(Exchange, InfoModeReadsTheNumberFromTheInfoBlock)
{
    on(116, 2);
    InfoModeSerialNumberRequestStrategy info(*port);
    Bytes sent = display->trace().toDisplay();
    EXPECT_EQ(sent, (Bytes{0xAE, 'I', 'N', 'F', 'O', ' ', 'N', 0xFF}));
    EXPECT_EQ(info.getSerialNumber(), u"PL40-1100123");
}

TEST_F(Exchange, QuenbyIsAskedFiveTimesWhenItNeverGivesEightBytes)
{
    on(144, 0, KvSim::SimPortKind::Hid);
    display->addFault(SimFault::truncate(7).forHandler("serial-quenby"));
    QuenbySerialNumberRequestStrategy quenby(*port);
    // One request is two bytes of 05, so ten bytes are five attempts. Seven bytes never satisfy
    // the strategy, and it ends with an empty number instead of an exception.
    EXPECT_EQ(display->trace().toDisplay(), (Bytes{5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(quenby.getSerialNumber(), u"");

    // The new display doesn't have the truncation fault, so a single request brings the eight
    // characters.
    on(144, 0);
    QuenbySerialNumberRequestStrategy complete(*port);
    EXPECT_EQ(display->trace().toDisplay(), (Bytes{5, 5}));
    EXPECT_EQ(complete.getSerialNumber(), u"QB000042");
}

}  // namespace
