// Monitor mode through the device object against the simulated displays:
// the stream of each family reaches the listener from the monitor thread,
// an operation suspends the run and a new thread resumes it, and the device
// can be stopped or destroyed at any moment without a hang or a port left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "SimDevice.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "sim/MonitorHandlers.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvSim::Bytes;

// Upper limit for a wait in real time. Waits return as soon as their condition holds, so the full
// length is spent only when something has gone wrong.
constexpr auto kBound = std::chrono::seconds(20);

// Polls about once a millisecond and tests the condition before the deadline, so a condition that
// already holds returns without sleeping. It reads steady_clock directly, since the tests replace
// the library's clock with a fake one that could not bound a real wait.
template <class Condition>
bool eventually(Condition condition)
{
    auto until = std::chrono::steady_clock::now() + kBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records, thread-safely, what the monitor threads deliver.
class WaitingListener : public MonitorModeListener {
public:
    explicit WaitingListener(bool cells = false) : image(cells) {}

    // Runs on a monitor thread while the test thread waits or reads, hence the lock. The data is
    // turned into a string before returning, so nothing depends on the buffer afterwards. An entry
    // reads like "HELLO @5 1": text, position, changed.
    void monitorDataReceived(MorvaneDevice* device, const std::uint8_t* data, int position, int changed) override
    {
        std::lock_guard<std::mutex> g(lock);
        std::string what;
        // Cell data may contain zeros and has no terminator, so three cells are printed as
        // numbers. The other branch needs text that ends in a zero byte.
        if (image)
            what = std::to_string(data[0]) + " " + std::to_string(data[1]) + " " + std::to_string(data[2]);
        else
            what = reinterpret_cast<const char*>(data);
        calls.push_back(what + " @" + std::to_string(position) + " " + std::to_string(changed));
        devices.insert(device);
        arrived.notify_all();
    }
    // Counts from the creation of the listener, so awaitCalls(2) after an earlier awaitCalls(1)
    // asks for one more call. The predicate is checked before waiting, so calls that came earlier
    // are not missed.
    bool awaitCalls(std::size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        return arrived.wait_for(g, kBound, [&] { return calls.size() >= n; });
    }
    // Returns a copy taken under the lock, which the test can examine while further calls arrive.
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }

    // A set, so repeated deliveries from the same device leave one entry.
    std::set<MorvaneDevice*> devices;

private:
    bool image;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> calls;
};

struct Family {
    const char* name;
    std::uint8_t type;
    int version;
    // Empty leaves the simulated display's form as it is; otherwise it is stored in the display's
    // state before the device is opened.
    const char* form;
    std::string firstCall;
    // False for the display that has no switch-off command, whose switch-off count must then stay
    // 0.
    bool switchesOff;
};

// The order matters: the test of the throwing listener picks these rows by index to pair them with
// their last bytes.
const Family kFamilies[] = {
    {"Quenby", 144, 1, "", "HELLO @0 1", false},
    {"Pivra escape form", 116, 2, "escape", "HELLO @5 1", true},
    {"Pivra STX form", 116, 2, "stx", "HELLO @2 1", true},
    {"KvBrlOs", 84, 0x101, "", "1 128 3 @0 1", true},
};

TEST(MonitorDevice, EachFamilyStreamsToTheListenerUntilStopped)
{
    // Declared first and so destroyed last, after the devices whose threads may still ask for the
    // time.
    KvTest::FakeClockScope fakeTime;
    for (const Family& f : kFamilies) {
        KvTest::SimDevice sim(f.type, f.version);
        if (*f.form)
            sim.display->state().setText(KvSim::kMonitorFormKey, f.form);
        auto device = sim.open();
        WaitingListener listener(f.type == 84);
        device->startMonitorMode(&listener);
        ASSERT_TRUE(listener.awaitCalls(1)) << f.name;
        EXPECT_EQ(listener.received().front(), f.firstCall) << f.name;
        EXPECT_EQ(listener.devices, std::set<MorvaneDevice*>{device.get()}) << f.name;
        EXPECT_EQ(sim.ports.live.load(), 1) << f.name << ": the monitor thread holds the port";

        device->stopMonitorMode();
        EXPECT_FALSE(device->isMonitorModeOn()) << f.name;
        // stopMonitorMode clears the mode at once, but the port may close a little later on the
        // monitor thread, hence the wait. The counters below are read after it, when the
        // switch-off has been sent.
        EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; })) << f.name;
        auto& state = sim.display->state();
        EXPECT_EQ(state.number(KvSim::kMonitorSwitchOnsKey, 0), 1) << f.name;
        EXPECT_EQ(state.number(KvSim::kMonitorSwitchOffsKey, 0), f.switchesOff ? 1 : 0) << f.name;
        if (std::string(f.form) == "escape") {
            EXPECT_EQ(state.number(KvSim::kMonitorQueriesKey, 0), 1) << f.name;
        }
    }
}

