// The tool's command groups, one file each; main adds them in this order.
#ifndef KV_TOOL_COMMANDS_H
#define KV_TOOL_COMMANDS_H

#include "ToolCommand.h"

namespace KvTool {

// detect, info, service
void addInfoCommands(CLI::App& app, CommandLine& line);
// ports
void addPortCommands(CLI::App& app, CommandLine& line);
// serial, tables, battery, clock, bluetooth-pin
void addMaintenanceCommands(CLI::App& app, CommandLine& line);
// files
void addFileCommands(CLI::App& app, CommandLine& line);
// firmware
void addFirmwareCommands(CLI::App& app, CommandLine& line);
// monitor
void addMonitorCommands(CLI::App& app, CommandLine& line);

}  // namespace KvTool

#endif
