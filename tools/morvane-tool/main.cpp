// morvane-tool: a service command line for Morvane braille displays.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Progress.h"
#include "ToolFiles.h"
#include "ToolPorts.h"
#include "ToolTerminal.h"
#include "device/MorvaneDevice.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/Text.h"
#include "serviceinfo/MonthYear.h"
#include "serviceinfo/ServiceInfo.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;
using KvCom::KvStringView;
using namespace KvTool;

namespace {

enum ExitCode { kOk = 0, kDeviceError = 1, kUsageError = 2, kNoDisplay = 3, kCancelled = 130 };

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int)
{
    interrupted.store(true);
}

// A failure the tool itself finds (a bad value, an unconfirmed action).
struct ToolFailure {
    int code;
    std::string text;
};

std::string utf8(KvStringView text)
{
    return KvCom::toUtf8(text);
}

// The library's messages are laid out for message boxes; one line reads
// better on a terminal.
std::string oneLine(const char16_t* message)
{
    std::string text = utf8(message ? message : u"");
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line.push_back(' ');
        } else {
            line.push_back(c);
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string baseName(const std::string& path)
{
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string monthText(const KvCom::MonthYear& m)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d/%04d", m.getMonth(), m.getYear());
    return buffer;
}

std::string hexByte(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value & 0xFF);
    return buffer;
}

// Answers the delivery year of a fresh record from the display's serial number.
class DeliveryYearOfDevice final : public KvCom::DeliveryYearSource {
public:
    explicit DeliveryYearOfDevice(KvCom::MorvaneDevice& d) : device(d) {}
    int getDeliveryYear() override { return device.getDeliveryYear(); }

private:
    KvCom::MorvaneDevice& device;
};

struct Options {
    std::string port = "auto";
    bool json = false;
    bool yes = false;
};

class Session {
public:
    explicit Session(const Options& o) : options(o) {}

    ToolDevice& device()
    {
        if (!display)
            open();
        return *display;
    }
    const std::string& portName() const { return chosenPort; }
    const Options& options;

    int protocolVersion()
    {
        device();
        try {
            std::unique_ptr<KvCom::SerialPort> port = openRawPort(chosenPort);
            return display->requestProtocolVersion(*port);
        } catch (const KvException&) {
            return 0;
        }
    }

private:
    void open()
    {
        if (options.port != "auto") {
            chosenPort = options.port;
            display = openDisplay(chosenPort);
            return;
        }
        std::vector<PortCandidate> ports = candidatePorts();
        for (const PortCandidate& candidate : ports) {
            try {
                display = openDisplay(candidate.name);
                chosenPort = candidate.name;
                return;
            } catch (const KvException&) {
            } catch (const BadPortName&) {
            }
        }
        std::string tried;
        for (const PortCandidate& candidate : ports)
            tried += (tried.empty() ? "" : ", ") + candidate.name;
        throw ToolFailure{kNoDisplay, "no display answered on any port" +
                                          (tried.empty() ? std::string(" (no serial or HID ports found)") : " (tried " + tried + ")")};
    }

    std::unique_ptr<ToolDevice> display;
    std::string chosenPort;
};

void print(const Options& options, const json& document, const std::vector<std::pair<std::string, std::string>>& lines)
{
    if (options.json) {
        std::cout << document.dump(2) << "\n";
        return;
    }
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, line.first.size());
    for (const auto& line : lines)
        std::cout << line.first << ":" << std::string(width - line.first.size() + 1, ' ') << line.second << "\n";
}

void confirm(const Options& options, const std::string& question)
{
    if (options.yes)
        return;
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes"))
        throw ToolFailure{kUsageError, "not confirmed; nothing was changed (--yes confirms in scripts)"};
}

json describeDevice(Session& s)
{
    KvCom::MorvaneDevice& d = s.device();
    json j;
    j["port"] = s.portName();
    j["deviceType"] = d.getDeviceType();
    j["model"] = utf8(d.getDeviceName(nullptr));
    j["cells"] = d.getNumberOfCells();
    j["protocolVersion"] = s.protocolVersion();
    KvString serial = d.getSerialNumber();
    j["serialNumber"] = utf8(serial);
    return j;
}


KvCom::MonthYear parseMonth(const std::string& text)
{
    int month = 0, year = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &month, &year, &rest) != 2 || month < 1 || month > 12 || year < 1990
        || year > 2089)
        throw ToolFailure{kUsageError, "\"" + text + "\" is not a month MM/YYYY between 01/1990 and 12/2089"};
    return KvCom::MonthYear(month, year);
}

