#include "BenchSupport.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "platform/KvException.h"
#include "sim/SimLine.h"

namespace KvBench {

using namespace KvCom;
using Clock = std::chrono::steady_clock;

PauseCountingClock::PauseCountingClock() : counted(std::this_thread::get_id()) {}

void PauseCountingClock::sleep(std::uint32_t milliseconds)
{
    // Sleeps of other threads, such as a port's reader, still happen but stay out of the figures,
    // because they need not delay the measured call.
    if (std::this_thread::get_id() == counted) {
        paused += milliseconds;
        ++count;
        // The two totals are atomic; the lock is for the map, which another thread may copy
        // through lengths().
        std::lock_guard<std::mutex> g(lock);
        ++byLength[milliseconds];
    }
    // The real sleep comes after the lock is released, so a long pause doesn't block lengths() or
    // reset().
    platformClock().sleep(milliseconds);
}

void PauseCountingClock::reset()
{
    // The totals and the map are cleared one after the other, so call this while the counted
    // thread is not sleeping through this clock.
    paused = 0;
    count = 0;
    std::lock_guard<std::mutex> g(lock);
    byLength.clear();
}

std::map<std::uint32_t, std::uint64_t> PauseCountingClock::lengths() const
{
    std::lock_guard<std::mutex> g(lock);
    return byLength;
}

void TimedPort::Figures::reset()
{
    silence.reads = 0;
    silence.waitedNs = 0;
    purges = 0;
    purgeNs = 0;
}

void TimedPort::purge()
{
    auto start = Clock::now();
    inner->purge();
    ++seen.purges;
    // Covers whatever the wrapped port does in its purge, the wait included. If that purge throws,
    // neither the count nor the time is added.
    seen.purgeNs += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

Seconds wireSeconds(const KvSim::SimTrace& trace, int initialBaud)
{
    int baud = initialBaud;
    std::uint64_t ns = 0;
    for (const auto& e : trace.entries()) {
        // A speed change applies to the entries after it, so the order of the trace matters. Bytes
        // of both directions are summed, as if they never overlapped on the line.
        if (e.event == KvSim::SimEvent::BaudRate)
            baud = e.value;
        else if (e.event == KvSim::SimEvent::ToDisplay || e.event == KvSim::SimEvent::FromDisplay)
            ns += KvSim::transferTimeNs(e.bytes.size(), baud);
    }
    return static_cast<double>(ns) / 1e9;
}

std::uint64_t tracedBytes(const KvSim::SimTrace& trace)
{
    std::uint64_t n = 0;
    for (const auto& e : trace.bytes())
        n += e.bytes.size();
    return n;
}

namespace {

class SimComLine final : public ComLine {
public:
    // options() is static, so it can be called here while the object is still being built.
    explicit SimComLine(KvSim::SimDisplay& display) : port(display, options()) {}

    ComSetupResult setLineSettings(int baudRate, int, int, int) override
    {
        port.setBaudRate(baudRate);
        return ComSetupResult::Done;
    }
    ComSetupResult setTimeouts(const ComTimeouts& t) override
    {
        timeouts = t;
        return ComSetupResult::Done;
    }
    ComSetupResult setBaudRate(int baudRate) override
    {
        // Reports that nothing was done when the speed is already in force, and leaves the port
        // alone.
        if (baudRate == port.getBaudRate())
            return ComSetupResult::Unchanged;
        port.setBaudRate(baudRate);
        return ComSetupResult::Done;
    }
    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        port.writeBuffer(data, length);
        written = length;
        return true;
    }
    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        got = 0;
        // With a multiplier of 2, a constant of 50 and a length of 10 the budget is 70 ms. The
        // multiplier is widened to 64 bits first so that the product can't wrap.
        const auto budget = std::chrono::milliseconds(std::uint64_t{timeouts.readTotalMultiplier} * length +
                                                      timeouts.readTotalConstant);
        const auto deadline = Clock::now() + budget;
        // The simulated port waits a millisecond at most per attempt; this
        // loop makes the line's whole budget out of them.
        while (got < length && Clock::now() < deadline)
            got += port.readBuffer(buffer + got, length - got);
        // Running out of time is not a failure: the call succeeds and got tells how many bytes
        // came, possibly 0.
        return true;
    }
    bool takeErrors(std::uint32_t& mask) override
    {
        mask = 0;
        return true;
    }
    void purge() override { port.purge(); }

private:
    static KvSim::SimPortOptions options()
    {
        KvSim::SimPortOptions o;
        // A HID-kind port answers an empty read with 0 instead of throwing.
        o.kind = KvSim::SimPortKind::Hid;
        o.readTimeoutMs = 1;
        // The COM port class makes its own pause before it purges.
        o.purgeWaitMs = 0;
        o.pacing = true;
        // The platform clock is named directly, so the port's own waiting bypasses the
        // pause-counting clock and doesn't raise the floor.
        o.clock = &platformClock();
        return o;
    }

    KvSim::SimPort port;
    ComTimeouts timeouts;
};

class OneComDeviceSet final : public ComDeviceSet {
public:
    OneComDeviceSet(int n, std::u16string s) : number(n), service(std::move(s)) {}
    bool device(std::size_t index) override { return index == 0; }
    bool portName(std::size_t index, KvString& name) override
    {
        if (index != 0)
            return false;
        name = u"COM" + toDecimal(number);
        return true;
    }
    bool serviceName(std::size_t index, char16_t* buffer, std::size_t size) override
    {
        if (index != 0 || size == 0)
            return false;
        copyText(buffer, size, service);
        return true;
    }

private:
    int number;
    std::u16string service;
};

class PacedHidDevice final : public HidDevice {
public:
    explicit PacedHidDevice(std::unique_ptr<HidDevice> device) : inner(std::move(device)) {}

