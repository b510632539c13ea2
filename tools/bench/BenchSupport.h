// What the benchmark cases share: a clock that adds up the library's own
// pauses, ports that time what they wait for, the line time of a trace, the
// simulated COM line beneath the real COM port class and a HID bus whose
// reports take the time their bytes take on the bridge's line.
#ifndef KV_TOOLS_BENCH_BENCHSUPPORT_H
#define KV_TOOLS_BENCH_BENCHSUPPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/ComLine.h"
#include "platform/ComPortType.h"
#include "platform/HidIo.h"
#include "platform/SerialPort.h"
#include "sim/SimDisplay.h"
#include "sim/SimHidBus.h"
#include "sim/SimPort.h"

namespace KvBench {

using Seconds = double;

inline Seconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clock in force for the library: real time, but every sleep asked for
// on the measuring thread is added up. Those are the protocol's fixed pauses;
// waits for bytes go through the simulator's own clock and are not counted.
class PauseCountingClock final : public KvCom::Clock {
public:
    PauseCountingClock();
    KvCom::SystemTime localTime() override { return KvCom::platformClock().localTime(); }
    KvCom::SystemTime utcTime() override { return KvCom::platformClock().utcTime(); }
    std::uint32_t tickCount() override { return KvCom::platformClock().tickCount(); }
    void sleep(std::uint32_t milliseconds) override;

    // Pauses asked for on this thread (and the threads adopted) since the last reset.
    void reset();
    std::uint64_t pausedMs() const { return paused.load(); }
    std::uint64_t pauses() const { return count.load(); }
    // How many pauses of each length (ms -> count).
    std::map<std::uint32_t, std::uint64_t> lengths() const;

private:
    std::atomic<std::uint64_t> paused{0};
    std::atomic<std::uint64_t> count{0};
    mutable std::mutex lock;
    std::thread::id counted;
    std::map<std::uint32_t, std::uint64_t> byLength;
};

// Times the port's pause before each purge; the simulated port below counts
// the reads that waited out their time-out in silence.
class TimedPort final : public KvCom::SerialPort {
public:
    struct Figures {
        KvSim::SimPortSilence silence;
        std::atomic<std::uint64_t> purges{0};
        std::atomic<std::uint64_t> purgeNs{0};
        void reset();
    };

    TimedPort(std::unique_ptr<KvCom::SerialPort> port, Figures& figures) : inner(std::move(port)), seen(figures) {}

    void writeBuffer(const std::uint8_t* data, unsigned length) override { inner->writeBuffer(data, length); }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override { return inner->readBuffer(buffer, length); }
    std::uint8_t readByte() override { return inner->readByte(); }
    void purge() override;
    void setBaudRate(int baudRate) override { inner->setBaudRate(baudRate); }
    int getBaudRate() override { return inner->getBaudRate(); }
    bool supportsBaudRateChange() override { return inner->supportsBaudRateChange(); }
    KvCom::PortType getPortType() override { return inner->getPortType(); }

private:
    std::unique_ptr<KvCom::SerialPort> inner;
    Figures& seen;
};

// Line time of every byte in the trace at the speed in force when it went.
Seconds wireSeconds(const KvSim::SimTrace& trace, int initialBaud);
std::uint64_t tracedBytes(const KvSim::SimTrace& trace);

// A COM line on a simulated display, paced at the line rate, with the read
// time-outs the COM port class sets: a read waits for all its bytes or its
// whole budget (multiplier per byte plus constant).
class SimComPortSystem final : public KvCom::ComPortSystem {
public:
    explicit SimComPortSystem(KvSim::SimDisplay& simulated) : display(simulated) {}
    std::unique_ptr<KvCom::ComLine> open(const char16_t* path, KvCom::ComOpenError& error) override;

private:
    KvSim::SimDisplay& display;
};

// One COM port whose driver has the service name given (which makes its type).
class OneComDevice final : public KvCom::ComDeviceSource {
public:
    OneComDevice(int portNumber, std::u16string serviceName) : number(portNumber), service(std::move(serviceName)) {}
    bool isNtPlatform() override { return true; }
    std::unique_ptr<KvCom::ComDeviceSet> presentComPorts() override;

private:
    int number;
    std::u16string service;
};

// The simulated HID bus with the bridge's line in between: a data report
// out takes the time of its bytes at the bridge's speed before it is
// delivered, a data report in takes the time of its bytes after the last one.
class PacedHidBus final : public KvCom::HidBus {
public:
    explicit PacedHidBus(KvSim::SimHidBus& simulated) : bus(simulated) {}
    std::unique_ptr<KvCom::HidDevice> open(const char16_t* path, KvCom::HidOpenError& error) override;
    std::vector<KvCom::KvString> interfacePaths() override { return bus.interfacePaths(); }

private:
    KvSim::SimHidBus& bus;
};

// Peak resident set since the last resetPeakRss(), and the current one (bytes).
bool resetPeakRss();
std::int64_t peakRss();
std::int64_t currentRss();
// CPU time of the whole process (user + system), in seconds.
Seconds processCpu();

}  // namespace KvBench

#endif
