// monitor: what the display shows, until Ctrl+C or a time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "ServiceNames.h"
#include "ToolCommand.h"
#include "commands/Commands.h"
#include "device/DeviceModels.h"
#include "platform/ComLine.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// The display's text is 8-bit, in the code page the library exchanges
// names in.
KvString displayText(const std::uint8_t* data)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<char16_t> wide(std::strlen(text) + 1);
    if (KvCom::ansiToWide(wide.data(), text, static_cast<int>(wide.size())) == 0)
        return KvString();
    return KvString(wide.data());
}

// A terminal takes control characters as commands: a line printed for
// reading shows them as their symbols (C1 controls, which have none, as
// the replacement character).
KvString readable(KvString text)
{
    for (char16_t& c : text) {
        if (c < 0x20)
            c = static_cast<char16_t>(0x2400 + c);
        else if (c == 0x7F)
            c = 0x2421;
        else if (c >= 0x80 && c < 0xA0)
            c = 0xFFFD;
    }
    return text;
}

// Prints what the display shows, cell images as braille patterns. A call
// is news when its text or cells or its position differ from the last
// one printed, whether or not the library marks the data as changed: a
// line that moves keeps its text.
class MonitorPrinter final : public KvCom::MonitorModeListener {
public:
    // Only the newest family streams cell images; the others text lines.
    static constexpr int kImageSize = 512;

    MonitorPrinter(bool j, int c, bool images) : asJson(j), cells(c), image(images) {}
    void monitorDataReceived(KvCom::MorvaneDevice*, const std::uint8_t* data, int position, int) override
    {
        KvString shown;
        if (image) {
            int count = cells > 0 && cells < kImageSize ? cells : 80;
            for (int i = 0; i < count; ++i)
                shown.push_back(static_cast<char16_t>(0x2800 + data[i]));
        } else {
            shown = displayText(data);
        }
        if (printed && position == lastPosition && shown == lastShown)
            return;
        printed = true;
        lastPosition = position;
        lastShown = shown;
        if (asJson)
            std::cout << json{{"position", position}, {image ? "cells" : "text", utf8(shown)}}.dump() << std::endl;
        else
            std::cout << position << ": " << utf8(image ? shown : readable(shown)) << std::endl;
    }

private:
    bool asJson;
    int cells;
    bool image;
    bool printed = false;
    int lastPosition = 0;
    KvString lastShown;
};

// A monitor run reads one byte at a time with the port's whole read
// time-out (2.5 s on a COM port, more at some speeds) and ends only when such
// a read has ended. The serial lines of the run wait in short slices
// instead, so that a read under way when the watch is over ends at the next
// slice; from then on a read waits no longer than a display takes to answer,
// which leaves time for the answer to the switch-off and lets the run end at
// once.
class MonitorLines final : public KvCom::ComPortSystem {
public:
    explicit MonitorLines(KvCom::ComPortSystem& system) : inner(system), installed(*this) {}
    // Ends the reads under way now.
    void endReads() { endedAt.store(now());}

    std::unique_ptr<KvCom::ComLine> open(const char16_t* path, KvCom::ComOpenError& error) override
    {
        std::unique_ptr<KvCom::ComLine> line = inner.open(path, error);
        return line ? std::make_unique<Line>(std::move(line), endedAt) : nullptr;
    }
    KvCom::KvString devicePath(int portNumber) override { return inner.devicePath(portNumber); }
    bool needsSettlingPause(KvCom::PortType type) override { return inner.needsSettlingPause(type); }
    const KvCom::ComPortTags& tags() override { return inner.tags(); }

private:
    static constexpr std::uint32_t kSliceMs = 50;
    static constexpr auto kAnswerTime = std::chrono::milliseconds(300);
    using Ticks = std::chrono::steady_clock::rep;
    static Ticks now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

