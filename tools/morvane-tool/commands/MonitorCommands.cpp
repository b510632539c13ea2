// monitor: what the display shows, until Ctrl+C or a time.
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>
#include <vector>

#include "ServiceNames.h"
#include "ToolCommand.h"
#include "commands/Commands.h"
#include "device/DeviceModels.h"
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
    d.startMonitorMode(&printer);
    auto start = std::chrono::steady_clock::now();
    // Monitor mode goes off by itself only when the run failed.
    while (!interrupted.load() && d.isMonitorModeOn()) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool endedByItself = !d.isMonitorModeOn();
    try {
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
    monitor->add_option("--seconds", line.arguments.seconds, "stop after this many seconds");
    choose(monitor, line, [](Session& s, const Arguments& a) { return cmdMonitor(s, a.seconds); });
}

}  // namespace KvTool
