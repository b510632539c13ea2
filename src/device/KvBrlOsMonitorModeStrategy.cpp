#include "device/KvBrlOsMonitorModeStrategy.h"

#include <algorithm>
#include <cstring>

#include "protocol/ExtendedFrame.h"
#include "device/MorvaneDevice.h"
#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kMonitorOn = 0x07;
constexpr std::uint8_t kMonitorOutput = 0x0B;
constexpr std::uint8_t kMonitorData = 0x1B;
// Payload bytes before the cells: position, six bytes the library does not
// use, cell count.
constexpr std::size_t kCellsOffset = 8;
constexpr std::size_t kCountOffset = 7;
constexpr std::uint8_t kNoPosition = 0xFF;

void writeFrame(SerialPort& port, const std::vector<std::uint8_t>& frame)
{
    port.purge();
    port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
}

// Reads the first five bytes of the display's acknowledgement; the end byte
// is left for the next purge.
bool acknowledged(SerialPort& port, std::uint8_t type)
{
    std::uint8_t answer[5] = {};
    unsigned got = port.readBuffer(answer, sizeof answer);
    if (got == sizeof answer && answer[0] == ExtendedFrame::kStart && answer[1] == type &&
        answer[3] == ExtendedFrame::kAckCommand && answer[4] == ExtendedFrame::kAckCode)
        return true;
    port.purge();
    return false;
}

}  // namespace

KvBrlOsMonitorModeStrategy::~KvBrlOsMonitorModeStrategy()
{
    control.stop();
    // The run thread lets go of the run lock last.
    KvLock wait(runLock);
}

bool KvBrlOsMonitorModeStrategy::switchOn(SerialPort& port, std::uint8_t type)
{
    writeFrame(port, ExtendedFrame::build(type, kMonitorOn));
    if (!acknowledged(port, type))
        return false;
    const std::uint8_t on = 1;
    writeFrame(port, ExtendedFrame::build(type, kMonitorOutput, &on, 1));
    return acknowledged(port, type);
}

void KvBrlOsMonitorModeStrategy::startMonitorMode(SerialPort& port, MonitorModeListener* listener,
                                                  MorvaneDevice* device)
{
    KvLock hold(runLock);
    if (control.begin() != MonitorRunControl::Start::Started)
        return;
    const std::uint8_t type = device ? device->getDeviceType() : 0;
    std::exception_ptr failure;
    try {
        run(port, listener, device, type);
    } catch (...) {
        // A port that fails ends the run quietly; anything else (a listener
        // that threw) the caller learns of.
        try {
            throw;
        } catch (const MonitorListenerFailure& f) {
            failure = f.error;
        } catch (const KvException&) {
        } catch (...) {
            failure = std::current_exception();
        }
        // The display is told to stop sending whatever ended the run.
        try {
            const std::uint8_t off = 0;
            writeFrame(port, ExtendedFrame::build(type, kMonitorOutput, &off, 1));
            acknowledged(port, type);
        } catch (...) {
        }
    }
    control.end(failure);
    if (failure)
        std::rethrow_exception(failure);
}

void KvBrlOsMonitorModeStrategy::run(SerialPort& port, MonitorModeListener* listener, MorvaneDevice* device,
                                     std::uint8_t type)
{
    std::uint8_t image[kCellImageSize] = {};
    // A display that does not take the switch-on sends nothing to switch off.
    if (!switchOn(port, type))
        return;
    control.enterLoop();
    while (control.looping()) {
        std::uint8_t header[ExtendedFrame::kHeaderSize] = {};
        unsigned got = 0;
        try {
            got = port.readBuffer(header, sizeof header);
            // The switch-on's acknowledgement leaves its end byte on the line.
            // Read as the start of the first frame it would have that frame
            // purged, and the display's first cell image would never arrive.
            if (got == sizeof header && header[0] == ExtendedFrame::kEnd && header[1] == ExtendedFrame::kStart) {
                std::memmove(header, header + 1, sizeof header - 1);
                got = sizeof header - 1;
                got += port.readBuffer(header + got, 1);
            }
        } catch (const CannotReadFromPortException&) {
            // A display with nothing new to show stays silent.
        }
        if (got < sizeof header || header[0] != ExtendedFrame::kStart || header[1] != type ||
            header[3] != kMonitorData) {
            port.purge();
            continue;
        }
        const std::size_t n = header[2];
        if (n <= kCellsOffset) {
            port.purge();
            continue;
        }
        // n is one byte, so the payload always fits.
        std::uint8_t payload[256];
        got = 0;
        try {
            got = port.readBuffer(payload, static_cast<unsigned>(n));
        } catch (const CannotReadFromPortException&) {
        }
        if (got < n) {
            port.purge();
            continue;
        }
        const int position = payload[0] == kNoPosition ? 0 : payload[0];
        const std::size_t count = std::min<std::size_t>(payload[kCountOffset], n - kCellsOffset);
        const int changed = std::memcmp(image, payload + kCellsOffset, count) != 0 ? 1 : 0;
        std::memcpy(image, payload + kCellsOffset, count);
        tellListener(listener, device, image, position, changed);
    }
    const std::uint8_t off = 0;
    writeFrame(port, ExtendedFrame::build(type, kMonitorOutput, &off, 1));
    acknowledged(port, type);
}

}  // namespace KvCom
