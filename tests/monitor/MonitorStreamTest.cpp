// The three monitor streams as bytes on the line: what the computer sends to
// switch monitor mode on and off, what the display streams, and the calls
// the listener gets.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "SimDevice.h"
#include "StreamPort.h"
#include "device/KvBrlOsMonitorModeStrategy.h"
#include "device/PivraMonitorModeStrategy.h"
#include "device/QuenbyMonitorModeStrategy.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::ascii;
using KvTest::Bytes;
using KvTest::hex;
using KvTest::MonitorCall;
using KvTest::RecordingListener;
using KvTest::StreamPort;

// Real time, also where a test installs a fake clock: wait_for and steady_clock do not go through
// KvCom::clock().
constexpr auto kBound = std::chrono::seconds(10);

// The left operand is taken by value, so the bytes are added to a copy and constants such as
// kLineEnd stay as they are.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Call {
    std::string text;
    int position;
    int changed;
};

std::string describe(const std::vector<MonitorCall>& calls)
{
    // Two calls print as (HELLO, 5, 1) (HELLO, 7, 0), so a wrong number of calls shows what came
    // instead.
    std::string s;
    for (const MonitorCall& c : calls)
        s += "(" + c.text + ", " + std::to_string(c.position) + ", " + std::to_string(c.changed) + ") ";
    return s;
}

void expectCalls(const std::vector<MonitorCall>& got, const std::vector<Call>& expected, const std::string& where)
{
    // A wrong count leaves this function before the loop could index past the end of got; the
    // calling test goes on.
    ASSERT_EQ(got.size(), expected.size()) << where << ": " << describe(got);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << where << " call " << i;
        EXPECT_EQ(got[i].position, expected[i].position) << where << " call " << i;
        EXPECT_EQ(got[i].changed, expected[i].changed) << where << " call " << i;
    }
}

// One whole run: the stream plays, and the run is stopped when the line
// falls silent after it.
template <class Strategy>
void playRun(Strategy& strategy, StreamPort& port, RecordingListener& listener, MorvaneDevice* device)
{
    // The hook must be in place before the start, because startMonitorMode returns only when the
    // run is over. The stop then comes out of one of the run's own reads, so it has to return
    // without waiting for the run to end.
    port.onDrained = [&] { strategy.stopMonitorMode(); };
    strategy.startMonitorMode(port, &listener, device);
    EXPECT_FALSE(strategy.isMonitorModeRunning());
}

// An arrival reaches the line only after the one before it has been read. The calls are the full
// list expected, so an empty list means that the listener hears nothing.
struct StreamCase {
    const char* name;
    std::vector<Bytes> arrivals;
    std::vector<Call> calls;
};

// Quenby

TEST(QuenbyMonitor, LinesOfTheStream)
{
    // Longer than the 1023 bytes a line may hold, so the last 77 are dropped.
    const std::string longLine(1100, 'A');
    // In the first case 0x41 0x06 0x42 0x0A 0x0D gives one call with AB: the carriage return
    // delivers, the other two control bytes vanish. Position 0 and changed 1 are expected
    // throughout, even for the repeated HI.
    const StreamCase cases[] = {
        {"acknowledgements and line feeds are skipped", {{0x41, 0x06, 0x42, 0x0A, 0x0D}}, {{"AB", 0, 1}}},
        {"a lone carriage return is an empty line", {{0x0D}}, {{"", 0, 1}}},
        {"every line is passed on, also a repeated one", {ascii("HI\r"), ascii("HI\r")}, {{"HI", 0, 1}, {"HI", 0, 1}}},
        {"a line is cut at 1023 bytes", {ascii(longLine + "\r")}, {{std::string(1023, 'A'), 0, 1}}},
        {"a zero byte does not cut the line", {{0x41, 0x00, 0x42, 0x0D}}, {{"AB", 0, 1}}},
        {"a line without its end is not passed on", {ascii("OPEN")}, {}},
    };
    for (const StreamCase& c : cases) {
        QuenbyMonitorModeStrategy strategy;
        StreamPort port(c.arrivals);
        RecordingListener listener;
        playRun(strategy, port, listener, nullptr);
        expectCalls(listener.calls, c.calls, c.name);
        // The trace puts a bar between events, so this is a single write of two bytes, with no
        // purge and nothing sent at the stop.
        EXPECT_EQ(port.trace(), "05 07") << c.name << ": switched on once, never off";
    }
}

