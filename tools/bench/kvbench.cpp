// kvbench: how close the library comes to what the line and the protocol's
// fixed pauses allow, and what it costs in memory and idle CPU.
//
// Every timed case runs against a simulated display whose line is paced at
// the line rate (8O1, 11 bits a byte), several times; the median counts.
// The floor of a case is the line time of every byte that crossed (both
// directions, at the speed in force) plus the pauses the protocol fixes,
// which the library asks its clock for and the clock adds up, plus the
// port's own pause before each purge. Waits for bytes are not in the floor.
//
//   service   first processServiceBytes of a fresh library on each port type,
//             through the core path the export runs (the real COM port class
//             over a simulated COM line, the real HID port over a simulated
//             HID bus); ratio = time / floor, goal <= 1.02.
//   transfer  files to and from the display per family and line speed;
//             ratio = floor / time, goal >= 0.98.
//   firmware  a HEX file through each upload strategy; ratio = time / floor,
//             goal <= 1.02.
//   memory    peak RSS growth for a 50 MB file each way, goal < 1 MB.
//   idle      CPU of the process with a HID port open and a reminder thread
//             waiting, goal 0 %.
//
// Results go to the terminal and to out/bench/latest.json; the run before is
// kept as out/bench/previous.json and each ratio is compared with it.
// Exit status: 0 every row measured and within its goal; 1 a case failed or
// a row is missing (each named at the end); 2 usage; 3 every row measured,
// some outside their goal.
//
// kvbench [--quick] [--full] [--runs N] [--only GROUP[,GROUP]] [--out DIR]
//   --quick  small sizes, one run each: a look in well under a minute.
//   --full   the firmware file at 1 MB (the default, 16 KB, keeps the whole
//            run to a few minutes; the ratio hardly depends on the size).
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "device/MorvaneDevice.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "filetransfer/QuenbyFileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "host/HostLibrary.h"
#include "host/MorvaneHostDevice.h"
#include "host/ServiceBytesRecord.h"
#include "platform/HidPort.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "sim/SimCatalogue.h"
#include "sim/SimHidBus.h"
#include "sim/SimLine.h"
#include "sim/SimPort.h"

// Live heap, to tell the transfer's own buffers from the allocator's pages.
// The replacements below free with free() what they took with malloc().
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Both counters are constant-initialized, so they are ready for allocations made while other
// static objects are being built.
std::atomic<long long> liveHeap{0};
std::atomic<long long> peakHeap{0};