TEST(MonitorDevice, AnOperationSuspendsTheRunAndANewThreadResumesIt)
{
    KvTest::FakeClockScope fakeTime;
    for (const Family& f : kFamilies) {
        if (f.type == 144)
            continue;  // no operation of the Quenby display has a simulated answer here
        KvTest::SimDevice sim(f.type, f.version);
        if (*f.form)
            sim.display->state().setText(KvSim::kMonitorFormKey, f.form);
        auto device = sim.open();
        WaitingListener listener(f.type == 84);
        device->startMonitorMode(&listener);
        ASSERT_TRUE(listener.awaitCalls(1)) << f.name;

        ServiceInfo info;
        // The operation needs the port that the monitor thread holds. By the time the call
        // returns, the run must have sent its switch-off, which is why the count is compared
        // without a wait.
        device->sendServiceInformation(info);
        EXPECT_EQ(sim.display->state().number(KvSim::kMonitorSwitchOffsKey, 0), 1)
            << f.name << ": the run switched off before the operation";

        ASSERT_TRUE(listener.awaitCalls(2)) << f.name << ": monitor mode resumed";
        // A second switch-on proves that a new run began; a late delivery from the first run would
        // raise the listener's count but not this one.
        EXPECT_EQ(sim.display->state().number(KvSim::kMonitorSwitchOnsKey, 0), 2) << f.name;

        device->stopMonitorMode();
        EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; })) << f.name;
        EXPECT_EQ(sim.display->state().number(KvSim::kMonitorOnKey, 0), 0) << f.name;
    }
}

TEST(MonitorDevice, TwoStartsGiveOneRun)
{
    KvTest::FakeClockScope fakeTime;
    KvTest::SimDevice sim(84, 0x101);
    auto device = sim.open();
    WaitingListener listener(true);
    device->startMonitorMode(&listener);
    device->startMonitorMode(&listener);
    ASSERT_TRUE(listener.awaitCalls(1));
    // Give a second run every chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    device->stopMonitorMode();
    EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; }));
    // The display counts switch-ons, so a second run would show here as 2 even if its deliveries
    // went unnoticed.
    EXPECT_EQ(sim.display->state().number(KvSim::kMonitorSwitchOnsKey, 0), 1);
}