TEST(QuenbyMonitor, ASecondStartIsRefusedAndTheRunGoesOn)
{
    QuenbyMonitorModeStrategy strategy;
    StreamPort port({ascii("A\r"), ascii("B\r")});
    RecordingListener listener;
    KvString refused;
    // This runs inside the listener's call, so the second start meets a run that is certainly
    // active. The exception is caught here, or it would pass up through the first run. Once the
    // refusal is noted, the call for B does not try again.
    listener.afterCall = [&] {
        if (!refused.empty())
            return;
        StreamPort other({});
        try {
            strategy.startMonitorMode(other, &listener, nullptr);
        } catch (const MethodCollisionException& e) {
            refused = e.getMessage();
        }
    };
    playRun(strategy, port, listener, nullptr);
    EXPECT_EQ(refused, u"QuenbyMonitorModeStrategy::startMonitorMode --  Method is already active. It cannot be "
                       u"activated for a second time");
    expectCalls(listener.calls, {{"A", 0, 1}, {"B", 0, 1}}, "the first run");
}

TEST(QuenbyMonitor, APortFailureEndsTheRunAndReachesTheCaller)
{
    QuenbyMonitorModeStrategy strategy;
    StreamPort port({ascii("A\r")});
    // Three silent reads time out and the run lives on; the fourth throws
    // CannotWriteToPortException. No onDrained hook is set, so the run ends through this failure
    // and not through a stop.
    port.failAfterSilentReads = 3;
    RecordingListener listener;
    EXPECT_THROW(strategy.startMonitorMode(port, &listener, nullptr), CannotWriteToPortException);
    EXPECT_FALSE(strategy.isMonitorModeRunning());
    expectCalls(listener.calls, {{"A", 0, 1}}, "before the failure");
    // The run is over: a stop does not wait, and a new run may start.
    strategy.stopMonitorMode();
    // Strategy and listener are used again, so the calls add up: A from the failed run and B from
    // this one make two.
    StreamPort again({ascii("B\r")});
    playRun(strategy, again, listener, nullptr);
    EXPECT_EQ(listener.calls.size(), 2u);
}

// Pivra

struct PivraMonitor : ::testing::Test {
    // The order of the members matters: the fake clock is in place and sim exists before
    // sim.open() runs, and destruction in reverse order takes the device down before the display
    // and the port factory.
    KvTest::FakeClockScope fakeTime;
    KvTest::SimDevice sim{116, 2};
    std::unique_ptr<MorvaneDevice> device = sim.open();
};

const Bytes kQuery = {0xFE, 0x37};
// The position goes out as it is, without the offset of 40 that the STX form uses: position(5) is
// FE 47 05 00.
Bytes position(std::uint8_t p) { return {0xFE, 0x47, p, 0x00}; }
const Bytes kLineEnd = {0xFE, 0x4B};

