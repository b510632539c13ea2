// The tool's command line as a technician meets it, run as a program without
// a display: option order, version, help, unknown commands, the causes its
// errors name, and the port list over a made-up sysfs tree and ptys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/ProductSettings.h"

namespace {

// Runs the built tool as a child process and judges it by its exit code and by what it wrote to
// its two output streams. A fixture prepares a scratch folder and two pseudo-terminals that stand
// for serial ports, and its run function starts the tool, waits for it and collects the outcome in
// one value. Table-driven tests go through command lines and completions, while the port list is
// tested by pointing the tool at a device tree built in the scratch folder. The paths differ from
// run to run, so expected texts are put together from the fixture's members.
struct Result {
    // The tool's exit code, or 128 plus the signal number if a signal ended it.
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder with two ptys: one free, one another program holds.
class ToolCommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kvtool-cli.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        freePty = openPty(freeMaster, freeSlave);
        busyPty = openPty(busyMaster, busySlave);
        // The lock a program takes that opened the port for itself alone.
        busyHolder = ::open(busyPty.c_str(), O_RDWR | O_NOCTTY);
        // Stop here on failure, since the lock below needs a valid descriptor.
        ASSERT_GE(busyHolder, 0);
        // The lock belongs to this open of the port and lasts until the descriptor is closed. The
        // tool's own open of the same path counts as another holder, so it meets the lock even
        // though the child inherits this descriptor. LOCK_NB makes a lock held elsewhere fail the
        // test instead of hanging it.
        ASSERT_EQ(::flock(busyHolder, LOCK_EX | LOCK_NB), 0);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp stopped early, so some of these may still be -1.
        for (int fd : {busyHolder, freeMaster, busyMaster})
            if (fd >= 0)
                ::close(fd);
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // Opens a pseudo-terminal and returns the path of its slave side, which is also stored in the
    // second parameter. The master has to stay open for as long as the path is used, because the
    // slave goes away with it. The checks are EXPECT because ASSERT needs a function that returns
    // void.
    static std::string openPty(int& master, std::string& slave)
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        // The slave cannot be opened until the master has been unlocked.
        EXPECT_EQ(::unlockpt(master), 0);
        // ptsname may reuse one static buffer, so the path is copied before the next call.
        slave = ::ptsname(master);
        return slave;
    }

    // Runs the tool to its end and returns its exit code and both outputs. The environment entries
    // have the form NAME=value and are added to what the child inherits, so a setting made for one
    // run does not reach the next or the test itself.
    Result run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        std::string outPath = dir + "/out", errPath = dir + "/err";
        pid_t child = ::fork();
        if (child == 0) {
            // With /dev/null as input, a question from the tool meets end of file instead of
            // waiting for a keyboard.
            int in = ::open("/dev/null", O_RDONLY);
            // Every run writes to the same two files. Truncating them keeps an earlier, longer
            // output from showing through, and earlier results are unaffected because they hold
            // copies.
            int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // putenv keeps the pointer it is given. The strings belong to the caller's vector,
            // which stays alive in the child until execv replaces the process.
            for (const std::string& setting : environment)
                ::putenv(const_cast<char*>(setting.c_str()));
            // execv wants non-const pointers but does not change the strings, which is why the
            // casts are sound. The first entry is the program's own name by convention.
            std::vector<char*> argv{const_cast<char*>(KV_TOOL_PROGRAM)};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            // The list must end in a null pointer. If execv returns, it has failed, and _exit ends
            // the child with 127 without running the exit handlers it copied from the test
            // process.
            argv.push_back(nullptr);
            ::execv(KV_TOOL_PROGRAM, argv.data());
            ::_exit(127);
        }
        // The output files are complete only once the child has ended, so the wait comes before
        // reading them.
        int status = 0;
        ::waitpid(child, &status, 0);
        Result r;
        // A tool killed by SIGSEGV, signal 11, shows up as 139, as it would in a shell.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        return r;
    }

    // The free and busy paths are each held twice, since openPty both returns the path and fills
    // its parameter.
    std::string dir, freePty, busyPty, freeSlave, busySlave;
    int freeMaster = -1, busyMaster = -1, busyHolder = -1;
};

// One command line and what must come of it. The expected text is a part of the output, not the
// whole, and may use the same marks as the arguments.
struct Case {
    const char* what;
    std::vector<std::string> arguments;  // "@dir", "@free", "@busy" stand for the fixture's paths
    int code;
    const char* says;  // on standard error, or standard output when the exit is 0
};

