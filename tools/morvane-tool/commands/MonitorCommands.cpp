// monitor: what the display shows, until Ctrl+C or a time.
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <thread>

#include "ToolCommand.h"
#include "commands/Commands.h"
#include "platform/KvException.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// Prints each piece the display shows; cell images as braille patterns.
class MonitorPrinter final : public KvCom::MonitorModeListener {
public:
    // Only the family of type 84 streams cell images; the others text lines.
    static constexpr std::uint8_t kImageDeviceType = 84;
    static constexpr int kImageSize = 512;

    MonitorPrinter(bool j, int c, bool images) : asJson(j), cells(c), image(images) {}
    void monitorDataReceived(KvCom::MorvaneDevice*, const std::uint8_t* data, int position, int changed) override
    {
        if (!changed)
            return;
        std::string text;
        if (!image) {
            for (int i = 0; data[i]; ++i)
                text.push_back(static_cast<char>(data[i]));
        } else {
            int count = cells > 0 && cells < kImageSize ? cells : 80;
            for (int i = 0; i < count; ++i)
                text += utf8(KvString(1, static_cast<char16_t>(0x2800 + data[i])));
        }
        std::lock_guard<std::mutex> lock(outputLock);
        if (asJson)
            std::cout << json{{"position", position}, {image ? "cells" : "text", text}}.dump() << std::endl;
        else if (image)
            std::cout << text << std::endl;
        else
            std::cout << position << ": " << text << std::endl;
    }

private:
    bool asJson;
    int cells;
    bool image;
    std::mutex outputLock;
};

int cmdMonitor(Session& s, double seconds)
{
    KvCom::MorvaneDevice& d = s.device();
    interrupted.store(false);
    auto previous = std::signal(SIGINT, onInterrupt);
    MonitorPrinter printer(s.options.json, d.getNumberOfCells(), d.getDeviceType() == MonitorPrinter::kImageDeviceType);
    d.startMonitorMode(&printer);
    auto start = std::chrono::steady_clock::now();
    while (!interrupted.load()) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    d.stopMonitorMode();
    std::signal(SIGINT, previous);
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
