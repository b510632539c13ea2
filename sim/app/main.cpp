// morvane-sim: one simulated display on a pseudo-terminal.
//
//   morvane-sim [--type T] [--version V|none] [--set KEY=VALUE]... [--fault FAULT]...
//               [--com N [--wineprefix DIR] | --link PATH] [--trace] [--pace] [--show KEY]... [-- COMMAND ARGS...]
//   morvane-sim --replay TRACE [--pace] [--com N [--wineprefix DIR] | --link PATH] [--trace] [-- COMMAND ARGS...]
//
// With --com the slave is linked as DIR/dosdevices/comN, so that a Windows
// program under Wine opens it as \\.\COMN. With a command, the simulator runs
// it (KV_SIM_COM and KV_SIM_PTY in its environment), serves the display until
// it ends, removes the link and exits with the command's status. Without a
// command it prints the slave's path and serves until it is interrupted.
// With --replay the display is the one a morvane-tool --trace file recorded
// (ReplayHandler.h); the simulator exits with kReplayStopped when the program
// did not go through the recording to its end.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/ReplayHandler.h"
#include "sim/SimCatalogue.h"
#include "sim/portable/PtyServer.h"

using namespace KvSim;

namespace {

// Turns the command line into one simulated display and serves it on a pseudo-terminal until the
// command ends or a signal arrives. parse checks the arguments as a whole and reduces --com to a
// link path; main then builds the display, either from type and version or around a ReplayHandler,
// and drives a PtyServer in a loop. The order counts: the server must exist before its slave path
// can be linked, and the link must stand before the command starts. stopSignal is the one thing
// the signal handler shares with that loop, which takes the number and clears it.
std::atomic<int> stopSignal{0};

// The exit status of a replay the program did not follow to its end; none of
// the tool's own.
constexpr int kReplayStopped = 4;

// Only stores the number, because little else may be done inside a signal handler; forwarding and
// stopping happen in main's loop. A second signal that comes before the loop looks replaces the
// first.
void onSignal(int signal)
{
    stopSignal.store(signal);
}

// The defaults of type and version appear again in parse, which compares with 0x74 and 2 to tell
// whether the display was described; change them in both places. A com of 0 means that --com was
// not given, as the option accepts 1 to 256.
struct Arguments {
    long type = 0x74;
    long version = 2;
    bool answersVersion = true;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<SimFault> faults;
    long com = 0;
    std::string winePrefix;
    // Either the --link path or the one parse derives from com; main looks only at this field to
    // decide whether there is a link.
    std::string link;
    bool trace = false;
    bool pace = false;
    std::string replay;
    std::vector<std::string> shown;
    std::vector<std::string> command;
};

void usage(std::FILE* out, const SimDisplay& display)
{
    std::fprintf(out,
        "usage: morvane-sim [--type T] [--version V|none] [--set KEY=VALUE]... [--fault FAULT]...\n"
        "                   [--com N [--wineprefix DIR] | --link PATH] [--trace] [--pace] [--show KEY]... [-- COMMAND ARGS...]\n"
        "       morvane-sim --replay TRACE [--pace] [--com N [--wineprefix DIR] | --link PATH] [--trace] [-- COMMAND ARGS...]\n"
        "\n"
        "  --type T          device type code the display reports, 0..255 (default 0x74)\n"
        "  --version V       protocol version, 0..65535 (default 2); none: no answer to 0x0C\n"
        "  --set KEY=VALUE   display state a protocol reads (see below)\n"
        "  --fault FAULT     silence | truncate:N | garbage:HEX | wrongack:BYTE[@INDEX] | disconnect:N,\n"
        "                    each optionally followed by ,handler=NAME ,answer=N or ,from=N\n"
        "  --com N           link DIR/dosdevices/comN to the pty (DIR: --wineprefix or $WINEPREFIX)\n"
        "  --link PATH       link PATH to the pty\n"
        "  --trace           log every byte on the line to standard error\n"
        "  --show KEY        at the end print KEY=VALUE (hex) of that setting to standard output\n"
        "  --pace            send answers at the line rate the program set (8O1); with --replay at the\n"
        "                    recorded pace\n"
        "  --replay TRACE    be the display of a morvane-tool --trace file: answer what the program sends\n"
        "                    with the recorded bytes, stop with a report where it differs (exit 4)\n"
        "  -- COMMAND        run COMMAND while serving, exit with its status\n");
    // The settings belong to the display built from the other arguments, so --help together with
    // --type lists those of that type.
    std::vector<SimOption> options = display.options();
    if (options.empty()) {
        std::fprintf(out, "\nThis display has no settings yet.\n");
        return;
    }
    std::fprintf(out, "\nSettings:\n");
    for (const SimOption& o : options)
        std::fprintf(out, "  %-24s %s\n", o.key.c_str(), o.help.c_str());
}

// "--name value" or "--name=value".
bool takeValue(std::vector<std::string>& args, std::size_t& i, const std::string& name, std::string& value)
{
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size())
            throw std::invalid_argument(name + " needs a value");
        // Moves the caller's index as well, so that parse goes on after the value. The next
        // argument is taken whatever it looks like: "--link --trace" links a path named "--trace".
        value = args[++i];
        return true;
    }
    // Comparing one character more than the name keeps longer names apart: for "--com" the first
    // six characters must be "--com=", so "--com=3" gives "3" and "--command" does not match.
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

