#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimTestHelpers.h"
#include "support/FakeClock.h"

using namespace KvSim;
using namespace KvSimTest;
using ::testing::ElementsAre;

namespace {

SimPortOptions hid()
{
    SimPortOptions o;
    o.kind = SimPortKind::Hid;
    return o;
}

// Sends a fixed answer, possibly late, to the command byte 0xA0.
class LateAnswerHandler final : public SimHandler {
public:
    LateAnswerHandler(Bytes a, std::uint32_t ms) : reply(std::move(a)), delay(ms) {}
    const char* name() const override { return "late"; }
    SimMatch handle(SimDisplay& display, const std::uint8_t* data, std::size_t) override
    {
        if (data[0] != 0xA0)
            return SimMatch::none();
        // The delay counts from the moment the command reaches the display, not from the moment
        // someone reads.
        display.answer(reply, delay);
        return SimMatch::consumed(1);
    }

private:
    Bytes reply;
    std::uint32_t delay;
};

// With default options one attempt lasts 20 ms, and both readBuffer and readByte make a second one
// before they throw. The two messages differ in wording and spacing, and both are compared in
// full.
TEST(SimPortSemantics, ComReadsThatGetNothingThrowAndWaitTwoAttempts)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPort port(display);
    std::uint8_t buffer[4];
    try {
        port.readBuffer(buffer, 4);
        FAIL() << "no exception";
    } catch (const KvCom::CannotReadFromPortException& e) {
        EXPECT_EQ(utf8(e.getMessage()), "SimPort::readBuffer --  Error while reading from port \"SIM\".");
    }
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{20, 20}));

    // Without this, the list checked below would still hold the two waits of readBuffer.
    time.clock.clearSleeps();
    try {
        port.readByte();
        FAIL() << "no exception";
    } catch (const KvCom::CannotReadFromPortException& e) {
        EXPECT_EQ(utf8(e.getMessage()), "SimPort::readByte -- Error while reading from port \"SIM\". No Byte arrived.");
    }
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{20, 20}));

    // Like the real COM port, asking for nothing is a read that got nothing.
    EXPECT_THROW(port.readBuffer(buffer, 0), KvCom::CannotReadFromPortException);
}

// An empty HID read is not an error. readBuffer waits the full time-out twice and returns 0, while
// readByte waits once and returns 0, which a caller can't tell from a received zero byte.
TEST(SimPortSemantics, HidReadsThatGetNothingReturnZero)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x54, 2);
    SimPortOptions o = hid();
    o.readTimeoutMs = 2000;
    SimPort port(display, o);
    std::uint8_t buffer[5];
    EXPECT_EQ(port.readBuffer(buffer, 5), 0u);
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{2000, 2000}));
    time.clock.clearSleeps();
    EXPECT_EQ(port.readByte(), 0);
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{2000}));
    // The same request throws on a COM port.
    EXPECT_EQ(port.readBuffer(buffer, 0), 0u);
}

TEST(SimPortSemantics, ShortReadReturnsWhatArrivedAfterWaitingForTheRest)
{
    for (SimPortKind kind : {SimPortKind::Com, SimPortKind::Hid}) {
        SCOPED_TRACE(kind == SimPortKind::Com ? "com" : "hid");
        KvTest::FakeClockScope time;
        SimDisplay display(0x74, 2);
        SimPortOptions o;
        o.kind = kind;
        SimPort port(display, o);
        // Each 0xFF is answered with FE 74, so four of the ten requested bytes arrive. They are
        // there at once, yet both attempts of 20 ms run out waiting for the other six, which makes
        // the 40 ms below.
        write(port, {0xFF, 0xFF});
        EXPECT_EQ(read(port, 10), (Bytes{0xFE, 0x74, 0xFE, 0x74}));
        EXPECT_EQ(time.clock.totalSlept(), 40u);
        // Reads take exactly what was asked for and leave the rest.
        write(port, {0x0C});
        EXPECT_EQ(read(port, 2), (Bytes{0x06, 0x0C}));
        // The answer to 0x0C is five bytes long, and the read took two.
        EXPECT_EQ(port.pendingInput(), 3u);
    }
}

TEST(SimPortSemantics, PortKindDecidesTypeAndBaudRateSupport)
{
    SimDisplay display(0x74, 2);
    SimPortOptions bluetooth;
    bluetooth.comPortType = KvCom::PortType::Bluetooth;
    SimPortOptions bridge = hid();
    bridge.hidSerialBridge = true;
    struct Case {
        const char* name;
        SimPortOptions options;
        KvCom::PortType type;
        bool baudChange;
    } cases[] = {
        {"com", SimPortOptions{}, KvCom::PortType::Native, false},
        {"bluetooth", bluetooth, KvCom::PortType::Bluetooth, false},
        {"nativeHid", hid(), KvCom::PortType::UsbHid, false},
        {"bridgeHid", bridge, KvCom::PortType::UsbHid, true},
    };
    // All four ports use one display, and each starts at 19200 although the port before it was
    // left at 57600.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimPort port(display, c.options);
        EXPECT_EQ(port.getPortType(), c.type);
        EXPECT_EQ(port.supportsBaudRateChange(), c.baudChange);
        EXPECT_EQ(port.getBaudRate(), 19200);
        // The new rate is stored even where supportsBaudRateChange is false; that flag informs the
        // caller and doesn't block the call.
        port.setBaudRate(57600);
        EXPECT_EQ(port.getBaudRate(), 57600);
    }
}