// Adds a block to the live total and raises the peak if needed. When the exchange fails, peak is
// reloaded with the value another thread stored, so the loop ends as soon as that value is at
// least as high as this one.
void noteAllocation(void* p)
{
    if (!p)
        return;
    // Counts the usable size, which may exceed the size asked for. operator delete subtracts the
    // same measure, so the total returns to where it was.
    long long now = liveHeap += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakHeap.load();
    while (now > peak && !peakHeap.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

// Asks malloc for one byte when the size is 0, because malloc(0) may return null and operator new
// must not.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    noteAllocation(p);
    return p;
}
void operator delete(void* p) noexcept
{
    if (!p)
        return;
    // The size has to be read before free, since the block can't be queried afterwards.
    liveHeap -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
// This and the array forms lead back to the two functions above, so those allocations are counted
// too and each is taken off once.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

using namespace KvCom;
using namespace KvBench;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

struct Options {
    bool quick = false;
    bool full = false;
    // At least 1 after parsing; the median in record() depends on that.
    int runs = 3;
    std::set<std::string> only;
    fs::path out = "out/bench";
    // --size NAME=PATH: files whose size is recorded beside the run before's.
    std::vector<std::pair<std::string, fs::path>> sizes;
    // With no --only the set is empty and every group is wanted. A misspelt group name matches
    // nothing and is not reported.
    bool wants(const std::string& group) const { return only.empty() || only.count(group); }
};

// One line of the table.
struct Result {
    std::string group;
    std::string name;
    std::string unit;       // "s", "bytes", "%"
    double measured = 0;    // median
    double floor = 0;       // the limit it is held against
    double ratio = 0;       // service/firmware: measured / floor; transfer: floor / measured
    std::string goal;       // "<= 1.05", ">= 0.97", "< 1048576", "0"
    bool pass = true;
    bool failed = false;    // the case did not run to its end: no figure
    bool hasGoal = true;
    // For timed cases the elapsed seconds in the order the runs were made, not sorted.
    std::vector<double> runs;
    std::string where;      // where the time beyond the floor went (median run)
};

std::vector<Result> results;
// Every row the cases that were asked for mean to print, in order: a row
// that none of them recorded is missing, and the run fails on it.
std::vector<std::pair<std::string, std::string>> expectedRows;

void expectRow(const std::string& group, const std::string& name)
{
    expectedRows.emplace_back(group, name);
}

// A case that broke: its row says so, with what broke it, and fails the run.
void fail(const std::string& group, const std::string& name, const std::string& why)
{
    Result res;
    res.group = group;
    res.name = name;
    res.unit = "s";
    res.pass = false;
    res.failed = true;
    res.goal = "-";
    res.where = why;
    results.push_back(res);
    std::printf("  %-44s FAILED: %s\n", name.c_str(), why.c_str());
    std::fflush(stdout);
}

// The attribute lets the compiler check the arguments against the pattern as it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off and still terminated, so long lines are put together from
// several calls.
std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}

// The process number in the name keeps two benchmarks running at once out of each other's files.
// main removes the directory at the end.
fs::path scratch()
{
    fs::path dir = fs::temp_directory_path() / ("kvbench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Writes size bytes of a repeatable pseudo-random pattern in chunks of 64 KB, so even the 50 MB
// file is never held in memory as a whole. The fixed start value gives the same content in each
// run. For 2048 bytes one chunk is filled and its first 2048 bytes are written.
void writePattern(const fs::path& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 16);
    std::uint32_t x = 12345;
    for (std::size_t done = 0; done < size;) {
        for (auto& c : chunk) {
            x = x * 1103515245u + 12345u;
            // Takes the top byte because the low bits of this kind of generator repeat after very
            // few steps.
            c = static_cast<char>(x >> 24);
        }
        std::size_t n = std::min(chunk.size(), size - done);
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

bool sameContent(const fs::path& a, const fs::path& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::istreambuf_iterator<char> end;
    // Both ends are given, so files of different length are unequal even if one begins with the
    // other. A file that can't be opened reads as empty.
    return std::equal(std::istreambuf_iterator<char>(x), end, std::istreambuf_iterator<char>(y), end);
}

std::string utf8(const KvException& e) { return toUtf8(e.getMessage()); }

// One timed run: what it took and what its floor is made of.
struct Run {
    // Measured around the call alone; the other members are read from the trace and the counters
    // afterwards.
    Seconds elapsed = 0;
    Seconds wire = 0;
    Seconds pauses = 0;
    std::uint64_t pauseCount = 0;
    Seconds purges = 0;
    std::uint64_t timeouts = 0;
    // Time spent in reads that got nothing. It is deliberately outside floor(), so such waits make
    // the ratio worse.
    Seconds timeoutTime = 0;
    std::uint64_t bytes = 0;
    std::map<std::uint32_t, std::uint64_t> pauseLengths;
    Seconds floor() const { return wire + pauses + purges; }
};

// Splits a run into the parts of its floor, the silent time-outs and a remainder. With 2.50 s
// elapsed, 2.10 wire, 0.20 pauses, 0.10 purges and 0.05 of time-outs, the rest is 0.05 s. The rest
// can be slightly negative, as the parts are measured separately.
std::string breakdown(const Run& r)
{
    std::string lengths;
    // Gives, for example, "12 x 5 ms, 1 x 100 ms"; the map keeps the lengths in rising order.
    for (const auto& [ms, n] : r.pauseLengths)
        lengths += format("%s%llu x %u ms", lengths.empty() ? "" : ", ", static_cast<unsigned long long>(n), ms);
    std::string s = format("wire %.3f s (%llu bytes), pauses %.3f s (%s)", r.wire,
                           static_cast<unsigned long long>(r.bytes), r.pauses, lengths.empty() ? "none" : lengths.c_str());
    if (r.purges > 0)
        s += format(", purges %.3f s", r.purges);
    s += format(", reads timed out in silence %llu (%.3f s)", static_cast<unsigned long long>(r.timeouts),
                r.timeoutTime);
    s += format(", rest %.3f s", r.elapsed - r.floor() - r.timeoutTime);
    return s;
}

// Turns the runs of one case into a result, stores it and prints it. There must be at least one
// run, because the middle element is read without a check; callers whose runs can fail test for
// that first.
void record(const std::string& group, const std::string& name, const std::vector<Run>& runs, bool higherIsBetter,
            double goal)
{
    Result res;
    res.group = group;
    res.name = name;
    res.unit = "s";
    std::vector<double> ratios;
    for (const Run& r : runs) {
        res.runs.push_back(r.elapsed);
        // Whichever way up, a perfect run gives 1. Going to the display in 4.0 s with a floor of
        // 3.9 s is 0.975; a service call of 4.0 s with the same floor is about 1.026.
        ratios.push_back(higherIsBetter ? r.floor() / r.elapsed : r.elapsed / r.floor());
    }
    // The run whose ratio is the median one speaks for the case.
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts indices rather than runs, so the elapsed times saved above keep their order. Ratios
    // 1.04, 1.01 and 1.09 give the order 1, 0, 2, and the middle entry picks run 0. With an even
    // number of runs it is the upper of the two middle ones.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ratios[a] < ratios[b]; });
    const Run& mid = runs[order[order.size() / 2]];
    res.measured = mid.elapsed;
    // Measured time, floor and breakdown come from this one run, so the printed figures agree with
    // the ratio.
    res.floor = mid.floor();
    res.ratio = ratios[order[order.size() / 2]];
    res.goal = higherIsBetter ? format(">= %.2f", goal) : format("<= %.2f", goal);
    res.pass = higherIsBetter ? res.ratio >= goal : res.ratio <= goal;
    res.where = breakdown(mid);
    results.push_back(res);
    std::printf("  %-44s %9.3f s  floor %9.3f s  ratio %6.3f  %s\n      %s\n", name.c_str(), res.measured,
                res.floor, res.ratio, res.pass ? "ok" : "MISSES GOAL", res.where.c_str());
    // Shows progress at once when the output goes to a pipe or a file; the cases can take minutes.
    std::fflush(stdout);
}

// ---------------------------------------------------------------- ports

// The device opens paced simulator ports, each behind a timing wrapper.
class PacedPorts : public PortFactory {
public:
    PacedPorts(KvSim::SimDisplay& d, KvSim::SimPortOptions o, TimedPort::Figures& f)
        : display(d), options(o), figures(f), scope(*this)
    {
    }
    std::unique_ptr<SerialPort> openComPort(int) override
    {
        KvSim::SimPortOptions o = options;
        // The simulated port adds its silent time-outs straight to the figures of the case, so
        // those have to outlive the ports. A copy of the options is changed, and the stored ones
        // remain as given.
        o.silence = &figures.silence;
        return std::make_unique<TimedPort>(std::make_unique<KvSim::SimPort>(display, o), figures);
    }
    // The path is ignored, and so is the port number above: there is one display, and the options
    // decide which kind of port it appears behind.
    std::unique_ptr<SerialPort> openHidPort(const char16_t*) override { return openComPort(0); }

private:
    KvSim::SimDisplay& display;
    KvSim::SimPortOptions options;
    TimedPort::Figures& figures;
    // Declared last so that the other members exist when the factory is put in force, and it is
    // withdrawn before any of them is destroyed.
    ScopedPortFactory scope;
};

// The line under the time-outs of the port it stands for: a read gets every
// byte that arrives within them, at the pace of the line. A native COM port
// waits 1000 ms and 100 ms more for each byte asked for, each of its two
// attempts; a HID port waits up to 2000 ms for its ring to hold them, twice
// for a buffer and once for a single byte.
KvSim::SimPortOptions pacedOptions(bool hidBridge)
{
    KvSim::SimPortOptions o;
    o.pacing = true;
    o.clock = &platformClock();
    if (hidBridge) {
        o.kind = KvSim::SimPortKind::Hid;
        o.hidSerialBridge = true;
        o.readTimeoutMs = 2000;
        o.readTimeoutPerByteMs = 0;
    } else {
        o.comPortType = PortType::Native;
        o.readTimeoutMs = 1000;
        o.readTimeoutPerByteMs = 100;
    }
    return o;
}

// Measures one call: elapsed time, the line's share, the pauses.
template <typename Call>
Run timed(PauseCountingClock& clock, KvSim::SimDisplay& display, TimedPort::Figures* figures, int baud, Call&& call)
{
    // The trace and the counters are emptied before the start, so what happened while the display
    // and the device were set up isn't charged to the call. An exception from the call passes
    // through, and no run comes of it.
    display.trace().clear();
    clock.reset();
    if (figures)
        figures->reset();
    auto start = std::chrono::steady_clock::now();
    call();
    Run r;
    // Taken before the trace is added up, so the bookkeeping costs the measured call nothing.
    r.elapsed = since(start);
    // baud is the speed at the start of the call; changes made during it are found in the trace.
    r.wire = wireSeconds(display.trace(), baud);
    r.bytes = tracedBytes(display.trace());
    r.pauses = static_cast<double>(clock.pausedMs()) / 1e3;
    r.pauseCount = clock.pauses();
    r.pauseLengths = clock.lengths();
    // Null when the real port classes run, which have no timing wrapper. Purge and time-out
    // figures then stay 0, and pauses made through the library's clock are counted as ordinary
    // pauses.
    if (figures) {
        r.purges = static_cast<double>(figures->purgeNs.load()) / 1e9;
        r.timeouts = figures->silence.reads.load();
        r.timeoutTime = static_cast<double>(figures->silence.waitedNs.load()) / 1e9;
    }
    return r;
}

// ---------------------------------------------------------------- service

class SilentMessages : public ReminderMessages {
public:
    // The messages do nothing and return at once, so no dialog can hold up a measured call.
    void setDeviceType(std::uint8_t) override {}
    void setDealer(const Dealer&) override {}
    int showMaintenanceReminder(const MonthYear&) override { return 0; }
    int showAgeNotice(const MonthYear&, bool) override { return 0; }
    void showNoInformationNotice() override {}
    void dismiss() override {}
};
class SilentUi : public ReminderUi {
public:
    std::unique_ptr<ReminderMessages> create(std::uint16_t) override { return std::make_unique<SilentMessages>(); }
};
class NoPostponements : public PostponementStore {
public:
    bool isOldDeviceNoticeDue(const KvString&, std::uint8_t, DeliveryYearSource&) override { return false; }
    void storeAgeNoticePostponement(const KvString&, std::uint8_t, int) override {}
};
class PlainText : public TextSource {
public:
    // Fixed texts keep the time of loading resources and locale data out of the measurement.
    KvString loadString(unsigned, std::size_t, std::uint16_t) override { return u"text"; }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override
    {
        return toDecimal(date.getMonth()) + u"/" + toDecimal(date.getYear());
    }
    KvString localizedCountryName(const KvString& englishName, std::size_t capacity) override
    {
        // The capacity includes the terminator, so 128 leaves room for 127 characters. It has to
        // be at least 1.
        return englishName.substr(0, capacity - 1);
    }
};

// Grants every request without looking at the port.
std::int32_t KV_STDCALL grantPort(const char16_t*, std::int32_t, std::uint32_t) { return 1; }

// Makes new service objects for each library, so nothing is carried from one run to the next. The
// threads are real ones, which the idle cases rely on.
HostServices benchServices()
{
    HostServices s;
    s.openDevice = openMorvaneDevice;
    s.reminderUi = std::make_shared<SilentUi>();
    s.postponements = std::make_shared<NoPostponements>();
    s.texts = std::make_shared<PlainText>();
    s.threads = &platformThreadStarter();
    return s;
}

fs::path dealerFile(const fs::path& dir)
{
    fs::path p = dir / "dealers.txt";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete before the library opens it.
    std::ofstream(p) << "1;;Default Dealer;;Street 1;1010 Town;Austria;+43 1;d@example;\n";
    return p;
}

// The display is attached to the bus under this path and the port is opened by the same path; the
// two have to agree.
const KvString kHidPath = u"\\\\?\\hid#vid_1fe4&pid_0054#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

void serviceCases(const Options& opt, PauseCountingClock& clock, const fs::path& dir)
{
    std::printf("\nFirst processServiceBytes of a fresh library (core path of the export, native)\n");
    const fs::path dealers = dealerFile(dir);
    struct Port {
        const char* name;
        const char16_t* service;  // null: HID
    } ports[] = {
        {"COM port, native (Serial)", u"Serial"},
        {"COM port, USB adapter (FTSER2K)", u"FTSER2K"},
        {"COM port, Bluetooth (BTHMODEM)", u"BTHMODEM"},
        {"COM port, other driver", u"usbser"},
        {"USB HID port", nullptr},
    };
    for (const Port& p : ports)
        expectRow("service", p.name);
    for (const Port& p : ports) {
        std::vector<Run> runs;
        std::string failure;
        for (int i = 0; i < opt.runs && failure.empty(); ++i) {
            std::unique_ptr<KvSim::SimDisplay> display =
                p.service ? KvSim::makeDisplay(0x74, 2) : KvSim::makeDisplay(84, 300);
            SimComPortSystem comLines(*display);
            ScopedComPortSystem comScope(comLines);
            OneComDevice comDevice(3, p.service ? p.service : u"Serial");
            ScopedComDeviceSource deviceScope(comDevice);
            KvSim::SimHidBus simBus;
            simBus.attach(*display, kHidPath);
            PacedHidBus hidBus(simBus);
            ScopedHidBus hidScope(hidBus);

            HostLibrary library(benchServices());
            library.initialize(dealers.u16string().c_str(), grantPort, 0);
            const KvString portName = p.service ? KvString(u"COM3") : kHidPath;
            // Nothing before the call: building the controller builds the
            // device, which identifies the display, and that belongs to the
            // first call. The silent reminder stores no choice, so the
            // reminder thread puts nothing on the line.
            ServiceBytesRecord record{};
            int result = -1;
            Run r = timed(clock, *display, nullptr, 19200,
                          [&] { result = library.processServiceBytes(portName.c_str(), &record, 0x0409); });
            library.shutdown(5000);
            if (getenv("KVBENCH_TRACE"))
                std::printf("%s", display->trace().describe().c_str());
            if (result < 0 || result > 3) {
                failure = format("processServiceBytes gave %d", result);
                break;
            }
            runs.push_back(r);
        }
        if (!failure.empty())
            fail("service", p.name, failure);
        else
            record("service", p.name, runs, false, 1.02);
    }
}

// ---------------------------------------------------------------- transfer

void transferCases(const Options& opt, PauseCountingClock& clock, const fs::path& dir)
{
    std::printf("\nFile transfer against the paced line (ratio = floor / time)\n");
    struct Case {
        const char* name;
        std::uint8_t type;
        int version;
        int baud;  // 115200: a USB HID port with a serial bridge, which takes the faster speed
        std::size_t size;
        std::size_t quickSize;
        const char16_t* target;
        bool fetches = true;  // the Quenby displays only take documents
    } cases[] = {
        {"2000 generation, 19200", 0x74, 0, 19200, 4096, 2048, u"bench.bin"},
        {"2005 generation, 19200", 0x74, 1, 19200, 4096, 2048, u"bench.bin"},
        {"20010 generation, 19200", 0x74, 2, 19200, 4096, 2048, u"bench.bin"},
        {"20010 generation, 115200", 0x74, 2, 115200, 49152, 16384, u"bench.bin"},
        {"newest family, 19200", 84, 257, 19200, 4096, 2048, u"bench.bin"},
        {"newest family, 115200", 84, 257, 115200, 49152, 16384, u"bench.bin"},
        {"Quenby, 19200", 144, 0, 19200, 4096, 2048, u"bench", false},
    };
    auto rowUp = [&](const Case& c) {
        return format("%s, %zu bytes to the display", c.name, opt.quick ? c.quickSize : c.size);
    };
    auto rowDown = [&](const Case& c) {
        return format("%s, %zu bytes from the display", c.name, opt.quick ? c.quickSize : c.size);
    };
    for (const Case& c : cases) {
        expectRow("transfer", rowUp(c));
        if (c.fetches)
            expectRow("transfer", rowDown(c));
    }
    for (const Case& c : cases) {
        const std::size_t size = opt.quick ? c.quickSize : c.size;
        std::vector<Run> up, down;
        std::string upFailure, downFailure;
        for (int i = 0; i < opt.runs && upFailure.empty() && downFailure.empty(); ++i) {
            auto display = KvSim::makeDisplay(c.type, c.version);
            TimedPort::Figures figures;
            PacedPorts ports(*display, pacedOptions(c.baud != 19200), figures);
            MorvaneDevice device(3u);
            const fs::path source = dir / "up.bin";
            const fs::path fetched = dir / "down.bin";
            writePattern(source, size);
            fs::remove(fetched);
            try {
                up.push_back(timed(clock, *display, &figures, 19200, [&] {
                    device.receiveFile(source.u16string().c_str(), c.target, 0, 1, nullptr);
                }));
            } catch (const KvException& e) {
                upFailure = utf8(e);
                downFailure = "not run: the file did not reach the display";
                break;
            }
            if (!c.fetches)
                continue;
            try {
                down.push_back(timed(clock, *display, &figures, 19200, [&] {
                    device.sendFile(c.target, fetched.u16string().c_str(), size, nullptr);
                }));
            } catch (const KvException& e) {
                downFailure = utf8(e);
                break;
            }
            if (!sameContent(source, fetched))
                downFailure = "the file fetched differs from the one sent";
        }
        if (!upFailure.empty())
            fail("transfer", rowUp(c), upFailure);
        else
            record("transfer", rowUp(c), up, true, 0.98);
        if (!c.fetches)
            continue;
        if (!downFailure.empty())
            fail("transfer", rowDown(c), downFailure);
        else
            record("transfer", rowDown(c), down, true, 0.98);
    }
}

// ---------------------------------------------------------------- firmware

class QuietUploadSink : public FirmwareUploadSink {
public:
    void progress(MorvaneDevice*, const char16_t*, int, int, std::uint64_t, std::uint64_t, std::uint64_t,
                  std::uint64_t) override
    {
    }
    void phase(MorvaneDevice*, FirmwarePhase) override {}
};

// Builds one record as text: data length, address high and low byte, type, data and checksum, in
// hexadecimal after a colon. The end record has the bytes 00 00 00 01, so its line is
// ":00000001FF".
std::string hexRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> all = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
                                     static_cast<std::uint8_t>(address & 0xFF), type};
    all.insert(all.end(), data.begin(), data.end());
    std::uint8_t sum = 0;
    for (std::uint8_t b : all)
        sum = static_cast<std::uint8_t>(sum + b);
    // The checksum is the negated low byte of the sum, so that all bytes of a record together add
    // up to 0 modulo 256.
    all.push_back(static_cast<std::uint8_t>(-sum));
    std::string text = ":";
    for (std::uint8_t b : all)
        text += format("%02X", b);
    return text + "\r\n";
}

// An Intel HEX file of about `size` characters, 16 data bytes a record.
std::size_t writeHex(const fs::path& path, std::size_t size)
{
    std::string text;
    // No upper half of an address can equal this start value, so the file begins with an extended
    // address record.
    std::uint32_t upper = 0xFFFFFFFFu, x = 7;
    // A data record is 45 characters, so the text can pass the target a little. For 4096 it holds
    // one address record (17), 91 data records (4095) and the end record (13), 4125 characters in
    // all.
    for (std::uint32_t address = 0; text.size() + 16 < size; address += 16) {
        // A data record has room for 16 address bits; the upper 16 are sent whenever they change.
        // That first happens after 4096 data records, so of the three sizes used only the 1 MB one
        // gets there.
        if ((address >> 16) != upper) {
            upper = address >> 16;
            text += hexRecord(0x04, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
        }
        std::vector<std::uint8_t> data(16);
        for (auto& b : data) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        text += hexRecord(0x00, static_cast<std::uint16_t>(address & 0xFFFF), data);
    }
    text += hexRecord(0x01, 0, {});
    std::ofstream(path, std::ios::binary) << text;
    // Returns the true length, which the case names show instead of the size asked for.
    return text.size();
}

void firmwareCases(const Options& opt, PauseCountingClock& clock, const fs::path& dir)
{
    const std::size_t size = opt.full ? (1u << 20) : opt.quick ? (4u << 10) : (16u << 10);
    std::printf("\nFirmware upload of a %zu-byte HEX file (ratio = time / floor)\n", size);
    const fs::path file = dir / "fw.hex";
    const std::size_t written = writeHex(file, size);
    QuietUploadSink sink;
    const std::string bootLoaderRow =
        format("boot loader of the older displays (8 banks), COM 19200, %zu bytes", written);
    const std::string newestRow = format("newest family over USB HID, %zu bytes (display away %lld ms a restart)",
                                         written, static_cast<long long>(KvSim::makeDisplay(84, 300)->state().number("iap.return.ms", 1500)));
    expectRow("firmware", bootLoaderRow);
    expectRow("firmware", newestRow);
    {
        std::vector<Run> runs;
        std::string failure;
        for (int i = 0; i < opt.runs && failure.empty(); ++i) {
            auto display = KvSim::makeDisplay(0x74, 2);
            // Eight banks answer every address line the upload probes: a
            // display with fewer lets those reads wait out a COM port's
            // time-out (2.2 s each), which is the protocol's and no figure of
            // the library's. Its flash erases at once; the library's polls
            // for the erase keep their pauses.
            display->state().setNumber("eprom.banks", 8);
            display->state().setNumber("eprom.erase.ms", 0);
            TimedPort::Figures figures;
            PacedPorts ports(*display, pacedOptions(false), figures);
            MorvaneDevice device(3u);
            try {
                runs.push_back(timed(clock, *display, &figures, 19200,
                                     [&] { device.loadFirmware(file.u16string().c_str(), &sink); }));
            } catch (const KvException& e) {
                failure = utf8(e);
            }
        }
        if (!failure.empty())
            fail("firmware", bootLoaderRow, failure);
        else
            record("firmware", bootLoaderRow, runs, false, 1.02);
    }
    {
        std::vector<Run> runs;
        std::string failure;
        for (int i = 0; i < opt.runs && failure.empty(); ++i) {
            auto display = KvSim::makeDisplay(84, 300);
            KvSim::SimHidBus simBus;
            simBus.attach(*display, kHidPath);
            PacedHidBus hidBus(simBus);
            ScopedHidBus hidScope(hidBus);
            MorvaneDevice device(kHidPath.c_str());
            try {
                runs.push_back(timed(clock, *display, nullptr, 19200,
                                     [&] { device.loadFirmware(file.u16string().c_str(), &sink); }));
            } catch (const KvException& e) {
                failure = utf8(e);
            }
        }
        if (!failure.empty())
            fail("firmware", newestRow, failure);
        else
            record("firmware", newestRow, runs, false, 1.02);
    }
}

// ---------------------------------------------------------------- memory

// A display that answers at once over a port with no line settings; the
// memory cases' displays give only their bytes.
class AnsweringPort : public SerialPort {
public:
    std::uint8_t readByte() override
    {
        // The derived readBuffer throws when it has nothing to give, so the 0 is not returned in
        // place of a missing byte.
        std::uint8_t b = 0;
        readBuffer(&b, 1);
        return b;
    }
    void purge() override {}
    void setBaudRate(int) override {}
    int getBaudRate() override { return 115200; }
    bool supportsBaudRateChange() override { return false; }
    PortType getPortType() override { return PortType::Native; }
};

// A slot-addressed display that answers every exchange at once and keeps no file.
class CountingDisplayPort : public AnsweringPort {
public:
    // fileSize is the number of bytes this display will hand out when a file is fetched; 0 is
    // enough for a transfer towards it.
    CountingDisplayPort(bool newest, std::uint64_t fileSize) : wide(newest), remaining(fileSize) {}

    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        // Input may arrive in pieces of any size. It is collected, and step() runs until what is
        // left is no complete message; the remainder waits for the next write.
        in.insert(in.end(), data, data + length);
        while (step())
            ;
    }
    // Gives what is ready, even if that is less than was asked for. With nothing ready it throws
    // at once, where a real port would first wait out its time-out.
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        unsigned n = 0;
        while (n < length && !out.empty()) {
            buffer[n++] = out.front();
            out.pop_front();
        }
        if (n == 0)
            throw CannotReadFromPortException(u"CountingDisplayPort -- silence");
        return n;
    }

private:
    // A question goes from Command to Confirm and back, a received frame from Command to Frame and
    // back. Fetching goes from Command to SendName, then alternates between SendBlockAck and
    // SendSyncAck until the file is used up, and returns to Command.
    enum class State { Command, Frame, Confirm, SendName, SendBlockAck, SendSyncAck };

    void answer(std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

    // Handles one message. It returns true after removing at least one byte from the input, so the
    // loop in writeBuffer comes to an end; false means more bytes are needed.
    bool step()
    {
        if (in.empty())
            return false;
        switch (state) {
        case State::Command: {
            const std::uint8_t c = in.front();
            in.pop_front();
            if (c == 0x25) {
                answer({0x06, 0x25});
                // Sends the same number twice, high byte first: FF FF FF FF in the narrow form, 00
                // 00 00 00 FF FF FF FF in the wide one.
                for (int i = 0; i < 2; ++i)
                    for (int b = (wide ? 8 : 4) - 1; b >= 0; --b)
                        out.push_back(static_cast<std::uint8_t>((0xFFFFFFFFull >> (8 * b)) & 0xFF));
                answer({0x16});
                state = State::Confirm;
            } else if (c == 0x03) {
                answer({0x06, 0x03});
                state = State::Frame;
            } else if (c == 0x04 || c == 0x43) {
                answer({0x06, c});
            } else if (c == 0x21) {
                answer({0x06, 0x21});
                state = State::SendName;
            }
            // A byte that is no known command is dropped without an answer.
            return true;
        }
        case State::Confirm:
            if (in.size() < 2)
                return false;
            in.erase(in.begin(), in.begin() + 2);
            state = State::Command;
            return true;
        case State::Frame:
        case State::SendName: {
            if (in.size() < 2)
                return false;
            // The length is sent low byte first and counts the payload; its own two bytes and one
            // closing byte come on top. Length bytes 50 00 mean 80 bytes of payload and 83 in all.
            const std::size_t total = (in[0] | (in[1] << 8)) + 3u;
            if (in.size() < total)
                return false;
            in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(total));
            answer({0x06, 0x16});
            if (state == State::SendName) {
                // 0x03 announces a block and 0x04 the end, so an empty file ends right after its
                // name.
                answer({remaining ? std::uint8_t{0x03} : std::uint8_t{0x04}});
                state = remaining ? State::SendBlockAck : State::Command;
            } else {
                state = State::Command;
            }
            return true;
        }
        case State::SendBlockAck:
        case State::SendSyncAck: {
            if (in.size() < 2)
                return false;
            in.erase(in.begin(), in.begin() + 2);
            if (state == State::SendBlockAck) {
                // Blocks hold up to 512 or 80 bytes and the last takes what remains. The 50 MB
                // file makes 102400 wide blocks or 655360 narrow ones.
                const std::size_t count =
                    static_cast<std::size_t>(std::min<std::uint64_t>(remaining, wide ? 512 : 80));
                answer({static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)});
                for (std::size_t i = 0; i < count; ++i)
                    out.push_back(static_cast<std::uint8_t>(i));
                out.push_back(0x16);
                // Reduced before the next acknowledgement is handled, which decides from it
                // whether another block follows.
                remaining -= count;
                state = State::SendSyncAck;
            } else {
                answer({remaining ? std::uint8_t{0x03} : std::uint8_t{0x04}});
                state = remaining ? State::SendBlockAck : State::Command;
            }
            return true;
        }
        }
        return false;
    }

    bool wide;
    std::uint64_t remaining;
    State state = State::Command;
    // Both queues are emptied as the exchange proceeds. They live in the measured process, so a
    // queue that kept growing would count as memory used by the transfer.
    std::deque<std::uint8_t> in;
    std::deque<std::uint8_t> out;
};