// Throws on the first argument it cannot accept, which main turns into exit status 2. --help only
// sets the flag: the remaining arguments are still read and checked.
Arguments parse(std::vector<std::string> args, bool& help)
{
    Arguments r;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string v;
        // Everything after "--" belongs to the command, even words that are options here. With
        // nothing after it the command stays empty, and the simulator serves as if none had been
        // given.
        if (args[i] == "--") {
            r.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (args[i] == "--help" || args[i] == "-h") {
            help = true;
        } else if (args[i] == "--trace") {
            r.trace = true;
        } else if (args[i] == "--pace") {
            r.pace = true;
        } else if (takeValue(args, i, "--type", v)) {
            r.type = parseNumber(v, 0, 255);
        } else if (takeValue(args, i, "--version", v)) {
            r.answersVersion = v != "none";
            r.version = r.answersVersion ? parseNumber(v, 0, 0xFFFF) : 0;
        } else if (takeValue(args, i, "--set", v)) {
            // Splits at the first '=', so "a=b=c" sets a to "b=c". An empty value is accepted, an
            // empty key is not.
            std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                throw std::invalid_argument("--set needs KEY=VALUE, got \"" + v + "\"");
            r.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (takeValue(args, i, "--show", v)) {
            r.shown.push_back(v);
        } else if (takeValue(args, i, "--fault", v)) {
            r.faults.push_back(parseFault(v));
        } else if (takeValue(args, i, "--com", v)) {
            r.com = parseNumber(v, 1, 256);
        } else if (takeValue(args, i, "--wineprefix", v)) {
            r.winePrefix = v;
        } else if (takeValue(args, i, "--link", v)) {
            r.link = v;
        } else if (takeValue(args, i, "--replay", v)) {
            r.replay = v;
        } else {
            throw std::invalid_argument("unknown argument \"" + args[i] + "\" (see --help)");
        }
    }
    // Compares values, not whether an option was present: "--type 0x74" beside --replay counts as
    // not given.
    bool displaySet = r.type != 0x74 || r.version != 2 || !r.answersVersion || !r.settings.empty() || !r.faults.empty()
        || !r.shown.empty();
    if (!r.replay.empty() && displaySet)
        throw std::invalid_argument("--replay plays the recorded display; --type, --version, --set, --fault and --show do not apply");
    if (r.com && !r.link.empty())
        throw std::invalid_argument("--com and --link exclude each other");
    if (r.com) {
        if (r.winePrefix.empty()) {
            // The variable is asked only when --wineprefix gave nothing, and an empty one counts
            // as unset.
            const char* env = std::getenv("WINEPREFIX");
            if (!env || !*env)
                throw std::invalid_argument("--com needs --wineprefix or WINEPREFIX");
            r.winePrefix = env;
        }
        std::string dosdevices = r.winePrefix + "/dosdevices";
        struct stat st {};
        if (stat(dosdevices.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw std::invalid_argument("no Wine prefix at \"" + r.winePrefix + "\" (" + dosdevices + " is missing)");
        // Wine looks the device names up in lower case.
        r.link = dosdevices + "/com" + std::to_string(r.com);
    }
    return r;
}

// Only a symbolic link is replaced: a stale one from an earlier run, or Wine's own.
void makeLink(const std::string& link, const std::string& target)
{
    // lstat looks at the link itself. A stale link whose pty is gone would look missing to stat,
    // and symlink would then fail because the name is taken.
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            throw std::runtime_error("\"" + link + "\" exists and is not a symbolic link; not replacing it");
        if (unlink(link.c_str()) != 0)
            throw std::runtime_error("cannot remove \"" + link + "\": " + std::strerror(errno));
    }
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link \"" + link + "\": " + std::strerror(errno));
}

// Removes the link only while it still leads to this simulator's pty.
void removeLink(const std::string& link, const std::string& target)
{
    char buffer[4096];
    // readlink writes no terminating zero, hence the byte held back for it.
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n < 0)
        return;
    buffer[n] = '\0';
    // A different target means that something else, such as a later simulator, has taken over the
    // name, and its link must stay.
    if (target == buffer)
        unlink(link.c_str());
}

