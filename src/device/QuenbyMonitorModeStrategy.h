// Monitor mode of the Quenby display: once asked, it sends its braille line
// as text lines ended by a carriage return, for as long as the port is open.
#ifndef KV_DEVICE_QUENBYMONITORMODESTRATEGY_H
#define KV_DEVICE_QUENBYMONITORMODESTRATEGY_H

#include <cstddef>
#include <cstdint>

#include "device/MonitorModeStrategy.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class QuenbyMonitorModeStrategy : public MonitorModeStrategy {
public:
    // Longest line passed on; further bytes of a longer line are dropped.
    static constexpr std::size_t kMaxLine = 1023;

    QuenbyMonitorModeStrategy() { runControl = &control; }
    ~QuenbyMonitorModeStrategy() override;

    // Throws MethodCollisionException while a run is in progress.
    void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) override;
    void stopMonitorMode() override { control.stop(); }
    bool isMonitorModeRunning() const override { return control.running(); }
    bool isServiceSupported(int service) const override { return service == kServiceMonitorMode; }
    MonitorModeStrategy* clone() const override { return new QuenbyMonitorModeStrategy(); }

private:
    MonitorRunControl control;
};

}  // namespace KvCom

#endif
