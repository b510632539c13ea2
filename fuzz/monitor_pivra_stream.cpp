// A BrailleSystem monitor stream as the bytes on the line, in whichever form
// it synchronises to: lines of at most 511 bytes reach the listener, the
// computer answers only queries (0x34), and the run switches the output
// off when the line is gone.
#include "MonitorStreamPort.h"
#include "device/PivraMonitorModeStrategy.h"

using namespace KvCom;
using KvFuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KvFuzz::MonitorStreamPort port(data, size);
    KvFuzz::CheckingListener listener(false, PivraMonitorModeStrategy::kMaxLine);
    PivraMonitorModeStrategy strategy;
    strategy.startMonitorMode(port, &listener, nullptr);
    check(!strategy.isMonitorModeRunning());
    check(port.read == size);

    const std::vector<std::uint8_t> on = {0x0B, 0x01, 0x79, 0x00, 0x01, 0x07, 0x16};
    const std::vector<std::uint8_t> off = {0x0B, 0x00};
    const auto& w = port.written;
    check(w.size() >= on.size() + off.size());
    check(std::equal(on.begin(), on.end(), w.begin()));
    check(std::equal(off.begin(), off.end(), w.end() - 2));
    for (std::size_t i = on.size(); i + off.size() < w.size(); ++i)
        check(w[i] == 0x34);
    return 0;
}
