/*
 * Sends commands to a simulated display that has faults added and checks what the computer then
 * reads. A fault alters an answer on its way back or cuts the line after a number of bytes; it can
 * be limited to one handler and to certain answers, which are counted from 0. The display holds
 * the faults, the counts and the trace, so they apply across the ports opened on it. The last
 * tests cover the text form of a fault, as parsed by parseFault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimTestHelpers.h"
#include "support/FakeClock.h"

using namespace KvSim;
using namespace KvSimTest;

namespace {

// One fault and the answers left of the two commands, sent in this order on one port; an empty
// answer means that nothing arrives.
struct FaultCase {
    const char* name;
    SimFault fault;
    Bytes identification;  // what the computer reads after 0xFF
    Bytes version;         // what it reads after 0x0C
};

TEST(SimFaults, EachKindChangesWhatTheComputerReads)
{
    // The first row keeps up to 99 bytes, more than either answer has, and so shows the unchanged
    // answers. A wrong acknowledgement replaces the first byte unless an index is given, and an
    // index behind the end changes nothing. With disconnectAfter(2) the 0xFF and the 0xFE use up
    // both bytes, so 0x74 is lost.
    const FaultCase cases[] = {
        {"none", SimFault::truncate(99), {0xFE, 0x74}, {0x06, 0x0C, 0x00, 0x02, 0x16}},
        {"silence", SimFault::silence(), {}, {}},
        {"silenceOfOneHandler", SimFault::silence().forHandler("version"), {0xFE, 0x74}, {}},
        {"truncate", SimFault::truncate(1), {0xFE}, {0x06}},
        {"truncateToNothing", SimFault::truncate(0), {}, {}},
        {"garbage", SimFault::garbage({0x13, 0x37, 0x00}), {0x13, 0x37, 0x00}, {0x13, 0x37, 0x00}},
        {"wrongAck", SimFault::wrongAcknowledgement(0x15), {0x15, 0x74}, {0x15, 0x0C, 0x00, 0x02, 0x16}},
        {"wrongAckAtIndex", SimFault::wrongAcknowledgement(0x0D, 1).forHandler("version"), {0xFE, 0x74},
            {0x06, 0x0D, 0x00, 0x02, 0x16}},
        {"wrongAckBeyondAnswer", SimFault::wrongAcknowledgement(0x00, 9), {0xFE, 0x74}, {0x06, 0x0C, 0x00, 0x02, 0x16}},
        // One from the computer, two back: the third byte on the line is the last.
        {"disconnectAfter3", SimFault::disconnectAfter(3), {0xFE, 0x74}, {}},
        {"disconnectMidAnswer", SimFault::disconnectAfter(2), {0xFE}, {}},
        {"disconnectAtOnce", SimFault::disconnectAfter(0), {}, {}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvTest::FakeClockScope time;
        // Each row needs a new display, since the number of bytes on the line and the answer
        // counts carry over from one command to the next.
        SimDisplay display(0x74, 2);
        display.addFault(c.fault);
        SimPort port(display);
        write(port, {0xFF});
        // Nine is more than the longest answer, five bytes, so surplus bytes would show up as
        // well.
        EXPECT_EQ(read(port, 9), c.identification);
        write(port, {0x0C});
        EXPECT_EQ(read(port, 9), c.version);
        // The trace shows the line as the computer saw it.
        Bytes expected = c.identification;
        expected.insert(expected.end(), c.version.begin(), c.version.end());
        EXPECT_EQ(display.trace().fromDisplay(), expected);
        // Written bytes are traced even when the line is already cut: 0x0C appears in the rows
        // where the display no longer hears it.
        EXPECT_EQ(display.trace().toDisplay(), (Bytes{0xFF, 0x0C}));
    }
}

TEST(SimFaults, RulesPickAnswersByNumber)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    // A rule for a handler counts that handler's answers alone. The second 0xFF is the third
    // command but identification answer 1, so it is silenced, and the next one is answered again.
    // fromAnswer has no end: each version answer from number 1 on is cut to two bytes.
    display.addFault(SimFault::silence().forHandler("identification").onAnswer(1));
    display.addFault(SimFault::truncate(2).forHandler("version").fromAnswer(1));
    SimPort port(display);
    const Bytes id{0xFE, 0x74}, version{0x06, 0x0C, 0x00, 0x02, 0x16}, cut{0x06, 0x0C};
    const struct {
        Bytes command;
        Bytes answer;
    } steps[] = {{{0xFF}, id}, {{0x0C}, version}, {{0xFF}, {}}, {{0x0C}, cut}, {{0xFF}, id}, {{0x0C}, cut}};
    for (const auto& s : steps) {
        write(port, s.command);
        EXPECT_EQ(read(port, 9), s.answer);
    }
}

TEST(SimFaults, RulesWithoutHandlerCountEveryAnswer)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    display.addFault(SimFault::garbage({0xEE}).onAnswer(1));
    SimPort port(display);
    // All three commands come in one write. The version answer is number 1 in the common count and
    // is replaced whole by EE, while its neighbours stay intact.
    write(port, {0xFF, 0x0C, 0xFF});
    EXPECT_EQ(read(port, 9), (Bytes{0xFE, 0x74, 0xEE, 0xFE, 0x74}));
}

TEST(SimFaults, DisconnectedLineEatsComWritesAndFailsHidWrites)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    display.addFault(SimFault::disconnectAfter(1));
    SimPort com(display);
    // The command byte itself uses up the one byte allowed, so the line is dead before any answer.
    write(com, {0xFF});
    EXPECT_TRUE(display.disconnected());
    EXPECT_NO_THROW(write(com, {0xFF}));
    EXPECT_THROW(com.readByte(), KvCom::CannotReadFromPortException);

    SimPortOptions o;
    o.kind = SimPortKind::Hid;
    // The cut belongs to the display and not to the port, so a port opened later finds the line
    // dead too. On HID the write throws and a read gives 0, the reverse of the COM port, where the
    // write passes and the read throws.
    SimPort hid(display, o);
    EXPECT_THROW(write(hid, {0xFF}), KvCom::CannotWriteToPortException);
    EXPECT_EQ(hid.readByte(), 0);

    // Clearing the faults also restores the line, and the port already open works again without
    // being reopened.
    display.clearFaults();
    write(hid, {0xFF});
    EXPECT_EQ(read(hid, 2), (Bytes{0xFE, 0x74}));
}

TEST(SimFaults, CommandLineFormParses)
{
    struct Case {
        const char* text;
        SimFaultKind kind;
        std::string handler;
        // A count of -1 stands for no upper end. "from=2" gives first 2 and count -1, "answer=1"
        // gives first 1 and count 1, and neither gives 0 and -1, which covers all answers.
        long first, count;
        std::size_t keep, index, afterBytes;
        std::uint8_t value;
        Bytes bytes;
    } cases[] = {
        {"silence", SimFaultKind::Silence, "", 0, -1, 0, 0, 0, 0, {}},
        {"silence,handler=version,from=2", SimFaultKind::Silence, "version", 2, -1, 0, 0, 0, 0, {}},
        {"truncate:3,answer=1", SimFaultKind::Truncate, "", 1, 1, 3, 0, 0, 0, {}},
        {"garbage:0a FF,handler=identification", SimFaultKind::Garbage, "identification", 0, -1, 0, 0, 0, 0,
            {0x0A, 0xFF}},
        {"wrongack:0x15", SimFaultKind::WrongAcknowledgement, "", 0, -1, 0, 0, 0, 0x15, {}},
        {"wrongack:21@4", SimFaultKind::WrongAcknowledgement, "", 0, -1, 0, 4, 0, 21, {}},
        {"disconnect:100", SimFaultKind::Disconnect, "", 0, -1, 0, 0, 100, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SimFault f = parseFault(c.text);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.handler, c.handler);
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.count, c.count);
        EXPECT_EQ(f.keep, c.keep);
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.afterBytes, c.afterBytes);
        EXPECT_EQ(f.value, c.value);
        EXPECT_EQ(f.bytes, c.bytes);
    }
}

TEST(SimFaults, MalformedCommandLineFormsAreRefused)
{
    // Among these are a value too large for a byte (256), an odd number of hex digits (abc),
    // negative numbers, an argument for a kind that takes none (silence:1), and a handler on
    // disconnect, which counts bytes on the line and not answers.
    for (const char* text : {"", "noise", "silence:1", "truncate", "truncate:x", "truncate:-1", "garbage:abc",
             "garbage:zz", "wrongack:256", "wrongack", "disconnect:", "disconnect:5,handler=version",
             "silence,answer", "silence,colour=red", "truncate:1,from=-3"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseFault(text), std::invalid_argument);
    }
}

}  // namespace
