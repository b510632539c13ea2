// morvane-tool: a service command line for Morvane braille displays.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "ToolCli.h"
#include "ToolFiles.h"
#include "commands/Commands.h"
#include "config/ProductSettings.h"

using namespace KvTool;

namespace {

// The groups in the order the help lists them.
constexpr CommandGroup kGroups[] = {addInfoCommands, addPortCommands, addMaintenanceCommands, addFileCommands,
                                    addFirmwareCommands, addMonitorCommands};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Service tool for Morvane braille displays", "morvane-tool"};
    app.require_subcommand(1);
    // Display names begin with "/" on every platform; they are not options.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "morvane-tool " KV_VERSION_TEXT);
    CommandLine line;
    for (CommandGroup addGroup : kGroups)
        addGroup(app, line);
    CLI::App* help = app.add_subcommand("help", "the help of the tool or of one command");
    help->add_option("COMMAND", line.arguments.helpTopic, "for example: files put");
    addGlobalOptions(app, line.options);
    // The manual page and the completion are made from the same descriptions.
    app.add_flag_callback("--manual-page", [&] { std::cout << manPage(app); throw CLI::Success(); })->group("");
    app.add_flag_callback("--bash-completion", [&] { std::cout << bashCompletion(app); throw CLI::Success(); })
        ->group("");

    std::vector<std::string> arguments = commandArguments(argc, argv);
    std::string unknown = unknownCommand(app, arguments);
    if (!unknown.empty()) {
        std::cerr << "morvane-tool: " << unknown << "\n";
        return kUsageError;
    }
    try {
        // CLI11 takes the arguments last first.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        // Help and version are the parser's to print.
        if (e.get_exit_code() == 0)
            return app.exit(e) == 0 ? kOk : kUsageError;
        std::cerr << "morvane-tool: " << parserMessage(app, e) << "\n";
        return kUsageError;
    }
    if (help->parsed()) {
        std::string text;
        bool known = helpFor(app, line.arguments.helpTopic, text);
        (known ? std::cout : std::cerr) << (known ? "" : "morvane-tool: ") << text << (known ? "" : "\n");
        return known ? kOk : kUsageError;
    }

    std::string what;
    for (CLI::App* sub = &app; !sub->get_subcommands().empty();) {
        sub = sub->get_subcommands().front();
        what += (what.empty() ? "" : " ") + sub->get_name();
    }
    return runCommand(line, what);
}
