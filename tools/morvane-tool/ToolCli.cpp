/*
 * Hangs the shared options on a CLI11 command tree and writes the texts a user reads from that
 * same tree: help, corrections for mistyped commands, reworded parser errors, a man page and a
 * bash completion script. Nearly all of it walks the tree through subcommandsOf, so a new command
 * shows up in the output without further work here. The order matters: addGlobalOptions has to run
 * once the commands and their own options exist, and before the man page or completion is made.
 * parserMessage also needs the state a parse leaves behind.
 */
#include "ToolCli.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <sstream>

#include "config/ProductSettings.h"

namespace KvTool {

namespace {

// Both the heading in the help and the key by which ownOptions and manPage tell the shared options
// from a command's own.
const char* const kGlobalGroup = "Options of every command";

// Registers the same options at every level of the tree, bound to one Options object, so that they
// may stand before or after a command and still land in the same place.
void addTo(CLI::App& command, Options& o, bool topLevel)
{
    // "files mkdir -p" keeps its meaning of "with parents"; the port there
    // is given as --port.
    bool shortPortFree = command.get_option_no_throw("-p") == nullptr;
    // CLI11 refuses a second option of the same name within a command, so the short form is added
    // only where the command has not taken it.
    CLI::Option* port = command.add_option(shortPortFree ? "-p,--port" : "--port", o.port,
                                           "port of the display: /dev/ttyUSB0, COM3, a HID path, or auto (see ports)");
    // The default shown in the help is the value o.port holds at this moment, so it must be set
    // before this call.
    if (topLevel)
        port->capture_default_str();
    port->group(kGlobalGroup);
    command.add_flag("--json", o.json, "one JSON document on standard output")->group(kGlobalGroup);
    command.add_flag("-y,--yes", o.yes, "do not ask before changing the display")->group(kGlobalGroup);
    command.add_flag("-q,--quiet", o.quiet, "only errors and questions on standard error: no progress, no notes")
        ->group(kGlobalGroup);
    command.add_flag("-v,--verbose", o.verbose, "say more: the ports tried, the library's own words for an error")
        ->group(kGlobalGroup);
    command.add_option("--trace", o.trace, "write every byte to and from the display, with times, into FILE")
        ->type_name("FILE")
        ->group(kGlobalGroup);
    // Only commands already registered are reached; one added later would lack these options.
    for (CLI::App* sub : subcommandsOf(command))
        addTo(*sub, o, false);
}

// Tells whether the word after the option belongs to it. Flags, options that may stand without a
// value and positional arguments give false, and so does null, which unknownCommand relies on for
// options it cannot find.
bool takesValue(const CLI::Option* option)
{
    return option && option->get_type_size() != 0 && option->get_items_expected_min() > 0 && !option->get_positional();
}

// The option of this command (or of the tool) with the name, or null.
const CLI::Option* optionNamed(CLI::App& command, const std::string& name)
{
    return command.get_option_no_throw(name);
}

// The edit distance: the fewest insertions, deletions and replacements that turn a into b. "lst"
// to "list" is 1; two swapped letters, as in "prot" for "port", count as 2. Upper and lower case
// differ.
std::size_t distance(const std::string& a, const std::string& b)
{
    // One row of the usual table is enough: before round i, row[j] is the cost of turning the
    // first i - 1 characters of a into the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value from one column to the left, which the next line
        // overwrites and the replacement step still needs.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> namesOf(const CLI::App& command)
{
    std::vector<std::string> names;
    for (CLI::App* sub : subcommandsOf(command))
        names.push_back(sub->get_name());
    return names;
}

CLI::App* subcommandNamed(const CLI::App& command, const std::string& name)
{
    for (CLI::App* sub : subcommandsOf(command))
        if (sub->get_name() == name)
            return sub;
    return nullptr;
}

// Escapes text for the man page: a backslash would start a roff escape, and a bare hyphen may be
// typeset as a dash that cannot be copied as an option.
std::string roff(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out.push_back(c);
    }
    // At the start of a line a dot or an apostrophe marks a roff request, and the line would
    // vanish from the page. The zero-width \& in front prevents that: ".x-y" becomes "\&.x\-y".
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out = "\\&" + out;
    return out;
}

// Short names come first, then long ones, then the type of the value: "-p, --port TEXT". A flag
// ends after its names.
std::string optionSynopsis(const CLI::Option* option)
{
    std::string names;
    for (const std::string& s : option->get_snames())
        names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : option->get_lnames())
        names += (names.empty() ? "--" : ", --") + l;
    if (takesValue(option))
        names += " " + (option->get_type_name().empty() ? std::string("VALUE") : option->get_type_name());
    return names;
}

// Options of a command itself, without those of every command and --help.
std::vector<const CLI::Option*> ownOptions(const CLI::App& command)
{
    std::vector<const CLI::Option*> own;
    for (const CLI::Option* option : command.get_options()) {
        // In CLI11 an empty group hides an option, so hidden ones stay out of the manual too.
        if (option->get_group() == kGlobalGroup || option->get_name() == "--help" || option->get_group().empty())
            continue;
        own.push_back(option);
    }
    return own;
}

// Writes an entry for a command without subcommands; one that has them only lends its name to the
// path of those below. A required FILE and an optional NAME give "files put FILE [NAME]".
void manCommand(std::ostringstream& out, const CLI::App& command, const std::string& path)
{
    std::string usage = path;
    std::vector<const CLI::Option*> own = ownOptions(command);
    for (const CLI::Option* option : own)
        if (option->get_positional())
            usage += option->get_required() ? " " + option->get_name() : " [" + option->get_name() + "]";
    // The shared options were filtered out by ownOptions, so this mark means that the command has
    // options of its own.
    if (std::any_of(own.begin(), own.end(), [](const CLI::Option* o) { return o->nonpositional(); }))
        usage += " [OPTIONS]";
    std::vector<CLI::App*> subs = subcommandsOf(command);
    if (subs.empty()) {
        out << ".TP\n.B " << roff(usage) << "\n" << roff(command.get_description()) << "\n";
        // The .RS and .RE pair indents each option beneath its command's entry.
        for (const CLI::Option* option : own) {
            out << ".RS\n.TP\n.B " << roff(option->get_positional() ? option->get_name() : optionSynopsis(option))
                << "\n" << roff(option->get_description()) << "\n.RE\n";
        }
    }
    for (CLI::App* sub : subs)
        manCommand(out, *sub, path + " " + sub->get_name());
}

// What a positional argument names, for the completion: a file of this
// computer, a name on the display (which only the display could list), or
// something else.
const char* argumentKind(const CLI::Option* option)
{
    const std::string name = option->get_name();
    // The names are compared exactly, so renaming a positional argument in a command's definition
    // also changes what the completion offers for it.
    if (name == "FILE" || name == "LOCAL")
        return "local";
    if (name == "NAME" || name == "OLD" || name == "NEW" || name == "FOLDER")
        return "display";
    return "other";
}

// Writes one arm of the shell's case statement per command, keyed by its path; the tool itself has
// the empty path. Unlike the manual's entries, each arm includes the shared options, since they
// can be typed after any command.
void completionCase(std::ostringstream& out, const CLI::App& command, const std::string& path)
{
    std::string subs, opts, values, args;
    for (CLI::App* sub : subcommandsOf(command))
        subs += (subs.empty() ? "" : " ") + sub->get_name();
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_group().empty())
            continue;
        if (option->get_positional()) {
            // The kinds keep the order of the arguments, because the script picks one by counting
            // the words already given.
            args += (args.empty() ? "" : " ") + std::string(argumentKind(option));
            continue;
        }
        std::string names;
        for (const std::string& l : option->get_lnames())
            names += " --" + l;
        for (const std::string& n : option->get_snames())
            names += " -" + n;
        opts += names;
        if (takesValue(option))
            values += names;
    }
    // opts and values were built with a leading blank, which is cut here. The test for empty is
    // needed because substr(1) on an empty string throws.
    out << "    \"" << path << "\") subs=\"" << subs << "\" opts=\"" << opts.substr(opts.empty() ? 0 : 1)
        << "\" values=\"" << values.substr(values.empty() ? 0 : 1) << "\" args=(" << args << ") ;;\n";
    for (CLI::App* sub : subcommandsOf(command))
        completionCase(out, *sub, path.empty() ? sub->get_name() : path + " " + sub->get_name());
}

}  // namespace

