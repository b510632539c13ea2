// Input reports of a HID display into the port's ring, with the reads,
// purges and writes of a device operation in between. The port runs its own
// reader thread against a scripted device, or reports go to the ring
// straight from the reads' thread; every report is in the ring before the
// next read, purge or write, so the bytes each read returns are known: a
// data report (ID 0x01, longer than two bytes) adds the count its second byte
// names, at most what the report holds; a full ring keeps its 1023 bytes and
// drops what comes after; any other report changes nothing. Writes go out
// as whole output reports of the declared length.
//
// Input: a byte that picks one of the ports kept open (below 0xF8; below 0x10
// its reports go through the reader thread) or opens one for this input,
// then given input and output report lengths and a flags
// byte (bit 0: a display behind the serial bridge, bit 1: its set-report
// request fails); then the steps.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "config/ProductSettings.h"
#include "platform/Clock.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "FuzzCheck.h"

using namespace KvCom;

namespace {

using KvFuzz::check;

using Bytes = std::vector<std::uint8_t>;

// Lets every wait of the port pass at once. A wait for data lets a whole
// second pass: nothing arrives while the reads wait, and a read that comes up
// short then reaches its deadline in a few rounds instead of forty.
class NoWait : public Clock {
public:
    SystemTime localTime() override { return SystemTime{}; }
    SystemTime utcTime() override { return SystemTime{}; }
    std::uint32_t tickCount() override
    {
        std::lock_guard<std::mutex> g(lock);
        return ticks;
    }
    void sleep(std::uint32_t milliseconds) override { pass(milliseconds); }
    void waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, std::uint32_t milliseconds) override
    {
        pass(std::max<std::uint32_t>(milliseconds, 1000));
    }

private:
    void pass(std::uint32_t milliseconds)
    {
        std::lock_guard<std::mutex> g(lock);
        ticks += milliseconds;
    }
    std::mutex lock;
    std::uint32_t ticks = 0;
};

struct DeviceScript {
    unsigned inputLength = 0;
    unsigned outputLength = 0;
    bool setReportFails = false;

    std::mutex lock;
    std::condition_variable changed;
    // Each report with the count the read reports for it.
    std::deque<std::pair<Bytes, unsigned>> pending;
    bool readerIdle = false;
    bool stopped = false;
    std::vector<Bytes> written;
    std::vector<Bytes> controls;

    void push(Bytes report, unsigned count)
    {
        std::lock_guard<std::mutex> g(lock);
        pending.emplace_back(std::move(report), count);
        readerIdle = false;
        changed.notify_all();
    }
    // The reader asks again only once the last report is in the ring.
    void drain()
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [this] { return (pending.empty() && readerIdle) || stopped; });
    }
};

class ScriptedDevice : public HidDevice {
public:
    explicit ScriptedDevice(DeviceScript& script) : script(script) {}

    bool getCapabilities(HidCapabilities& capabilities) override
    {
        capabilities.inputReportLength = script.inputLength;
        capabilities.outputReportLength = script.outputLength;
        return true;
    }
    void setInputBufferCount(unsigned) override {}
    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t, unsigned& written) override
    {
        std::lock_guard<std::mutex> g(script.lock);
        script.written.emplace_back(report, report + length);
        written = length;
        return HidWriteOutcome::Completed;
    }
    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t, unsigned& count) override
    {
        std::unique_lock<std::mutex> g(script.lock);
        if (script.stopped)
            return HidReadOutcome::Stopped;
        if (script.pending.empty()) {
            script.readerIdle = true;
            script.changed.notify_all();
            script.changed.wait(g, [this] { return !script.pending.empty() || script.stopped; });
            if (script.stopped)
                return HidReadOutcome::Stopped;
        }
        auto [report, reported] = std::move(script.pending.front());
        script.pending.pop_front();
        for (unsigned i = 0; i < length && i < report.size(); ++i)
            buffer[i] = report[i];
        count = reported;
        return HidReadOutcome::Report;
    }
    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
        std::lock_guard<std::mutex> g(script.lock);
        script.controls.emplace_back(report, report + length);
        return !script.setReportFails;
    }
    void flushInput() override {}
    void cancelIo() override {}
    void stop() override
    {
        std::lock_guard<std::mutex> g(script.lock);
        script.stopped = true;
        script.changed.notify_all();
    }