TEST(SimPortTiming, PurgeWaitsThenDiscardsWhatArrivedButNotWhatIsStillToCome)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    display.addHandler(std::make_unique<LateAnswerHandler>(Bytes{0x55}, 500));
    SimPortOptions o;
    // Long enough for one attempt to span the 450 ms left after the purge. Two default attempts of
    // 20 ms would give up at 90 ms.
    o.readTimeoutMs = 1000;
    SimPort port(display, o);
    write(port, {0xFF, 0xA0});
    port.purge();
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{50}));
    // The identification answer is gone, the late answer arrives 500 ms after the command.
    std::uint32_t before = time.clock.tickCount();
    EXPECT_EQ(read(port, 1), (Bytes{0x55}));
    EXPECT_EQ(time.clock.tickCount() - before, 450u);
}

// A time-out loses no data: the answer stays due at 50 ms. The first read gives up at 40, and the
// second sleeps only the 10 ms still missing, since a wait ends when the requested bytes are there
// and not when the attempt is over.
TEST(SimPortTiming, LateAnswerBeyondTheTimeOutIsMissedByOneReadAndCaughtByTheNext)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    display.addHandler(std::make_unique<LateAnswerHandler>(Bytes{0x55}, 50));
    SimPort port(display);
    write(port, {0xA0});
    // Two attempts of 20 ms end 10 ms before the answer.
    EXPECT_EQ(read(port, 1), Bytes{});
    EXPECT_EQ(read(port, 1), (Bytes{0x55}));
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{20, 20, 10}));
}

// A COM port's budget is a constant and so much a byte asked for: a long
// answer at the line's pace arrives whole within it, where a constant alone
// cuts it short.
TEST(SimPortTiming, ReadBudgetGrowsWithTheBytesAskedFor)
{
    const Bytes answer(100, 0x61);
    struct Case {
        const char* name;
        std::uint32_t constantMs;
        std::uint32_t perByteMs;
        bool whole;
    } cases[] = {
        {"constant alone, shorter than the answer", 20, 0, false},
        {"constant and per byte", 20, 1, true},
        {"a native COM port's budget", 1000, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvTest::FakeClockScope time;
        SimDisplay display(0x74, 2);
        display.addHandler(std::make_unique<LateAnswerHandler>(answer, 0));
        SimPortOptions o;
        o.pacing = true;
        o.readTimeoutMs = c.constantMs;
        o.readTimeoutPerByteMs = c.perByteMs;
        SimPort port(display, o);
        write(port, {0xA0});
        const Bytes got = read(port, 100);
        if (c.whole)
            EXPECT_EQ(got, answer);
        else
            EXPECT_LT(got.size(), answer.size());
    }

    // Silence spends the budget of what is still missing, twice.
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPortOptions o;
    o.readTimeoutMs = 1000;
    o.readTimeoutPerByteMs = 100;
    SimPort port(display, o);
    EXPECT_EQ(read(port, 4), Bytes{});
    EXPECT_EQ(time.clock.sleeps(), (std::vector<std::uint32_t>{1400, 1400}));
}

// A clock in the options takes precedence over the one in force, for the wait in purge as well as
// for those in reads. The 50 belongs to the purge, the two 20s to the empty read.
TEST(SimPortTiming, WaitsGoToThePortsOwnClockWhenOneIsGiven)
{
    KvTest::FakeClockScope inForce;
    KvTest::FakeClock simTime;
    SimDisplay display(0x74, 2);
    SimPortOptions o;
    o.clock = &simTime;
    SimPort port(display, o);
    port.purge();
    EXPECT_EQ(read(port, 1), Bytes{});
    EXPECT_TRUE(inForce.clock.sleeps().empty());
    EXPECT_EQ(simTime.sleeps(), (std::vector<std::uint32_t>{50, 20, 20}));
}

TEST(SimPortTiming, AnswersThatTheDisplaySendsOnItsOwnAreRead)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPort port(display);
    // No command precedes this answer. The first two reads cover 0 to 40 and 40 to 80 ms, so the
    // bytes due at 100 fall into the first attempt of the third read.
    display.answer({0x01, 0x02}, 100);
    EXPECT_EQ(read(port, 2), Bytes{});
    EXPECT_EQ(read(port, 2), Bytes{});
    EXPECT_EQ(read(port, 2), (Bytes{0x01, 0x02}));
}

TEST(SimPortTiming, ClosingThePortLosesUnreadAnswersAndHalfSentCommands)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    {
        SimPort port(display);
        write(port, {0xFF});
    }
    SimPort again(display);
    EXPECT_EQ(again.pendingInput(), 0u);
    // The trace belongs to the display and so spans both ports. It lists FE 74 although nobody
    // read it, because an answer is recorded when it is sent. The second port is still open here,
    // hence no final close.
    EXPECT_THAT(display.trace().entries(),
        ElementsAre(SimTraceEntry::open(), SimTraceEntry::toDisplay({0xFF}), SimTraceEntry::fromDisplay({0xFE, 0x74}),
            SimTraceEntry::close(), SimTraceEntry::open()));
}

}  // namespace
