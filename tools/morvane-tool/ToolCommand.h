// What every command of the tool shares: the global options, the values the
// subcommands take, the session on one display and the output helpers.
#ifndef KV_TOOL_TOOLCOMMAND_H
#define KV_TOOL_TOOLCOMMAND_H

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "Failures.h"
#include "ToolDevice.h"
#include "firmware/BootLoaderProbe.h"
#include "platform/Text.h"
#include "serviceinfo/MonthYear.h"

namespace KvTool {

enum ExitCode { kOk = 0, kDeviceError = 1, kUsageError = 2, kNoDisplay = 3, kCancelled = 130 };

// A failure the tool itself finds (a bad value, an unconfirmed action).
struct ToolFailure {
    int code;
    std::string text;
};

// The options that hold for every command.
struct Options {
    std::string port = "auto";
    bool json = false;
    bool yes = false;
    bool verbose = false;
    bool quiet = false;  // only errors and questions on standard error
    std::string trace;  // file of the wire trace; empty for none
};

// The values the subcommands take; each command reads the ones it declares.
struct Arguments {
    std::string month;  // service set-next
    std::string serial;  // serial set
    int slot = 0;  // tables activate, tables put
    std::string tableFile, tableName;
    bool backward = false;
    std::string when;  // clock set
    bool now = false;
    std::string pin;  // bluetooth-pin set
    std::string fileA, fileB;  // files
    int tableNumber = 0, attribute = 0;
    bool parents = false;
    bool force = false;  // files get
    std::string firmwareFile;  // firmware
    double seconds = 0;  // monitor
    std::vector<std::string> helpTopic;  // help
};

class Session;
using Handler = int (*)(Session&, const Arguments&);

// The parsed command line: the options, the values and the command chosen.
struct CommandLine {
    Options options;
    Arguments arguments;
    // A command on one display (opened when it first asks for it).
    Handler action = nullptr;
    // A command that chooses its displays itself.
    int (*standalone)(const Options&) = nullptr;
};

// Makes a subcommand choose the handler when it is given.
void choose(CLI::App* command, CommandLine& line, Handler handler);

// A command group adds its subcommands to the tool's.
using CommandGroup = void (*)(CLI::App& app, CommandLine& line);

// Accepts a local file that exists (a regular file).
CLI::Validator existingLocalFile();

// Set by Ctrl+C. A command that watches for it ends on its own; any other is
// stopped within a second (exit 130), its port closed with the process.
extern std::atomic<bool> interrupted;
extern "C" void onInterrupt(int);
// What to tell the user should Ctrl+C stop the tool in the middle of the
// current operation (the display's state); null: nothing beyond the notice.
void setInterruptNote(std::function<std::string()> note);
// Held by a command part that ends on its own at Ctrl+C (a transfer's
// cancel, monitor's switch-off): the tool then waits longer for it.
class EndsOnInterrupt {
public:
    EndsOnInterrupt();
    ~EndsOnInterrupt();
    EndsOnInterrupt(const EndsOnInterrupt&) = delete;
    EndsOnInterrupt& operator=(const EndsOnInterrupt&) = delete;
};

class Session {
public:
    explicit Session(const Options& o) : options(o) {}

    ToolDevice& device();
    // Whether a display answered (device() opens it otherwise).
    bool isOpen() const { return display != nullptr; }
    const std::string& portName() const { return chosenPort; }
    // What a command that prints nothing of its own reports under --json
    // (the slot loaded, the month set); the tool adds the command, the port
    // and whether it succeeded.
    nlohmann::json& report() { return result; }
    const Options& options;

    int protocolVersion();
    // The boot loader a display answered the identification from (an upload
    // broke off), None for one in its firmware. Found once, and only for a
    // display that did not identify itself fully (no version, no serial
    // number): a display in its firmware is not probed.
    KvCom::BootLoader bootLoader();
    bool inBootLoader() { return bootLoader() != KvCom::BootLoader::None; }

private:
    void open();

    std::unique_ptr<ToolDevice> display;
    std::string chosenPort;
    nlohmann::json result = nlohmann::json::object();
    int bootLoaderState = -1;
};

// How far the transfer of this run has come (a file's or the firmware's),
// for the message should the line drop in the middle of it.
struct TransferProgress {
    bool begun = false;
    std::string name;
    std::uint64_t done = 0, total = 0;
};
TransferProgress transferProgress();
void noteTransfer(const std::string& name, std::uint64_t done, std::uint64_t total);
void forgetTransfer();

// The command that brings a display back from its boot loader by loading
// the firmware again; for the newest family on its USB HID port.
std::string recoveryCommand(Session& s);
// The command that switches a display whose firmware is intact back to it.
std::string restartCommand(const std::string& port);

std::string utf8(KvCom::KvStringView text);
std::string baseName(const std::string& path);
std::string monthText(const KvCom::MonthYear& m);
std::string hexByte(unsigned value);

// The document under --json, aligned "label: value" lines otherwise.
void print(const Options& options, const nlohmann::json& document,
           const std::vector<std::pair<std::string, std::string>>& lines);
// Standard error as it is, for errors and questions: under --quiet the
// notes and the progress that commands write to std::cerr go nowhere.
std::ostream& errors();

// Asks on the terminal unless --yes was given; refuses without a yes.
void confirm(const Options& options, const std::string& question);
nlohmann::json describeDevice(Session& s);
// The display's model as people call it: the name of its type code, for
// the Quenby its own name, otherwise "type 0xNN".
std::string modelName(KvCom::MorvaneDevice& d);

// After a second of silence while a command waits for the display, one
// line on standard error says so. Commands that show progress of their own
// silence it.
class WaitNotice {
public:
    explicit WaitNotice(std::string waitingFor);
    ~WaitNotice();
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;
    static void silence();

private:
    std::thread timer;
};

// Where a failure of the library happened, for its words: the command, the
// port and the display, and the transfer under way.
FailureScene failureScene(Session& s, const std::string& what);

// Runs the chosen command and turns its failures into a message and an
// exit code; what names the command in messages.
int runCommand(CommandLine& line, const std::string& what);

}  // namespace KvTool

#endif