// Nameless entries are CLI11's option groups, not commands a user can type. With a filter,
// get_subcommands gives the registered commands; without one, as in commandGiven, those the parser
// met. The cast yields pointers that addTo can modify.
std::vector<CLI::App*> subcommandsOf(const CLI::App& app)
{
    std::vector<CLI::App*> subs;
    for (CLI::App* sub : const_cast<CLI::App&>(app).get_subcommands([](CLI::App* s) { return !s->get_name().empty(); }))
        subs.push_back(sub);
    return subs;
}

// The parser writes into options through references kept by the tree, so the object must live as
// long as the app is used. A second call on the same tree would clash with the names already
// added.
void addGlobalOptions(CLI::App& app, Options& options)
{
    addTo(app, options, true);
}

// Returns the candidate closest to word, or an empty string when there are none. "fil" scores 0
// against "files" because it begins it, although the edit distance is 2.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates)
{
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& c : candidates) {
        // A word that begins a name is as near as can be.
        std::size_t d = c.compare(0, word.size(), word) == 0 ? 0 : distance(word, c);
        // The strict comparison keeps the earlier candidate on a tie, so the order of registration
        // decides.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// Follows the raw arguments down the tree and words a message for the first one that names no
// command; empty means nothing to report. The program's own name must not be among the arguments,
// or it would be taken for a command.
std::string unknownCommand(CLI::App& app, const std::vector<std::string>& arguments)
{
    CLI::App* command = &app;
    std::string path;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--")
            return {};
        if (word.size() > 1 && word[0] == '-') {
            // Skips a value given as a separate word, so that in "--port COM3 files" COM3 is not
            // mistaken for a command. "--port=COM3" carries its value along and needs no skip.
            if (word.find('=') == std::string::npos && takesValue(optionNamed(*command, word)))
                ++i;
            continue;
        }
        // Below a command without subcommands the remaining words are its arguments, which are not
        // judged here.
        std::vector<CLI::App*> subs = subcommandsOf(*command);
        if (subs.empty())
            return {};
        CLI::App* sub = subcommandNamed(*command, word);
        if (!sub) {
            std::string prefix = path.empty() ? "" : path + " ";
            return "unknown command '" + prefix + word + "'; did you mean '" + prefix +
                   nearest(word, namesOf(*command)) + "'? (morvane-tool help " + path + (path.empty() ? "" : " ") +
                   "lists them)";
        }
        command = sub;
        path += (path.empty() ? "" : " ") + word;
    }
    return {};
}

