// Monitor mode through the library's device object and COM port, over a Wine
// COM port linked to the display simulator: the monitor thread, the port
// mutex and the events are the Win32 ones, the read time-outs real.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "platform/Text.h"
#include "serviceinfo/ServiceInfo.h"

namespace {

using namespace KvCom;

constexpr auto kPatience = std::chrono::seconds(60);

unsigned simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    int n = value ? std::atoi(value) : 0;
    EXPECT_GT(n, 0) << "KV_SIM_COM names no port; run under morvane-sim";
    return static_cast<unsigned>(n);
}

class Listener : public MonitorModeListener {
public:
    void monitorDataReceived(MorvaneDevice*, const std::uint8_t* data, int position, int changed) override
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(std::string(reinterpret_cast<const char*>(data)) + " @" + std::to_string(position) + " " +
                        std::to_string(changed));
        arrived.notify_all();
    }
    bool await(std::size_t count)
    {
        std::unique_lock<std::mutex> g(lock);
        return arrived.wait_for(g, kPatience, [&] { return lines.size() >= count; });
    }
    std::vector<std::string> received()
    {
        std::lock_guard<std::mutex> g(lock);
        return lines;
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> lines;
};

// morvane-sim --type 0x74 --version 2: escape form, HELLO at position 5.
TEST(PivraDisplayOverCom, StartAnOperationInBetweenStop)
{
    unsigned n = simulatedPort();
    ASSERT_GT(n, 0u);
    try {
        MorvaneDevice device(n);
        Listener listener;
        device.startMonitorMode(&listener);
        ASSERT_TRUE(listener.await(1)) << "no monitor data";

        ServiceInfo info;
        device.sendServiceInformation(info);
        ASSERT_TRUE(listener.await(2)) << "monitor mode did not resume after the operation";
        EXPECT_EQ(listener.received()[0], "HELLO @5 1");
        EXPECT_EQ(listener.received()[1], "HELLO @5 1") << "a new run starts with a fresh parser";

        device.stopMonitorMode();
        EXPECT_FALSE(device.isMonitorModeOn());
        // The port is free again: a second device object opens it and is answered.
        bool reopened = false;
        auto until = std::chrono::steady_clock::now() + kPatience;
        while (!reopened && std::chrono::steady_clock::now() < until) {
            try {
                MorvaneDevice again(n);
                reopened = again.getDeviceType() == 0x74;
            } catch (const KvException&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_TRUE(reopened);
    } catch (const KvException& e) {
        FAIL() << toUtf8(e.getMessage());
    }
}

}  // namespace