    class Line final : public KvCom::ComLine {
    public:
        Line(std::unique_ptr<KvCom::ComLine> l, const std::atomic<Ticks>& ended) : inner(std::move(l)), endedAt(ended) {}
        KvCom::ComSetupResult setLineSettings(int rate, int parity, int bits, int stop) override
        {
            return inner->setLineSettings(rate, parity, bits, stop);
        }
        KvCom::ComSetupResult setTimeouts(const KvCom::ComTimeouts& timeouts) override
        {
            asked = timeouts;
            KvCom::ComTimeouts slice = timeouts;
            sliced = timeouts.readTotalConstant + timeouts.readTotalMultiplier > kSliceMs;
            if (sliced) {
                slice.readTotalMultiplier = 0;
                slice.readTotalConstant = kSliceMs;
            }
            return inner->setTimeouts(slice);
        }
        KvCom::ComSetupResult setBaudRate(int rate) override { return inner->setBaudRate(rate); }
        bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
        {
            return inner->write(data, length, written);
        }
        bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
        {
            got = 0;
            if (!sliced)
                return inner->read(buffer, length, got);
            const Ticks begun = now();
            const auto budget = std::chrono::milliseconds(asked.readTotalConstant +
                                                          std::uint64_t{asked.readTotalMultiplier} * length);
            const auto start = std::chrono::steady_clock::now();
            const bool interval = asked.readInterval != 0 && asked.readInterval != 0xFFFFFFFFu;
            while (got < length) {
                unsigned n = 0;
                if (!inner->read(buffer + got, length - got, n))
                    return false;
                got += n;
                // Bytes, then a pause longer than the interval: the read is over.
                if ((n > 0 && interval && got < length) || std::chrono::steady_clock::now() - start >= budget)
                    break;
                const Ticks ended = endedAt.load();
                if (ended != 0 && (ended >= begun || std::chrono::steady_clock::now() - start >= kAnswerTime))
                    break;
            }
            return true;
        }
        bool takeErrors(std::uint32_t& mask) override { return inner->takeErrors(mask); }
        void purge() override { inner->purge(); }

    private:
        std::unique_ptr<KvCom::ComLine> inner;
        const std::atomic<Ticks>& endedAt;
        KvCom::ComTimeouts asked;
        bool sliced = false;
    };

    KvCom::ComPortSystem& inner;
    std::atomic<Ticks> endedAt{0};
    KvCom::ScopedComPortSystem installed;
};

std::string displayName(KvCom::MorvaneDevice& d)
{
    std::string name = utf8(d.getDeviceName(nullptr));
    return name.empty() ? "display of type " + hexByte(d.getDeviceType()) : name;
}

// Ctrl+C ends the command while it watches the display.
class InterruptScope {
public:
    InterruptScope()
    {
        interrupted.store(false);
        previous = std::signal(SIGINT, onInterrupt);
    }
    ~InterruptScope() { std::signal(SIGINT, previous); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    void (*previous)(int) = SIG_DFL;
    EndsOnInterrupt endsOnInterrupt;
};

int cmdMonitor(Session& s, double seconds)
{
    KvCom::MorvaneDevice& d = s.device();
    // Waiting is what monitor is for.
    WaitNotice::silence();
    // Started anyway, such a display would be watched until Ctrl+C for a
    // stream that never comes.
    if (!d.isServiceSupported(KvCom::kServiceMonitorMode))
        throw ToolFailure{kDeviceError, "the " + displayName(d) + " on " + s.portName() + " has no monitor mode"};
    InterruptScope watch;
    MonitorPrinter printer(s.options.json, d.getNumberOfCells(), d.getDeviceType() == KvCom::DeviceModels::kKvBrlOs);
    MonitorLines lines(KvCom::comPortSystem());
    d.startMonitorMode(&printer);
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    // Monitor mode goes off by itself only when the run failed.
    while (!interrupted.load() && d.isMonitorModeOn()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (seconds > 0 && left <= std::chrono::steady_clock::duration::zero())
            break;
        std::this_thread::sleep_for(seconds > 0 ? std::min<std::chrono::steady_clock::duration>(
                                                      left, std::chrono::milliseconds(20))
                                                : std::chrono::milliseconds(20));
    }
    const bool endedByItself = !d.isMonitorModeOn();
    try {
        lines.endReads();
        d.stopMonitorMode();
    } catch (const KvException&) {
        throw;
    } catch (const std::exception& e) {
        throw ToolFailure{kDeviceError, "monitor ended: " + std::string(e.what())};
    } catch (...) {
        throw ToolFailure{kDeviceError, "monitor ended by an unexpected failure"};
    }
    if (endedByItself && !interrupted.load())
        throw ToolFailure{kDeviceError, "monitor mode of the " + displayName(d) + " on " + s.portName() + " ended"};
    return interrupted.load() ? kCancelled : kOk;
}

}  // namespace

void addMonitorCommands(CLI::App& app, CommandLine& line)
{
    CLI::App* monitor = app.add_subcommand("monitor", "print what the display shows until Ctrl+C");
    monitor->add_option("--seconds", line.arguments.seconds, "stop after this many seconds of watching")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& text) {
                char* end = nullptr;
                const double value = std::strtod(text.c_str(), &end);
                return end != text.c_str() && *end == 0 && value > 0 && value < 1e9
                           ? std::string()
                           : "--seconds takes a number of seconds above 0, not '" + text + "'";
            },
            ""));
    choose(monitor, line, [](Session& s, const Arguments& a) { return cmdMonitor(s, a.seconds); });
}

}  // namespace KvTool