// Puts the help of the command named by words into text, or of the whole tool when words is empty.
// For an unknown word it returns false and text holds the correction instead.
bool helpFor(CLI::App& app, const std::vector<std::string>& words, std::string& text)
{
    CLI::App* command = &app;
    std::string parents;  // the names above the command, for its usage line
    std::string before;   // the words before the one looked at
    for (const std::string& word : words) {
        CLI::App* sub = subcommandNamed(*command, word);
        if (!sub) {
            text = "unknown command '" + before + word + "'; did you mean '" + before +
                   nearest(word, namesOf(*command)) + "'?";
            return false;
        }
        // Taken before stepping down, so parents never includes the command itself; CLI11 adds
        // that name to the usage line.
        parents = parents.empty() ? command->get_name() : parents + " " + command->get_name();
        before += word + " ";
        command = sub;
    }
    text = command == &app ? app.help() : command->help(parents);
    return true;
}

namespace {

// The deepest command the parser took from the command line, and its path.
CLI::App* commandGiven(CLI::App& app, std::string& path)
{
    CLI::App* command = &app;
    path.clear();
    for (;;) {
        // Without a filter this lists what the last parse met, so the result means something only
        // after parsing, even a failed one.
        std::vector<CLI::App*> given = command->get_subcommands();
        if (given.empty())
            return command;
        command = given.front();
        path += (path.empty() ? "" : " ") + command->get_name();
    }
}

// "--name" or "TEXT (the serial number)": an option or argument as the
// help shows it.
std::string shownAs(CLI::App& command, const std::string& name)
{
    const CLI::Option* option = command.get_option_no_throw(name);
    if (!option) {
        // The parser's message may use a display name that the lookup does not know, so the names
        // as shown are compared as well.
        for (const CLI::Option* o : command.get_options())
            if (o->get_name() == name || o->get_name(true) == name)
                option = o;
    }
    if (!option || !option->get_positional())
        return name;
    return option->get_name() + " (" + option->get_description() + ")";
}

// Gives an empty string both when lead is missing and when nothing follows it; callers treat the
// two alike.
std::string afterColon(const std::string& text, const std::string& lead)
{
    std::size_t at = text.find(lead);
    return at == std::string::npos ? std::string() : text.substr(at + lead.size());
}

std::string subcommandListing(const CLI::App& command, const std::string& path)
{
    // The longest name sets the column: if it has 5 letters, a name of 2 is followed by 5 blanks,
    // so the descriptions line up.
    std::size_t width = 0;
    for (CLI::App* sub : subcommandsOf(command))
        width = std::max(width, sub->get_name().size());
    std::string text;
    for (CLI::App* sub : subcommandsOf(command))
        text += "  " + path + " " + sub->get_name() + std::string(width - sub->get_name().size() + 2, ' ') +
                sub->get_description() + "\n";
    return text;
}

}  // namespace