json serviceJson(KvCom::ServiceInfo& info)
{
    json j;
    j["recordVersion"] = info.getRecordVersion();
    j["dealer"] = info.getDealerId();
    j["delivery"] = monthText(info.getDeliveryDate());
    j["lastMaintenance"] = info.getHasLastMaintenance() ? json(monthText(info.getLastMaintenance())) : json(nullptr);
    j["nextMaintenance"] = monthText(info.nextMaintenance());
    j["maintenanceIntervalYears"] = info.getMaintenanceIntervalYears();
    j["reminder"] = info.getHasReminderDate() ? json(monthText(info.getMaintenanceReminderDate())) : json(nullptr);
    j["ageLimitYears"] = info.getAgeLimitYears();
    j["ageNotice"] = info.getHasAgeNoticeDate() ? json(monthText(info.getAgeNoticeDate())) : json(nullptr);
    KvCom::MonthYear now;
    now.setToNow();
    const KvCom::MonthYear& delivery = info.getDeliveryDate();
    int months = (now.getYear() - delivery.getYear()) * 12 + now.getMonth() - delivery.getMonth();
    j["ageMonths"] = months < 0 ? 0 : months;
    return j;
}

void printService(const Options& o, json j)
{
    auto text = [](const json& v) { return v.is_null() ? std::string("none") : v.is_string() ? v.get<std::string>() : v.dump(); };
    print(o, j, {{"delivery", text(j["delivery"])}, {"dealer", text(j["dealer"])},
                 {"last maintenance", text(j["lastMaintenance"])}, {"next maintenance", text(j["nextMaintenance"])},
                 {"interval (years)", text(j["maintenanceIntervalYears"])}, {"reminder", text(j["reminder"])},
                 {"age notice", text(j["ageNotice"])}, {"age (months)", text(j["ageMonths"])}});
}

int cmdDetect(const Options& o)
{
    json list = json::array();
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<PortCandidate> ports;
    if (o.port != "auto")
        ports.push_back({o.port, "given"});
    else
        ports = candidatePorts();
    json kinds = json::array();
    for (const PortCandidate& c : ports)
        if (std::find(kinds.begin(), kinds.end(), c.kind) == kinds.end())
            kinds.push_back(c.kind);
    for (const PortCandidate& c : ports) {
        Options one = o;
        one.port = c.name;
        Session s(one);
        try {
            json j = describeDevice(s);
            list.push_back(j);
            lines.push_back({c.name, j["model"].get<std::string>() + " (type " + hexByte(j["deviceType"].get<int>()) +
                                         ", " + std::to_string(j["cells"].get<int>()) + " cells, protocol " +
                                         std::to_string(j["protocolVersion"].get<int>()) + ", serial " +
                                         j["serialNumber"].get<std::string>() + ")"});
        } catch (const KvException&) {
        } catch (const BadPortName&) {
        }
    }
    json doc;
    doc["portTypes"] = kinds;
    doc["displays"] = list;
    if (o.json)
        std::cout << doc.dump(2) << "\n";
    else if (lines.empty())
        std::cout << "no display found\n";
    else
        print(o, doc, lines);
    if (list.empty()) {
        std::cerr << "morvane-tool: no display answered";
        if (!ports.empty()) {
            std::string tried;
            for (const PortCandidate& c : ports)
                tried += (tried.empty() ? "" : ", ") + c.name;
            std::cerr << " on " << tried;
        }
        std::cerr << " (identification sent, no answer)\n";
        return kNoDisplay;
    }
    return kOk;
}

int cmdInfo(Session& s)
{
    json j = describeDevice(s);
    KvCom::MorvaneDevice& d = s.device();
    try {
        // The serial number holds two digits of the year.
        int twoDigits = d.getDeliveryYear();
        KvCom::MonthYear delivery(1, 2000);
        delivery.setTwoDigitYear(twoDigits);
        j["deliveryYear"] = delivery.getYear();
    } catch (const KvException&) {
        j["deliveryYear"] = nullptr;
    }
    j["validSerialNumber"] = d.hasValidSerialNumber();
    try {
        KvCom::ServiceInfo info;
        d.sendServiceInformation(info);
        j["service"] = serviceJson(info);
    } catch (const KvException&) {
        j["service"] = nullptr;
    }
    json services = json::array();
    for (int n = 1; n < 64; ++n)
        if (d.isServiceSupported(n))
            services.push_back(n);
    j["services"] = services;
    if (s.options.json) {
        std::cout << j.dump(2) << "\n";
        return kOk;
    }
    std::string serviceList;
    for (const json& n : services)
        serviceList += (serviceList.empty() ? "" : " ") + n.dump();
    std::vector<std::pair<std::string, std::string>> lines = {
        {"port", s.portName()},
        {"model", j["model"].get<std::string>()},
        {"type", hexByte(j["deviceType"].get<int>())},
        {"cells", std::to_string(j["cells"].get<int>())},
        {"protocol version", std::to_string(j["protocolVersion"].get<int>())},
        {"serial number", j["serialNumber"].get<std::string>()},
        {"delivery year", j["deliveryYear"].is_null() ? "unknown" : j["deliveryYear"].dump()},
        {"services", serviceList.empty() ? "none" : serviceList}};
    if (j["service"].is_null()) {
        lines.push_back({"service information", "not available"});
    } else {
        const json& sv = j["service"];
        auto text = [](const json& v) { return v.is_null() ? std::string("none") : v.is_string() ? v.get<std::string>() : v.dump(); };
        lines.push_back({"last maintenance", text(sv["lastMaintenance"])});
        lines.push_back({"next maintenance", text(sv["nextMaintenance"])});
        lines.push_back({"age (months)", text(sv["ageMonths"])});
    }
    print(s.options, j, lines);
    return kOk;
}

