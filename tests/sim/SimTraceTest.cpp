/*
 * Checks what a display records of its traffic and how line speed turns into time. The trace joins
 * neighbouring bytes of one direction into one entry, and port events such as a purge split them.
 * The rate functions turn a baud rate and a frame length into whole bytes per second and
 * nanoseconds. A port with pacing on applies these times to the fake clock, for writes and for
 * answers alike.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimTestHelpers.h"
#include "sim/SimLine.h"
#include "support/FakeClock.h"

using namespace KvSim;
using namespace KvSimTest;
using ::testing::ElementsAre;

namespace {

TEST(SimTrace, RecordsBothDirectionsAndPortEventsInOrder)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    {
        SimPort port(display);
        port.purge();
        // Written one byte at a time, read in one piece: the trace does not care.
        port.writeByte(0x0C);
        read(port, 5);
        // Two calls, but one entry in the trace: no event and no answer comes between them.
        port.writeByte(0x06);
        port.writeByte(0x16);
        port.purge();
        port.setBaudRate(57600);
        write(port, {0xFF});
    }
    // The port has left its scope by now, which is what adds the closing entry.
    EXPECT_THAT(display.trace().entries(),
        ElementsAre(SimTraceEntry::open(), SimTraceEntry::purge(), SimTraceEntry::toDisplay({0x0C}),
            SimTraceEntry::fromDisplay({0x06, 0x0C, 0x00, 0x02, 0x16}), SimTraceEntry::toDisplay({0x06, 0x16}),
            SimTraceEntry::purge(), SimTraceEntry::baudRate(57600), SimTraceEntry::toDisplay({0xFF}),
            SimTraceEntry::fromDisplay({0xFE, 0x74}), SimTraceEntry::close()));
    // The byte view joins what only events separated.
    EXPECT_THAT(display.trace().bytes(),
        ElementsAre(SimTraceEntry::toDisplay({0x0C}), SimTraceEntry::fromDisplay({0x06, 0x0C, 0x00, 0x02, 0x16}),
            SimTraceEntry::toDisplay({0x06, 0x16, 0xFF}), SimTraceEntry::fromDisplay({0xFE, 0x74})));
    EXPECT_EQ(display.trace().describe(),
        "open\npurge\n> 0C\n< 06 0C 00 02 16\n> 06 16\npurge\nbaud 57600\n> FF\n< FE 74\nclose\n");
    // The argument is an index into the ten entries above, so 8 leaves the last answer and the
    // close, and 10 is just past the end.
    EXPECT_EQ(display.trace().since(8).size(), 2u);
    EXPECT_TRUE(display.trace().since(10).empty());
    display.trace().clear();
    EXPECT_EQ(display.trace().size(), 0u);
}

TEST(SimLine, RateArithmetic)
{
    // One start bit is added to the arguments: 1 + 8 data + 1 parity + 1 stop = 11.
    EXPECT_EQ(frameBits(8, true, 1), 11u);
    EXPECT_EQ(frameBits(8, false, 1), 10u);
    EXPECT_EQ(frameBits(7, false, 2), 10u);
    struct Case {
        int baud;
        std::uint32_t perSecond;
        std::uint64_t byteNs;
        std::uint64_t twentyBytesNs;
    } cases[] = {
        {19200, 1745, 572916, 11458333},
        {9600, 872, 1145833, 22916666},
        {57600, 5236, 190972, 3819444},
        {115200, 10472, 95486, 1909722},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        EXPECT_EQ(bytesPerSecond(c.baud), c.perSecond);
        EXPECT_EQ(byteTimeNs(c.baud), c.byteNs);
        EXPECT_EQ(transferTimeNs(20, c.baud), c.twentyBytesNs);
    }
    EXPECT_EQ(bytesPerSecond(19200, frameBits(8, false, 1)), 1920u);
}

TEST(SimLine, PacedPortDeliversAtTheLineRate)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPortOptions o;
    o.pacing = true;
    o.readTimeoutMs = 1000;
    SimPort port(display, o);
    port.setBaudRate(1100);  // 100 bytes per second: 10 ms per byte

    std::uint32_t start = time.clock.tickCount();
    port.writeByte(0x0C);
    // The write itself takes the line time of its byte. The answer starts after it, so its first
    // byte is complete at 20 ms and its fifth at 60.
    EXPECT_EQ(time.clock.tickCount() - start, 10u);
    // Byte by byte, each arrives 10 ms after the one before.
    std::vector<std::uint32_t> arrivals;
    Bytes got;
    for (int i = 0; i < 5; ++i) {
        got.push_back(port.readByte());
        arrivals.push_back(time.clock.tickCount() - start);
    }
    EXPECT_EQ(got, (Bytes{0x06, 0x0C, 0x00, 0x02, 0x16}));
    EXPECT_EQ(arrivals, (std::vector<std::uint32_t>{20, 30, 40, 50, 60}));

    // At 19200 baud: 15 writes of one byte owe 8.6 ms of line time, slept as whole milliseconds.
    port.setBaudRate(19200);
    time.clock.clearSleeps();
    for (int i = 0; i < 15; ++i)
        port.writeByte(0x42);
    // One byte takes 0.57 ms, which alone would round down to no sleep at all. The port has to
    // carry the fraction from write to write: 15 * 572916 ns = 8.59 ms, of which 8 are slept and
    // the rest stays owed.
    EXPECT_EQ(time.clock.totalSlept(), 8u);
}

TEST(SimLine, PacedAnswersQueueBehindEachOther)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPortOptions o;
    o.pacing = true;
    o.readTimeoutMs = 1000;
    SimPort port(display, o);
    port.setBaudRate(1100);
    // Both answers are handed over at the same instant. The first fills the line until 20 ms, so
    // 0x03 arrives at 30; timed on its own it would arrive at 10, ahead of 0x02.
    display.answer({0x01, 0x02});
    display.answer({0x03});
    std::uint32_t start = time.clock.tickCount();
    EXPECT_EQ(read(port, 3), (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(time.clock.tickCount() - start, 30u);
}

}  // namespace