private:
    DeviceScript& script;
};

class ScriptedBus : public HidBus {
public:
    explicit ScriptedBus(DeviceScript& script) : script(script) {}
    std::unique_ptr<HidDevice> open(const char16_t*, HidOpenError& error) override
    {
        error = HidOpenError::None;
        return std::make_unique<ScriptedDevice>(script);
    }
    std::vector<KvString> interfacePaths() override { return {}; }

private:
    DeviceScript& script;
};

KvString pathFor(unsigned productId)
{
    static const char digits[] = "0123456789abcdef";
    KvString path = u"\\\\?\\hid#vid_";
    for (int shift = 12; shift >= 0; shift -= 4)
        path.push_back(static_cast<char16_t>(digits[(KV_USB_VENDOR_ID >> shift) & 0xF]));
    path += u"&pid_";
    for (int shift = 12; shift >= 0; shift -= 4)
        path.push_back(static_cast<char16_t>(digits[(productId >> shift) & 0xF]));
    path += u"#7&1f2e3d4c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    return path;
}

// The port with its report hook reachable, so that reports can also be fed
// to the ring straight from the thread of the reads.
class FeedablePort : public HidPort {
public:
    using HidPort::HidPort;
    void feed(const std::uint8_t* report, unsigned length) { onInputReport(report, length); }
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    Bytes bytes(std::size_t n)
    {
        n = std::min(n, size - at);
        Bytes b(data + at, data + at + n);
        at += n;
        return b;
    }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

void checkDataReports(const std::vector<Bytes>& reports, const Bytes& sent, unsigned outputLength)
{
    const unsigned chunk = outputLength - 2;
    check(reports.size() == (sent.size() + chunk - 1) / chunk);
    std::size_t from = 0;
    for (const Bytes& r : reports) {
        check(r.size() == outputLength);
        const std::size_t k = std::min<std::size_t>(chunk, sent.size() - from);
        check(r[0] == 0x02 && r[1] == k);
        for (std::size_t i = 0; i < k; ++i)
            check(r[2 + i] == sent[from + i]);
        for (std::size_t i = 2 + k; i < r.size(); ++i)
            check(r[i] == 0);
        from += k;
    }
}

void exercise(FeedablePort& port, DeviceScript& script, Input& in, bool threaded);

// A port opened for this input: its construction on either kind of display.
void freshPort(Input& in)
{
    DeviceScript script;
    script.inputLength = 1 + in.byte() % 130;
    script.outputLength = 3 + in.byte() % 70;
    const std::uint8_t flags = in.byte();
    const bool bridge = (flags & 1) != 0;
    script.setReportFails = bridge && (flags & 2) != 0;
    ScriptedBus bus(script);

    std::unique_ptr<FeedablePort> port;
    try {
        port = std::make_unique<FeedablePort>(bus, pathFor(bridge ? 3 : 84).c_str());
    } catch (const ErrorOnInitializationException&) {
        // Only the bridge's speed report can fail here, and the port is
        // then gone with its reader thread.
        check(script.setReportFails);
        return;
    }
    check(!script.setReportFails);
    check(port->supportsBaudRateChange() == bridge);
    check(port->getBaudRate() == 19200);
    check(script.controls.size() == (bridge ? 2u : 0u));
    if (bridge) {
        // Enable, then 19200 baud most significant byte first, as far as the
        // declared report length carries them.
        const Bytes enable = {0xFB, 0x01};
        const Bytes speed = {0xFD, 0x00, 0x00, 0x4B, 0x00};
        for (std::size_t i = 0; i < script.outputLength; ++i) {
            check(script.controls[0][i] == (i < enable.size() ? enable[i] : 0));
            check(script.controls[1][i] == (i < speed.size() ? speed[i] : 0));
        }
    }

    exercise(*port, script, in, true);
    port.reset();
    check(script.stopped);
}

// Ports of a few report shapes, opened once: a port's reader thread costs
// more than most inputs, so most inputs reuse one, starting from a purge.
struct PooledPort {
    DeviceScript script;
    ScriptedBus bus{script};
    std::unique_ptr<FeedablePort> port;
};

void pooledPort(unsigned index, Input& in, bool threaded)
{
    struct Shape {
        unsigned input, output;
        bool bridge;
    };
    static const Shape shapes[] = {{65, 65, false}, {65, 65, true}, {9, 3, false}, {3, 5, true},
                                   {2, 64, false},  {130, 70, true}, {1, 3, false}, {33, 4, true}};
    static PooledPort pool[8];
    PooledPort& p = pool[index % 8];
    if (!p.port) {
        const Shape& shape = shapes[index % 8];
        p.script.inputLength = shape.input;
        p.script.outputLength = shape.output;
        p.port = std::make_unique<FeedablePort>(p.bus, pathFor(shape.bridge ? 3 : 84).c_str());
    }
    p.port->purge();
    {
        std::lock_guard<std::mutex> g(p.script.lock);
        p.script.written.clear();
    }
    exercise(*p.port, p.script, in, threaded);
    // Nothing of this input may be left for the next one.
    p.script.drain();
    p.port->purge();
}

void exercise(FeedablePort& port, DeviceScript& script, Input& in, bool threaded)
{
    // What the ring holds, oldest first.
    std::deque<std::uint8_t> model;
    auto store = [&](const Bytes& report, unsigned length) {
        if (length > 2 && report[0] == 0x01) {
            const unsigned n = std::min<unsigned>(report[1], length - 2);
            for (unsigned i = 0; i < n && model.size() < HidPort::kRingSize - 1; ++i)
                model.push_back(report[2 + i]);
        }
    };
    bool inFlight = false;
    while (in.more()) {
        const std::uint8_t op = in.byte();
        if (op % 7 != 0 && inFlight) {
            script.drain();
            inFlight = false;
        }
        switch (op % 7) {
        case 0: {
            // A report as the device's read gives it; the read says it holds
            // count bytes, which may be more than the input report length.
            // Through the reader thread, or, as it would hand it on, straight
            // into the ring (a thread hand-over costs more than the rest).
            const unsigned count = in.byte();
            Bytes report = in.bytes(count);
            report.resize(count, 0);
            const unsigned seen = std::min(count, script.inputLength);
            store(report, seen);
            if (threaded) {
                script.push(std::move(report), count);
                inFlight = true;
            } else if (seen > 0) {
                port.feed(report.data(), seen);
            }
            break;
        }
        case 6: {
            // A report of exactly its length, so that the sanitizer sees a
            // read beyond it.
            const unsigned count = in.byte();
            Bytes report = in.bytes(count);
            store(report, static_cast<unsigned>(report.size()));
            std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[report.size() + (report.empty() ? 1 : 0)]);
            std::copy(report.begin(), report.end(), exact.get());
            port.feed(exact.get(), static_cast<unsigned>(report.size()));
            break;
        }
        case 1:
        case 5: {
            const unsigned n = in.byte() * 5u + op / 64;
            Bytes buffer(n + 1, 0xA5);
            const unsigned got = port.readBuffer(buffer.data(), n, op % 7 == 1);
            check(got == std::min<std::size_t>(n, model.size()));
            for (unsigned i = 0; i < got; ++i) {
                check(buffer[i] == model.front());
                model.pop_front();
            }
            check(buffer[n] == 0xA5);
            break;
        }
        case 2: {
            const std::uint8_t b = port.readByte();
            if (model.empty()) {
                check(b == 0);
            } else {
                check(b == model.front());
                model.pop_front();
            }
            break;
        }
        case 3:
            port.purge();
            model.clear();
            break;
        case 4: {
            Bytes sent = in.bytes(in.byte());
            std::size_t before;
            {
                std::lock_guard<std::mutex> g(script.lock);
                before = script.written.size();
            }
            port.writeBuffer(sent.data(), static_cast<unsigned>(sent.size()));
            std::lock_guard<std::mutex> g(script.lock);
            checkDataReports(std::vector<Bytes>(script.written.begin() + static_cast<std::ptrdiff_t>(before),
                                                script.written.end()),
                             sent, script.outputLength);
            break;
        }
        }
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Installed for the whole run: the pooled ports outlive every input.
    static NoWait noWait;
    static ScopedClock scope(noWait);
    Input in(data, size);
    const std::uint8_t pick = in.byte();
    if (pick >= 0xF8)
        freshPort(in);
    else
        pooledPort(pick, in, pick < 0x10);
    return 0;
}