// Separates faults that end the run from those it survives. A missing acknowledgement of the
// switch-on ends it, while bad or missing data later leaves the port held until the stop. In both
// cases the stop must not throw and the listener must get nothing.
TEST(MonitorDevice, DisplayFaultsEndTheRunQuietlyOrLeaveItRunning)
{
    KvTest::FakeClockScope fakeTime;
    using KvSim::SimFault;
    struct Case {
        const char* name;
        std::uint8_t type;
        int version;
        SimFault fault;
        bool runEnds;
    };
    const Case cases[] = {
        {"newest family, switch-on not acknowledged", 84, 0x101,
         SimFault::silence().forHandler("monitor-kvbrlos").onAnswer(0), true},
        {"newest family, a short header instead of the cells", 84, 0x101,
         SimFault::truncate(3).forHandler("monitor-kvbrlos").onAnswer(2), false},
        {"newest family, garbage instead of the cells", 84, 0x101,
         SimFault::garbage({0x79, 0x54, 0x30, 0x1B, 0x00}).forHandler("monitor-kvbrlos").onAnswer(2), false},
        {"BrailleSystem, the query never comes", 116, 2, SimFault::silence().forHandler("monitor-pivra").onAnswer(0),
         false},
        {"BrailleSystem, the line cut short", 116, 2, SimFault::truncate(3).forHandler("monitor-pivra").onAnswer(1),
         false},
        {"Quenby, the line goes dead", 144, 1, SimFault::disconnectAfter(2), false},
    };
    for (const Case& c : cases) {
        KvTest::SimDevice sim(c.type, c.version);
        auto device = sim.open();
        // Added after the open, so the fault strikes the monitor exchange and not the opening of
        // the device.
        sim.display->addFault(c.fault);
        WaitingListener listener(c.type == 84);
        device->startMonitorMode(&listener);
        if (c.runEnds) {
            // No port is live before the monitor thread has opened its own, so that count alone
            // could pass too early. The second open shows that the run really started.
            EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0 && sim.ports.opens.load() == 2; }))
                << c.name << ": the port is given back";
        } else {
            EXPECT_TRUE(eventually([&] { return sim.display->state().number(KvSim::kMonitorSwitchOnsKey, 0) == 1; }))
                << c.name;
            // Leaves time for a run that wrongly ends to let go of the port before the check.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(sim.ports.live.load(), 1) << c.name << ": the run goes on";
        }
        device->stopMonitorMode();
        EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; })) << c.name;
        EXPECT_TRUE(listener.received().empty()) << c.name;
    }
}

// Throws on every call; what it throws is of the caller's own making, a
// port exception among them.
class ThrowingListener : public MonitorModeListener {
public:
    // The flag picks the exception class. A port exception is the harder case: the same class
    // raised by a display fault ends quietly, but coming from the listener it must reach the
    // caller.
    explicit ThrowingListener(bool asPortError) : portError(asPortError) {}
    void monitorDataReceived(MorvaneDevice*, const std::uint8_t*, int, int) override
    {
        ++calls;
        if (portError)
            throw CannotReadFromPortException(u"listener -- gave up");
        throw std::runtime_error("listener gave up");
    }
    // Incremented on the monitor thread and read by the test thread, hence atomic.
    std::atomic<int> calls{0};

private:
    bool portError;
};

// The size check comes first because the subtraction would otherwise point before the start of
// bytes.
bool endsWith(const Bytes& bytes, const Bytes& tail)
{
    return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - tail.size());
}

TEST(MonitorDevice, AListenerThatThrowsEndsTheRunWithTheSwitchOffAndTheCallerIsTold)
{
    KvTest::FakeClockScope fakeTime;
    // What each family sends last: its switch-off, or for the Quenby display
    // (which has none) its switch-on.
    const std::pair<const Family*, Bytes> lastBytes[] = {
        {&kFamilies[0], {0x05, 0x07}},
        {&kFamilies[1], {0x0B, 0x00}},
        {&kFamilies[2], {0x0B, 0x00}},
        {&kFamilies[3], {0x79, 84, 0x02, 0x0B, 0x00, 0x16}},
    };
    for (bool portError : {false, true}) {
        for (const auto& [f, tail] : lastBytes) {
            SCOPED_TRACE(std::string(f->name) + (portError ? ", a port exception" : ", a runtime error"));
            KvTest::SimDevice sim(f->type, f->version);
            if (*f->form)
                sim.display->state().setText(KvSim::kMonitorFormKey, f->form);
            auto device = sim.open();
            ThrowingListener listener(portError);
            device->startMonitorMode(&listener);
            // Nobody has called stop here: the exception alone must turn the mode off.
            ASSERT_TRUE(eventually([&] { return !device->isMonitorModeOn(); })) << "monitor mode ends";
            EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; })) << "the port is given back";
            EXPECT_EQ(listener.calls.load(), 1);
            // Read after the port has closed, so the switch-off is already in the trace.
            const Bytes sent = sim.display->trace().toDisplay();
            EXPECT_TRUE(endsWith(sent, tail)) << KvSim::hexText(sent);
            EXPECT_EQ(sim.display->state().number(KvSim::kMonitorSwitchOffsKey, 0), f->switchesOff ? 1 : 0);
            EXPECT_EQ(sim.display->state().number(KvSim::kMonitorOnKey, 0), 0);

            if (portError) {
                // Caught by hand to compare the message too, which shows that the listener's own
                // exception arrives and not a substitute.
                try {
                    device->stopMonitorMode();
                    ADD_FAILURE() << "the stop passes the listener's exception on";
                } catch (const CannotReadFromPortException& e) {
                    EXPECT_EQ(toUtf8(e.getMessage()), "listener -- gave up");
                }
            } else {
                EXPECT_THROW(device->stopMonitorMode(), std::runtime_error);
            }
            // Told once; the next run starts afresh.
            EXPECT_NO_THROW(device->stopMonitorMode());
            // The same device is used again, so the failed run must leave nothing behind that
            // blocks or spoils a new start.
            WaitingListener next(f->type == 84);
            device->startMonitorMode(&next);
            ASSERT_TRUE(next.awaitCalls(1));
            EXPECT_EQ(next.received().front(), f->firstCall);
            EXPECT_NO_THROW(device->stopMonitorMode());
            EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; }));
        }
    }
}

