// The fault matrix of the monitor switch-on of each family. The run goes on
// in the device's monitor thread, so no failure reaches the caller: a
// switch-on that fails ends the run quietly and gives the port back, a
// stream that does not come leaves the run waiting for it. Either way the
// listener gets nothing but what the display really showed, the stop gives
// the port back, and the next switch-on streams again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "FaultRig.h"
#include "sim/MonitorHandlers.h"

namespace KvTest {
namespace {

using namespace KvCom;

const Profile kQuenby{"Quenby", 144, 1, false};
const Profile kPivra{"BrailleSystem", 116, 2, false};
const Profile kKvBrlOs{"KvBrlOs", 84, 0x101, false};

class Listener : public MonitorModeListener {
public:
    explicit Listener(bool cells) : image(cells) {}
    void monitorDataReceived(MorvaneDevice*, const std::uint8_t* data, int position, int changed) override
    {
        std::string what;
        if (image)
            what = std::to_string(data[0]) + " " + std::to_string(data[1]) + " " + std::to_string(data[2]);
        else
            what = reinterpret_cast<const char*>(data);
        std::lock_guard<std::mutex> g(lock);
        if (calls.empty())
            firstAt = KvCom::tickCount();
        calls.push_back(what + " @" + std::to_string(position) + " " + std::to_string(changed));
    }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
    std::uint32_t firstCallAt()
    {
        std::lock_guard<std::mutex> g(lock);
        return firstAt;
    }

private:
    bool image;
    std::mutex lock;
    std::vector<std::string> calls;
    std::uint32_t firstAt = 0;
};

template <class Condition>
bool within(std::chrono::milliseconds bound, Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How long a run is left waiting for a stream that does not come.
constexpr std::uint32_t kPatienceMs = 20000;

Exchange switchOn(const Profile& p, const char* firstCall)
{
    Exchange e;
    e.name = "monitor switch-on";
    e.profile = p;
    e.run = [p](Rig& r) {
        auto listener = std::make_shared<Listener>(p.type == kKvBrlOs.type);
        r.kept = listener;
        r.selfTimed = true;
        r.clock.disarm();
        r.selfTimedMs = 0;
        const int opensBefore = r.portOpens();
        const std::uint32_t start = KvCom::tickCount();
        r.device->startMonitorMode(listener.get());
        auto runEnded = [&] { return r.portOpens() > opensBefore && r.livePorts() == 0; };
        // A faulted display may leave the run waiting for a stream that never
        // comes: it is left waiting for a while of the display's time, which
        // passes at once on the fake clock. A sound display streams at once.
        auto waitedLong = [&] { return r.faulted && KvCom::tickCount() - start > kPatienceMs; };
        within(std::chrono::milliseconds(20000),
               [&] { return !listener->received().empty() || runEnded() || waitedLong(); });
        if (!listener->received().empty())
            r.selfTimedMs = listener->firstCallAt() - start;
        else if (runEnded())
            r.selfTimedMs = r.lastPortClosedAt() - start;
        r.device->stopMonitorMode();
        EXPECT_TRUE(within(std::chrono::milliseconds(20000), [&] { return r.livePorts() == 0; }))
            << "the stop gives the port back";
        for (const std::string& call : listener->received())
            r.text += fromAscii(call + ";");
    };
    e.delivered = [p, firstCall](Rig& r, bool faulted) {
        if (faulted && r.text.empty())
            return;
        const std::string text = toUtf8(r.text);
        if (faulted && p.type != kKvBrlOs.type) {
            // Text lines have no frame or check: a changed byte reaches the
            // listener as a character, but only a whole line is delivered.
            const std::string tail = std::string(std::strstr(firstCall, " @")) + ";";
            EXPECT_EQ(text.substr(text.size() < tail.size() ? 0 : text.size() - tail.size()), tail) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), ';'), 1) << text;
            return;
        }
        EXPECT_EQ(text, std::string(firstCall) + ";") << "only what the display showed\n" << traceTail(r);
    };
    // The switch-on's acknowledgements, the purges after it and the stream's delay.
    e.reads = 2;
    e.waitsMs = KvSim::kMonitorStreamDelayMs;
    return e;
}

std::vector<Exchange> exchanges()
{
    return {switchOn(kQuenby, "HELLO @0 1"), switchOn(kPivra, "HELLO @5 1"), switchOn(kKvBrlOs, "1 128 3 @0 1")};
}

class MonitorFaults : public ::testing::TestWithParam<Exchange> {};

TEST_P(MonitorFaults, EndsQuietlyOrWaitsAndTheNextSwitchOnStreams)
{
    runFaultMatrix(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Matrix, MonitorFaults, ::testing::ValuesIn(exchanges()), exchangeName);

}  // namespace
}  // namespace KvTest
