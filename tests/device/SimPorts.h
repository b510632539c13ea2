// Ports for device tests: the device opens them through the port factory,
// each one a simulator port on one simulated display, counted and watched.
#ifndef KV_TESTS_DEVICE_SIMPORTS_H
#define KV_TESTS_DEVICE_SIMPORTS_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PortFactory.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"

namespace KvTest {

// A valid HID path of the maker's vendor ID.
extern const char16_t* const kHidPath;

class SimPortFactory : public KvCom::PortFactory {
public:
    explicit SimPortFactory(KvSim::SimDisplay& simulated) : display(simulated), scope(*this) {}

    std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override;
    std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* devicePath) override;

    // Every open, in order: "COM3", "HID <path>".
    std::vector<std::string> opened() const;
    int openCount() const { return opens.load(); }
    int liveCount() const { return live.load(); }
    // The next opens fail as a port that cannot be opened does.
    std::atomic<bool> failOpens{false};
    // Runs once, on the first read of a port opened after it was set.
    std::function<void()> onFirstRead;

    KvSim::SimDisplay& display;

private:
    friend class CountedPort;
    std::unique_ptr<KvCom::SerialPort> make(KvSim::SimPortKind kind, std::string name);

    KvCom::ScopedPortFactory scope;
    mutable std::mutex lock;
    std::vector<std::string> names;
    std::atomic<int> opens{0};
    std::atomic<int> live{0};
};

}  // namespace KvTest

#endif
