#include "ToolCommand.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "ToolFiles.h"
#include "ToolPorts.h"
#include "WireTrace.h"
#include "device/DeviceNameSource.h"
#include "platform/KvException.h"

using nlohmann::json;
using KvCom::KvException;

namespace KvTool {

std::atomic<bool> interrupted{false};

namespace {

// Where std::cerr writes under --quiet.
class NoOutput final : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::streambuf* realErrorBuffer = nullptr;

// Sends the notes and progress that commands write to std::cerr nowhere
// while it lasts; errors() keeps the real standard error.
class QuietScope {
public:
    explicit QuietScope(bool quiet)
    {
        if (quiet)
            previous = std::cerr.rdbuf(&nothing);
    }
    ~QuietScope()
    {
        if (previous)
            std::cerr.rdbuf(previous);
    }
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    NoOutput nothing;
    std::streambuf* previous = nullptr;
};

}  // namespace

std::ostream& errors()
{
    static std::ostream stream(nullptr);
    if (!realErrorBuffer)
        return std::cerr;
    if (stream.rdbuf() != realErrorBuffer) {
        stream.rdbuf(realErrorBuffer);
        stream.setf(std::ios::unitbuf);
    }
    return stream;
}

extern "C" void onInterrupt(int)
{
    interrupted.store(true);
}

namespace {

std::mutex noteLock;
std::function<std::string()> interruptNote;

// How long a command may take to end after Ctrl+C: one waiting for the
// display, and one that ends its exchange with the display itself.
constexpr auto kInterruptGrace = std::chrono::milliseconds(900);
constexpr auto kOwnEndGrace = std::chrono::seconds(10);
std::atomic<int> ownEnds{0};

// Watches for Ctrl+C while a command runs and stops the process when the
// command does not end in time (one waiting for a silent display, say).
class InterruptGuard {
public:
    explicit InterruptGuard(std::string what) : name(std::move(what))
    {
        interrupted.store(false);
        previous = std::signal(SIGINT, onInterrupt);
        watcher = std::thread([this] { watch(); });
    }
    ~InterruptGuard()
    {
        done.store(true);
        watcher.join();
        std::signal(SIGINT, previous);
    }

private:
    void watch()
    {
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!interrupted.load())
                continue;
            const auto since = std::chrono::steady_clock::now();
            while (!done.load()) {
                const auto grace = ownEnds.load() > 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(kOwnEndGrace)
                                                      : kInterruptGrace;
                if (std::chrono::steady_clock::now() - since >= grace)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (done.load())
                return;
            std::string note;
            {
                std::lock_guard<std::mutex> g(noteLock);
                if (interruptNote)
                    note = interruptNote();
            }
            errors() << "\nmorvane-tool: " << name << " cancelled (Ctrl+C)\n";
            if (!note.empty())
                errors() << "morvane-tool: " << note << "\n";
            errors() << std::flush;
            // The port is closed with the process.
            std::_Exit(kCancelled);
        }
    }

    std::string name;
    std::atomic<bool> done{false};
    std::thread watcher;
    void (*previous)(int) = SIG_DFL;
};

}  // namespace

EndsOnInterrupt::EndsOnInterrupt()
{
    ownEnds.fetch_add(1);
}

EndsOnInterrupt::~EndsOnInterrupt()
{
    ownEnds.fetch_sub(1);
}

void setInterruptNote(std::function<std::string()> note)
{
    std::lock_guard<std::mutex> g(noteLock);
    interruptNote = std::move(note);
}

std::string recoveryCommand(Session& s)
{
    ToolDevice& d = s.device();
    // The newest family takes its main firmware over USB only.
    const bool elsewhere = d.firmwareFamily() == FirmwareFamily::Iap && !d.isHidDevice();
    return "morvane-tool -p " + (elsewhere ? std::string("HIDPORT") : s.portName()) + " --yes firmware load FILE";
}

std::string restartCommand(const std::string& port)
{
    return "morvane-tool -p " + port + " --yes firmware restart";
}

void choose(CLI::App* command, CommandLine& line, Handler handler)
{
    command->callback([&line, handler] { line.action = handler; });
}

CLI::Validator existingLocalFile()
{
    return CLI::Validator(
        [](std::string& path) {
            std::string problem = localReadProblem(path);
            return problem.empty() ? problem : path + ": " + problem;
        },
        "FILE");
}

ToolDevice& Session::device()
{
    if (!display)
        open();
    return *display;
}