TEST_F(PivraMonitor, StreamsInBothForms)
{
    // Longer than the 511 bytes a line may hold in this stream, so the last 89 are dropped.
    const std::string longLine(600, 'x');
    // In the case entered by a line feed, 0x29 is 41, so the position is 1 and AB is delivered as
    // new. The same line without a new position is delivered again, now as unchanged. 0x2B moves
    // it to 3 and delivers once more; the second 0x2B is no move, so the last AB is dropped: three
    // calls for four lines.
    const StreamCase cases[] = {
        {"escape form: a position delivers, the same line at the same position does not, at another one "
         "it comes unchanged",
         {kQuery, ascii("HELLO") + position(5), ascii("HELLO") + position(5), ascii("HELLO") + position(7)},
         {{"HELLO", 5, 1}, {"HELLO", 7, 0}}},
        {"escape form: a position on an empty line does nothing",
         {kQuery, position(3), ascii("A") + position(3)},
         {{"A", 3, 1}}},
        {"escape form: a line end on an empty line does nothing", {kQuery, kLineEnd}, {}},
        {"escape form: a line end delivers a new line at 0 and drops an unchanged one",
         {kQuery, ascii("HI") + kLineEnd, ascii("HI") + kLineEnd, ascii("HI") + position(3)},
         {{"HI", 0, 1}, {"HI", 3, 0}}},
        {"escape form: control bytes are dropped, line feeds kept",
         {kQuery, Bytes{0x41, 0x01, 0x1F, 0x0A, 0x42} + position(1)},
         {{"A\nB", 1, 1}}},
        {"escape form: an unknown escape is dropped with its byte",
         {kQuery, ascii("A") + Bytes{0xFE, 0x20} + ascii("B") + position(1)},
         {{"AB", 1, 1}}},
        {"escape form: a line is cut at 511 bytes",
         {kQuery, ascii(longLine) + position(0)},
         {{std::string(511, 'x'), 0, 1}}},
        {"STX form: the position counts 40 down, a carriage return delivers",
         {{0x02, 0x00, 0x0D}, {0x02, 0x2A}, ascii("ABC\r")},
         {{"ABC", 2, 1}}},
        {"STX form entered by a line feed; a position counts as moved until the next one comes",
         {{0x02, 0x00, 0x0A}, {0x02, 0x29}, ascii("AB\r"), ascii("AB\r"), {0x02, 0x2B}, ascii("AB\r"),
          {0x02, 0x2B}, ascii("AB\r")},
         {{"AB", 1, 1}, {"AB", 1, 0}, {"AB", 3, 0}}},
        {"unsynchronised: bytes before a form are dropped",
         {ascii("junk"), {0xFE, 0x20}, {0x02, 0x00, 0x41}, kQuery, ascii("A") + position(1)},
         {{"A", 1, 1}}},
        {"the form once found stays: STX bytes in the escape form are text",
         {kQuery, Bytes{0x02, 0x2A} + position(1)},
         {{"*", 1, 1}}},
    };
    for (const StreamCase& c : cases) {
        // A new strategy for each case keeps the form, line and position of the case before out of
        // this one.
        PivraMonitorModeStrategy strategy;
        StreamPort port(c.arrivals);
        RecordingListener listener;
        playRun(strategy, port, listener, device.get());
        expectCalls(listener.calls, c.calls, c.name);
        for (const MonitorCall& call : listener.calls)
            EXPECT_EQ(call.device, device.get()) << c.name;
    }
}

TEST_F(PivraMonitor, SwitchesOnAnswersEachQueryAndSwitchesOff)
{
    PivraMonitorModeStrategy strategy;
    StreamPort port({kQuery, ascii("A") + position(1), kQuery});
    RecordingListener listener;
    playRun(strategy, port, listener, device.get());
    // 0B and the byte after it are separate writes, 01 to switch on and 00 to switch off. Each of
    // the two queries is answered with one 34. The 74 in the frame is 116, the type the fixture
    // gives its display.
    EXPECT_EQ(port.trace(), "0B | 01 | P | 79 74 01 07 16 | P | 34 | 34 | 0B | 00 | P");
}

TEST_F(PivraMonitor, SilenceKeepsTheRunAndTheLineAPortFailureEndsItQuietly)
{
    PivraMonitorModeStrategy strategy;
    // The line is split by two silences; a third one is a dead line.
    StreamPort port({kQuery, ascii("HEL"), {}, ascii("LO"), {}, position(5)});
    // The two empty arrivals use up the two silent reads allowed; the read after position(5) is
    // the third and throws. This strategy keeps the exception to itself, where the Quenby one
    // passes it on.
    port.failAfterSilentReads = 2;
    // Drops any sleeps recorded while the fixture opened the device, so the list checked below
    // belongs to the run alone.
    fakeTime.clock.clearSleeps();
    RecordingListener listener;
    strategy.startMonitorMode(port, &listener, device.get());
    EXPECT_FALSE(strategy.isMonitorModeRunning());
    expectCalls(listener.calls, {{"HELLO", 5, 1}}, "across the silences");
    // One sleep of 200 for each silence the run survives, none for the read that fails.
    EXPECT_EQ(fakeTime.clock.sleeps(), (std::vector<std::uint32_t>{200, 200}));
    // The port fails its reads but still takes writes, so the switch-off is expected even after
    // the failure.
    EXPECT_EQ(port.trace(), "0B | 01 | P | 79 74 01 07 16 | P | 34 | 0B | 00 | P");
}