// Rewords a CLI11 error for the command it happened in. The class of the error picks the sentence,
// but names and values are cut out of the library's English text, so a CLI11 update that changes
// its wording needs a check of each branch.
std::string parserMessage(CLI::App& app, const CLI::Error& error)
{
    std::string path;
    CLI::App* command = commandGiven(app, path);
    const std::string what = error.what();
    const std::string called = path.empty() ? "morvane-tool" : "'" + path + "'";
    const std::string helpLine = "morvane-tool help" + (path.empty() ? std::string() : " " + path) +
                                 " shows how " + (path.empty() ? "each command is" : "it is") + " given.";
    std::string text;
    // CLI11 uses this class for a missing command as well as a missing option or argument, and
    // only the text tells them apart, so this test must come before the general one.
    if (dynamic_cast<const CLI::RequiredError*>(&error) && what.find("subcommand") != std::string::npos) {
        if (path.empty())
            return "a command is needed here; the commands:\n" + subcommandListing(app, "morvane-tool") + helpLine;
        return path + " needs one of its commands:\n" + subcommandListing(*command, "morvane-tool " + path) +
               helpLine;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        std::string name = what.substr(0, what.find(" is required"));
        text = called + " needs " + shownAs(*command, name);
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
        // A leading hyphen decides whether the leftover is reported as an unknown option or as one
        // argument too many.
        std::string extra = afterColon(what, "expected: ");
        const bool option = !extra.empty() && extra[0] == '-';
        text = option ? called + " has no option " + extra
                      : called + " takes no further argument; '" + extra + "' is one too many";
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        std::string name = what.substr(0, what.find(':'));
        text = name + " needs a value";
    } else if (dynamic_cast<const CLI::ConversionError*>(&error)) {
        // "Could not convert: --seconds = abc"
        std::string rest = afterColon(what, "convert: ");
        // Here rest is "--seconds = abc": the name ends at the separator, and the value starts
        // three characters later.
        std::size_t eq = rest.find(" = ");
        const std::string name = eq == std::string::npos ? rest : rest.substr(0, eq);
        const CLI::Option* option = command->get_option_no_throw(name);
        const std::string kind = option && !option->get_type_name().empty() ? option->get_type_name() : "value";
        const std::string word = kind == "INT" ? "a whole number"
                                 : kind == "FLOAT" || kind == "SECONDS" ? "a number"
                                                                        : "a " + kind;
        text = shownAs(*command, name) + " takes " + word +
               (eq == std::string::npos ? std::string() : ", not '" + rest.substr(eq + 3) + "'");
    } else if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // "--attribute: Value 300 not in range 0 to 255"; the tool's own
        // checks say their piece after the name.
        std::size_t colon = what.find(": ");
        std::string name = colon == std::string::npos ? std::string() : what.substr(0, colon);
        std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        std::string range = afterColon(reason, " not in range ");
        if (!range.empty()) {
            // The 6 is the length of "Value ". In the sample, " not in range" starts at 9, so 3
            // characters from position 6 give "300", and the message reads "--attribute is 0 to
            // 255, not 300".
            std::string value = reason.substr(std::string("Value ").size(), reason.find(" not in range") - 6);
            text = name + " is " + range + ", not " + value;
        } else {
            text = reason;
        }
    } else {
        text = what;
        // tolower is undefined for negative values, which a plain char can hold for a non-ASCII
        // byte; hence the cast.
        if (!text.empty())
            text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text + "\n" + helpLine;
}