    bool getCapabilities(HidCapabilities& capabilities) override { return inner->getCapabilities(capabilities); }
    void setInputBufferCount(unsigned count) override { inner->setInputBufferCount(count); }
    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t timeoutMs,
                                unsigned& written) override
    {
        // Byte 1 holds the number of data bytes, and the line time is taken from it rather than
        // from the report length, which may include padding. Other reports pass without delay.
        if (length >= 2 && report[0] == kDataOut)
            std::this_thread::sleep_for(std::chrono::nanoseconds(KvSim::transferTimeNs(report[1], baud.load())));
        return inner->writeReport(report, length, timeoutMs, written);
    }
    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t timeoutMs,
                              unsigned& count) override
    {
        HidReadOutcome outcome = inner->readReport(buffer, length, timeoutMs, count);
        if (outcome == HidReadOutcome::Report && count >= 2 && buffer[0] == kDataIn) {
            auto now = Clock::now();
            // Tracks when the line becomes free. If it is busy until 100 ms and a 5 ms report is
            // read at 98 ms, the report is handed over at 105 ms; read at 120 ms on an idle line,
            // it is handed over at 125 ms.
            arrival = std::max(now, arrival) + std::chrono::nanoseconds(KvSim::transferTimeNs(buffer[1], baud.load()));
            std::this_thread::sleep_until(arrival);
        }
        return outcome;
    }
    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
        // The speed is sent high byte first: 00 01 C2 00 is 115200. It is noted before the report
        // is passed on, and later data reports are paced with it.
        if (length >= 5 && report[0] == kBaudReport)
            baud = static_cast<int>((std::uint32_t{report[1]} << 24) | (std::uint32_t{report[2]} << 16) |
                                    (std::uint32_t{report[3]} << 8) | report[4]);
        return inner->setOutputReport(report, length);
    }
    void flushInput() override { inner->flushInput(); }
    void cancelIo() override { inner->cancelIo(); }
    void stop() override { inner->stop(); }

private:
    static constexpr std::uint8_t kDataOut = 0x02;
    static constexpr std::uint8_t kDataIn = 0x01;
    static constexpr std::uint8_t kBaudReport = 0xFD;

    std::unique_ptr<HidDevice> inner;
    // Atomic because a speed change and a report being read can be on different threads. The
    // arrival time below has no such protection and belongs to the thread that reads.
    std::atomic<int> baud{19200};
    Clock::time_point arrival{};
};

std::int64_t statusField(const char* name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    // The kernel gives these values in kB, so "VmRSS: 2048 kB" becomes 2097152; stoll skips the
    // blanks and stops before the unit. The colon in the key keeps a longer field name from
    // matching. A missing field gives -1.
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::stoll(line.substr(key.size())) * 1024;
    return -1;
}

}  // namespace

std::unique_ptr<ComLine> SimComPortSystem::open(const char16_t*, ComOpenError& error)
{
    error = ComOpenError::None;
    return std::make_unique<SimComLine>(display);
}

std::unique_ptr<ComDeviceSet> OneComDevice::presentComPorts()
{
    return std::make_unique<OneComDeviceSet>(number, service);
}

std::unique_ptr<HidDevice> PacedHidBus::open(const char16_t* path, HidOpenError& error)
{
    std::unique_ptr<HidDevice> device = bus.open(path, error);
    // The bus has already set the error, so the null is passed on without a wrapper.
    if (!device)
        return nullptr;
    return std::make_unique<PacedHidDevice>(std::move(device));
}

bool resetPeakRss()
{
    // Writing 5 to this Linux file sets the peak back to the current resident size.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // Without the flush a refused write would show up only when the stream is destroyed, after the
    // result has been taken.
    out.flush();
    return static_cast<bool>(out);
}

std::int64_t peakRss()
{
    return statusField("VmHWM");
}

std::int64_t currentRss()
{
    return statusField("VmRSS");
}

Seconds processCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

}  // namespace KvBench
