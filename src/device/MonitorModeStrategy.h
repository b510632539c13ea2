// Monitor mode: the display streams what it shows and the library hands each
// piece to the caller's listener. A monitor run happens on the device's
// monitor thread, which holds the port for the whole run.
#ifndef KV_DEVICE_MONITORMODESTRATEGY_H
#define KV_DEVICE_MONITORMODESTRATEGY_H

#include <cstdint>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

class MorvaneDevice;

// Supplied by the caller of MorvaneDevice::startMonitorMode and not owned by
// the library. Called on the monitor thread, one call at a time. data is a
// text line ending in a zero byte, or a 512-byte image of the braille cells,
// depending on the display family; changed is 1 when the data changed.
class MonitorModeListener {
public:
    virtual void monitorDataReceived(MorvaneDevice* device, const std::uint8_t* data, int position, int changed) = 0;

    virtual ~MonitorModeListener() = default;
};

// The virtual slots are part of the interface: keep their order.
class MonitorModeStrategy {
public:
    // One whole monitor run on the calling thread; returns when it ends.
    virtual void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) = 0;
    // Asks the run in progress to end and waits until it has ended.
    virtual void stopMonitorMode() = 0;
    virtual bool isMonitorModeRunning() const = 0;
    virtual bool isServiceSupported(int service) const = 0;
    // A new strategy of the same class in its initial state.
    virtual MonitorModeStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    // A run in progress is stopped first.
    virtual ~MonitorModeStrategy();

protected:
    MonitorModeStrategy() = default;
    MonitorModeStrategy(const MonitorModeStrategy&) = default;
    MonitorModeStrategy& operator=(const MonitorModeStrategy&) = default;
};

// For displays without monitor mode.
class NoMonitorModeStrategy : public MonitorModeStrategy {
public:
    NoMonitorModeStrategy() = default;

    void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) override;
    void stopMonitorMode() override;
    bool isMonitorModeRunning() const override { return false; }
    bool isServiceSupported(int) const override { return false; }
    MonitorModeStrategy* clone() const override { return new NoMonitorModeStrategy(); }
};

}  // namespace KvCom

#endif