// Builds the page as roff source. Names and descriptions from the tree pass through roff(), while
// the fixed pieces are already escaped by hand. KV_VERSION_TEXT must be a string literal, as it is
// joined to its neighbours at compile time.
std::string manPage(CLI::App& app)
{
    std::ostringstream out;
    out << ".TH MORVANE-TOOL 1 \"\" \"morvane-tool " KV_VERSION_TEXT "\" \"User Commands\"\n";
    out << ".SH NAME\nmorvane\\-tool \\- " << roff(app.get_description()) << "\n";
    out << ".SH SYNOPSIS\n.B morvane\\-tool\n[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]\n";
    out << ".SH DESCRIPTION\nThe options of every command may stand before or after the command. "
           "\\fBmorvane\\-tool help\\fR \\fICOMMAND\\fR prints the help of one command.\n";
    out << ".SH OPTIONS OF EVERY COMMAND\n";
    // The tool's own level is enough, since addTo repeats the same options on each command.
    for (const CLI::Option* option : app.get_options())
        if (option->get_group() == kGlobalGroup)
            out << ".TP\n.B " << roff(optionSynopsis(option)) << "\n" << roff(option->get_description()) << "\n";
    out << ".TP\n.B \\-\\-version\nthe version of the tool\n";
    out << ".SH COMMANDS\n";
    for (CLI::App* sub : subcommandsOf(app))
        manCommand(out, *sub, sub->get_name());
    // These codes are plain text, not taken from the code that exits, so a change there has to be
    // repeated here.
    out << ".SH EXIT STATUS\n.TP\n.B 0\ndone\n.TP\n.B 1\nthe display or the port failed\n.TP\n.B 2\n"
           "a usage error, a refused value or an unconfirmed change\n.TP\n.B 3\nno display answered\n.TP\n.B 130\n"
           "cancelled with Ctrl+C\n";
    return out.str();
}

// Joins a table generated from the tree with a fixed shell function that reads it. The function
// walks the words before the cursor, skips option values, descends on subcommand names and counts
// the rest in n. After "files put --trace log a.bin" the path is "files put" and n is 1, so
// args[1] decides what is offered. The table function sets its caller's local variables, which
// bash's dynamic scoping allows.
std::string bashCompletion(CLI::App& app)
{
    std::ostringstream out;
    // Each command's subcommands, options, options that take a value, and
    // what its positional arguments name: "local" (a file here, offered),
    // "display" (a name on the display: nothing is offered, not even the
    // files here) or "other".
    out << "# bash completion for morvane-tool " KV_VERSION_TEXT "\n"
           "_morvane_tool_command() {\n"
           "  case $1 in\n";
    completionCase(out, app, "");
    // The catch-all arm has to follow the generated ones, since bash takes the first pattern that
    // matches.
    out << "    *) subs='' opts='' values='' args=() ;;\n"
           "  esac\n"
           "}\n"
           "_morvane_tool() {\n"
           "  local cur=${COMP_WORDS[COMP_CWORD]} path='' option='' subs opts values args i w n=0\n"
           "  _morvane_tool_command ''\n"
           "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "    w=${COMP_WORDS[i]}\n"
           "    if [[ \" $values \" == *\" $w \"* ]]; then\n"
           "      ((i + 1 == COMP_CWORD)) && option=$w\n"
           "      ((i++))\n"
           "    elif [[ $w != -* && \" $subs \" == *\" $w \"* ]]; then\n"
           "      path=${path:+$path }$w\n"
           "      _morvane_tool_command \"$path\"\n"
           "    elif [[ $w != -* ]]; then\n"
           "      ((n++))\n"
           "    fi\n"
           "  done\n"
           "  COMPREPLY=()\n"
           "  case $option in\n"
           "    -p|--port) COMPREPLY=($(compgen -W \"auto $(ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/rfcomm* "
           "/dev/hidraw* 2>/dev/null)\" -- \"$cur\")); return ;;\n"
           "    --trace) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "    ?*) return ;;\n"
           "  esac\n"
           "  if [[ $cur == -* ]]; then\n"
           "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "  elif [ -n \"$subs\" ]; then\n"
           "    COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n"
           "  elif [ \"${args[n]:-}\" = local ]; then\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "  fi\n"
           "}\n"
           "complete -F _morvane_tool morvane-tool\n";
    return out.str();
}

}  // namespace KvTool