// The Quenby display: ACK for the command, every block and the end.
class CountingQuenbyPort : public AnsweringPort {
public:
    void writeBuffer(const std::uint8_t* data, unsigned length) override
    {
        pending += length;
        // The first two bytes are the command and earn one acknowledgement; started makes sure
        // that this happens once per port.
        while (pending >= 2 && !started) {
            pending -= 2;
            started = true;
            acks++;
        }
        // After that each 513 bytes count as one block, whether they come in one write or several.
        // The content isn't kept.
        while (pending >= 513) {
            pending -= 513;
            acks++;
        }
        // The end is recognized when 0x04 comes as a write of its own with no part of a block
        // before it.
        if (pending == 1 && length == 1 && data[0] == 0x04) {
            pending = 0;
            acks++;
        }
    }
    unsigned readBuffer(std::uint8_t* buffer, unsigned length) override
    {
        if (acks == 0 || length == 0)
            throw CannotReadFromPortException(u"CountingQuenbyPort -- silence");
        // Hands out one acknowledgement per read whatever the length asked for, so none is lost if
        // several are due.
        acks--;
        buffer[0] = 0x06;
        return 1;
    }

private:
    std::size_t pending = 0;
    int acks = 0;
    bool started = false;
};

void memoryCases(const Options& opt, const fs::path& dir)
{
    const std::size_t size = opt.quick ? (5u << 20) : (50u << 20);
    std::printf("\nPeak RSS growth for a %zu-byte file (a display that answers at once and keeps nothing)\n", size);
    const fs::path up = dir / "big-up.bin";
    const fs::path down = dir / "big-down.bin";
    writePattern(up, size);
    const bool rssResets = resetPeakRss();
    for (const char* what : {"2000 generation, to the display", "2000 generation, from the display",
                             "newest family, to the display", "newest family, from the display",
                             "Quenby, to the display"})
        expectRow("memory", what + format(", %zu bytes", size));
    // A fetch must also leave the whole file behind.
    auto fetched = [&]() -> std::string {
        std::error_code ec;
        const std::uintmax_t got = fs::file_size(down, ec);
        if (!ec && got == size)
            return {};
        return format("the fetched file has %ju bytes, not %zu", static_cast<std::uintmax_t>(ec ? 0 : got), size);
    };
    auto measure = [&](const std::string& what, auto&& transfer, auto&& check) {
        // The allocator's pages from earlier cases stay mapped; what counts is the growth.
        resetPeakRss();
        const std::int64_t rssBefore = currentRss();
        const long long heapBefore = liveHeap.load();
        peakHeap.store(heapBefore);
        auto start = std::chrono::steady_clock::now();
        std::string failure;
        try {
            transfer();
            failure = check();
        } catch (const KvException& e) {
            failure = utf8(e);
        }
        const double elapsed = since(start);
        Result res;
        res.group = "memory";
        res.name = what + format(", %zu bytes", size);
        res.unit = "bytes";
        res.measured = static_cast<double>(peakRss() - rssBefore);
        res.floor = 1 << 20;
        res.ratio = res.measured / res.floor;
        res.goal = "< 1 MB";
        res.failed = !failure.empty();
        res.pass = rssResets && failure.empty() && res.measured < res.floor;
        res.runs = {res.measured};
        res.where = format("live heap peak %lld bytes above the start, %.2f s", peakHeap.load() - heapBefore, elapsed);
        if (!failure.empty())
            res.where += ", failed: " + failure;
        results.push_back(res);
        std::printf("  %-44s RSS +%9.0f bytes  %s  (%s)\n", res.name.c_str(), res.measured,
                    res.failed ? "FAILED" : res.pass ? "ok" : "MISSES GOAL", res.where.c_str());
    };
    auto nothing = []() -> std::string { return {}; };
    if (!rssResets)
        std::printf("  (this kernel does not reset the peak RSS; the figures are upper bounds)\n");
    {
        BrailleSystemVersion2000FileTransferStrategy s;
        CountingDisplayPort port(false, 0);
        measure("2000 generation, to the display", [&] {
            s.receiveFile(port, nullptr, up.u16string().c_str(), u"big.bin", 0, 1, nullptr);
        }, nothing);
        CountingDisplayPort from(false, size);
        fs::remove(down);
        measure("2000 generation, from the display", [&] {
            s.sendFile(from, nullptr, u"big.bin", down.u16string().c_str(), size, nullptr);
        }, fetched);
    }
    {
        KvBrlOsFileTransferStrategy s;
        CountingDisplayPort port(true, 0);
        measure("newest family, to the display", [&] {
            s.receiveFile(port, nullptr, up.u16string().c_str(), u"big.bin", 0, 1, nullptr);
        }, nothing);
        CountingDisplayPort from(true, size);
        fs::remove(down);
        measure("newest family, from the display", [&] {
            s.sendFile(from, nullptr, u"big.bin", down.u16string().c_str(), size, nullptr);
        }, fetched);
    }
    {
        QuenbyFileTransferStrategy s;
        CountingQuenbyPort port;
        measure("Quenby, to the display",
                [&] { s.receiveFile(port, nullptr, up.u16string().c_str(), u"big", 0, 0, nullptr); }, nothing);
    }
    fs::remove(up);
    fs::remove(down);
}

