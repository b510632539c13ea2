// detect, info and service: who the display is and its service record.
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "DisplayText.h"
#include "ServiceNames.h"
#include "ToolCommand.h"
#include "ToolPorts.h"
#include "commands/Commands.h"
#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"

using nlohmann::json;
using KvCom::KvException;
using KvCom::KvString;

namespace KvTool {

namespace {

// Answers the delivery year of a fresh record from the display's serial number.
class DeliveryYearOfDevice final : public KvCom::DeliveryYearSource {
public:
    // Keeps a reference, so the device must outlive this object; cmdServiceReset makes one just
    // for its resetForDevice call.
    explicit DeliveryYearOfDevice(KvCom::MorvaneDevice& d) : device(d) {}
    // Passes on the value as the device gives it, the same one that cmdInfo treats as a two-digit
    // year.
    int getDeliveryYear() override { return device.getDeliveryYear(); }

private:
    KvCom::MorvaneDevice& device;
};

// A reminder month as the record can hold it (its years run from 1990 to
// 2089) and as it makes sense: not before this month, from which on the
// display reminds anyway.
KvCom::MonthYear parseMonth(const std::string& text)
{
    int month = 0, year = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &month, &year, &rest) != 2 || month < 1 || month > 12 || year < 1990
        || year > 2089 || text.find_first_not_of("0123456789/") != std::string::npos)
        throw ToolFailure{kUsageError, "\"" + text + "\" is not a month MM/YYYY between 01/1990 and 12/2089"};
    KvCom::MonthYear wanted(month, year), now;
    now.setToNow();
    if (wanted.compare(now) < 0)
        throw ToolFailure{kUsageError, "\"" + text + "\" has passed: the reminder is the month from which the display "
                                       "reminds; give " + monthText(now) + " for a reminder at once, or a later month; "
                                       "nothing was changed"};
    return wanted;
}

// Shared by info and the service commands. addServiceLines and printService read these keys back
// by name, so a key changed here must be changed there as well.
json serviceJson(KvCom::ServiceInfo& info)
{
    json j;
    j["recordVersion"] = info.getRecordVersion();
    j["dealer"] = info.getDealerId();
    j["delivery"] = monthText(info.getDeliveryDate());
    // Dates that have a flag are read only when it is set and are null otherwise; valueText later
    // prints null as "none".
    j["lastMaintenance"] = info.getHasLastMaintenance() ? json(monthText(info.getLastMaintenance())) : json(nullptr);
    j["nextMaintenance"] = monthText(info.nextMaintenance());
    j["maintenanceIntervalYears"] = info.getMaintenanceIntervalYears();
    j["reminder"] = info.getHasReminderDate() ? json(monthText(info.getMaintenanceReminderDate())) : json(nullptr);
    j["ageLimitYears"] = info.getAgeLimitYears();
    j["ageNotice"] = info.getHasAgeNoticeDate() ? json(monthText(info.getAgeNoticeDate())) : json(nullptr);
    KvCom::MonthYear now;
    now.setToNow();
    const KvCom::MonthYear& delivery = info.getDeliveryDate();
    // Counts calendar months and ignores days: delivered 11/2023 and now 02/2025 gives 2 * 12 + 2
    // - 11 = 15.
    int months = (now.getYear() - delivery.getYear()) * 12 + now.getMonth() - delivery.getMonth();
    // A delivery month that lies ahead of the clock counts as age 0 instead of a negative number.
    j["ageMonths"] = months < 0 ? 0 : months;
    return j;
}

std::string valueText(const json& v)
{
    // Strings are taken out with get because dump would print them with their quotes.
    return v.is_null() ? std::string("none") : v.is_string() ? v.get<std::string>() : v.dump();
}

std::string ageText(const json& months)
{
    int m = months.get<int>();
    std::string text = std::to_string(m) + " months";
    // 15 gives "15 months (1 year, 3 months)" and 24 gives "24 months (2 years)"; below 12 the
    // bracket is left out.
    if (m >= 12)
        text += " (" + std::to_string(m / 12) + (m / 12 == 1 ? " year" : " years") +
                (m % 12 ? ", " + std::to_string(m % 12) + (m % 12 == 1 ? " month" : " months") : "") + ")";
    return text;
}

