// Operations of one device on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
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

// Upper bound for each wait on another thread, so that a missed signal ends the wait instead of
// hanging the run.
constexpr auto kPatience = std::chrono::seconds(20);

// Holds the port inside deleteFile until released; counts cancels.
class HoldingFiles : public NoFileTransferStrategy {
public:
    // Announces its arrival, then waits with the mutex given up, which lets awaitInside and
    // release take it. finished is set once the wait ends, whether by release or by the time
    // limit.
    void deleteFile(SerialPort&, const char16_t*) override
    {
        std::unique_lock<std::mutex> g(lock);
        inside = true;
        changed.notify_all();
        changed.wait_for(g, kPatience, [&] { return released; });
        finished = true;
    }
    void cancel() override { ++cancels; }
    // Returns at once when deleteFile has already arrived, because the predicate is tested before
    // waiting; false means it did not arrive within kPatience.
    bool awaitInside()
    {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, kPatience, [&] { return inside; });
    }
    void release()
    {
        std::lock_guard<std::mutex> g(lock);
        released = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    bool finished = false;
    // Atomic because cancel runs on the test's thread without taking the mutex, while deleteFile
    // is still waiting on another.
    std::atomic<int> cancels{0};
};

class CountingFirmware : public NoFirmwareUploadStrategy {
public:
    void cancel() override { ++cancels; }
    std::atomic<int> cancels{0};
};

class ThreadedDevice : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    // The device owns the strategy; the reference returned stays valid until the strategy is
    // replaced or the device is destroyed.
    HoldingFiles& holdFiles()
    {
        auto* f = new HoldingFiles();
        fileTransferStrategy.reset(f);
        return *f;
    }
    CountingFirmware& countFirmware()
    {
        auto* f = new CountingFirmware();
        firmwareUploadStrategy.reset(f);
        return *f;
    }
};

// The first thread is parked inside deleteFile, so the refusal and the cancel both happen while
// the transaction is certainly open. Only then is it released, and the device must end up idle
// with no port left open.
TEST(DeviceThreads, ASecondThreadIsRefusedWhileTheFirstHoldsThePortAndCanCancel)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(0x74, 2);
    SimPortFactory ports(*display);
    ThreadedDevice device(1u);
    HoldingFiles& files = device.holdFiles();
    CountingFirmware& firmware = device.countFirmware();

    std::thread first([&] { device.deleteFile(u"long.txt"); });
    // Without this wait the second thread could reach the port first and nothing would be refused.
    ASSERT_TRUE(files.awaitInside());
    EXPECT_TRUE(device.isBusy());

    KvString refused;
    std::thread second([&] {
        try {
            ServiceInfo info;
            device.sendServiceInformation(info);
        } catch (const MethodCollisionException& e) {
            refused = e.getMessage();
        }
    });
    // The join makes the plain string refused readable here without a lock.
    second.join();
    // The message names the operation that was refused, not the one holding the port.
    EXPECT_EQ(refused, u"MorvaneDevice::sendServiceInformation -- \n\nPort is blocked by other transfer transaction.\n\n");

    // Cancelling takes no lock, so it reaches the transfer under way.
    device.cancelTransfer();
    // One cancelTransfer call reaches both strategies once each, although only the file transfer
    // is running.
    EXPECT_EQ(files.cancels.load(), 1);
    EXPECT_EQ(firmware.cancels.load(), 1);

    files.release();
    // After the join, finished can be read without the mutex, and the first operation has
    // completed its own cleanup.
    first.join();
    EXPECT_TRUE(files.finished);
    EXPECT_FALSE(device.isBusy());
    EXPECT_EQ(ports.liveCount(), 0);
}

// The newest firmware finds its display again under a new path; the port is
// replaced inside the transaction.
class ReopeningFirmware : public NoFirmwareUploadStrategy {
public:
    explicit ReopeningFirmware(MorvaneDevice& d) : device(d) {}
    // The path argument, normally a firmware file, serves here as the device path to reopen.
    // reopenPort hands the replacement port back through after, which stays null if it supplies
    // none.
    void loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink*) override
    {
        before = &port;
        device.reopenPort(after, path);
        if (after)
            after->purge();
    }
    MorvaneDevice& device;
    SerialPort* before = nullptr;
    SerialPort* after = nullptr;
};

class ReopeningDevice : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    // The strategy keeps a reference to the device that owns it, so it can call back into the
    // device during loadFirmware.
    ReopeningFirmware& reopenOnLoad()
    {
        auto* f = new ReopeningFirmware(*this);
        firmwareUploadStrategy.reset(f);
        return *f;
    }
};

TEST(DeviceThreads, ReopenPortSwapsTheTransactionsPortForOneOnTheNewPath)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(84, 300);
    SimPortFactory ports(*display);
    ReopeningDevice device(KvTest::kHidPath);
    ReopeningFirmware& firmware = device.reopenOnLoad();
    const char16_t* newPath = u"\\\\?\\hid#vid_1fe4&pid_0054#8&11aa&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

    // Counted after construction, so that only the opens made by loadFirmware enter the
    // difference.
    int opens = ports.openCount();
    device.loadFirmware(newPath, nullptr);
    // The pointer is only compared with null: by now the operation has ended and its port is
    // closed, so it must not be dereferenced.
    ASSERT_NE(firmware.after, nullptr);
    EXPECT_EQ(ports.openCount(), opens + 2) << "the transaction's port, then the one on the new path";
    EXPECT_EQ(device.getPortName(), newPath);
    EXPECT_EQ(ports.opened().back(), "HID " + toUtf8(newPath));
    EXPECT_EQ(ports.liveCount(), 0) << "the new port is closed when the operation ends";
    EXPECT_FALSE(device.isBusy());

    // Later operations open the new path.
    ServiceInfo info;
    // A second operation opens a port afresh, which shows that the new path outlasts the
    // transaction that set it.
    device.sendServiceInformation(info);
    EXPECT_EQ(ports.opened().back(), "HID " + toUtf8(newPath));
}

}  // namespace