// ---------------------------------------------------------------- idle

// CPU of the whole process while it sleeps for the given time.
double idleCpuPercent(int seconds, double& cpuMs, double& wallS)
{
    // Let the start-up settle before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // CPU time is taken for the whole process, so the work of reader and reminder threads counts
    // although this thread sleeps.
    const double cpuBefore = processCpu();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // The sleep may last longer than asked, so the percentage is based on the time really passed.
    // 1 ms of CPU in 10 s is 0.01 %, which already misses the goal.
    wallS = since(start);
    const double cpu = processCpu() - cpuBefore;
    cpuMs = cpu * 1e3;
    return cpu / wallS * 100;
}

void idleCase(const Options& opt, const fs::path& dir)
{
    const int seconds = opt.quick ? 3 : 10;
    std::printf("\nIdle CPU over %d s of the process (getrusage)\n", seconds);
    auto hidDisplay = KvSim::makeDisplay(84, 300);
    KvSim::SimHidBus bus;
    bus.attach(*hidDisplay, kHidPath);
    ScopedHidBus hidScope(bus);
    auto comDisplay = KvSim::makeDisplay(0x74, 2);
    SimComPortSystem comLines(*comDisplay);
    ScopedComPortSystem comScope(comLines);
    OneComDevice comDevice(3, u"Serial");
    ScopedComDeviceSource deviceScope(comDevice);

    struct Part {
        const char* name;
        bool hid;
        bool reminder;
    } parts[] = {
        {"HID port open, reminder thread waiting", true, true},
        {"HID port open (its reader thread) only", true, false},
        {"reminder thread waiting out its delay only", false, true},
    };
    for (const Part& p : parts)
        expectRow("idle", p.name);
    for (const Part& p : parts) {
        HostLibrary library(benchServices());
        library.initialize(dealerFile(dir).u16string().c_str(), grantPort, 0);
        int result = 1;
        if (p.reminder) {
            library.setDelayedView(u"COM3", 3600000);
            ServiceBytesRecord record{};
            result = library.processServiceBytes(u"COM3", &record, 0x0409);
        }
        std::unique_ptr<HidPort> port;
        std::string failure;
        if (p.hid) {
            try {
                port = std::make_unique<HidPort>(kHidPath.c_str());
            } catch (const KvException& e) {
                failure = utf8(e);
            }
        }
        double cpuMs = 0, wall = 0;
        Result res;
        res.group = "idle";
        res.name = p.name;
        res.unit = "%";
        res.measured = idleCpuPercent(seconds, cpuMs, wall);
        port.reset();
        library.shutdown(5000);
        res.floor = 0;
        res.ratio = res.measured;
        res.goal = "0 % (< 0.01 %)";
        res.failed = result < 0 || !failure.empty();
        res.pass = !res.failed && res.measured < 0.01;
        res.runs = {res.measured};
        res.where = format("%.1f ms CPU in %.1f s", cpuMs, wall);
        if (result < 0)
            res.where += format("; processServiceBytes gave %d", result);
        if (!failure.empty())
            res.where += "; HID port: " + failure;
        results.push_back(res);
        std::printf("  %-44s %8.4f %%  %s  (%s)\n", res.name.c_str(), res.measured,
                    res.failed ? "FAILED" : res.pass ? "ok" : "MISSES GOAL", res.where.c_str());
    }
}