TEST_F(ToolCommandLine, AnswersEachCaseWithItsCodeAndCause)
{
    // Nothing creates this file, so reaching "no such port" shows that the options were understood
    // and the tool went on to open the port.
    const std::string missing = "@dir/ttyUSB9";
    // In these rows 2 stands for a command line or local file that cannot be used, and 1 for a
    // port that cannot be opened. COM3 gives 2 because it is turned down as a name. A bad local
    // file gives 2 even where no port is given.
    const Case cases[] = {
        {"version", {"--version"}, 0, "morvane-tool " KV_VERSION_TEXT},
        {"help lists the commands", {"help"}, 0, "ports"},
        {"help of one command names its arguments", {"help", "files", "put"}, 0, "Usage: morvane-tool files put"},
        {"help of one command lists the options of all", {"help", "tables", "put"}, 0, "--json"},
        {"--help after a command", {"info", "--help"}, 0, "-y,--yes"},
        {"help of an unknown command", {"help", "fils"}, 2, "unknown command 'fils'; did you mean 'files'?"},
        {"unknown command", {"bogus"}, 2, "unknown command 'bogus'"},
        {"unknown command, nearest match", {"infp"}, 2, "did you mean 'info'?"},
        {"unknown subcommand", {"service", "shw"}, 2, "unknown command 'service shw'; did you mean 'service show'?"},
        {"a port value is no command", {"-p", "/dev/info", "bogus"}, 2, "unknown command 'bogus'"},
        {"no command", {}, 2, "a command is needed here"},
        // The parser's complaints, in the tool's words, naming the command.
        {"a group lists its commands", {"files"}, 2, "files needs one of its commands:\n  morvane-tool files ls "},
        {"a group under -q lists them too", {"-q", "tables"}, 2, "  morvane-tool tables put "},
        {"a missing argument by its name", {"serial", "set"}, 2, "'serial set' needs TEXT (the serial number)"},
        {"the second argument missing", {"files", "mv", "a"}, 2, "'files mv' needs NEW (new name)"},
        {"one argument too many", {"info", "extra"}, 2, "'info' takes no further argument; 'extra' is one too many"},
        {"an option the command lacks", {"info", "--bogus"}, 2, "'info' has no option --bogus"},
        {"an option without its value", {"monitor", "--seconds"}, 2, "--seconds needs a value"},
        {"seconds that are no number", {"monitor", "--seconds", "soon"}, 2, "--seconds takes a number of seconds above 0, not 'soon'"},
        {"seconds below zero", {"monitor", "--seconds", "-1"}, 2, "above 0, not '-1'"},
        {"a value out of its range", {"files", "put", "--attribute", "300", "/dev/null"}, 2, "--attribute is 0 to 255, not 300"},
        {"a slot that is no number", {"tables", "activate", "two"}, 2, "N (slot 1 to 9) takes a whole number, not 'two'"},
        {"where the help is", {"files", "put"}, 2, "morvane-tool help files put shows how it is given."},
        // The options were taken wherever they stand: the failure is the port's.
        {"options before the command", {"-p", missing, "--json", "info"}, 1, "cannot open @dir/ttyUSB9: no such port"},
        {"options after the command", {"info", "-p", missing, "--json"}, 1, "cannot open @dir/ttyUSB9: no such port"},
        {"options on both sides", {"--json", "info", "--port", missing, "-v"}, 1, "no such port"},
        {"after a nested command", {"service", "show", "-p", missing, "-y"}, 1, "no such port"},
        {"-p of mkdir keeps its meaning", {"files", "mkdir", "-p", "/books", "--port", missing}, 1, "no such port"},
        {"a directory as port", {"-p", "@dir", "info"}, 1, "cannot open @dir: is a directory, not a serial port"},
        {"a busy port", {"-p", "@busy", "info"}, 1, "cannot open @busy: busy: another program has it open"},
        {"/dev/null", {"-p", "/dev/null", "info"}, 1, "cannot open /dev/null: not a serial port"},
        {"a Windows port name", {"-p", "COM3", "info"}, 2, "\"COM3\" is not a device path"},
        {"a missing local file", {"-p", "@free", "files", "put", "@dir/none.brl"}, 2, "@dir/none.brl: no such file"},
        {"a directory as local file", {"-p", "@free", "files", "put", "@dir"}, 2, "@dir: is a directory, not a file"},
        {"a directory as table", {"tables", "put", "1", "@dir"}, 2, "@dir: is a directory, not a file"},
        {"a missing firmware file", {"firmware", "load", "@dir/fw.hex"}, 2, "@dir/fw.hex: no such file"},
    };
    for (const Case& c : cases) {
        // Puts the fixture's paths in place of the marks, so "@dir/fw.hex" becomes a path inside
        // the scratch folder.
        auto expand = [&](std::string text) {
            for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@dir", dir}, {"@free", freePty},
                                               {"@busy", busyPty}}) {
                // The search starts from the front after each replacement. It comes to an end
                // because no path put in contains a mark itself.
                for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                    text.replace(at, mark.size(), value);
            }
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments)
            arguments.push_back(expand(a));
        Result r = run(arguments);
        // The stream is picked by the expected code, not the actual one. A failing row therefore
        // prints the tool's errors in the check below as well.
        const std::string& shown = c.code == 0 ? r.out : r.err;
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(shown.find(expand(c.says)), std::string::npos) << c.what << ":\n" << shown;
        // "::" would betray a C++ qualified name. Standard error is checked for it in rows that
        // succeed, too.
        EXPECT_EQ(r.err.find("::"), std::string::npos) << c.what << ": an internal name in\n" << r.err;
        // The parser's own English stays out.
        for (const char* parserWords : {"The following argument", "is required", "required TEXT missing",
                                        "Could not convert", "A subcommand", "Run with --help"})
            EXPECT_EQ(r.err.find(parserWords), std::string::npos) << c.what << ": the parser's words in\n" << r.err;
    }
}