// The dates of the record, under the same labels in info and service show.
void addServiceLines(std::vector<std::pair<std::string, std::string>>& lines, const json& j)
{
    // Expects an object made by serviceJson; get throws if the interval is missing or is not a
    // number.
    int interval = j["maintenanceIntervalYears"].get<int>();
    lines.push_back({"delivery", valueText(j["delivery"])});
    lines.push_back({"last maintenance", valueText(j["lastMaintenance"])});
    lines.push_back({"next maintenance", valueText(j["nextMaintenance"]) + " (by the interval of " +
                                             std::to_string(interval) + (interval == 1 ? " year)" : " years)")});
    lines.push_back({"maintenance reminder", valueText(j["reminder"])});
    lines.push_back({"age notice", valueText(j["ageNotice"])});
    lines.push_back({"age", ageText(j["ageMonths"])});
}

void printService(const Options& o, json j)
{
    // The dealer is added here and not in addServiceLines, so info prints its text without it,
    // though its JSON carries it.
    std::vector<std::pair<std::string, std::string>> lines = {{"dealer", valueText(j["dealer"])}};
    addServiceLines(lines, j);
    print(o, j, lines);
}

// "monitor mode (1), files (5-8, 15)": the services by what they offer.
std::string serviceListText(const json& services)
{
    // A vector of pairs keeps the groups in the order in which their names first appear, where a
    // map would sort them by name.
    std::vector<std::pair<std::string, std::vector<int>>> groups;
    for (const json& n : services) {
        std::string name = serviceName(n.get<int>());
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
        if (group == groups.end())
            groups.push_back({name, {n.get<int>()}});
        else
            group->second.push_back(n.get<int>());
    }
    std::string text;
    for (const auto& group : groups) {
        std::string numbers;
        for (std::size_t i = 0; i < group.second.size(); ++i) {
            // Extends the run while the next number is exactly one higher. 5, 6, 7, 8, 15 gives a
            // run from 5 to 8 and then 15 alone.
            std::size_t run = i;
            while (run + 1 < group.second.size() && group.second[run + 1] == group.second[run] + 1)
                ++run;
            std::string last = std::to_string(group.second[run]);
            // Three or more in a row become a range, two are written out: 5, 6, 7 gives "5-7", but
            // 5, 6 gives "5, 6".
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(group.second[i]) +
                       (run > i + 1 ? "-" + last : run == i + 1 ? ", " + last : "");
            // Jumps to the end of the run; the loop's own increment then moves to the first number
            // after it.
            i = run;
        }
        // Groups are parted by a semicolon, since commas already part the numbers inside the
        // brackets.
        text += (text.empty() ? "" : "; ") + group.first + " (" + numbers + ")";
    }
    return text.empty() ? "none" : text;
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
            if (j["state"] == "bootLoader") {
                const std::string mode = j["bootLoader"] == "IAP" ? " (IAP mode)" : "";
                lines.push_back({c.name, j["model"].get<std::string>() + " (type " + hexByte(j["deviceType"].get<int>()) +
                                             ") in its boot loader" + mode +
                                             ": an upload broke off; recover with \"" +
                                             j["recovery"].get<std::string>() + "\""});
                continue;
            }
            lines.push_back({c.name, j["model"].get<std::string>() + " (type " + hexByte(j["deviceType"].get<int>()) +
                                         ", " + std::to_string(j["cells"].get<int>()) + " cells, protocol " +
                                         std::to_string(j["protocolVersion"].get<int>()) + ", serial " +
                                         shownUtf8(j["serialNumber"].get<std::string>()) + ")"});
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
    if (ports.empty()) {
        std::cerr << "morvane-tool: no serial or HID ports found to ask (morvane-tool ports lists them all)\n";
        return kNoDisplay;
    }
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
    if (j["state"] == "bootLoader") {
        // Nothing but its boot loader answers. Whether the upload stopped
        // before the erase (the firmware is intact) or after it cannot be
        // told from here: both ways back are named.
        if (s.options.json) {
            std::cout << j.dump(2) << "\n";
            return kOk;
        }
        const bool iap = j["bootLoader"] == "IAP";
        std::vector<std::pair<std::string, std::string>> lines = {
            {"port", s.portName()},
            {"model", j["model"].get<std::string>()},
            {"type", hexByte(j["deviceType"].get<int>())},
            {"state", std::string("boot loader") + (iap ? ", IAP mode" : "") +
                          " (an upload broke off; the firmware may be intact or incomplete)"},
            {"if intact", restartCommand(s.portName()) + " (starts it; it says so when the firmware is "
                                                          "incomplete)"},
            {"recover with", j["recovery"].get<std::string>() + " (if incomplete: the firmware file it was loading)"}};
        if (iap && !d.isHidDevice())
            lines.push_back({"note", "this display takes its firmware over USB only: HIDPORT is its USB HID port "
                                     "(see \"morvane-tool detect\")"});
        print(s.options, j, lines);
        return kOk;
    }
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
    json names = json::object();
    for (int n = 1; n <= kHighestServiceNumber; ++n)
        if (d.isServiceSupported(n)) {
            services.push_back(n);
            names[std::to_string(n)] = serviceName(n);
        }
    j["services"] = services;
    j["serviceNames"] = names;
    if (s.options.json) {
        std::cout << j.dump(2) << "\n";
        return kOk;
    }
    int cells = j["cells"].get<int>();
    std::vector<std::pair<std::string, std::string>> lines = {
        {"port", s.portName()},
        {"model", j["model"].get<std::string>()},
        {"type", hexByte(j["deviceType"].get<int>())},
        // The newest family and the Dunmere displays do not tell their cells.
        {"cells", cells > 0 ? std::to_string(cells) : "not told by this model"},
        {"protocol version", std::to_string(j["protocolVersion"].get<int>())},
        {"serial number", j["serialNumber"].get<std::string>().empty() ? "none" : shownUtf8(j["serialNumber"].get<std::string>())},
        {"delivery year (serial number)", j["deliveryYear"].is_null() ? "unknown" : j["deliveryYear"].dump()},
        {"services", serviceListText(services)}};
    if (j["service"].is_null())
        lines.push_back({"service information", "not kept by this display"});
    else
        addServiceLines(lines, j["service"]);
    print(s.options, j, lines);
    return kOk;
}