// KvBrlOs

struct KvBrlOsMonitor : ::testing::Test {
    KvTest::FakeClockScope fakeTime;
    KvTest::SimDevice sim{84, 0x101};
    std::unique_ptr<MorvaneDevice> device = sim.open();
    // The bytes are 79, the device type 84 as 54, a length, the bytes it counts and the end byte
    // 16. Here the length 2 covers 07 and 7E.
    const Bytes ack = {0x79, 0x54, 0x02, 0x07, 0x7E, 0x16};
};

// A monitor data frame: header, position, six bytes, count, cells, end byte.
Bytes cellFrame(std::uint8_t position, std::uint8_t count, const Bytes& cells)
{
    // The length counts from the command 1B to the last cell. The payload lacks the command but
    // has the end byte, so its size is the same number: one cell gives 8 + 1 + 1 = 10, or 0A. The
    // count is passed apart from the cells so that a case can make the two disagree.
    Bytes payload = {position, 0, 0, 0, 0, 0, 0, count};
    payload = payload + cells + Bytes{0x16};
    return Bytes{0x79, 0x54, static_cast<std::uint8_t>(payload.size()), 0x1B} + payload;
}

struct CellCall {
    int position;
    int changed;
    Bytes cells;
};

TEST_F(KvBrlOsMonitor, CellImagesOfTheStream)
{
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        std::vector<CellCall> calls;
    };
    const Bytes three = {0x01, 0x80, 0x03};
    // The position is no offset into the image: the frame with position 5 and cell 0x81 replaces
    // the first cell, not the sixth. Where a good frame follows a bad one, its single call shows
    // that the reader finds its place again.
    const Case cases[] = {
        {"position 0xFF counts as 0; the same cells again are unchanged",
         {cellFrame(0xFF, 3, three), cellFrame(0xFF, 3, three)},
         {{0, 1, {0x01, 0x80, 0x03, 0x00}}, {0, 0, {0x01, 0x80, 0x03, 0x00}}}},
        {"a high cell byte that changes is a change", {cellFrame(4, 1, {0x80}), cellFrame(5, 1, {0x81})},
         {{4, 1, {0x80, 0, 0, 0}}, {5, 1, {0x81, 0, 0, 0}}}},
        {"the image keeps the cells a shorter frame does not cover",
         {cellFrame(0, 3, three), cellFrame(0, 1, {0x07})},
         {{0, 1, {0x01, 0x80, 0x03, 0x00}}, {0, 1, {0x07, 0x80, 0x03, 0x00}}}},
        {"a wrong command byte is discarded",
         {Bytes{0x79, 0x54, 0x0C, 0x1A, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 0x16}, cellFrame(1, 1, {0x09})},
         {{1, 1, {0x09, 0, 0, 0}}}},
        {"a wrong type or start byte is discarded",
         {Bytes{0x79, 0x55, 0x0C, 0x1B, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0x16},
          Bytes{0x78, 0x54, 0x0C, 0x1B, 0, 0, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0x16}},
         {}},
        {"a frame of eight bytes or less carries no cells", {Bytes{0x79, 0x54, 0x08, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0x16}},
         {}},
        {"a short header and a short payload are discarded",
         {Bytes{0x79, 0x54}, Bytes{0x79, 0x54, 0x20, 0x1B, 1, 2, 3}, cellFrame(2, 1, {0x0F})},
         {{2, 1, {0x0F, 0, 0, 0}}}},
        {"a count beyond the frame is cut to the frame", {cellFrame(0, 200, three)},
         {{0, 1, {0x01, 0x80, 0x03, 0x16}}}},
    };
    for (const Case& c : cases) {
        KvBrlOsMonitorModeStrategy strategy;
        // The acknowledgements answer the two switch-on frames; without them the run would end
        // before it reached a cell frame.
        std::vector<Bytes> arrivals = {ack, ack};
        arrivals.insert(arrivals.end(), c.frames.begin(), c.frames.end());
        // With the second argument true, a silent read returns 0 instead of throwing a time-out.
        StreamPort port(arrivals, true);
        RecordingListener listener(4);
        playRun(strategy, port, listener, device.get());
        ASSERT_EQ(listener.calls.size(), c.calls.size()) << c.name;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(listener.calls[i].position, c.calls[i].position) << c.name << " call " << i;
            EXPECT_EQ(listener.calls[i].changed, c.calls[i].changed) << c.name << " call " << i;
            EXPECT_EQ(hex(listener.calls[i].cells), hex(c.calls[i].cells)) << c.name << " call " << i;
        }
    }
}

