// An in-process port connected to a simulated display. It behaves like the
// library's COM port or like its USB HID port: a COM read that gets nothing
// throws CannotReadFromPortException, a HID read returns 0. Everything runs
// on the caller's thread: a write hands the bytes to the display at once, the
// display's answers wait in the port until they are read. Reads that get
// nothing really time out, through the clock in force (instant under a fake
// clock) or the clock given in the options.
#ifndef KV_SIM_SIMPORT_H
#define KV_SIM_SIMPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"
#include "sim/SimDisplay.h"
#include "sim/SimLine.h"

namespace KvSim {

enum class SimPortKind { Com, Hid };

// Reads that waited out their time-out with nothing on the way, and how
// long they waited; a benchmark tells them from waits for bytes this way.
struct SimPortSilence {
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> waitedNs{0};
};

struct SimPortOptions {
    SimPortKind kind = SimPortKind::Com;
    // One read attempt waits at most this long for bytes that do not come.
    // The library's COM reads and HID buffer reads make two attempts, a HID
    // readByte one; the real ports wait about 1 s (COM) and 2 s (HID) per attempt.
    std::uint32_t readTimeoutMs = 20;
    // And this long more for each byte a read asks for: a COM port's budget
    // is a constant and a multiplier per byte (1000 ms and 100 ms on a native
    // port), a HID port's a constant alone (2000 ms).
    std::uint32_t readTimeoutPerByteMs = 0;
    // The real ports pause before they discard their queues.
    std::uint32_t purgeWaitMs = 50;
    // Deliver bytes at the line rate of the current baud rate.
    bool pacing = false;
    unsigned bitsPerByte = kFrameBits8O1;
    int initialBaudRate = 19200;
    KvCom::PortType comPortType = KvCom::PortType::Native;
    // A HID display behind a USB-serial bridge takes baud rate changes.
    bool hidSerialBridge = false;
    // Null: the clock in force at each call (KvCom::clock()).
    KvCom::Clock* clock = nullptr;
    // Null: not counted.
    SimPortSilence* silence = nullptr;
    // The port name in error messages.
    KvCom::KvString name = u"SIM";
};

class SimPort final : public KvCom::SerialPort {
public:
    explicit SimPort(SimDisplay& display, SimPortOptions options = {});
    ~SimPort() override;

    void writeBuffer(const std::uint8_t* data, unsigned length) override;
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override;
    std::uint8_t readByte() override;
    void purge() override;
    void setBaudRate(int baudRate) override;
    int getBaudRate() override { return baud; }
    bool supportsBaudRateChange() override;
    KvCom::PortType getPortType() override;

    const SimPortOptions& options() const { return opts; }
    // Bytes the display has sent that the computer has not read, arrived or not.
    std::size_t pendingInput();

private:
    KvCom::Clock& clk() const;
    bool precise() const;
    std::uint64_t nowNs() const;
    void sleepUntil(std::uint64_t ns);
    void drain();
    unsigned collect(std::uint8_t* buffer, unsigned length, unsigned attempts);
    unsigned takeArrived(std::uint8_t* buffer, unsigned length);
    [[noreturn]] void throwRead(const char16_t* tag, const char16_t* tail) const;

    struct InByte {
        std::uint64_t at;
        std::uint8_t value;
    };

    SimDisplay& display;
    SimPortOptions opts;
    int baud;
    std::uint32_t openedAt;
    std::chrono::steady_clock::time_point openedAtPrecise;
    std::uint64_t txFreeAt = 0;
    std::uint64_t lineFreeAt = 0;
    std::uint64_t writeOwedNs = 0;
    std::deque<InByte> inbound;
};

}  // namespace KvSim

#endif
