// The 20010 generation's switch to 115200 baud around both transfers.
#include <gtest/gtest.h>

#include <algorithm>

#include "FileTransferFixture.h"
#include "device/MorvaneDevice.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "platform/KvException.h"
#include "../maintenance/Outcome.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::LocalFolder;
using KvTest::outcomeOf;
using KvTest::SimulatedDisplay;

namespace {

// These tests run the speed switch against a simulated display and compare the text trace of the
// line with the expected exchange. The two constants hold a complete switch: request,
// confirmation, new port speed, purge, then an identification query answered at that speed. The
// first tests call changeBaudRate directly, the later ones reach it through receiveFile and
// sendFile, where the raised speed has to open the trace and the base speed has to close it. Speed
// changes need a port that allows them, so the port options decide which traffic to expect.
const std::string kSwitchUp = "> 79 74 02 0D 11 16\n< 79 74 02 07 7E 16\nbaud 115200\npurge\n> FF\n< FE 74\n";
const std::string kSwitchDown = "> 79 74 02 0D 19 16\n< 79 74 02 07 7E 16\nbaud 19200\npurge\n> FF\n< FE 74\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LineSpeed, SwitchConfirmedAndCheckedWithTheIdentification)
{
    SimulatedDisplay d(0x74, 2, KvTest::speedChangingPort());
    BrailleSystemVersion20010FileTransferStrategy s;
    s.changeBaudRate(&d.port, 115200, 0x74);
    EXPECT_EQ(d.trace(), "open\n" + kSwitchUp);
    EXPECT_EQ(d.port.getBaudRate(), 115200);
    EXPECT_EQ(d.sim().state().number(KvSim::kFsBaudKey, 0), 115200);
    // The fake clock records pauses in order, so a pause added, dropped or moved in a successful
    // switch fails here.
    EXPECT_EQ(d.time.clock.sleeps(), (std::vector<std::uint32_t>{50, 100}));
}

TEST(LineSpeed, RequestsThatChangeNothing)
{
    struct Case {
        const char* what;
        int rate;
        KvSim::SimPortOptions options;
        std::function<void(SimulatedDisplay&)> arrange;
        std::string trace;
    };
    // The traces are complete: where no request goes out, "open" stays alone. In the third case
    // the fault replaces the byte at index 5, counted from zero, so 16 arrives as 17 and no "baud"
    // line may follow.
    const Case cases[] = {
        {"38400 has no code", 38400, KvTest::speedChangingPort(), nullptr, "open\n"},
        {"a COM port keeps its speed", 115200, KvSim::SimPortOptions{}, nullptr, "open\n"},
        {"sixth confirmation byte wrong", 115200, KvTest::speedChangingPort(),
         [](SimulatedDisplay& d) { d.sim().addFault(SimFault::wrongAcknowledgement(0x17, 5).forHandler("slot-files")); },
         "open\n> 79 74 02 0D 11 16\n< 79 74 02 07 7E 17\n"},
        {"no confirmation", 115200, KvTest::speedChangingPort(),
         [](SimulatedDisplay& d) { d.sim().addFault(SimFault::silence().forHandler("slot-files")); },
         "open\n> 79 74 02 0D 11 16\n"},
    };
    for (const Case& c : cases) {
        SimulatedDisplay d(0x74, 2, c.options);
        if (c.arrange)
            c.arrange(d);
        BrailleSystemVersion20010FileTransferStrategy s;
        s.changeBaudRate(&d.port, c.rate, 0x74);
        EXPECT_EQ(d.trace(), c.trace) << c.what;
        EXPECT_EQ(d.port.getBaudRate(), 19200) << c.what;
    }
    BrailleSystemVersion20010FileTransferStrategy s;
    // A null port has to be accepted quietly; the test passes when the call returns without
    // throwing.
    s.changeBaudRate(nullptr, 115200, 0x74);
}

TEST(LineSpeed, SilentDisplayAfterTheSwitchMakesThePortFallBack)
{
    SimulatedDisplay d(0x74, 2, KvTest::speedChangingPort());
    // The fault hits the identification handler alone, so the request is still confirmed and the
    // port has already gone to 115200 when the silence begins.
    d.sim().addFault(SimFault::silence().forHandler("identification"));
    BrailleSystemVersion20010FileTransferStrategy s;
    s.changeBaudRate(&d.port, 115200, 0x74);
    EXPECT_EQ(d.trace(), "open\n> 79 74 02 0D 11 16\n< 79 74 02 07 7E 16\nbaud 115200\npurge\n> FF\nbaud 19200\n");
    EXPECT_EQ(d.port.getBaudRate(), 19200);
    const auto sleeps = d.time.clock.sleeps();
    ASSERT_FALSE(sleeps.empty());
    // The fallback ends with a pause of 2000 ms. The assertion above it matters because back() on
    // an empty vector is undefined.
    EXPECT_EQ(sleeps.back(), 2000u);
}

TEST(LineSpeed, BothTransfersRunAtTheRaisedSpeedAndSwitchBack)
{
    SimulatedDisplay d(0x74, 2, KvTest::speedChangingPort());
    MorvaneDevice device(3u);
    TransferDevice* caller = &device.forStrategies();
    d.clearTrace();
    LocalFolder local;
    const Bytes content = KvTest::randomBytes(100, 7);
    local.write("up.bin", content);
    BrailleSystemVersion20010FileTransferStrategy s;
    s.receiveFile(d.port, caller, local.path("up.bin").c_str(), u"up", 0, 1, nullptr);
    std::string trace = d.trace();
    EXPECT_EQ(trace.find(kSwitchUp), 0u) << trace;
    EXPECT_EQ(trace.substr(trace.size() - kSwitchDown.size()), kSwitchDown);
    EXPECT_EQ(d.files().files().at("up").data, content);

    d.clearTrace();
    s.sendFile(d.port, caller, u"up", local.path("down.bin").c_str(), 100, nullptr);
    trace = d.trace();
    EXPECT_EQ(trace.find(kSwitchUp), 0u) << trace;
    EXPECT_EQ(trace.substr(trace.size() - kSwitchDown.size()), kSwitchDown);
    EXPECT_EQ(local.read("down.bin"), content);
}

TEST(LineSpeed, FailingSendFileStillSwitchesBack)
{
    SimulatedDisplay d(0x74, 2, KvTest::speedChangingPort());
    MorvaneDevice device(3u);
    TransferDevice* caller = &device.forStrategies();
    d.clearTrace();
    LocalFolder local;
    BrailleSystemVersion20010FileTransferStrategy s;
    auto outcome =
        outcomeOf([&] { s.sendFile(d.port, caller, u"missing", local.path("m.bin").c_str(), 10, nullptr); });
    EXPECT_TRUE(outcome.is<FileNotFoundOnDeviceException>());
    EXPECT_EQ(outcome.message, "BrailleSystemVersion2000FileTransferStrategy::sendFile -- File not found on device.");
    const std::string trace = d.trace();
    EXPECT_EQ(trace.substr(trace.size() - kSwitchDown.size()), kSwitchDown) << trace;
    EXPECT_FALSE(local.exists("m.bin"));
}

TEST(LineSpeed, ComPortTransferSendsNoSpeedFrame)
{
    SimulatedDisplay d(0x74, 2);
    MorvaneDevice device(3u);
    TransferDevice* caller = &device.forStrategies();
    d.clearTrace();
    LocalFolder local;
    local.write("a.bin", Bytes(10, 1));
    BrailleSystemVersion20010FileTransferStrategy s;
    s.receiveFile(d.port, caller, local.path("a.bin").c_str(), u"a", 0, 1, nullptr);
    EXPECT_FALSE(contains(d.trace(), "79 74")) << d.trace();
    EXPECT_FALSE(contains(d.trace(), "baud")) << d.trace();
    EXPECT_EQ(d.files().files().count("a"), 1u);
}

}  // namespace
