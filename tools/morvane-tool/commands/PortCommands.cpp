// ports: the serial and HID ports of this computer, without a word to any
// display.
#include <algorithm>
#include <iostream>

#include "ToolCommand.h"
#include "ToolPorts.h"
#include "commands/Commands.h"

using nlohmann::json;

namespace KvTool {

namespace {

std::string kindText(const std::string& kind)
{
    if (kind == "usb")
        return "USB adapter";
    if (kind == "bluetooth")
        return "Bluetooth";
    if (kind == "builtin")
        return "built-in";
    if (kind == "hid")
        return "Morvane HID device";
    // A COM port whose driver Windows does not name (as under Wine).
    if (kind == "serial")
        return "serial port";
    return kind;
}

// Takes the options alone and no Session, since no display is needed. An empty problem text is
// what marks a port as one that can be opened; JSON gives it as null.
int cmdPorts(const Options& o)
{
    std::vector<PortInfo> ports = listPorts();
    json list = json::array();
    for (const PortInfo& p : ports)
        list.push_back({{"port", p.name}, {"kind", p.kind}, {"kindText", kindText(p.kind)},
                        {"canOpen", p.problem.empty()}, {"problem", p.problem.empty() ? json(nullptr) : json(p.problem)},
                        {"triedByAuto", p.tried}});
    // Comes before the test for an empty list, so scripts get an empty "ports" array rather than a
    // sentence.
    if (o.json) {
        std::cout << json{{"ports", list}}.dump(2) << "\n";
        return kOk;
    }
    if (ports.empty()) {
        std::cout << "no serial or HID ports found\n";
        return kOk;
    }
    // Both start at 4, the length of the headings "port" and "kind".
    std::size_t nameWidth = 4, kindWidth = 4;
    for (const PortInfo& p : ports) {
        nameWidth = std::max(nameWidth, p.name.size());
        kindWidth = std::max(kindWidth, kindText(p.kind).size());
    }
    // width must not be less than the text's size, or the unsigned subtraction wraps to a huge
    // count. The widths above are the maxima of these same strings, so "/dev/ttyUSB0" in a column
    // of 14 gets 2 spaces.
    auto pad = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    std::cout << pad("port", nameWidth) << "  " << pad("kind", kindWidth) << "  state\n";
    for (const PortInfo& p : ports)
        std::cout << pad(p.name, nameWidth) << "  " << pad(kindText(p.kind), kindWidth) << "  "
                  << (p.problem.empty() ? "can be opened" : "cannot be opened: " + p.problem)
                  << (p.tried ? "" : " (not tried by auto; give it with -p)") << "\n";
    return kOk;
}

}  // namespace

// Sets standalone instead of an action, because cmdPorts has no Session parameter.
void addPortCommands(CLI::App& app, CommandLine& line)
{
    app.add_subcommand("ports", "list the serial and HID ports, their kind and whether they can be opened")
        ->callback([&line] { line.standalone = cmdPorts; });
}

}  // namespace KvTool
