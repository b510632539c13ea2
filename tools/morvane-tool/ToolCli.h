// The command line around the commands: the options that hold everywhere,
// help, unknown commands, and the manual page and shell completion made
// from the same descriptions that --help prints.
#ifndef KV_TOOL_TOOLCLI_H
#define KV_TOOL_TOOLCLI_H

#include <string>
#include <vector>

#include "ToolCommand.h"

namespace KvTool {

// Adds -p/--port, --json, -y/--yes, -v/--verbose and --trace to the command
// and to every subcommand below it, so that they may stand before or after
// the subcommand and show in each one's help.
void addGlobalOptions(CLI::App& app, Options& options);

// The subcommands of a command, by name.
std::vector<CLI::App*> subcommandsOf(const CLI::App& app);

// Looks through the words of a command line for a command name the tool
// does not know: "unknown command 'x'; did you mean 'y'?", or empty.
std::string unknownCommand(CLI::App& app, const std::vector<std::string>& arguments);

// The help of the command that the words name ("" for the tool's own);
// a message for a name it does not know, and false.
bool helpFor(CLI::App& app, const std::vector<std::string>& words, std::string& text);

// The closest of the candidates to a word (edit distance), or empty.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);

// What the parser found wrong with a command line, in the tool's words:
// what is wrong, with which command, and where its help is. A command group
// given without its subcommand lists the subcommands.
std::string parserMessage(CLI::App& app, const CLI::Error& error);

// A manual page in roff, and a bash completion script, from the commands.
std::string manPage(CLI::App& app);
std::string bashCompletion(CLI::App& app);

}  // namespace KvTool

#endif