// What bash offers for the word under the cursor: the port after the port
// option, local files for arguments that are files of this computer, and
// nothing for names on the display ("files mkdir -p" makes parents there).
TEST_F(ToolCommandLine, CompletionOffersWhatEachArgumentNames)
{
    Result completion = run({"--bash-completion"});
    ASSERT_EQ(completion.code, 0);
    const std::string script = dir + "/completion.bash";
    // The temporary stream closes here, so the script is complete before bash reads it.
    std::ofstream(script) << completion.out;
    // This is the one file in the folder whose name starts with "bo", so a completed "bo" shows
    // that local files were offered.
    std::ofstream(dir + "/book.brl") << "x";
    struct Offer {
        std::vector<std::string> words;  // after "morvane-tool"; the last is under the cursor
        // The offers joined by blanks in the order given, or "" when there must be none.
        const char* offered;
    } offers[] = {
        {{"fi"}, "files firmware"},
        {{"files", "mkdir", "-p", ""}, ""},
        {{"files", "mkdir", "-p", "/books", "--port", "au"}, "auto"},
        {{"files", "mkdir", "--pa"}, "--parents"},
        {{"-p", "au"}, "auto"},
        {{"-p", "/dev/x", "files", "put", "bo"}, "book.brl"},
        {{"files", "put", "book.brl", ""}, ""},
        {{"files", "get", ""}, ""},
        {{"files", "get", "/books/a.brl", "bo"}, "book.brl"},
        {{"files", "rm", "bo"}, ""},
        {{"files", "mv", "a", "bo"}, ""},
        {{"tables", "put", "--name", "Deutsch", "3", "bo"}, "book.brl"},
        {{"firmware", "load", "--trace", "bo"}, "book.brl"},
        {{"service", "s"}, "show set-next"},
    };
    for (const Offer& o : offers) {
        std::string words = "morvane-tool";
        // The quotes keep an empty word as a word of its own, which is how bash presents a cursor
        // after a blank.
        for (const std::string& w : o.words)
            words += " '" + w + "'";
        // Bash fills COMP_WORDS and COMP_CWORD when a user presses Tab; here the command sets them
        // itself and calls the completion function. The tool's name has index 0, so the number of
        // words after it is also the index of the last one. The script arrives as $1, because "sh"
        // takes the place of $0.
        const std::string command = "cd '" + dir + "' && bash -c '. \"$1\"; COMP_WORDS=(" + [&] {
            std::string quoted;
            // The whole bash script stands in single quotes, which cannot contain another single
            // quote, so the quotes around the words turn into double ones: 'fi' becomes "fi".
            for (char c : words)
                quoted += c == '\'' ? std::string("\"") : std::string(1, c);
            return quoted;
        }() + "); COMP_CWORD=" + std::to_string(o.words.size()) +
                                    "; _morvane_tool; printf \"%s\\n\" \"${COMPREPLY[*]}\"' sh completion.bash > offered";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string offered = slurp(dir + "/offered");
        // printf ends its output with a newline even when nothing is offered, so one is removed
        // before comparing.
        if (!offered.empty() && offered.back() == '\n')
            offered.pop_back();
        EXPECT_EQ(offered, o.offered) << words;
    }
}

TEST_F(ToolCommandLine, ManualPageAndCompletionCoverEveryCommand)
{
    Result page = run({"--manual-page"});
    ASSERT_EQ(page.code, 0);
    // rfind with position 0 matches only at the start, so the page has to begin with this header.
    EXPECT_EQ(page.out.rfind(".TH MORVANE-TOOL 1", 0), 0u);
    Result completion = run({"--bash-completion"});
    ASSERT_EQ(completion.code, 0);
    for (const char* command : {"files put", "tables activate", "service set-next", "bluetooth-pin set", "ports"}) {
        std::string roff = ".B ";
        // A manual page writes a hyphen as "\-", so "service set-next" is looked for as ".B
        // service set\-next".
        for (const char* c = command; *c; ++c)
            roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(page.out.find(roff), std::string::npos) << command;
        // The search includes the opening quote but no closing one, so more text may follow the
        // command in the script.
        EXPECT_NE(completion.out.find(std::string("\"") + command), std::string::npos) << command;
    }
}