// ---------------------------------------------------------------- output

// The size of each file named with --size; -1 for one that is missing.
std::vector<std::pair<std::string, long long>> fileSizes(const Options& opt)
{
    // Keeps the order of the options; printSizes pairs names and paths by position and depends on
    // it.
    std::vector<std::pair<std::string, long long>> sizes;
    for (const auto& [name, path] : opt.sizes) {
        std::error_code ec;
        // The overload with an error code doesn't throw, so one missing file doesn't lose the
        // report.
        const std::uintmax_t bytes = fs::file_size(path, ec);
        sizes.emplace_back(name, ec ? -1 : static_cast<long long>(bytes));
    }
    return sizes;
}

Json toJson(const Options& opt)
{
    // compareWith and printSizes read these keys back from the file of the run before, so renaming
    // one breaks the comparison with older files.
    Json cases = Json::array();
    for (const Result& r : results)
        cases.push_back({{"group", r.group},
                         {"name", r.name},
                         {"unit", r.unit},
                         {"measured", r.measured},
                         {"floor", r.floor},
                         {"ratio", r.ratio},
                         {"goal", r.goal},
                         {"pass", r.pass},
                         {"runs", r.runs},
                         {"where", r.where}});
    std::time_t now = std::time(nullptr);
    char when[32];
    // The time is UTC, as the closing Z says.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    Json sizes = Json::object();
    for (const auto& [name, bytes] : fileSizes(opt))
        if (bytes >= 0)
            sizes[name] = bytes;
    return {{"when", when}, {"quick", opt.quick}, {"full", opt.full}, {"runs", opt.runs}, {"cases", cases},
            {"sizes", sizes}};
}

