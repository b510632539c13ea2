// A port whose display side is a list of arrivals: whenever the computer
// finds the line empty, the next arrival comes in, so a purge drops only
// what has arrived. Once every arrival has been read, the port calls its
// hook (a test stops the run there) and reads time out, as a silent COM
// port does; an empty arrival is one such read in the middle of the stream.
// A listener that records every call.
#ifndef KV_TESTS_MONITOR_STREAMPORT_H
#define KV_TESTS_MONITOR_STREAMPORT_H

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/MonitorModeStrategy.h"
#include "platform/SerialPort.h"
#include "support/Bytes.h"

namespace KvTest {


class StreamPort : public KvCom::SerialPort {
public:
    explicit StreamPort(std::vector<Bytes> arrivals, bool hid = false);

    std::function<void()> onDrained;
    // Fails every read after this many reads that found nothing.
    int failAfterSilentReads = -1;

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override;
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int) override {}
    int getBaudRate() override { return 19200; }
    bool supportsBaudRateChange() override { return !hidLike; }
    KvCom::PortType getPortType() override { return hidLike ? KvCom::PortType::UsbHid : KvCom::PortType::Native; }

    // Writes as hex, one call each, purges as "P": "0B | 01 | P".
    std::string trace() const;
    const Bytes& written() const { return out; }
    int purges() const { return purgeCount; }

private:
    bool fill();
    void silent();

    bool hidLike;
    std::deque<Bytes> arrivals;
    std::deque<std::uint8_t> line;
    std::vector<std::string> events;
    Bytes out;
    int purgeCount = 0;
    int silentReads = 0;
};

struct MonitorCall {
    std::string text;   // up to the zero byte, for the line streams
    Bytes cells;        // the first cells of an image
    int position;
    int changed;
    KvCom::MorvaneDevice* device;
};

class RecordingListener : public KvCom::MonitorModeListener {
public:
    // How many image bytes each call keeps (0: the data is text).
    explicit RecordingListener(std::size_t imageBytes = 0) : keep(imageBytes) {}
    void monitorDataReceived(KvCom::MorvaneDevice* device, const std::uint8_t* data, int position,
                             int changed) override;

    std::vector<MonitorCall> calls;
    std::function<void()> afterCall;

private:
    std::size_t keep;
};

}  // namespace KvTest

#endif