KvCom::BootLoader Session::bootLoader()
{
    ToolDevice& d = device();
    if (bootLoaderState < 0) {
        bootLoaderState = static_cast<int>(KvCom::BootLoader::None);
        const FirmwareFamily family = d.firmwareFamily();
        bool hasSerialNumber = false;
        try {
            hasSerialNumber = !d.getSerialNumber().empty();
        } catch (const KvException&) {
        }
        if (family != FirmwareFamily::None &&
            KvCom::identificationLeavesDoubt(d.getProtocolVersion(), hasSerialNumber)) {
            try {
                std::unique_ptr<KvCom::SerialPort> port = openRawPort(chosenPort);
                bootLoaderState = static_cast<int>(KvCom::findBootLoader(
                    *port, family == FirmwareFamily::Iap ? KvCom::BootLoader::Iap : KvCom::BootLoader::Eprom,
                    d.getDeviceType(), d.getProtocolVersion(), hasSerialNumber));
            } catch (const KvException&) {
            }
        }
    }
    return static_cast<KvCom::BootLoader>(bootLoaderState);
}

int Session::protocolVersion()
{
    // The version the device was built with: no second handshake.
    return device().getProtocolVersion();
}

void Session::open()
{
    if (options.port != "auto") {
        chosenPort = options.port;
        std::string problem = portProblemBeforeOpening(chosenPort);
        if (!problem.empty())
            throw ToolFailure{kDeviceError, "cannot open " + chosenPort + ": " + problem};
        try {
            display = openDisplay(chosenPort);
        } catch (const KvCom::NoDeviceFoundException&) {
            throw;
        } catch (const KvException& e) {
            problem = portProblem(chosenPort);
            if (problem.empty())
                throw;
            if (options.verbose)
                errors() << "morvane-tool: the library's words: " << oneLine(e.getMessage()) << "\n";
            throw ToolFailure{kDeviceError, "cannot open " + chosenPort + ": " + problem};
        }
        return;
    }
    std::vector<PortCandidate> ports = candidatePorts();
    for (const PortCandidate& candidate : ports) {
        try {
            if (options.verbose)
                std::cerr << "morvane-tool: trying " << candidate.name << " (" << candidate.kind << ")\n";
            display = openDisplay(candidate.name);
            chosenPort = candidate.name;
            return;
        } catch (const KvCom::NoDeviceFoundException&) {
            if (options.verbose)
                std::cerr << "morvane-tool: " << candidate.name << ": no display answered\n";
        } catch (const KvException&) {
            if (options.verbose)
                std::cerr << "morvane-tool: " << candidate.name << ": cannot open: " << portProblem(candidate.name)
                          << "\n";
        } catch (const BadPortName&) {
        }
    }
    std::string tried;
    for (const PortCandidate& candidate : ports)
        tried += (tried.empty() ? "" : ", ") + candidate.name;
    throw ToolFailure{kNoDisplay, "no display answered on any port" +
                                      (tried.empty() ? std::string(" (no serial or HID ports found)") : " (tried " + tried + ")")};
}

std::string utf8(KvCom::KvStringView text)
{
    return KvCom::toUtf8(text);
}

std::string oneLine(const char16_t* message)
{
    std::string text = utf8(message ? message : u"");
    std::string line;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            if (!line.empty() && line.back() != ' ')
                line.push_back(' ');
        } else {
            line.push_back(c);
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

std::string baseName(const std::string& path)
{
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string monthText(const KvCom::MonthYear& m)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d/%04d", m.getMonth(), m.getYear());
    return buffer;
}

std::string hexByte(unsigned value)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", value & 0xFF);
    return buffer;
}

void print(const Options& options, const json& document, const std::vector<std::pair<std::string, std::string>>& lines)
{
    if (options.json) {
        std::cout << document.dump(2) << "\n";
        return;
    }
    std::size_t width = 0;
    for (const auto& line : lines)
        width = std::max(width, line.first.size());
    for (const auto& line : lines)
        std::cout << line.first << ":" << std::string(width - line.first.size() + 1, ' ') << line.second << "\n";
}

void confirm(const Options& options, const std::string& question)
{
    if (options.yes)
        return;
    errors() << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer) || (answer != "y" && answer != "Y" && answer != "yes"))
        throw ToolFailure{kUsageError, "not confirmed; nothing was changed (--yes confirms in scripts)"};
}

namespace {

// The one model whose name the device object asks its caller for.
class QuenbyName final : public KvCom::DeviceNameSource {
public:
    KvCom::KvString getDeviceName() override { return u"Quenby"; }
};

std::mutex waitLock;
std::condition_variable waitEnded;
bool waitOver = true;
std::atomic<bool> waitSilenced{false};

}  // namespace

std::string modelName(KvCom::MorvaneDevice& d)
{
    QuenbyName quenby;
    std::string name = utf8(d.getDeviceName(&quenby));
    return name.empty() ? "display of type " + hexByte(d.getDeviceType()) : name;
}

WaitNotice::WaitNotice(std::string waitingFor)
{
    {
        std::lock_guard<std::mutex> hold(waitLock);
        waitOver = false;
    }
    waitSilenced.store(false);
    timer = std::thread([text = std::move(waitingFor)] {
        std::unique_lock<std::mutex> hold(waitLock);
        if (!waitEnded.wait_for(hold, std::chrono::seconds(1), [] { return waitOver; }) && !waitSilenced.load())
            std::cerr << "morvane-tool: " << text << "\n" << std::flush;
    });
}