// Prints what the trace gained since the last call; an entry may have grown
// by bytes of the same direction since it was printed.
class TraceLog {
public:
    // The position stays on the last entry printed, not behind it, because that entry may still
    // grow. If entry 2 was printed with 4 bytes and has 6 at the next call, it comes back as
    // fresh[0], 4 bytes are skipped and 2 are printed.
    void print(const SimTrace& trace)
    {
        std::vector<SimTraceEntry> fresh = trace.since(entry);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            const SimTraceEntry& e = fresh[i];
            std::size_t skip = i == 0 ? printed : 0;
            bool isBytes = e.event == SimEvent::ToDisplay || e.event == SimEvent::FromDisplay;
            if (isBytes && e.bytes.size() > skip) {
                Bytes tail(e.bytes.begin() + static_cast<std::ptrdiff_t>(skip), e.bytes.end());
                std::fprintf(stderr, "morvane-sim: %s %s\n", e.event == SimEvent::ToDisplay ? ">" : "<",
                    hexText(tail).c_str());
            } else if (!isBytes && skip == 0) {
                std::fprintf(stderr, "morvane-sim: %s\n", describe(e).c_str());
            }
        }
        if (!fresh.empty()) {
            entry += fresh.size() - 1;
            const SimTraceEntry& last = fresh.back();
            bool isBytes = last.event == SimEvent::ToDisplay || last.event == SimEvent::FromDisplay;
            printed = isBytes ? last.bytes.size() : 1;
        }
    }

private:
    std::size_t entry = 0;    // index of the last entry printed
    std::size_t printed = 0;  // its bytes printed (1 for an event)
};

// Follows the shell's convention for a command ended by a signal: SIGTERM, 15, gives 143.
int statusOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

