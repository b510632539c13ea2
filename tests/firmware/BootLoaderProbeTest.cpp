// The boot-loader probe on its own: what it asks, what it concludes, and that
// it always ends with the reset byte and a purge, which take a display out of
// the INFO mode the handshake put it in.
#include <gtest/gtest.h>

#include <memory>

#include "FirmwareTestSupport.h"
#include "firmware/BootLoaderProbe.h"
#include "platform/KvException.h"
#include "sim/FirmwareHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::SimFault;
using KvTest::ascii;
using KvTest::Bytes;

struct ProbeCase {
    const char* name;
    bool inBootLoader;
    SimFault fault;
    bool hasFault;
    bool answer;
    bool sendsInfo;
};

TEST(BootLoaderProbe, AnswersAndAlwaysEndsWithTheReset)
{
    const ProbeCase cases[] = {
        {"display in its boot loader", true, SimFault::silence(), false, true, true},
        {"display in its firmware", false, SimFault::silence(), false, false, true},
        {"boot loader that falls silent after its ready", true, SimFault::silence().forHandler("eprom").onAnswer(1),
         true, false, true},
        {"boot loader with a wrong INFO answer", true,
         SimFault::garbage(ascii("INFOX")).forHandler("eprom").onAnswer(1), true, false, true},
        {"boot loader that never answers", true, SimFault::silence().forHandler("eprom"), true, false, false},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        KvTest::FakeClockScope time;
        auto display = KvSim::makeDisplay(0x74, 2);
        display->state().setNumber("eprom.bootloader", c.inBootLoader ? 1 : 0);
        if (c.hasFault)
            display->addFault(c.fault);
        KvSim::SimPort port(*display, KvTest::comOptions());
        EXPECT_EQ(answersAsEpromBootLoader(port), c.answer);

        // The start byte, the INFO command when "O" came, then the reset,
        // whatever came back, and a purge last.
        Bytes sent = {0xAE};
        if (c.sendsInfo) {
            const Bytes info = ascii("INFO ");
            sent.insert(sent.end(), info.begin(), info.end());
        }
        sent.push_back(0xFF);
        EXPECT_EQ(display->trace().toDisplay(), sent);
        const std::string trace = display->trace().describe();
        EXPECT_EQ(trace.rfind("open\npurge\n", 0), 0u) << trace;
        EXPECT_EQ(trace.substr(trace.size() - 6), "purge\n") << trace;
    }
}

// After a probe that found the boot loader, the display takes commands as its
// boot loader does outside INFO mode: an address-line command is not one, and
// gets no echo; a fresh handshake works as the first did.
TEST(BootLoaderProbe, LeavesTheBootLoaderOutOfInfoMode)
{
    KvTest::FakeClockScope time;
    auto display = KvSim::makeDisplay(0x74, 2);
    display->state().setNumber("eprom.bootloader", 1);
    KvSim::SimPort port(*display, KvTest::comOptions());
    ASSERT_TRUE(answersAsEpromBootLoader(port));

    const std::uint8_t lineCommand = 'U';
    port.writeByte(lineCommand);
    std::uint8_t echo[1] = {0};
    unsigned got = 0;
    try {
        got = port.readBuffer(echo, 1);
    } catch (const CannotReadFromPortException&) {
        got = 0;
    }
    EXPECT_EQ(got, 0u) << "the display took 'U' as an INFO-mode command and answered " << int{echo[0]};
    EXPECT_TRUE(answersAsEpromBootLoader(port));
}

}  // namespace