void printTable()
{
    std::printf("\n%-9s %-66s %12s %12s %8s %-14s %s\n", "group", "case", "measured", "floor", "ratio", "goal",
                "result");
    for (const Result& r : results) {
        std::string measured = r.unit == "s" ? format("%.3f s", r.measured)
                               : r.unit == "%" ? format("%.4f %%", r.measured)
                                               : format("%.0f B", r.measured);
        std::string floor = r.unit == "s" ? format("%.3f s", r.floor) : r.unit == "%" ? "0 %" : "1 MB";
        if (r.failed) {
            std::printf("%-9s %-66s %12s %12s %8s %-14s FAILED: %s\n", r.group.c_str(), r.name.c_str(), "-", "-", "-",
                        r.goal.c_str(), r.where.c_str());
            continue;
        }
        std::printf("%-9s %-66s %12s %12s %8.3f %-14s %s\n", r.group.c_str(), r.name.c_str(), measured.c_str(),
                    floor.c_str(), r.ratio, r.goal.c_str(), r.pass ? "ok" : "MISSES");
    }
}

// The verdict: 0 when every row was measured and meets its goal; 1 when a
// case failed or a row is missing, naming each; 3 when every row was
// measured and some miss their goal (a regression, or a machine too loaded
// to tell: the rows say which).
int verdict()
{
    std::vector<std::string> broken, missed, absent;
    for (const Result& r : results) {
        if (r.failed)
            broken.push_back(r.group + ": " + r.name + " (" + r.where + ")");
        else if (!r.pass)
            missed.push_back(r.group + ": " + r.name);
    }
    for (const auto& [group, name] : expectedRows)
        if (std::none_of(results.begin(), results.end(),
                         [&](const Result& r) { return r.group == group && r.name == name; }))
            absent.push_back(group + ": " + name);
    std::printf("\n");
    for (const std::string& row : broken)
        std::printf("kvbench: FAILED %s\n", row.c_str());
    for (const std::string& row : absent)
        std::printf("kvbench: MISSING %s\n", row.c_str());
    for (const std::string& row : missed)
        std::printf("kvbench: misses its goal: %s\n", row.c_str());
    if (!broken.empty() || !absent.empty()) {
        std::printf("kvbench: %zu of %zu rows failed or missing\n", broken.size() + absent.size(),
                    std::max(expectedRows.size(), results.size()));
        return 1;
    }
    if (!missed.empty()) {
        std::printf("kvbench: all %zu rows measured, %zu miss their goal\n", results.size(), missed.size());
        return 3;
    }
    std::printf("kvbench: all %zu rows measured, every one meets its goal\n", results.size());
    return 0;
}

