// Monitor mode of the newest display family: switched on with two extended
// frames, the display then sends frames carrying an image of its cells.
#ifndef KV_DEVICE_KVBRLOSMONITORMODESTRATEGY_H
#define KV_DEVICE_KVBRLOSMONITORMODESTRATEGY_H

#include <cstddef>
#include <cstdint>

#include "device/MonitorModeStrategy.h"
#include "platform/KvMutex.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class KvBrlOsMonitorModeStrategy : public MonitorModeStrategy {
public:
    // The image handed to the listener, whatever the display sends.
    static constexpr std::size_t kCellImageSize = 512;

    KvBrlOsMonitorModeStrategy() { runControl = &control; }
    ~KvBrlOsMonitorModeStrategy() override;

    void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) override;
    void stopMonitorMode() override { control.stop(); }
    bool isMonitorModeRunning() const override { return control.running(); }
    bool isServiceSupported(int service) const override { return service == kServiceMonitorMode; }
    MonitorModeStrategy* clone() const override { return new KvBrlOsMonitorModeStrategy(); }

private:
    void run(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device, std::uint8_t type);
    bool switchOn(SerialPort& port, std::uint8_t type);

    MonitorRunControl control;
    // Held by the monitor thread for a whole run: runs never overlap.
    KvWinMutex runLock;
};

}  // namespace KvCom

#endif
