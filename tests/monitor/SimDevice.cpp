/*
 * Opens simulator ports on one shared display for both COM and HID requests, counting the opens as
 * a running total and the live ports through each port's constructor and destructor.
 */
#include "SimDevice.h"

#include "support/ForwardingPort.h"

namespace KvTest {

namespace {

class LivePort : public ForwardingPort {
public:
    LivePort(KvSim::SimDisplay& display, const KvSim::SimPortOptions& options, std::atomic<int>& counter)
        : ForwardingPort(std::make_unique<KvSim::SimPort>(display, options)), live(counter)
    {
        ++live;
    }
    ~LivePort() override { --live; }

private:
    std::atomic<int>& live;
};

}  // namespace

std::unique_ptr<KvCom::SerialPort> MonitorPortFactory::openComPort(int)
{
    ++opens;
    return std::make_unique<LivePort>(display, options, live);
}

std::unique_ptr<KvCom::SerialPort> MonitorPortFactory::openHidPort(const char16_t*)
{
    ++opens;
    // A copy, so the HID kind does not stay behind for the next COM port.
    KvSim::SimPortOptions hid = options;
    hid.kind = KvSim::SimPortKind::Hid;
    return std::make_unique<LivePort>(display, hid, live);
}

}  // namespace KvTest