void compareWith(const Json& previous)
{
    std::map<std::string, double> before;
    // Cases are matched by group and name. Transfer, firmware and memory names contain the byte
    // count, so a quick run and a normal one list those as new rather than comparing different
    // sizes. Absent keys fall back to defaults.
    for (const auto& c : previous.value("cases", Json::array()))
        before[c.value("group", "") + "/" + c.value("name", "")] = c.value("ratio", 0.0);
    std::printf("\nChange since the previous run (%s)\n", previous.value("when", "?").c_str());
    int shown = 0;
    for (const Result& r : results) {
        auto it = before.find(r.group + "/" + r.name);
        if (it == before.end()) {
            std::printf("  %-66s new\n", r.name.c_str());
            continue;
        }
        // A ratio going from 0.970 to 0.985 is shown as +0.015. Whether that is better depends on
        // the group: transfers should rise, the others fall.
        std::printf("  %-66s ratio %8.3f -> %8.3f (%+.3f)\n", r.name.c_str(), it->second, r.ratio,
                    r.ratio - it->second);
        ++shown;
    }
    if (shown == 0 && !results.empty())
        std::printf("  (no case in common)\n");
}

void printSizes(const Options& opt, const Json& previous)
{
    if (opt.sizes.empty())
        return;
    // Without an earlier run previous is null, and value() would throw on anything but an object.
    const Json before = previous.is_object() ? previous.value("sizes", Json::object()) : Json::object();
    std::printf("\nSizes\n");
    std::size_t i = 0;
    for (const auto& [name, bytes] : fileSizes(opt)) {
        // Advanced before a missing file is skipped, so the paths stay in step with the names.
        const fs::path& path = opt.sizes[i++].second;
        if (bytes < 0) {
            std::printf("  %-24s missing: %s\n", name.c_str(), path.c_str());
            continue;
        }
        std::string change = "no figure of the run before";
        // A name measured for the first time has no entry, and an entry that isn't an integer is
        // ignored.
        if (before.contains(name) && before[name].is_number_integer()) {
            const long long was = before[name].get<long long>();
            change = format("run before: %lld bytes, %+lld", was, bytes - was);
        }
        std::printf("  %-24s %10lld bytes  (%s)\n", name.c_str(), bytes, change.c_str());
    }
}