// Each round must end within the bound; the device may be destroyed at any
// point of a run, of the hand-over, or of a stop that races the start.
template <class Round>
void rounds(int count, Round round)
{
    for (int i = 0; i < count; ++i) {
        // Each round runs on its own thread so that the wait below can notice a hang. Capturing i
        // by reference works because the loop does not advance before the round is done.
        auto done = std::async(std::launch::async, [&] { round(i); });
        ASSERT_EQ(done.wait_for(kBound), std::future_status::ready) << "round " << i << " hangs";
        // Rethrows here whatever the round threw, which would otherwise be lost with the future.
        done.get();
    }
}

TEST(MonitorDevice, DestroyedAtAnyPointWithoutHangOrOpenPort)
{
    KvTest::FakeClockScope fakeTime;
    for (const Family& f : kFamilies) {
        KvTest::SimDevice sim(f.type, f.version);
        if (*f.form)
            sim.display->state().setText(KvSim::kMonitorFormKey, f.form);
        // Lives outside the rounds and so outlasts every device that delivers to it.
        WaitingListener listener(f.type == 84);
        SCOPED_TRACE(f.name);
        // During a run.
        rounds(60, [&](int i) {
            // The device belongs to the round and is destroyed when the lambda returns, without a
            // stop. Odd rounds first wait until the monitor thread holds the port; even rounds
            // destroy it right after the start.
            auto device = sim.open();
            device->startMonitorMode(&listener);
            if (i % 2)
                eventually([&] { return sim.ports.live.load() == 1; });
        });
        // Compared without a wait, unlike after a stop: once the destructor has returned, the port
        // must already be closed.
        EXPECT_EQ(sim.ports.live.load(), 0);
        // During the hand-over to an operation and back.
        rounds(60, [&](int) {
            auto device = sim.open();
            device->startMonitorMode(&listener);
            ServiceInfo info;
            try {
                device->sendServiceInformation(info);
            } catch (const KvException&) {
                // Displays without the record refuse; the hand-over happened.
            }
        });
        EXPECT_EQ(sim.ports.live.load(), 0);
        // A stop racing the start.
        rounds(60, [&](int i) {
            auto device = sim.open();
            device->startMonitorMode(&listener);
            // Rounds 0, 3, 6 and so on stop at once, rounds 1, 4, 7 yield first to let the new
            // thread run, and rounds 2, 5, 8 wait for the port to close before the device is
            // destroyed.
            if (i % 3 == 1)
                std::this_thread::yield();
            device->stopMonitorMode();
            EXPECT_FALSE(device->isMonitorModeOn());
            if (i % 3 == 2) {
                EXPECT_TRUE(eventually([&] { return sim.ports.live.load() == 0; }));
            }
        });
        EXPECT_EQ(sim.ports.live.load(), 0);
    }
}

}  // namespace