pid_t start(const std::vector<std::string>& command, const Arguments& a, const std::string& pty)
{
    // The pointers lead into the strings of command, which must stay unchanged until execvp has
    // run; the null pointer marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& s : command)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        if (a.com)
            setenv("KV_SIM_COM", std::to_string(a.com).c_str(), 1);
        // Set after the fork, so the simulator's own environment stays as it was.
        setenv("KV_SIM_PTY", pty.c_str(), 1);
        // Until execvp replaces the program, the child would still run onSignal, which would only
        // set the child's own copy of stopSignal.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "morvane-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        // execvp returns only on failure. _exit leaves out the exit handlers and the flushing of
        // stdio buffers copied from the parent; 127 is the shell's status for a command not found.
        _exit(127);
    }
    return child;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    Arguments a;
    std::unique_ptr<SimDisplay> display;
    // Not an owner: the display holds the handler, so this pointer is good as long as display
    // lives.
    ReplayHandler* replay = nullptr;
    try {
        bool help = false;
        a = parse(args, help);
        if (!a.replay.empty() && !help) {
            ReplayTrace recording = ReplayTrace::load(a.replay);
            display = std::make_unique<SimDisplay>(0, 0);
            replay = static_cast<ReplayHandler*>(
                &display->addHandler(std::make_unique<ReplayHandler>(std::move(recording), a.pace)));
        } else {
            // The casts lose nothing, since parse limits the type to 0..255 and the version to
            // 0..65535.
            display = makeDisplay(static_cast<std::uint8_t>(a.type), static_cast<int>(a.version));
        }
        if (help) {
            usage(stdout, *display);
            return 0;
        }
        display->setAnswersVersion(a.answersVersion);
        for (const auto& s : a.settings)
            display->setOption(s.first, s.second);
        for (const SimFault& f : a.faults)
            display->addFault(f);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-sim: %s%s\n", a.replay.empty() ? "" : (a.replay + ": ").c_str(), e.what());
        return 2;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Writing to a closed pipe then returns an error instead of ending the process before the link
    // is removed.
    signal(SIGPIPE, SIG_IGN);

    int status = 0;
    try {
        PtyServer server(*display);
        // A replay keeps the recorded pace itself.
        server.setPacing(a.pace && !replay);
        // The callback refers to server, which ends with this try block; the handler must not ask
        // for the rate after that.
        if (replay)
            replay->setLineRate([&server] { return server.lineBaudRate(); });
        if (!a.link.empty())
            makeLink(a.link, server.slavePath());
        if (replay)
            std::fprintf(stderr, "morvane-sim: replay of %s%s, on %s%s%s\n", a.replay.c_str(),
                a.pace ? " at the recorded pace" : "", server.slavePath().c_str(), a.link.empty() ? "" : " as ",
                a.link.c_str());
        else
            std::fprintf(stderr, "morvane-sim: type 0x%02lX, version %s, on %s%s%s\n", a.type,
                a.answersVersion ? std::to_string(a.version).c_str() : "none", server.slavePath().c_str(),
                a.link.empty() ? "" : " as ", a.link.c_str());
        pid_t child = -1;
        if (!a.command.empty()) {
            child = start(a.command, a, server.slavePath());
        } else {
            std::printf("%s\n", server.slavePath().c_str());
            // Standard output into a pipe is buffered, and a script waiting for the path would not
            // see it without the flush.
            std::fflush(stdout);
        }
        TraceLog log;
        bool reported = false;
        for (;;) {
            server.step(20);
            if (a.trace)
                log.print(display->trace());
            // A replay that stopped is reported once, but serving goes on so that the program can
            // end by itself.
            if (replay && replay->stopped() && !reported) {
                std::fprintf(stderr, "morvane-sim: %s", replay->report().c_str());
                reported = true;
            }
            if (child > 0) {
                int s = 0;
                // WNOHANG keeps the display answering while the command runs; the result is 0
                // until it ends.
                pid_t done = waitpid(child, &s, WNOHANG);
                if (done == child) {
                    status = statusOf(s);
                    break;
                }
            }
            // exchange reads and clears in one step, so a signal arriving in between is not lost.
            // With a command the signal is passed on and the loop runs until the command has
            // ended; without one it ends the loop with status 0.
            if (int sig = stopSignal.exchange(0)) {
                if (child > 0) {
                    kill(child, sig);
                    continue;
                }
                break;
            }
        }
        if (replay) {
            // The close of the port by the program's end, and what it wrote just before.
            for (int i = 0; i < 50 && (i < 2 || server.programAttached()); ++i)
                server.step(20);
            // Comes before the last look at stopped(), and reported keeps a stop already shown
            // from being printed twice.
            replay->finish();
            if (replay->stopped() && !reported)
                std::fprintf(stderr, "morvane-sim: %s", replay->report().c_str());
            if (replay->finished())
                std::fprintf(stderr, "morvane-sim: replay of %s played to the end: %s\n", a.replay.c_str(),
                    replay->summary().c_str());
        }
        if (a.trace) {
            // What the command wrote just before it ended.
            server.step(20);
            log.print(display->trace());
        }
        if (!a.link.empty())
            removeLink(a.link, server.slavePath());
        for (const std::string& key : a.shown)
            std::printf("%s=%s\n", key.c_str(), hexText(display->state().bytes(key)).c_str());
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-sim: %s\n", e.what());
        return 2;
    }
    // Outranks the command's own status: a command that exits with 0 still gives 4 when the
    // recording was not played to its end.
    if (replay && !replay->finished())
        return kReplayStopped;
    return status;
}
