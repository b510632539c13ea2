/*
 * Plays the computer's side of the opening handshake against a simulated display: 0xFF asks for
 * the identification, 0x0C for the protocol version, and 06 16 confirms the version answer. The
 * confirmation depends on what came just before it, so the order of the writes matters. Bytes that
 * no handler takes are collected as unhandled input, which the tests use to tell an ignored
 * command from an accepted one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimTestHelpers.h"
#include "sim/IdentityHandlers.h"
#include "sim/SimCatalogue.h"
#include "support/FakeClock.h"

using namespace KvSim;
using namespace KvSimTest;

namespace {

struct HandshakeCase {
    const char* name;
    std::uint8_t type;
    int version;
    Bytes identification;
    Bytes versionAnswer;
};

TEST(SimHandshake, AnswersIdentificationAndVersionAsTheComputerExpects)
{
    // The version travels as two bytes, high byte first, between 06 0C and 16: 261 is 0x0105 and
    // is sent as 01 05.
    const HandshakeCase cases[] = {
        {"pellin40_v2", 0x74, 2, {0xFE, 0x74}, {0x06, 0x0C, 0x00, 0x02, 0x16}},
        {"version261", 0x90, 261, {0xFE, 0x90}, {0x06, 0x0C, 0x01, 0x05, 0x16}},
        {"version0", 0x05, 0, {0xFE, 0x05}, {0x06, 0x0C, 0x00, 0x00, 0x16}},
        {"highByteSet", 0x8B, 0xFF01, {0xFE, 0x8B}, {0x06, 0x0C, 0xFF, 0x01, 0x16}},
        // Type 0 means "nobody answered" to the library; the display still says it.
        {"type0", 0x00, 1, {0xFE, 0x00}, {0x06, 0x0C, 0x00, 0x01, 0x16}},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvTest::FakeClockScope time;
        auto display = makeDisplay(c.type, c.version);
        SimPort port(*display);
        write(port, {0xFF});
        EXPECT_EQ(read(port, 2), c.identification);
        write(port, {0x0C});
        EXPECT_EQ(read(port, 5), c.versionAnswer);
        write(port, {0x06, 0x16});
        // The display sends nothing back for a confirmation, so the counter and the empty
        // unhandled input are the signs that it was accepted.
        EXPECT_EQ(display->handler<ProtocolVersionHandler>()->confirmations(), 1u);
        EXPECT_TRUE(display->unhandledInput().empty());
    }
}

TEST(SimHandshake, ConfirmationIsOnlyCountedRightAfterAVersionAnswer)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPort port(display);
    // Before any version answer 06 16 is nobody's command.
    write(port, {0x06, 0x16});
    write(port, {0x0C});
    // Takes the version answer off the port, so that the read further down sees the identification
    // alone.
    read(port, 5);
    // Another command instead of the confirmation: it is answered, the late confirmation is not counted.
    write(port, {0xFF, 0x06, 0x16});
    EXPECT_EQ(read(port, 2), (Bytes{0xFE, 0x74}));
    EXPECT_EQ(display.handler<ProtocolVersionHandler>()->confirmations(), 0u);
    // Both pairs end up here, the one sent too early and the one sent too late.
    EXPECT_EQ(display.unhandledInput(), (Bytes{0x06, 0x16, 0x06, 0x16}));
}

TEST(SimHandshake, ConfirmationSplitOverTwoWritesIsRecognised)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPort port(display);
    write(port, {0x0C});
    read(port, 5);
    write(port, {0x06});
    // The 0x06 alone is held back as a possible start of the confirmation; were it given up at
    // once, both bytes would count as unhandled.
    write(port, {0x16});
    EXPECT_EQ(display.handler<ProtocolVersionHandler>()->confirmations(), 1u);
    EXPECT_TRUE(display.unhandledInput().empty());
}

TEST(SimHandshake, DisplayWithoutVersionCommandStaysSilent)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x32, 0);
    display.setAnswersVersion(false);
    SimPort port(display);
    // The refused 0x0C must not block what follows it in the same write: the 0xFF is still
    // answered.
    write(port, {0x0C, 0xFF});
    EXPECT_EQ(read(port, 5), (Bytes{0xFE, 0x32}));
    EXPECT_EQ(display.unhandledInput(), (Bytes{0x0C}));
}

TEST(SimHandshake, IdentityChangesTakeEffectOnTheNextAnswer)
{
    KvTest::FakeClockScope time;
    SimDisplay display(0x74, 2);
    SimPort port(display);
    // The port is already open at this point, so the answers must be built from the current values
    // and not from ones copied at opening.
    display.setDeviceType(0x88);
    display.setProtocolVersion(3);
    write(port, {0xFF, 0x0C});
    EXPECT_EQ(read(port, 7), (Bytes{0xFE, 0x88, 0x06, 0x0C, 0x00, 0x03, 0x16}));
}

}  // namespace
