// The port hand-over between monitor mode and the device's other
// operations: an operation interrupts the monitor run, takes the port, and
// a new monitor run starts on a new thread when it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "SimPorts.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::SimPortFactory;

// Real time, not the fake clock: the longest a wait may last, so a hand-over that hangs fails its
// test instead of blocking the run.
constexpr auto kPatience = std::chrono::seconds(20);

// A monitor run that lasts until it is asked to stop.
class WaitingMonitor : public NoMonitorModeStrategy {
public:
    void startMonitorMode(SerialPort&, MonitorModeListener* listener, MorvaneDevice*) override
    {
        std::unique_lock<std::mutex> g(lock);
        running = true;
        ++runs;
        lastListener = listener;
        changed.notify_all();
        changed.wait_for(g, kPatience, [&] { return stopRequested; });
        // Cleared by the run that obeyed it; left set, it would end the next run as soon as that
        // one began to wait.
        stopRequested = false;
        running = false;
        changed.notify_all();
    }
    void stopMonitorMode() override
    {
        std::unique_lock<std::mutex> g(lock);
        // Without a run there is nobody to clear the request, so none is made.
        if (!running)
            return;
        stopRequested = true;
        changed.notify_all();
        // The wait gives up the lock, which the run needs in order to see the request and leave.
        // On return the run is over, but its thread may still have the port to close.
        changed.wait_for(g, kPatience, [&] { return !running; });
    }
    bool isMonitorModeRunning() const override { return running; }
    bool isServiceSupported(int service) const override { return service == 1; }

    // Waits until run number `count` is under way.
    bool awaitRun(int count)
    {
        std::unique_lock<std::mutex> g(lock);
        // Both parts are needed: a count of 1 stays true after run 1 has ended, and a run under
        // way may still be an earlier one.
        return changed.wait_for(g, kPatience, [&] { return runs >= count && running; });
    }
    int runCount()
    {
        std::lock_guard<std::mutex> g(lock);
        return runs;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool running = false;
    bool stopRequested = false;
    int runs = 0;
    MonitorModeListener* lastListener = nullptr;
};

class Listener : public MonitorModeListener {
public:
    void monitorDataReceived(MorvaneDevice*, const std::uint8_t*, int, int) override {}
};

class MonitoredDevice : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    WaitingMonitor& useWaitingMonitor()
    {
        auto* m = new WaitingMonitor();
        // The member owns the new strategy and deletes the one it held, so the exchange has to
        // come before monitor mode starts.
        monitorModeStrategy.reset(m);
        return *m;
    }
};

