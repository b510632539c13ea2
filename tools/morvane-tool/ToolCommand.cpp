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
#include "platform/PortFactory.h"

using nlohmann::json;
using KvCom::KvException;

namespace KvTool {

// Shared by the signal handler, the watcher thread and runCommand. InterruptGuard clears it when a
// command starts, so an earlier Ctrl+C does not count against the next one.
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

// Sets the flag and nothing else, since little is allowed inside a signal handler; printing and
// exiting are left to the watcher thread.
extern "C" void onInterrupt(int)
{
    interrupted.store(true);
}

namespace {

std::mutex noteLock;
// Guarded by noteLock, because the command sets it while the watcher thread may be reading it.
std::function<std::string()> interruptNote;

// How long a command may take to end after Ctrl+C: one waiting for the
// display, and one that ends its exchange with the display itself.
constexpr auto kInterruptGrace = std::chrono::milliseconds(900);
constexpr auto kOwnEndGrace = std::chrono::seconds(10);
// The number of living EndsOnInterrupt objects. A count lets them nest: the long grace lasts until
// the last one is gone.
std::atomic<int> ownEnds{0};

// Watches for Ctrl+C while a command runs and stops the process when the
// command does not end in time (one waiting for a silent display, say).
class InterruptGuard {
public:
    explicit InterruptGuard(std::string what) : name(std::move(what))
    {
        // Cleared before the handler is installed, so that a Ctrl+C arriving from then on is not
        // lost. The thread starts last, when the members it reads are ready.
        interrupted.store(false);
        previous = std::signal(SIGINT, onInterrupt);
        watcher = std::thread([this] { watch(); });
    }
    ~InterruptGuard()
    {
        // Must come before join, which would otherwise wait for a watcher that has no reason to
        // stop. The former handler returns last, so Ctrl+C sets just the flag until then.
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

// An empty function takes the note away again, as the watcher tests it before the call.
void setInterruptNote(std::function<std::string()> note)
{
    std::lock_guard<std::mutex> g(noteLock);
    interruptNote = std::move(note);
}

namespace {

std::mutex transferLock;
TransferProgress transferNow;

}  // namespace

TransferProgress transferProgress()
{
    std::lock_guard<std::mutex> g(transferLock);
    return transferNow;
}

void noteTransfer(const std::string& name, std::uint64_t done, std::uint64_t total)
{
    std::lock_guard<std::mutex> g(transferLock);
    transferNow = {true, name, done, total};
}

void forgetTransfer()
{
    std::lock_guard<std::mutex> g(transferLock);
    transferNow = {};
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

// Parsing merely stores the handler; it runs later from runCommand, with the guard and the trace
// in place. The line is captured by reference and must outlive the parsing, while the handler is
// copied.
void choose(CLI::App* command, CommandLine& line, Handler handler)
{
    command->callback([&line, handler] { line.action = handler; });
}

CLI::Validator existingLocalFile()
{
    // CLI11 takes an empty string as accepted and any other as the error text.
    return CLI::Validator(
        [](std::string& path) {
            std::string problem = localReadProblem(path);
            return problem.empty() ? problem : path + ": " + problem;
        },
        "FILE");
}

ToolDevice& Session::device()
{
    // If open throws, display stays unset and the next call tries again.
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
            throw ToolFailure{kDeviceError, "cannot open " + chosenPort + ": " + problem +
                                                (options.verbose ? "\nthe library's words: " + oneLine(e.getMessage())
                                                                 : std::string())};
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

std::string baseName(const std::string& path)
{
    // Accepts both kinds of separator on every platform; a path that ends in one gives an empty
    // name.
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
    // Just the low eight bits are shown: 0x1AB gives "0xAB".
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
    // The values line up behind the longest label: beside "model", "port:" is followed by two
    // spaces and "model:" by one.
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

using Clock = std::chrono::steady_clock;

// Longer than a display takes to answer in the usual course of an
// exchange, and than the pauses the ports take when they are opened and
// closed (half a second under Wine).
constexpr auto kUsualAnswer = std::chrono::seconds(1);

// When a byte last crossed a port of this run.
std::atomic<Clock::rep> lastLineActivity{0};

void stampActivity()
{
    lastLineActivity.store(Clock::now().time_since_epoch().count());
}

// A port of the run that stamps every byte that crosses it.
class WatchedPort final : public KvCom::SerialPort {
public:
    explicit WatchedPort(std::unique_ptr<KvCom::SerialPort> port) : inner(std::move(port)) { stampActivity(); }
    ~WatchedPort() override
    {
        inner.reset();
        stampActivity();
    }
    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        inner->writeBuffer(data, length);
        stampActivity();
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned got = inner->readBuffer(buffer, length);
        if (got > 0)
            stampActivity();
        return got;
    }
    std::uint8_t readByte() override
    {
        std::uint8_t value = inner->readByte();
        // A HID port tells a missing byte by a zero.
        if (value != 0 || inner->getPortType() != KvCom::PortType::UsbHid)
            stampActivity();
        return value;
    }
    void writeByte(std::uint8_t value) override
    {
        inner->writeByte(value);
        stampActivity();
    }
    void purge() override
    {
        inner->purge();
        stampActivity();
    }
    void setBaudRate(int rate) override { inner->setBaudRate(rate); }
    int getBaudRate() override { return inner->getBaudRate(); }
    bool supportsBaudRateChange() override { return inner->supportsBaudRateChange(); }
    KvCom::PortType getPortType() override { return inner->getPortType(); }

private:
    std::unique_ptr<KvCom::SerialPort> inner;
};

}  // namespace

// While it lives, the ports the device opens are watched for the wait notice.
class LineWatch {
public:
    LineWatch() : factory(KvCom::portFactory()), installed(factory) {}

private:
    class Factory final : public KvCom::PortFactory {
    public:
        explicit Factory(KvCom::PortFactory& wrapped) : inner(wrapped) {}
        std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override
        {
            return std::make_unique<WatchedPort>(inner.openComPort(portNumber));
        }
        std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* devicePath) override
        {
            return std::make_unique<WatchedPort>(inner.openHidPort(devicePath));
        }

    private:
        KvCom::PortFactory& inner;
    };
    Factory factory;
    KvCom::ScopedPortFactory installed;
};

namespace {

// One set of state for the whole process: two notices alive at once would share it, and the end of
// one would end the other.
std::mutex waitLock;
std::condition_variable waitEnded;
bool waitOver = true;
std::atomic<bool> waitSilenced{false};

}  // namespace

std::string modelName(KvCom::MorvaneDevice& d)
{
    QuenbyName quenby;
    std::string name = utf8(d.getDeviceName(&quenby));
    // A display without a name is described by its type byte, so messages have something to call
    // it.
    return name.empty() ? "display of type " + hexByte(d.getDeviceType()) : name;
}

WaitNotice::WaitNotice(std::string waitingFor)
{
    {
        std::lock_guard<std::mutex> hold(waitLock);
        waitOver = false;
    }
    waitSilenced.store(false);
    lastLineActivity.store(Clock::now().time_since_epoch().count());
    timer = std::thread([text = std::move(waitingFor)] {
        std::unique_lock<std::mutex> hold(waitLock);
        // The display's silence counts, not the length of the exchange: an
        // info under Wine takes some seconds of bytes to and fro.
        for (;;) {
            if (waitEnded.wait_for(hold, std::chrono::milliseconds(100), [] { return waitOver; }))
                return;
            const Clock::time_point last{Clock::duration(lastLineActivity.load())};
            if (Clock::now() - last < kUsualAnswer)
                continue;
            if (!waitSilenced.load())
                std::cerr << "morvane-tool: " << text << "\n" << std::flush;
            return;
        }
    });
}

WaitNotice::~WaitNotice()
{
    {
        std::lock_guard<std::mutex> hold(waitLock);
        // Changed under the lock, or the notification could fall between the timer's test and its
        // sleep, and join would then last the rest of the second.
        waitOver = true;
    }
    waitEnded.notify_all();
    timer.join();
}

void WaitNotice::silence()
{
    // Does not stop the timer; it just keeps the text from being printed if the second has not
    // passed yet.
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

namespace {

// Counts what a command prints on standard output, so that under --json a
// command that printed no document of its own gets one.
class CountedOutput final : public std::streambuf {
public:
    CountedOutput() : inner(std::cout.rdbuf()) { std::cout.rdbuf(this); }
    ~CountedOutput() override { std::cout.rdbuf(inner); }
    CountedOutput(const CountedOutput&) = delete;
    CountedOutput& operator=(const CountedOutput&) = delete;
    std::size_t count() const { return counted; }

protected:
    int overflow(int c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        ++counted;
        return inner->sputc(traits_type::to_char_type(c));
    }
    std::streamsize xsputn(const char* data, std::streamsize n) override
    {
        counted += static_cast<std::size_t>(n);
        return inner->sputn(data, n);
    }
    int sync() override { return inner->pubsync(); }

private:
    std::streambuf* inner;
    std::size_t counted = 0;
};


}  // namespace

FailureScene failureScene(Session& s, const std::string& what)
{
    const Options& o = s.options;
    FailureScene scene;
    scene.command = what;
    scene.port = s.portName().empty() ? o.port : s.portName();
    if (s.isOpen())
        scene.display = modelName(s.device());
    TransferProgress moved = transferProgress();
    if (moved.begun) {
        scene.transferring = true;
        scene.name = moved.name;
        scene.done = moved.done;
        scene.total = moved.total;
        scene.toDisplay = what != "files get";
    }
    std::lock_guard<std::mutex> g(noteLock);
    if (interruptNote)
        scene.state = interruptNote();
    return scene;
}

int runCommand(CommandLine& line, const std::string& what)
{
    const Options& o = line.options;
    if (!realErrorBuffer)
        realErrorBuffer = std::cerr.rdbuf();
    QuietScope quiet(o.quiet);
    CountedOutput printed;
    InterruptGuard guard(what);
    forgetTransfer();
    // Declared first, so that they close after every port of the session.
    LineWatch watch;
    std::unique_ptr<TraceScope> trace;
    Session session(o);
    int code = kOk;
    std::string failure;
    try {
        if (!o.trace.empty())
            trace = std::make_unique<TraceScope>(o.trace);
        if (line.standalone) {
            code = line.standalone(o);
        } else {
            WaitNotice notice("waiting for the display to answer " + what + " ...");
            code = line.action(session, line.arguments);
        }
    } catch (const ToolFailure& f) {
        code = f.code;
        failure = f.text;
    } catch (const BadPortName& b) {
        code = kUsageError;
        failure = b.text;
    } catch (const KvException& e) {
        if (interrupted.load() && dynamic_cast<const KvCom::TransmissionCanceledByUserException*>(&e)) {
            // 130 only for the cancel asked for here; the display's own is a failure.
            code = kCancelled;
            failure = what + " cancelled";
        } else {
            FailureWords words = describeFailure(e, failureScene(session, what), o.verbose);
            code = words.code;
            failure = words.text;
        }
    }
    for (std::size_t start = 0; start < failure.size();) {
        std::size_t end = failure.find('\n', start);
        if (end == std::string::npos)
            end = failure.size();
        errors() << "morvane-tool: " << failure.substr(start, end - start) << "\n";
        start = end + 1;
    }
    // Monitor prints a document a line, as long as it runs.
    if (o.json && printed.count() == 0 && what != "monitor") {
        json document = session.report();
        document["command"] = what;
        document["port"] = session.portName().empty() ? json(o.port) : json(session.portName());
        document["ok"] = code == kOk;
        if (code != kOk) {
            document["exitCode"] = code;
            document["error"] = failure.empty() ? json(nullptr) : json(failure);
        }
        std::cout << document.dump(2) << "\n";
    }
    return code;
}

}  // namespace KvTool