int cmdServiceShow(Session& s)
{
    KvCom::ServiceInfo info;
    s.device().sendServiceInformation(info);
    printService(s.options, serviceJson(info));
    return kOk;
}

// Maintenance done now: the record keeps its delivery and dealer and counts
// the next interval from this month. A record the display cannot give back
// is started afresh.
int cmdServiceReset(Session& s)
{
    KvCom::MorvaneDevice& d = s.device();
    KvCom::ServiceInfo info;
    try {
        d.sendServiceInformation(info);
        KvCom::MonthYear now;
        now.setToNow();
        info.setLastMaintenance(now);
        info.setHasLastMaintenance(true);
        info.setHasReminderDate(false);
    } catch (const KvCom::ServiceInfoCorrupted&) {
        DeliveryYearOfDevice source(d);
        info.resetForDevice(&source, true);
    }
    d.receiveServiceInformation(info);
    std::cerr << "service information reset on " << s.portName() << "\n";
    return cmdServiceShow(s);
}

int cmdServiceSetNext(Session& s, const std::string& month)
{
    KvCom::MonthYear next = parseMonth(month);
    KvCom::MorvaneDevice& d = s.device();
    KvCom::ServiceInfo info;
    d.sendServiceInformation(info);
    info.setMaintenanceReminderDate(next);
    info.setHasReminderDate(true);
    d.receiveServiceInformation(info);
    return cmdServiceShow(s);
}

int cmdSerialSet(Session& s, const std::string& text)
{
    if (text.empty() || text.size() > 40)
        throw ToolFailure{kUsageError, "a serial number has 1 to 40 characters"};
    KvCom::MorvaneDevice& d = s.device();
    confirm(s.options, "Write the serial number \"" + text + "\" into the display on " + s.portName() + " (now \"" +
                           utf8(d.getSerialNumber()) + "\")?");
    d.setSerialNumber(KvCom::fromUtf8(text));
    std::cerr << "serial number written\n";
    return kOk;
}

int cmdTablesList(Session& s)
{
    KvCom::MorvaneDevice& d = s.device();
    // Older generations know only one of the two questions; the listing
    // fails only when the display answers neither.
    KvCom::BrailleTableNames names;
    bool haveNames = true;
    try {
        d.getBrailleTablesNames(names);
    } catch (const KvCom::WrongProtocolVersionException&) {
        haveNames = false;
    }
    int first = 0, second = 0;
    bool haveUsed = true;
    try {
        d.getUsedBrailleTables(first, second);
    } catch (const KvCom::WrongProtocolVersionException&) {
        if (!haveNames)
            throw;
        haveUsed = false;
    }
    json j;
    json tables = json::array();
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& entry : names) {
        tables.push_back({{"slot", entry.first}, {"name", utf8(entry.second)}});
        lines.push_back({"slot " + std::to_string(entry.first), utf8(entry.second)});
    }
    j["tables"] = haveNames ? tables : json(nullptr);
    j["used"] = haveUsed ? json::array({first, second}) : json(nullptr);
    if (haveUsed)
        lines.push_back({"in use", std::to_string(first) + " " + std::to_string(second)});
    if (!s.options.json && haveNames && names.empty())
        std::cout << "no braille tables\n";
    print(s.options, j, lines);
    return kOk;
}

int cmdTablesActivate(Session& s, int slot)
{
    if (slot < 1 || slot > 9)
        throw ToolFailure{kUsageError, "a braille table slot is 1 to 9"};
    s.device().activateBrailleTable(slot);
    return kOk;
}