// Polls for states that no condition variable announces, such as port counts. The condition is not
// called again once it was true, so it may have side effects.
template <class Condition>
bool eventually(Condition condition)
{
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct MonitorHandOver : ::testing::Test {
    KvTest::FakeClockScope fakeTime;
    // The factory refers to the display and so is declared after it; the devices are locals of the
    // tests and are gone before both.
    std::unique_ptr<KvSim::SimDisplay> display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports{*display};
    Listener listener;
};

TEST_F(MonitorHandOver, AnOperationInterruptsMonitorModeWhichThenResumes)
{
    MonitoredDevice device(1u);
    WaitingMonitor& monitor = device.useWaitingMonitor();
    device.startMonitorMode(&listener);
    ASSERT_TRUE(monitor.awaitRun(1));
    EXPECT_TRUE(device.isMonitorModeOn());
    EXPECT_EQ(monitor.lastListener, &listener);
    EXPECT_FALSE(device.isBusy()) << "the monitor thread holding the port is not an operation";
    EXPECT_EQ(ports.liveCount(), 1);

    ServiceInfo info;
    device.sendServiceInformation(info);
    // One open by the constructor and one by the monitor thread.
    EXPECT_EQ(ports.openCount(), 2) << "the operation used the monitor's port";

    ASSERT_TRUE(monitor.awaitRun(2)) << "monitor mode resumes on a new thread";
    EXPECT_EQ(ports.liveCount(), 1);

    device.stopMonitorMode();
    EXPECT_FALSE(device.isMonitorModeOn());
    // stopMonitorMode can return before the monitor thread has closed its port, hence the polling.
    EXPECT_TRUE(eventually([&] { return ports.liveCount() == 0; }));
    EXPECT_EQ(monitor.runCount(), 2);
}

TEST_F(MonitorHandOver, StoppingMonitorModeDuringTheOperationLeavesThePortClosed)
{
    MonitoredDevice device(1u);
    WaitingMonitor& monitor = device.useWaitingMonitor();
    // The monitor run never reads; the operation's first read stops monitor mode.
    ports.onFirstRead = [&] { device.stopMonitorMode(); };
    device.startMonitorMode(&listener);
    ASSERT_TRUE(monitor.awaitRun(1));

    ServiceInfo info;
    device.sendServiceInformation(info);
    EXPECT_FALSE(device.isMonitorModeOn());
    EXPECT_FALSE(device.isBusy());
    // Checked without polling: with no listener left to resume for, the operation itself has to
    // close the port before it returns.
    EXPECT_EQ(ports.liveCount(), 0);
    EXPECT_EQ(monitor.runCount(), 1);

    // The state is idle again: the next operation opens a port of its own.
    device.sendServiceInformation(info);
    // Constructor, monitor thread and this operation; the first operation took over the monitor's
    // port.
    EXPECT_EQ(ports.openCount(), 3);
}

TEST_F(MonitorHandOver, WhileMonitorModeIsSuspendedASecondOperationIsRefused)
{
    MonitoredDevice device(1u);
    WaitingMonitor& monitor = device.useWaitingMonitor();
    device.startMonitorMode(&listener);
    ASSERT_TRUE(monitor.awaitRun(1));

    // The first operation holds the port by hand, the second one comes from
    // the same thread, as a nested call would.
    ASSERT_TRUE(device.beginTransaction(u"MorvaneDevice::first -- ", false));
    bool busy = device.isBusy();
    KvString refused;
    ServiceInfo info;
    try {
        device.sendServiceInformation(info);
    } catch (const MethodCollisionException& e) {
        refused = e.getMessage();
    }
    device.endTransaction(false);

    EXPECT_TRUE(busy);
    EXPECT_EQ(refused,
              u"MorvaneDevice::sendServiceInformation -- \n\nPort is blocked by other transfer transaction.\n\n");
    // The refused call must not have ended the first transaction or used up its restart: run 2
    // begins after endTransaction.
    ASSERT_TRUE(monitor.awaitRun(2));
    device.stopMonitorMode();
    EXPECT_TRUE(eventually([&] { return ports.liveCount() == 0; }));
}

TEST_F(MonitorHandOver, AMonitorThreadWhoseModeWasStoppedMeanwhileStartsNoRun)
{
    MonitoredDevice device(1u);
    WaitingMonitor& monitor = device.useWaitingMonitor();
    // As a thread started at the end of an operation finds it after
    // stopMonitorMode has forgotten the listener.
    MorvaneDevice::startMonitorModeThreadFunction(&device);
    EXPECT_EQ(monitor.runCount(), 0);
    EXPECT_EQ(ports.liveCount(), 0);
    EXPECT_FALSE(device.isBusy());
    // Goes through only if the thread function left no transaction open.
    ServiceInfo info;
    device.sendServiceInformation(info);
}

TEST_F(MonitorHandOver, DestroyingTheDeviceEndsItsMonitorRunFirst)
{
    // Used only inside the block, since the device deletes the strategy it owns. The port count
    // after the block is read without polling, so the destructor has to wait until the run has
    // given the port back.
    WaitingMonitor* monitor = nullptr;
    {
        MonitoredDevice device(1u);
        monitor = &device.useWaitingMonitor();
        device.startMonitorMode(&listener);
        ASSERT_TRUE(monitor->awaitRun(1));
    }
    EXPECT_EQ(ports.liveCount(), 0);
}

TEST_F(MonitorHandOver, ADisplayWithoutMonitorModeGivesThePortBackAtOnce)
{
    display->setDeviceType(54);
    MorvaneDevice device(1u);
    device.startMonitorMode(&listener);
    // The constructor and the monitor thread open one port each.
    EXPECT_TRUE(eventually([&] { return ports.openCount() == 2 && ports.liveCount() == 0; }));
    EXPECT_TRUE(device.isMonitorModeOn());
    try {
        device.stopMonitorMode();
        ADD_FAILURE() << "not refused";
    } catch (const WrongProtocolVersionException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"NoMonitorModeStrategy::stopMonitorMode -- Service isn't supported for currently selected device.");
    }
    EXPECT_TRUE(device.isMonitorModeOn()) << "a refused stop keeps the listener";
    ServiceInfo info;
    // A closed port does not yet mean that the monitor thread has left its transaction, and an
    // operation started too early would be refused.
    EXPECT_TRUE(eventually([&] { return !device.isBusy(); }));
    device.sendServiceInformation(info);
}

TEST_F(MonitorHandOver, AMonitorThreadThatCannotOpenThePortLeavesAnOperationAlone)
{
    MonitoredDevice device(1u);
    WaitingMonitor& monitor = device.useWaitingMonitor();
    ports.failOpens = true;
    device.startMonitorMode(&listener);
    // Failed opens count too, so 2 means that the monitor thread has made its attempt.
    EXPECT_TRUE(eventually([&] { return ports.openCount() == 2; }));
    ports.failOpens = false;
    ServiceInfo info;
    // The failing thread may still hold the transaction, so a collision is tried again; an
    // exception of another kind fails the test.
    EXPECT_TRUE(eventually([&] {
        try {
            device.sendServiceInformation(info);
            return true;
        } catch (const MethodCollisionException&) {
            return false;
        }
    }));
    EXPECT_EQ(monitor.runCount(), 0);
    EXPECT_EQ(ports.liveCount(), 0);
}

}  // namespace