int cmdServiceShow(Session& s)
{
    KvCom::ServiceInfo info;
    // Failures are not caught here, so unlike in info a record that cannot be read ends the
    // command with an error.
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
    std::string before;
    KvCom::MonthYear now;
    now.setToNow();
    try {
        d.sendServiceInformation(info);
        before = "last maintenance now " +
                 (info.getHasLastMaintenance() ? monthText(info.getLastMaintenance()) : std::string("none"));
        info.setLastMaintenance(now);
        info.setHasLastMaintenance(true);
        info.setHasReminderDate(false);
    } catch (const KvCom::ServiceInfoCorrupted&) {
        before = "its record is damaged and is written afresh";
        DeliveryYearOfDevice source(d);
        info.resetForDevice(&source, true);
    }
    confirm(s.options, "Record a maintenance done in " + monthText(now) + " on the " + modelName(d) + " on " +
                           s.portName() + " (" + before + ")? The next maintenance is then due " +
                           monthText(info.nextMaintenance()) + ".");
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
    confirm(s.options, "Set the maintenance reminder of the " + modelName(d) + " on " + s.portName() + " to " +
                           monthText(next) + " (now " +
                           (info.getHasReminderDate() ? monthText(info.getMaintenanceReminderDate()) : std::string("none")) +
                           ")? The display reminds of the maintenance from then on.");
    info.setMaintenanceReminderDate(next);
    info.setHasReminderDate(true);
    d.receiveServiceInformation(info);
    std::cerr << "maintenance reminder set to " << monthText(next) << " on " << s.portName()
              << ": the display reminds of the maintenance from then on\n";
    return cmdServiceShow(s);
}

}  // namespace

void addInfoCommands(CLI::App& app, CommandLine& line)
{
    app.add_subcommand("detect", "list the displays that answer")->callback([&line] { line.standalone = cmdDetect; });
    choose(app.add_subcommand("info", "identification, serial number, service information, services"), line,
           [](Session& s, const Arguments&) { return cmdInfo(s); });

    CLI::App* service = app.add_subcommand("service", "the display's service information");
    service->require_subcommand(1);
    choose(service->add_subcommand("show", "print the service information"), line,
           [](Session& s, const Arguments&) { return cmdServiceShow(s); });
    choose(service->add_subcommand("reset", "record a maintenance done this month (asks first)"), line,
           [](Session& s, const Arguments&) { return cmdServiceReset(s); });
    CLI::App* setNext = service->add_subcommand(
        "set-next",
        "set the maintenance reminder: the month from which the display reminds of the maintenance (asks first)");
    setNext->add_option("MONTH/YEAR", line.arguments.month, "this month or a later one, for example 03/2028")
        ->required();
    choose(setNext, line, [](Session& s, const Arguments& a) { return cmdServiceSetNext(s, a.month); });
}

}  // namespace KvTool