// A sysfs tree as the kernel lays it out, with device files that are ptys
// (free and held), a missing one and one that is no serial port.
TEST_F(ToolCommandLine, PortsListsKindAndStateOfEveryPort)
{
    std::string sys = dir + "/sys", dev = dir + "/dev", tty = sys + "/class/tty";
    // mkdir makes one level at a time, so parents come before their children in this list.
    for (const std::string& d : {sys, sys + "/class", tty, dev})
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
    // Adds one port to the tree. A null device leaves out the link, and a null type leaves out the
    // type file.
    auto entry = [&](const std::string& name, const char* device, const char* type) {
        std::string folder = tty + "/" + name;
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        if (device) {
            // The link's target is never created, so the kind of port has to be told without
            // following it.
            ASSERT_EQ(::symlink(device, (folder + "/device").c_str()), 0);
        }
        if (type)
            std::ofstream(folder + "/type") << type << "\n";
    };
    entry("ttyUSB0", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0", nullptr);
    entry("ttyACM0", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0", nullptr);
    entry("ttyS0", "../../../devices/platform/serial8250", "4");
    entry("ttyS1", "../../../devices/platform/serial8250", "0");  // probed, not there
    // Without a device link, the name is what marks this one as Bluetooth.
    entry("rfcomm0", nullptr, nullptr);
    entry("tty1", nullptr, nullptr);  // a console
    // ttyACM0 gets no entry under dev, which is what makes it "no such port" below.
    ASSERT_EQ(::symlink(freePty.c_str(), (dev + "/ttyUSB0").c_str()), 0);
    // The lock sits on the terminal itself, so it is also met through this link.
    ASSERT_EQ(::symlink(busyPty.c_str(), (dev + "/ttyS0").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (dev + "/rfcomm0").c_str()), 0);
    std::vector<std::string> environment{"KV_TOOL_SYSFS=" + sys, "KV_TOOL_DEV=" + dev};

    Result listed = run({"ports", "--json"}, environment);
    ASSERT_EQ(listed.code, 0) << listed.err;
    nlohmann::json ports = nlohmann::json::parse(listed.out)["ports"];
    // The rows stand in the order the tool must list them: USB, Bluetooth, then built-in. ttyS1
    // and tty1 have no row because they must not be listed. ttyACM0 counts as tried by auto
    // although it cannot be opened.
    struct Expected {
        std::string port, kind;
        bool canOpen;
        const char* problem;
        bool tried;
    } expected[] = {
        {dev + "/ttyACM0", "usb", false, "no such port", true},
        {dev + "/ttyUSB0", "usb", true, nullptr, true},
        {dev + "/rfcomm0", "bluetooth", false, "not a serial port", false},
        {dev + "/ttyS0", "builtin", false, "busy: another program has it open", false},
    };
    std::vector<nlohmann::json> serial;
    for (const nlohmann::json& p : ports) {
        // The tree above describes no HID device, so entries of that kind are left out of the
        // count and the comparison.
        if (p["kind"] != "hid")
            serial.push_back(p);
    }
    // Stops on a different count, because the loop below uses one index for both lists.
    ASSERT_EQ(serial.size(), std::size(expected)) << listed.out;
    for (std::size_t i = 0; i < serial.size(); ++i) {
        const Expected& e = expected[i];
        EXPECT_EQ(serial[i]["port"], e.port);
        EXPECT_EQ(serial[i]["kind"], e.kind) << e.port;
        EXPECT_EQ(serial[i]["canOpen"], e.canOpen) << e.port;
        // A port without a problem must carry a JSON null, not an empty text or a missing cause.
        EXPECT_EQ(serial[i]["problem"], e.problem ? nlohmann::json(e.problem) : nlohmann::json(nullptr)) << e.port;
        EXPECT_EQ(serial[i]["triedByAuto"], e.tried) << e.port;
    }

    Result shown = run({"ports"}, environment);
    ASSERT_EQ(shown.code, 0);
    // The kinds are padded to one width: "USB adapter" with two blanks takes 13 columns, as do
    // "Bluetooth" with four and "built-in" with five.
    EXPECT_NE(shown.out.find(dev + "/ttyUSB0  USB adapter  can be opened\n"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Bluetooth    cannot be opened: not a serial port"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("built-in     cannot be opened: busy"), std::string::npos) << shown.out;
}

}  // namespace