// A braille table image is the 256 bytes of the file, sent unchanged.
int cmdTablesPut(Session& s, int slot, const std::string& file, std::string name, bool backward)
{
    if (slot < 1 || slot > 9)
        throw ToolFailure{kUsageError, "a braille table slot is 1 to 9"};
    std::FILE* in = openLocalForReading(file);
    if (!in)
        throw ToolFailure{kUsageError, "cannot read \"" + file + "\""};
    std::uint8_t table[257];
    std::size_t got = std::fread(table, 1, sizeof table, in);
    std::fclose(in);
    if (got != 256)
        throw ToolFailure{kUsageError, "\"" + file + "\" is not a braille table: a table has exactly 256 bytes"};
    if (name.empty()) {
        name = baseName(file);
        std::size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && dot > 0)
            name.resize(dot);
    }
    s.device().receiveBrailleTable(table, KvCom::fromUtf8(name).c_str(), slot, backward);
    std::cerr << "braille table \"" << name << "\" loaded into slot " << slot << "\n";
    return kOk;
}

int cmdBattery(Session& s)
{
    KvCom::BatteryInfo info;
    s.device().requestBatteryInfo(&info);
    json j = {{"word1", info.word1}, {"word2", info.word2}, {"byte1", info.byte1}, {"byte2", info.byte2},
              {"byte3", info.byte3}};
    print(s.options, j,
          {{"word 1", std::to_string(info.word1)}, {"word 2", std::to_string(info.word2)},
           {"byte 1", std::to_string(info.byte1)}, {"byte 2", std::to_string(info.byte2)},
           {"byte 3", std::to_string(info.byte3)}});
    return kOk;
}

int cmdClockGet(Session& s)
{
    KvCom::DeviceDateTime t;
    s.device().getRealTimeClock(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute, t.second);
    json j = {{"clock", text}, {"year", t.year},  {"month", t.month},  {"day", t.day},
              {"hour", t.hour}, {"minute", t.minute}, {"second", t.second}};
    print(s.options, j, {{"clock", text}});
    return kOk;
}

int cmdClockSet(Session& s, const std::string& when, bool now)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (now) {
        KvCom::SystemTime t = KvCom::clock().localTime();
        year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
    } else {
        char rest = 0;
        if (std::sscanf(when.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest) != 6
            && std::sscanf(when.c_str(), "%d-%d-%dT%d:%d:%d%c", &year, &month, &day, &hour, &minute, &second, &rest) != 6)
            throw ToolFailure{kUsageError, "give --now or a time as \"YYYY-MM-DD HH:MM:SS\""};
    }
    if (year < 1 || year > 65535 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw ToolFailure{kUsageError, "\"" + when + "\" is not a valid date and time"};
    std::uint8_t field[KvCom::kDateTimeFieldSize] = {
        static_cast<std::uint8_t>(year >> 8), static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(month),
        static_cast<std::uint8_t>(day),       static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
        static_cast<std::uint8_t>(second)};
    s.device().setRealTimeClock(field);
    return kOk;
}

int cmdPinGet(Session& s)
{
    char16_t buffer[64] = {};
    s.device().getBluetoothPin(buffer, 64);
    std::string pin = utf8(buffer);
    print(s.options, json{{"pin", pin}}, {{"pin", pin}});
    return kOk;
}

int cmdPinSet(Session& s, const std::string& pin)
{
    if (pin.empty() || pin.size() > 16)
        throw ToolFailure{kUsageError, "a Bluetooth PIN has 1 to 16 characters"};
    confirm(s.options, "Set a new Bluetooth PIN on the display on " + s.portName() + "?");
    s.device().setBluetoothPin(KvCom::fromUtf8(pin).c_str());
    return kOk;
}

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


