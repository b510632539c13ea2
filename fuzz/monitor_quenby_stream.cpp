// A Quenby monitor stream as the bytes on the line: the run passes on lines
// of at most 1023 bytes, switches on with 0x05 0x07 only, and ends with the
// line.
#include "MonitorStreamPort.h"
#include "device/QuenbyMonitorModeStrategy.h"

using namespace KvCom;
using KvFuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KvFuzz::MonitorStreamPort port(data, size);
    KvFuzz::CheckingListener listener(false, QuenbyMonitorModeStrategy::kMaxLine);
    QuenbyMonitorModeStrategy strategy;
    bool ended = false;
    try {
        strategy.startMonitorMode(port, &listener, nullptr);
    } catch (const LostConnectionException&) {
        ended = true;
    }
    check(ended);
    check(!strategy.isMonitorModeRunning());
    check(port.read == size);
    check(port.written == (std::vector<std::uint8_t>{0x05, 0x07}));
    return 0;
}
