// Monitor mode of the BrailleSystem displays. Switched on, the display sends
// its line in one of two forms, which the computer learns from the first
// bytes: an escape form (0xFE commands, a 0xFE 0x37 query the computer
// answers with 0x34) or an STX form (0x02 and a position byte, lines ended
// by a carriage return).
#ifndef KV_DEVICE_PIVRAMONITORMODESTRATEGY_H
#define KV_DEVICE_PIVRAMONITORMODESTRATEGY_H

#include <cstddef>
#include <cstdint>

#include "device/MonitorModeStrategy.h"
#include "platform/KvMutex.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class PivraMonitorModeStrategy : public MonitorModeStrategy {
public:
    // Longest line passed on; further bytes of a longer line are dropped.
    static constexpr std::size_t kMaxLine = 511;
    // What a silent display costs the loop before it reads again.
    static constexpr std::uint32_t kSilencePauseMs = 200;

    PivraMonitorModeStrategy() { runControl = &control; }
    ~PivraMonitorModeStrategy() override;

    void startMonitorMode(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device) override;
    void stopMonitorMode() override { control.stop(); }
    bool isMonitorModeRunning() const override { return control.running(); }
    bool isServiceSupported(int service) const override { return service == kServiceMonitorMode; }
    MonitorModeStrategy* clone() const override { return new PivraMonitorModeStrategy(); }

    // The monitor mode frame, on (0x07) or off (0x0A); port errors are ignored.
    virtual void sendMonitorModeFrame(SerialPort& port, bool on, std::uint8_t deviceType);
    // The display's monitor output, 0x0B then 1 or 0.
    virtual void switchMonitorOutput(SerialPort& port, bool on);

private:
    MonitorRunControl control;
    // Held by the monitor thread for a whole run: runs never overlap.
    KvWinMutex runLock;
};

// The stream of one run: fed byte by byte, it reads the rest of a multi-byte
// command from the port itself and tells the listener about each line.
class PivraMonitorParser {
public:
    PivraMonitorParser(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device);
    void feed(std::uint8_t byte);

private:
    enum class Form { Unsynchronised, Escape, Stx };

    void append(std::uint8_t byte);
    void deliver();
    void startLine() { length = 0; }
    void remember();
    bool sameAsLast() const;

    SerialPort& port;
    MonitorModeListener* listener;
    MorvaneDevice* device;
    Form form = Form::Unsynchronised;
    std::uint8_t line[PivraMonitorModeStrategy::kMaxLine + 1] = {};
    std::size_t length = 0;
    std::uint8_t last[PivraMonitorModeStrategy::kMaxLine + 1] = {};
    std::size_t lastLength = 0;
    int position = 0;
    int previousPosition = 0;
};

}  // namespace KvCom

#endif