// Shows the progress the device reports and turns Ctrl+C into the device's
// own cancel, so that the display ends the transfer cleanly.
class TransferWatch final : public KvCom::FileTransferSink {
public:
    TransferWatch(KvCom::MorvaneDevice& d, std::string shownName)
        : device(d), name(std::move(shownName)), plain(name), terminal(stderrIsTerminal()),
          start(std::chrono::steady_clock::now())
    {
        interrupted.store(false);
        previous = std::signal(SIGINT, onInterrupt);
        watcher = std::thread([this] {
            while (!finished.load()) {
                if (interrupted.load() && !cancelled.exchange(true))
                    device.cancelTransfer();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~TransferWatch() override
    {
        finished.store(true);
        watcher.join();
        std::signal(SIGINT, previous);
        if (terminal && drawn)
            std::cerr << "\n";
    }
    bool wasCancelled() const { return cancelled.load() || interrupted.load(); }
    // Ends a bar drawn in place before other lines follow.
    void endLine()
    {
        if (terminal && drawn)
            std::cerr << "\n";
        drawn = false;
    }

    void progress(KvCom::MorvaneDevice*, const char16_t*, int, int, std::uint64_t, std::uint64_t fileBytes, std::uint64_t,
                  std::uint64_t fileDone) override
    {
        if (terminal) {
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::cerr << "\r" << progressBar(name, fileDone, fileBytes, static_cast<std::uint64_t>(elapsed.count()),
                                             terminalColumns())
                      << "\x1b[K" << std::flush;
            drawn = true;
        } else {
            std::cerr << plain.update(fileDone, fileBytes) << std::flush;
        }
    }

private:
    KvCom::MorvaneDevice& device;
    std::string name;
    PlainProgress plain;
    bool terminal;
    bool drawn = false;
    std::chrono::steady_clock::time_point start;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancelled{false};
    std::thread watcher;
    void (*previous)(int) = SIG_DFL;
};

std::string entryTime(const KvCom::DeviceFileEntry& e)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02d", e.year, e.month, e.day, e.hour, e.minute, e.second);
    return text;
}

// The display's listing, owned here.
struct FileListing {
    KvCom::DeviceFileList entries;
    ~FileListing()
    {
        for (KvCom::DeviceFileEntry* e : entries)
            delete e;
    }
};

// Displays with folders take names from the root: where the display stands
// is not known to a tool that has just started, so every name is made whole.
std::string rooted(const std::string& name)
{
    std::string whole = name.empty() || name[0] != '/' ? "/" + name : name;
    while (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    return whole;
}

std::string parentFolder(const std::string& rootedName)
{
    std::size_t cut = rootedName.find_last_of('/');
    return cut == 0 || cut == std::string::npos ? "/" : rootedName.substr(0, cut);
}

ToolFailure noFolders(Session& s)
{
    return ToolFailure{kDeviceError, "the " + utf8(s.device().getDeviceName(nullptr)) + " on " + s.portName() +
                                         " keeps no folders; give a plain file name"};
}

// The name a file has on the display, from what the user typed.
std::string displayName(Session& s, const std::string& name)
{
    return s.device().supportsExtendedFileTransfer() ? rooted(name) : name;
}

void listFolder(Session& s, const std::string& folder, FileListing& listing)
{
    ToolDevice& d = s.device();
    if (d.supportsExtendedFileTransfer())
        d.changeFolder(KvCom::fromUtf8(folder.empty() ? std::string("/") : rooted(folder)).c_str());
    else if (!folder.empty())
        throw noFolders(s);
    d.sendFileList(&listing.entries);
}

int cmdFilesList(Session& s, const std::string& folder)
{
    FileListing listing;
    listFolder(s, folder, listing);
    json files = json::array();
    for (const KvCom::DeviceFileEntry* e : listing.entries) {
        // The older displays keep no time; their fields are all zero.
        bool dated = e->year != 0 || e->month != 0 || e->day != 0;
        files.push_back({{"name", utf8(e->fullName)}, {"folder", utf8(e->folder)}, {"size", e->size},
                         {"type", e->type}, {"folderEntry", e->type == 2},
                         {"modified", dated ? json(entryTime(*e)) : json(nullptr)}});
        if (!s.options.json)
            std::cout << (e->type == 2 ? "d " : "- ") << std::string(12 - std::min<std::size_t>(12, std::to_string(e->size).size()), ' ')
                      << e->size << "  " << (dated ? entryTime(*e) : std::string(19, '-')) << "  " << utf8(e->fullName) << "\n";
    }
    if (s.options.json)
        std::cout << json{{"files", files}}.dump(2) << "\n";
    else if (files.empty())
        std::cout << "no files\n";
    return kOk;
}

int cmdFilesMakeFolder(Session& s, const std::string& path, bool parents)
{
    ToolDevice& d = s.device();
    if (!d.supportsExtendedFileTransfer())
        throw noFolders(s);
    d.makeFolder(KvCom::fromUtf8(rooted(path)).c_str(), parents);
    return kOk;
}

int cmdFilesDf(Session& s)
{
    std::uint64_t first = 0, freeSpace = 0;
    s.device().sendDiskSpace(first, freeSpace);
    print(s.options, json{{"first", first}, {"free", freeSpace}},
          {{"first value", std::to_string(first)}, {"free", std::to_string(freeSpace) + " (" + humanBytes(freeSpace) + ")"}});
    return kOk;
}

int cmdFilesRemove(Session& s, const std::string& name)
{
    s.device().deleteFile(KvCom::fromUtf8(displayName(s, name)).c_str());
    return kOk;
}

int cmdFilesMove(Session& s, const std::string& from, const std::string& to)
{
    s.device().renameFile(KvCom::fromUtf8(displayName(s, from)).c_str(), KvCom::fromUtf8(displayName(s, to)).c_str());
    return kOk;
}


int cmdFilesGet(Session& s, std::string name, std::string local)
{
    ToolDevice& d = s.device();
    name = displayName(s, name);
    if (local.empty())
        local = baseName(name);
    // The transfer needs the size the display lists for the file.
    std::uint64_t size = 0;
    bool found = false;
    {
        FileListing listing;
        listFolder(s, d.supportsExtendedFileTransfer() ? parentFolder(name) : std::string(), listing);
        for (const KvCom::DeviceFileEntry* e : listing.entries)
            if (utf8(e->fullName) == name) {
                if (e->type == 2)
                    throw ToolFailure{kUsageError, "\"" + name + "\" is a folder"};
                size = e->size;
                found = true;
            }
    }
    if (!found)
        throw ToolFailure{kDeviceError, "\"" + name + "\" is not in the display's file list"};
    // The file is written under a name of its own and put in place only when
    // complete, so that a failed or cancelled transfer leaves nothing behind.
    std::string partial = local + ".part";
    KvCom::KvString partialPath = KvCom::fromUtf8(partial);
    try {
        TransferWatch watch(d, name);
        d.sendFile(KvCom::fromUtf8(name).c_str(), partialPath.c_str(), size, &watch);
        if (watch.wasCancelled())
            throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- transfer cancelled"));
    } catch (...) {
        removeLocalFile(partial);
        throw;
    }
    if (!renameLocalFile(partial, local)) {
        removeLocalFile(partial);
        throw ToolFailure{kDeviceError, "cannot write \"" + local + "\""};
    }
    return kOk;
}

int cmdFilesPut(Session& s, const std::string& local, std::string name, int table, int attribute)
{
    if (name.empty())
        name = baseName(local);
    name = displayName(s, name);
    KvCom::MorvaneDevice& d = s.device();
    TransferWatch watch(d, name);
    d.receiveFile(KvCom::fromUtf8(local).c_str(), KvCom::fromUtf8(name).c_str(), table, attribute, &watch);
    if (watch.wasCancelled())
        throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- transfer cancelled"));
    return kOk;
}

const char* phaseText(KvCom::FirmwarePhase phase)
{
    switch (phase) {
    case KvCom::CountingFiles: return "counting files";
    case KvCom::EnteringBootMode: return "entering boot mode";
    case KvCom::BootModeReached: return "boot mode reached";
    case KvCom::ProbingFlashBanks: return "probing flash banks";
    case KvCom::PreparingFlash: return "preparing flash";
    case KvCom::LeavingBootMode: return "leaving boot mode";
    case KvCom::UploadingFile: return "uploading";
    }
    return "working";
}

// Phases as lines, the upload itself as the transfer's progress.
class FirmwareWatch final : public KvCom::FirmwareUploadSink, public KvCom::SecondaryFirmwareUploadProgressSink {
public:
    FirmwareWatch(KvCom::MorvaneDevice& d, const std::string& name) : transfer(d, name), lastPercent(-1) {}
    bool wasCancelled() const { return transfer.wasCancelled(); }

    void progress(KvCom::MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override
    {
        transfer.progress(device, fileName, fileCount, fileIndex, totalBytes, fileBytes, totalDone, fileDone);
    }
    void phase(KvCom::MorvaneDevice*, KvCom::FirmwarePhase phase) override
    {
        transfer.endLine();
        std::cerr << "firmware: " << phaseText(phase) << "\n" << std::flush;
    }
    void progress(KvCom::MorvaneDevice*, int, const char16_t*, std::uint8_t percent) override
    {
        // The copy reports 0 to 50 %, the installation 50 to 100 %.
        if (percent / 10 != lastPercent / 10 || (percent == 100 && lastPercent != 100))
            std::cerr << "firmware: " << static_cast<int>(percent) << "%\n" << std::flush;
        lastPercent = percent;
    }

private:
    TransferWatch transfer;
    int lastPercent;
};

enum class FirmwareKind { Main, Braille, Usb };

int cmdFirmware(Session& s, FirmwareKind kind, const std::string& file)
{
    KvCom::MorvaneDevice& d = s.device();
    const char* what = kind == FirmwareKind::Main ? "firmware" : kind == FirmwareKind::Braille ? "braille controller firmware" : "USB controller firmware";
    confirm(s.options, std::string("Load the ") + what + " \"" + file + "\" into the " + utf8(d.getDeviceName(nullptr)) +
                           " on " + s.portName() + "? Do not disconnect the display until it has finished.");
    KvString path = KvCom::fromUtf8(file);
    FirmwareWatch watch(d, baseName(file));
    if (kind == FirmwareKind::Main)
        d.loadFirmware(path.c_str(), &watch);
    else if (kind == FirmwareKind::Braille)
        d.loadBrailleFirmware(path.c_str(), &watch);
    else
        d.loadUsbFirmware(path.c_str(), &watch);
    if (watch.wasCancelled())
        throw KvCom::TransmissionCanceledByUserException(KvString(u"morvane-tool -- upload cancelled"));
    std::cerr << "firmware loaded\n";
    return kOk;
}

}  // namespace

int main(int argc, char** argv)
{
    const CLI::Validator existingLocalFile(
        [](std::string& path) {
            return localFileExists(path) ? std::string() : "no such file: " + path;
        },
        "FILE");
    CLI::App app{"Service tool for Morvane braille displays", "morvane-tool"};
    app.require_subcommand(1);
    // Display names begin with "/" on every platform; they are not options.
    app.allow_windows_style_options(false);
    Options o;
    app.add_option("-p,--port", o.port, "port of the display: /dev/ttyUSB0, COM3, a HID path, or auto")
        ->capture_default_str();
    app.add_flag("--json", o.json, "one JSON document on standard output");
    app.add_flag("-y,--yes", o.yes, "do not ask before changing the display");

    int code = kOk;
    std::function<int(Session&)> action;
    bool isDetect = false;

    app.add_subcommand("detect", "list the displays that answer")->callback([&] { isDetect = true; });
    app.add_subcommand("info", "identification, serial number, service information, services")
        ->callback([&] { action = cmdInfo; });

    CLI::App* service = app.add_subcommand("service", "the display's service information");
    service->require_subcommand(1);
    service->add_subcommand("show", "print the service information")->callback([&] { action = cmdServiceShow; });
    service->add_subcommand("reset", "record a maintenance done this month")->callback([&] { action = cmdServiceReset; });
    static std::string nextMonth;
    service->add_subcommand("set-next", "set the month of the next maintenance reminder")
        ->callback([&] { action = [](Session& s) { return cmdServiceSetNext(s, nextMonth); }; })
        ->add_option("MONTH/YEAR", nextMonth, "for example 03/2028")
        ->required();

    static std::string serialText;
    CLI::App* serial = app.add_subcommand("serial", "the display's serial number");
    serial->require_subcommand(1);
    serial->add_subcommand("set", "write a new serial number (asks first)")
        ->callback([&] { action = [](Session& s) { return cmdSerialSet(s, serialText); }; })
        ->add_option("TEXT", serialText, "the serial number")
        ->required();

    static int slot = 0;
    CLI::App* tables = app.add_subcommand("tables", "braille tables in the display");
    tables->require_subcommand(1);
    tables->add_subcommand("ls", "list the tables and the ones in use")->callback([&] { action = cmdTablesList; });
    tables->add_subcommand("activate", "make the table of a slot the active one")
        ->callback([&] { action = [](Session& s) { return cmdTablesActivate(s, slot); }; })
        ->add_option("N", slot, "slot 1 to 9")
        ->required();

    static std::string tableFile, tableName;
    static bool backward = false;
    CLI::App* tablesPut = tables->add_subcommand("put", "load a braille table (a file of 256 bytes) into a slot");
    tablesPut->add_option("N", slot, "slot 1 to 9")->required();
    tablesPut->add_option("FILE", tableFile, "the table image")->required()->check(existingLocalFile);
    tablesPut->add_option("--name", tableName, "the name the display shows (default: the file name)");
    tablesPut->add_flag("--backward", backward, "with backward search (displays that offer it)");
    tablesPut->callback(
        [&] { action = [](Session& s) { return cmdTablesPut(s, slot, tableFile, tableName, backward); }; });

    app.add_subcommand("battery", "battery data as the display reports it")->callback([&] { action = cmdBattery; });

    static std::string when;
    static bool now = false;
    CLI::App* clockCommand = app.add_subcommand("clock", "the display's real-time clock");
    clockCommand->require_subcommand(1);
    clockCommand->add_subcommand("get", "print the display's time")->callback([&] { action = cmdClockGet; });
    CLI::App* clockSet = clockCommand->add_subcommand("set", "set the display's time");
    clockSet->add_option("TIME", when, "\"YYYY-MM-DD HH:MM:SS\"");
    clockSet->add_flag("--now", now, "this computer's local time");
    clockSet->callback([&] {
        if (now == !when.empty())
            throw CLI::ValidationError("clock set", "give either --now or TIME");
        action = [](Session& s) { return cmdClockSet(s, when, now); };
    });

    static std::string pin;
    CLI::App* bluetooth = app.add_subcommand("bluetooth-pin", "the display's Bluetooth PIN");
    bluetooth->require_subcommand(1);
    bluetooth->add_subcommand("get", "print the PIN")->callback([&] { action = cmdPinGet; });
    bluetooth->add_subcommand("set", "set a new PIN (asks first)")
        ->callback([&] { action = [](Session& s) { return cmdPinSet(s, pin); }; })
        ->add_option("PIN", pin, "the new PIN")
        ->required();


    static std::string fileA, fileB;
    static int tableNumber = 0, attribute = 0;
    CLI::App* filesCommand = app.add_subcommand("files", "files on the display");
    filesCommand->require_subcommand(1);
    CLI::App* filesLs = filesCommand->add_subcommand("ls", "list the files (of one folder)");
    filesLs->add_option("FOLDER", fileA, "only the files of this folder");
    filesLs->callback([&] { action = [](Session& s) { return cmdFilesList(s, fileA); }; });
    filesCommand->add_subcommand("df", "disk space")->callback([&] { action = cmdFilesDf; });
    static bool parents = false;
    CLI::App* filesMkdir = filesCommand->add_subcommand("mkdir", "make a folder (displays with folders)");
    filesMkdir->add_option("FOLDER", fileA, "folder from the root, for example /books/novels")->required();
    filesMkdir->add_flag("-p,--parents", parents, "make the missing folders above it too; no error if it exists");
    filesMkdir->callback([&] { action = [](Session& s) { return cmdFilesMakeFolder(s, fileA, parents); }; });
    filesCommand->add_subcommand("rm", "delete a file")
        ->callback([&] { action = [](Session& s) { return cmdFilesRemove(s, fileA); }; })
        ->add_option("NAME", fileA, "name on the display")
        ->required();
    CLI::App* filesMv = filesCommand->add_subcommand("mv", "rename a file");
    filesMv->add_option("OLD", fileA, "name on the display")->required();
    filesMv->add_option("NEW", fileB, "new name")->required();
    filesMv->callback([&] { action = [](Session& s) { return cmdFilesMove(s, fileA, fileB); }; });
    CLI::App* filesGet = filesCommand->add_subcommand("get", "copy a file from the display");
    filesGet->add_option("NAME", fileA, "name on the display")->required();
    filesGet->add_option("LOCAL", fileB, "local file (default: the name's last part)");
    filesGet->callback([&] { action = [](Session& s) { return cmdFilesGet(s, fileA, fileB); }; });
    CLI::App* filesPut = filesCommand->add_subcommand("put", "copy a file onto the display");
    filesPut->add_option("LOCAL", fileA, "local file")->required()->check(existingLocalFile);
    filesPut->add_option("NAME", fileB, "name on the display (default: the local name)");
    filesPut->add_option("--table", tableNumber, "table number, for displays that file by table")->capture_default_str();
    filesPut->add_option("--attribute", attribute, "attribute byte")->check(CLI::Range(0, 255))->capture_default_str();
    filesPut->callback([&] { action = [](Session& s) { return cmdFilesPut(s, fileA, fileB, tableNumber, attribute); }; });

    static std::string firmwareFile;
    CLI::App* firmware = app.add_subcommand("firmware", "load new firmware into the display (asks first)");
    firmware->require_subcommand(1);
    firmware->add_subcommand("load", "the display's firmware from an Intel HEX file")
        ->callback([&] { action = [](Session& s) { return cmdFirmware(s, FirmwareKind::Main, firmwareFile); }; })
        ->add_option("FILE", firmwareFile, "firmware file")->required()->check(existingLocalFile);
    firmware->add_subcommand("braille", "the braille controller's firmware")
        ->callback([&] { action = [](Session& s) { return cmdFirmware(s, FirmwareKind::Braille, firmwareFile); }; })
        ->add_option("FILE", firmwareFile, "firmware file")->required()->check(existingLocalFile);
    firmware->add_subcommand("usb", "the USB controller's firmware")
        ->callback([&] { action = [](Session& s) { return cmdFirmware(s, FirmwareKind::Usb, firmwareFile); }; })
        ->add_option("FILE", firmwareFile, "firmware file")->required()->check(existingLocalFile);

    static double seconds = 0;
    CLI::App* monitor = app.add_subcommand("monitor", "print what the display shows until Ctrl+C");
    monitor->add_option("--seconds", seconds, "stop after this many seconds");
    monitor->callback([&] { action = [](Session& s) { return cmdMonitor(s, seconds); }; });

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> arguments = commandArguments(argc, argv);
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        int rc = app.exit(e);
        return rc == 0 ? kOk : kUsageError;
    }

    std::string what = "";
    for (CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        what += (what.empty() ? "" : " ") + sub->get_name();
    }
    try {
        if (isDetect)
            return cmdDetect(o);
        Session session(o);
        code = action(session);
    } catch (const ToolFailure& f) {
        std::cerr << "morvane-tool: " << f.text << "\n";
        return f.code;
    } catch (const BadPortName& b) {
        std::cerr << "morvane-tool: " << b.text << "\n";
        return kUsageError;
    } catch (const KvCom::NoDeviceFoundException&) {
        std::cerr << "morvane-tool: " << o.port << ": no display answered the identification\n";
        return kNoDisplay;
    } catch (const KvCom::TransmissionCanceledByUserException&) {
        std::cerr << "morvane-tool: " << what << " cancelled\n";
        return kCancelled;
    } catch (const KvException& e) {
        std::cerr << "morvane-tool: " << o.port << ": " << what << " failed: " << oneLine(e.getMessage()) << "\n";
        return kDeviceError;
    }
    return code;
}
