// morvane-tool: a service command line for Morvane braille displays.
#include <algorithm>
#include <string>
#include <vector>

#include "ToolFiles.h"
#include "commands/Commands.h"

using namespace KvTool;

namespace {

// The groups in the order the help lists them.
constexpr CommandGroup kGroups[] = {addInfoCommands, addMaintenanceCommands, addFileCommands, addFirmwareCommands,
                                    addMonitorCommands};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Service tool for Morvane braille displays", "morvane-tool"};
    app.require_subcommand(1);
    // Display names begin with "/" on every platform; they are not options.
    app.allow_windows_style_options(false);
    CommandLine line;
    app.add_option("-p,--port", line.options.port, "port of the display: /dev/ttyUSB0, COM3, a HID path, or auto")
        ->capture_default_str();
    app.add_flag("--json", line.options.json, "one JSON document on standard output");
    app.add_flag("-y,--yes", line.options.yes, "do not ask before changing the display");
    for (CommandGroup addGroup : kGroups)
        addGroup(app, line);

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> arguments = commandArguments(argc, argv);
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? kOk : kUsageError;
    }

    std::string what;
    for (CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        what += (what.empty() ? "" : " ") + sub->get_name();
    }
    return runCommand(line, what);
}