TEST_F(KvBrlOsMonitor, TheFirstCellsRightBehindTheSwitchOnAreNotLost)
{
    // On a real line the display's first frame follows the acknowledgement
    // at once, so the first header read takes the acknowledgement's end byte too.
    KvBrlOsMonitorModeStrategy strategy;
    // Both come in one arrival, so a purge right after the acknowledgement would drop the cells
    // too. With the end byte still on the line, the next four bytes are 16 79 54 0A, and the
    // frame's own header starts at the second of them.
    StreamPort port({ack, ack + cellFrame(3, 1, {0x2A})}, true);
    RecordingListener listener(4);
    playRun(strategy, port, listener, device.get());
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].position, 3);
    EXPECT_EQ(hex(listener.calls[0].cells), hex(Bytes{0x2A, 0, 0, 0}));
}

TEST_F(KvBrlOsMonitor, SwitchesOnWithTwoFramesAndOffWithOne)
{
    KvBrlOsMonitorModeStrategy strategy;
    StreamPort port({ack, ack, Bytes{0x79, 0x54, 0x0C, 0x1A}}, true);
    RecordingListener listener(4);
    playRun(strategy, port, listener, device.get());
    // Purges in the loop: the end byte the acknowledgement left, the
    // discarded header, the silence that ends the run; the switch-off finds
    // no acknowledgement and purges.
    EXPECT_EQ(port.trace(),
              "P | 79 54 01 07 16 | P | 79 54 02 0B 01 16 | P | P | P | P | 79 54 02 0B 00 16 | P");
}

TEST_F(KvBrlOsMonitor, ASwitchOnThatIsNotAcknowledgedEndsTheRunWithoutMessages)
{
    // A wrong value in answer to the first frame (7F for 7E), a wrong command in answer to the
    // second (06 for 07), and an answer that stops after three bytes.
    const std::vector<Bytes> answers[] = {
        {{0x79, 0x54, 0x02, 0x07, 0x7F, 0x16}},
        {ack, {0x79, 0x54, 0x02, 0x06, 0x7E, 0x16}},
        {{0x79, 0x54, 0x02}},
    };
    for (const auto& a : answers) {
        KvBrlOsMonitorModeStrategy strategy;
        std::vector<Bytes> arrivals = a;
        // A run that wrongly went on would deliver this frame. No onDrained hook is set, so the
        // run has to end by itself.
        arrivals.push_back(cellFrame(0, 1, {0x01}));
        StreamPort port(arrivals, true);
        RecordingListener listener(4);
        strategy.startMonitorMode(port, &listener, device.get());
        EXPECT_FALSE(strategy.isMonitorModeRunning());
        EXPECT_TRUE(listener.calls.empty()) << hex(a.back());
        EXPECT_EQ(port.trace().find("0B 00"), std::string::npos) << "nothing to switch off";
        // The run-ended event is set: a stop after the failed run cannot hang.
        strategy.stopMonitorMode();
    }
}

TEST_F(KvBrlOsMonitor, ASilentComPortDuringTheSwitchOnStillSwitchesOff)
{
    KvBrlOsMonitorModeStrategy strategy;
    // This port is not HID-like, so the read for the second acknowledgement throws a time-out. The
    // switch-on frame is already out by then, so the off frame is expected, unlike after a wrong
    // acknowledgement.
    StreamPort port({ack});
    RecordingListener listener(4);
    strategy.startMonitorMode(port, &listener, device.get());
    EXPECT_FALSE(strategy.isMonitorModeRunning());
    EXPECT_EQ(port.trace(), "P | 79 54 01 07 16 | P | 79 54 02 0B 01 16 | P | 79 54 02 0B 00 16");
}