WaitNotice::~WaitNotice()
{
    {
        std::lock_guard<std::mutex> hold(waitLock);
        waitOver = true;
    }
    waitEnded.notify_all();
    timer.join();
}

void WaitNotice::silence()
{
    waitSilenced.store(true);
}

json describeDevice(Session& s)
{
    KvCom::MorvaneDevice& d = s.device();
    json j;
    j["port"] = s.portName();
    j["deviceType"] = d.getDeviceType();
    j["model"] = modelName(d);
    j["cells"] = d.getNumberOfCells();
    j["protocolVersion"] = s.protocolVersion();
    if (s.inBootLoader()) {
        j["state"] = "bootLoader";
        j["bootLoader"] = s.bootLoader() == KvCom::BootLoader::Iap ? "IAP" : "EPROM";
        j["recovery"] = recoveryCommand(s);
        j["serialNumber"] = "";
        return j;
    }
    j["state"] = "firmware";
    std::string serial;
    try {
        serial = utf8(d.getSerialNumber());
    } catch (const KvException&) {
        // A display that keeps no number, or whose number did not come.
    }
    j["serialNumber"] = serial;
    return j;
}

void splitMessage(const std::string& message, std::string& tag, std::string& text)
{
    tag.clear();
    text = message;
    // Messages begin with the operation that failed: "Class::operation -- "
    // (some with one colon, a few without the dashes).
    for (;;) {
        std::size_t dashes = text.find(" -- ");
        std::size_t space = text.find(' ');
        std::size_t cut = std::string::npos, skip = 0;
        if (dashes != std::string::npos && text.substr(0, dashes).find(':') != std::string::npos)
            cut = dashes, skip = 4;
        else if (space != std::string::npos && text.substr(0, space).find("::") != std::string::npos)
            cut = space, skip = 1;
        if (cut == std::string::npos)
            break;
        tag += (tag.empty() ? "" : " / ") + text.substr(0, cut);
        text = text.substr(cut + skip);
        while (!text.empty() && text[0] == ' ')
            text.erase(0, 1);
    }
}

namespace {

// The display's name and port for a message, when the display was reached.
std::string displayOn(Session& s)
{
    if (s.portName().empty())
        return "the display";
    return "the " + modelName(s.device()) + " on " + s.portName();
}

}  // namespace

int runCommand(CommandLine& line, const std::string& what)
{
    const Options& o = line.options;
    if (!realErrorBuffer)
        realErrorBuffer = std::cerr.rdbuf();
    QuietScope quiet(o.quiet);
    InterruptGuard guard(what);
    // Declared first, so that it closes after every port of the session.
    std::unique_ptr<TraceScope> trace;
    Session session(o);
    try {
        if (!o.trace.empty())
            trace = std::make_unique<TraceScope>(o.trace);
        if (line.standalone)
            return line.standalone(o);
        WaitNotice notice("waiting for the display to answer " + what + " ...");
        return line.action(session, line.arguments);
    } catch (const ToolFailure& f) {
        errors() << "morvane-tool: " << f.text << "\n";
        return f.code;
    } catch (const BadPortName& b) {
        errors() << "morvane-tool: " << b.text << "\n";
        return kUsageError;
    } catch (const KvCom::NoDeviceFoundException&) {
        errors() << "morvane-tool: " << o.port << ": no display answered the identification\n";
        return kNoDisplay;
    } catch (const KvCom::InvalidFirmwareFileException& e) {
        errors() << "morvane-tool: " << what << ": not a firmware file this command can load: "
                  << oneLine(e.getMessage()) << "; nothing was sent to the display\n";
        return kUsageError;
    } catch (const KvCom::TransmissionCanceledByUserException& e) {
        // 130 only for the cancel asked for here; the display's own is a failure.
        if (interrupted.load()) {
            errors() << "morvane-tool: " << what << " cancelled\n";
            return kCancelled;
        }
        std::string port = session.portName().empty() ? o.port : session.portName();
        errors() << "morvane-tool: " << port << ": " << what << " failed: the display cancelled it ("
                  << oneLine(e.getMessage()) << ")\n";
        return kDeviceError;
    } catch (const KvException& e) {
        std::string tag, text;
        splitMessage(oneLine(e.getMessage()), tag, text);
        if (dynamic_cast<const KvCom::WrongProtocolVersionException*>(&e))
            text = displayOn(session) + " does not offer this service";
        else if (dynamic_cast<const KvCom::IllegalTargetFileNameException*>(&e)
                 && text.find("too long") != std::string::npos)
            text = "the name is too long: names on " + displayOn(session) + " have at most 64 characters";
        std::string port = session.portName().empty() ? o.port : session.portName();
        errors() << "morvane-tool: " << port << ": " << what << " failed: " << text << "\n";
        if (o.verbose && !tag.empty())
            errors() << "morvane-tool: the library's words: " << oneLine(e.getMessage()) << "\n";
        return kDeviceError;
    }
}

}  // namespace KvTool
