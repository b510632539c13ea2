// A device object on a simulated display, built through a port factory that
// hands out simulator ports and counts the live ones.
#ifndef KV_TESTS_MONITOR_SIMDEVICE_H
#define KV_TESTS_MONITOR_SIMDEVICE_H

#include <atomic>
#include <memory>

#include "device/MorvaneDevice.h"
#include "platform/PortFactory.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"

namespace KvTest {

class MonitorPortFactory : public KvCom::PortFactory {
public:
    explicit MonitorPortFactory(KvSim::SimDisplay& d) : display(d), scope(*this) {}
    std::unique_ptr<KvCom::SerialPort> openComPort(int) override;
    std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t*) override;

    std::atomic<int> opens{0};
    std::atomic<int> live{0};
    KvSim::SimPortOptions options;

private:
    KvSim::SimDisplay& display;
    KvCom::ScopedPortFactory scope;
};

struct SimDevice {
    SimDevice(std::uint8_t type, int version) : display(KvSim::makeDisplay(type, version)), ports(*display) {}
    std::unique_ptr<KvSim::SimDisplay> display;
    MonitorPortFactory ports;
    std::unique_ptr<KvCom::MorvaneDevice> open() { return std::make_unique<KvCom::MorvaneDevice>(3u); }
};

}  // namespace KvTest

#endif