// Stopping, for every strategy that has monitor runs.

std::vector<std::unique_ptr<MonitorModeStrategy>> everyRealStrategy()
{
    // A strategy has to be in this list for the stop tests below to cover it.
    std::vector<std::unique_ptr<MonitorModeStrategy>> all;
    all.emplace_back(new QuenbyMonitorModeStrategy());
    all.emplace_back(new PivraMonitorModeStrategy());
    all.emplace_back(new KvBrlOsMonitorModeStrategy());
    return all;
}

TEST(MonitorStop, WithoutARunAStopReturnsAtOnce)
{
    for (auto& strategy : everyRealStrategy()) {
        // The async policy forces a thread of its own; a deferred call would not start here, and
        // wait_for would never report ready.
        auto done = std::async(std::launch::async, [&] { strategy->stopMonitorMode(); });
        EXPECT_EQ(done.wait_for(kBound), std::future_status::ready);
        EXPECT_TRUE(strategy->isServiceSupported(1));
        EXPECT_FALSE(strategy->isServiceSupported(0));
        std::unique_ptr<MonitorModeStrategy> copy(strategy->clone());
        // Both pointers are dereferenced, so typeid compares the classes of the objects and not
        // the common base type.
        EXPECT_EQ(typeid(*copy), typeid(*strategy));
    }
}

TEST(MonitorStop, AStopBeforeTheRunBeganEndsThatRunAtOnce)
{
    KvTest::FakeClockScope fakeTime;
    KvTest::SimDevice sim(84, 0x101);
    auto device = sim.open();
    for (auto& strategy : everyRealStrategy()) {
        // The device has given a monitor thread the port; the stop comes
        // before that thread has started the run.
        strategy->announceRun();
        // This same thread starts the run further down, so the stop must return without waiting
        // for it and still take effect on that start.
        strategy->stopMonitorMode();
        StreamPort port({});
        RecordingListener listener;
        strategy->startMonitorMode(port, &listener, device.get());
        EXPECT_EQ(port.trace(), "") << "the run ended before it touched the port";
        EXPECT_FALSE(strategy->isMonitorModeRunning());

        // The stop was for that run only.
        strategy->withdrawRun();
        StreamPort next({});
        // This start has to run for real, which its writes show, so it needs a hook to end it; the
        // port above has none.
        next.onDrained = [&] { strategy->stopMonitorMode(); };
        strategy->startMonitorMode(next, &listener, device.get());
        EXPECT_NE(next.trace(), "");
    }
}

TEST(MonitorStop, AStopFromAnotherThreadWaitsForTheRunToEnd)
{
    KvTest::FakeClockScope fakeTime;
    KvTest::SimDevice sim(84, 0x101);
    auto device = sim.open();
    for (auto& strategy : everyRealStrategy()) {
        const Bytes ack = {0x79, 0x54, 0x02, 0x07, 0x7E, 0x16};
        // KvBrlOs needs both acknowledgements to get past its switch-on. Once drained, the
        // HID-like port returns 0 and does not throw, so the run lasts until it is stopped.
        StreamPort port({ack, ack}, true);
        RecordingListener listener;
        std::thread run([&] { strategy->startMonitorMode(port, &listener, device.get()); });
        auto until = std::chrono::steady_clock::now() + kBound;
        // The stop must not overtake the start: with no run active or announced it would return at
        // once, and the run would then have nothing to end it.
        while (!strategy->isMonitorModeRunning() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        auto stopped = std::async(std::launch::async, [&] { strategy->stopMonitorMode(); });
        bool inTime = stopped.wait_for(kBound) == std::future_status::ready;
        EXPECT_TRUE(inTime);
        // Checked before the join, because after it the flag would be false even if the stop had
        // not waited.
        EXPECT_FALSE(strategy->isMonitorModeRunning()) << "the stop returned before the run had ended";
        run.join();
    }
}

}  // namespace
