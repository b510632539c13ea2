// Cell image frames of the newest displays as the bytes on the line, after
// an accepted switch-on: whatever the length and count bytes say, the
// listener gets the 512-byte image and nothing is read or written outside
// it; the run switches off when the line is gone.
#include <algorithm>

#include "MonitorStreamPort.h"
#include "device/KvBrlOsMonitorModeStrategy.h"

using namespace KvCom;
using KvFuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both switch-on commands acknowledged (type 0: no device object); the
    // end byte of each acknowledgement stays on the line.
    std::vector<std::uint8_t> line = {0x79, 0x00, 0x02, 0x07, 0x7E, 0x79, 0x00, 0x02, 0x07, 0x7E};
    line.insert(line.end(), data, data + size);
    KvFuzz::MonitorStreamPort port(line.data(), line.size());
    KvFuzz::CheckingListener listener(true, 0);
    KvBrlOsMonitorModeStrategy strategy;
    strategy.startMonitorMode(port, &listener, nullptr);
    check(!strategy.isMonitorModeRunning());
    check(port.read == line.size());

    const std::vector<std::uint8_t> sent = {0x79, 0x00, 0x01, 0x07, 0x16, 0x79, 0x00, 0x02, 0x0B, 0x01, 0x16,
                                            0x79, 0x00, 0x02, 0x0B, 0x00, 0x16};
    check(port.written == sent);
    return 0;
}