// The order matters: the old results are read, moved aside and only then replaced, so the
// comparison and previous.json both show the run before this one.
void writeResults(const Options& opt)
{
    std::error_code ec;
    fs::create_directories(opt.out, ec);
    const fs::path latest = opt.out / "latest.json";
    const fs::path previous = opt.out / "previous.json";
    Json old;
    if (fs::exists(latest)) {
        try {
            std::ifstream in(latest);
            old = Json::parse(in);
        } catch (const std::exception&) {
            // A damaged file costs the comparison but not the new results; it is still moved to
            // previous.json.
            old = Json();
        }
        // Replaces an older previous.json, so one earlier run is kept.
        fs::rename(latest, previous, ec);
    }
    // Holds the cases of this run alone. After a run with --only, the next full run shows the
    // groups left out as new.
    std::ofstream(latest) << toJson(opt).dump(2) << "\n";
    std::printf("\nResults: %s%s\n", latest.c_str(), old.is_object() ? format(" (previous run: %s)", previous.c_str()).c_str() : "");
    if (old.is_object())
        compareWith(old);
    printSizes(opt, old);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            o.quick = true;
            // Options take effect from left to right: "--quick --runs 3" makes three runs, "--runs
            // 3 --quick" makes one.
            o.runs = 1;
        } else if (a == "--full") {
            o.full = true;
        } else if (a == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that isn't a number, and this becomes one run.
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--only" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            std::string g;
            // "service,idle" adds two groups, and a repeated --only adds to the set.
            while (std::getline(list, g, ','))
                o.only.insert(g);
        } else if (a == "--out" && i + 1 < argc) {
            o.out = argv[++i];
        } else if (a == "--size" && i + 1 < argc && std::strchr(argv[i + 1], '=')) {
            const std::string named = argv[++i];
            // Splits at the first '=', so the path may contain more of them but the name can't.
            const std::size_t eq = named.find('=');
            o.sizes.emplace_back(named.substr(0, eq), named.substr(eq + 1));
        } else {
            // An option that lacks its value ends up here as well, because the conditions above
            // ask for a following argument.
            std::fprintf(stderr,
                         "usage: kvbench [--quick] [--full] [--runs N] [--only service,transfer,firmware,memory,idle] "
                         "[--out DIR] [--size NAME=PATH]...\n");
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options opt = parse(argc, argv);
    // A sleeping thread wakes up to 50 us late by default; the simulated
    // line keeps its own time to the byte, and late wake-ups would be counted
    // against the library at 115200 baud.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const fs::path dir = scratch();
    PauseCountingClock clock;
    int status = 0;
    {
        ScopedClock scope(clock);
        try {
            if (opt.wants("service"))
                serviceCases(opt, clock, dir);
            if (opt.wants("transfer"))
                transferCases(opt, clock, dir);
            if (opt.wants("firmware"))
                firmwareCases(opt, clock, dir);
            if (opt.wants("memory"))
                memoryCases(opt, dir);
            if (opt.wants("idle"))
                idleCase(opt, dir);
        } catch (const KvException& e) {
            std::fprintf(stderr, "kvbench: %s\n", utf8(e).c_str());
            status = 1;
        }
    }
    printTable();
    writeResults(opt);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    const int rows = verdict();
    return status != 0 ? status : rows;
}
