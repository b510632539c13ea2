#include "device/QuenbyMonitorModeStrategy.h"

#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kSwitchOn[] = {0x05, 0x07};
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kEndOfLine = 0x0D;

}  // namespace

QuenbyMonitorModeStrategy::~QuenbyMonitorModeStrategy()
{
    control.stop();
}

void QuenbyMonitorModeStrategy::startMonitorMode(SerialPort& port, MonitorModeListener* listener,
                                                 MorvaneDevice* device)
{
    switch (control.begin()) {
    case MonitorRunControl::Start::AlreadyRunning:
        throw MethodCollisionException(KvString(u"QuenbyMonitorModeStrategy::startMonitorMode -- ") +
                                       u" Method is already active. It cannot be activated for a second time");
    case MonitorRunControl::Start::StoppedEarly:
        return;
    case MonitorRunControl::Start::Started:
        break;
    }
    // One byte more for the terminator the listener reads up to.
    std::uint8_t line[kMaxLine + 1];
    std::size_t length = 0;
    try {
        control.enterLoop();
        port.writeBuffer(kSwitchOn, sizeof kSwitchOn);
        while (control.looping()) {
            std::uint8_t b;
            try {
                b = port.readByte();
            } catch (const CannotReadFromPortException&) {
                continue;
            }
            if (b == kAck || b == kLineFeed)
                continue;
            if (b == kEndOfLine) {
                line[length] = 0;
                tellListener(listener, device, line, 0, 1);
                length = 0;
                continue;
            }
            // A zero byte (also what a silent HID port reads) would cut the
            // text short for the listener.
            if (b != 0 && length < kMaxLine)
                line[length++] = b;
        }
    } catch (const MonitorListenerFailure& f) {
        // No command ends this display's monitor mode; the caller learns
        // what ended the run.
        control.end(f.error);
        std::rethrow_exception(f.error);
    } catch (const KvException&) {
        control.end();
        throw;
    } catch (...) {
        control.end(std::current_exception());
        throw;
    }
    control.end();
}

}  // namespace KvCom
