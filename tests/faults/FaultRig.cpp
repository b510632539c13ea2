/*
 * Runs an exchange with a simulated display once without faults, derives a list of faults from the
 * answers and bytes seen, then repeats the exchange for each fault on a fresh rig. A broken run
 * must keep to a time budget and end either in success with a valid result or in a failure the
 * exchange lists. The faults are then cleared and the same rig must complete the exchange again.
 * Time comes from a fake clock, armed before each run, that also ends exchanges which would go on
 * forever. The rig owns display, ports or HID bus, and device, and takes them down in a fixed
 * order.
 */
#include "FaultRig.h"

#include "support/ForwardingPort.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace KvTest {

namespace {

// A valid HID path of the maker's vendor ID.
const char16_t* const kHidPath = u"\\\\?\\hid#vid_1fe4&pid_0074#7&2b8f0a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The demangled text is allocated with malloc and must be freed here; free accepts the null
// pointer of a failed call, in which case the raw name is returned.
std::string typeName(const std::type_info& type)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

// The type pointer stays valid after the exception is gone, because type_info objects live until
// the program ends. It is null for success, for a runaway and for a thrown object that is no
// std::exception.
struct Outcome {
    enum Kind { Success, Typed, Untyped, Runaway } kind = Success;
    const std::type_info* type = nullptr;
    std::string message;
};

// Turns whatever the call throws into a value, so that one bad case doesn't end the whole matrix.
// The library's exceptions are caught first and by reference, which lets typeid name the class
// actually thrown rather than the base.
Outcome outcomeOf(const std::function<void()>& call)
{
    Outcome outcome;
    try {
        call();
    } catch (const KvCom::KvException& e) {
        outcome.kind = Outcome::Typed;
        outcome.type = &typeid(e);
        outcome.message = KvCom::toUtf8(e.getMessage());
    } catch (const RunawayExchange&) {
        outcome.kind = Outcome::Runaway;
    } catch (const std::exception& e) {
        outcome.kind = Outcome::Untyped;
        outcome.type = &typeid(e);
        outcome.message = e.what();
    } catch (...) {
        outcome.kind = Outcome::Untyped;
    }
    return outcome;
}

std::string describe(const Outcome& o)
{
    switch (o.kind) {
    case Outcome::Success:
        return "success";
    case Outcome::Runaway:
        return "no end within " + std::to_string(WatchdogClock::kLimitMs) + " ms";
    case Outcome::Untyped:
        return "untyped failure " + (o.type ? typeName(*o.type) : std::string("(not an exception)")) + ": " +
               o.message;
    case Outcome::Typed:
        break;
    }
    return typeName(*o.type) + " \"" + o.message + "\"";
}

struct Case {
    std::string name;
    KvSim::SimFault fault;
};

// What the exchange did when nothing went wrong.
struct Observed {
    std::vector<Bytes> answers;
    std::size_t lineBytes = 0;
    // Where the line is cut: after every byte the display sends; before,
    // after the first byte of and within the last byte of everything the
    // computer sends in one go (cut anywhere else inside it, the display
    // hears the same unfinished command and the computer waits the same).
    std::vector<std::size_t> cuts;
};

// Clears only the results of the last run. Device and display stay as they are, since the next
// exchange has to show that they are still usable.
void reset(Rig& rig)
{
    rig.info = KvCom::ServiceInfo();
    rig.text.clear();
    rig.numbers.clear();
    rig.data.clear();
}

// The preparation runs before the device is opened and so finds no device in the rig. An exchange
// that builds the device itself gets the rig unopened, which puts the opening under test too.
Rig& prepared(std::unique_ptr<Rig>& rig, const Exchange& ex)
{
    rig = std::make_unique<Rig>(ex.profile);
    if (ex.prepare)
        ex.prepare(*rig);
    if (!ex.buildsDevice)
        rig->open();
    return *rig;
}

// Numbers the answers from 0, counted from the start of the measured run. An answer of 5 bytes
// gives seven cases: not sent, nothing sent from there on, cut to 4, cut to 2, garbage, wrong
// first byte and wrong last byte. An answer of 1 byte gives four, as it can't be cut and its last
// byte is its first.
std::vector<Case> casesFor(const Observed& good)
{
    using KvSim::SimFault;
    std::vector<Case> cases;
    for (std::size_t k = 0; k < good.answers.size(); ++k) {
        const Bytes& a = good.answers[k];
        const long n = static_cast<long>(k);
        const std::string which = "answer " + std::to_string(k) + " (" + brief(a) + ")";
        cases.push_back({which + " not sent", SimFault::silence().onAnswer(n)});
        cases.push_back({which + " and all later not sent", SimFault::silence().fromAnswer(n)});
        if (a.size() > 1)
            cases.push_back({which + " cut to " + std::to_string(a.size() - 1), SimFault::truncate(a.size() - 1).onAnswer(n)});
        // Half of a 2-byte answer is 1 byte, the same as the cut above, so the second condition
        // avoids running that case twice.
        if (a.size() / 2 >= 1 && a.size() / 2 != a.size() - 1)
            cases.push_back({which + " cut to " + std::to_string(a.size() / 2), SimFault::truncate(a.size() / 2).onAnswer(n)});
        Bytes garbage(a.empty() ? 1 : a.size());
        for (std::size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = i % 2 ? 0xAA : 0x55;
        cases.push_back({which + " replaced by " + brief(garbage), SimFault::garbage(garbage).onAnswer(n)});
        if (!a.empty()) {
            // Flipping all bits guarantees a value that differs from the right one: 0x06 becomes
            // 0xF9.
            cases.push_back({which + " with a wrong first byte",
                             SimFault::wrongAcknowledgement(static_cast<std::uint8_t>(a[0] ^ 0xFF), 0).onAnswer(n)});
        }
        if (a.size() > 1) {
            cases.push_back({which + " with a wrong last byte",
                             SimFault::wrongAcknowledgement(static_cast<std::uint8_t>(a.back() ^ 0xFF), a.size() - 1)
                                 .onAnswer(n)});
        }
    }
    for (std::size_t n : good.cuts)
        cases.push_back({"line dead after " + std::to_string(n) + " of " + std::to_string(good.lineBytes) + " bytes",
                         SimFault::disconnectAfter(n)});
    return cases;
}

// The type must match exactly, so a class derived from a listed one does not count. A listed
// failure without a message accepts any text.
bool expected(const Exchange& ex, const Outcome& o)
{
    if (o.kind != Outcome::Typed)
        return false;
    for (const Failure& f : ex.failures)
        if (*f.type == *o.type && (!f.message || o.message == f.message))
            return true;
    return false;
}

// Counts the bytes of both directions as one sequence. If the computer sends 10 bytes and the
// display answers with 2, the cuts are 0, 1, 9, 10 and 11 and the line carries 12 bytes.
void measureLine(KvSim::SimDisplay& display, std::size_t from, Observed& good)
{
    std::size_t n = 0;
    for (const KvSim::SimTraceEntry& e : display.trace().since(from)) {
        const std::size_t size = e.bytes.size();
        if (e.event == KvSim::SimEvent::FromDisplay) {
            for (std::size_t i = 0; i < size; ++i)
                good.cuts.push_back(n + i);
        } else if (e.event == KvSim::SimEvent::ToDisplay && size > 0) {
            // For short sends these positions coincide or pass the end. One byte yields only n and
            // two bytes yield n and n + 1; the conditions drop the rest and keep the list
            // ascending without duplicates.
            for (std::size_t at : {n, n + 1, n + size - 1})
                if (at < n + size && (good.cuts.empty() || good.cuts.back() < at))
                    good.cuts.push_back(at);
        } else {
            continue;
        }
        n += size;
    }
    good.lineBytes = n;
}

}  // namespace

std::string brief(const Bytes& bytes)
{
    if (bytes.size() > 12) {
        Bytes head(bytes.begin(), bytes.begin() + 8);
        return KvSim::hexText(head) + " ... " + std::to_string(bytes.size()) + " bytes";
    }
    return KvSim::hexText(bytes);
}

std::string traceTail(const Rig& rig, std::size_t lines)
{
    const std::vector<KvSim::SimTraceEntry> all = rig.display->trace().entries();
    std::string tail;
    // The comparison comes before the subtraction because the unsigned difference would wrap when
    // the trace is shorter than the lines asked for.
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        tail += KvSim::describe(all[i]) + "\n";
    return tail;
}

// GoogleTest takes only letters, digits and underscores in a parameter name, so other characters
// are dropped and the next word is capitalised: "Type 74" with "read-table" becomes
// "Type74ReadTable". Names that differ only in punctuation would collide.
std::string exchangeName(const ::testing::TestParamInfo<Exchange>& info)
{
    std::string name;
    bool upper = true;
    for (const char* part : {info.param.profile.name, " ", info.param.name}) {
        for (const char* c = part; *c; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                upper = false;
            } else {
                upper = true;
            }
        }
    }
    return name;
}

void WatchdogClock::check()
{
    if (armed && tickCount() - armedAt > kLimitMs)
        throw RunawayExchange{};
}

// The check comes after the wait, so a loop that keeps sleeping and retrying is ended by the
// exception once the limit has passed.
void WatchdogClock::sleep(std::uint32_t milliseconds)
{
    FakeClock::sleep(milliseconds);
    check();
}

FaultPorts::FaultPorts(KvSim::SimDisplay& d, bool h) : display(d), hid(h), scope(*this) {}

namespace {
// The real ports wait about 1 s (COM) and 2 s (HID) per read attempt.
constexpr std::uint32_t kComAttemptMs = 1000;
constexpr std::uint32_t kHidAttemptMs = 2000;
// Purges (50 ms each) and the line time of the bytes.
constexpr std::uint32_t kSlackMs = 500;
// Between a broken exchange and the next.
constexpr std::uint32_t kRecoveryPauseMs = 5000;
}  // namespace

// Allows two attempts per read: 2000 ms for COM and 4000 ms for HID.
std::uint32_t readTimeoutMs(const Profile& profile)
{
    return 2 * (profile.hid ? kHidAttemptMs : kComAttemptMs);
}

// An exchange with 3 reads over COM and no waits of its own may take 3 * 2000 + 0 + 500 = 6500 ms.
std::uint32_t budgetMs(const Exchange& exchange)
{
    return exchange.reads * readTimeoutMs(exchange.profile) + exchange.waitsMs + kSlackMs;
}

KvSim::SimPortOptions FaultPorts::options(KvSim::SimPortKind kind) const
{
    KvSim::SimPortOptions o;
    o.kind = kind;
    o.readTimeoutMs = kind == KvSim::SimPortKind::Hid ? kHidAttemptMs : kComAttemptMs;
    return o;
}

namespace {

// Keeps the owner's counters in step with the ports in existence. It holds a reference to the
// owner, so the FaultPorts object must outlive each port it hands out.
class CountedPort final : public ForwardingPort {
public:
    CountedPort(KvSim::SimDisplay& display, const KvSim::SimPortOptions& options, FaultPorts& owner)
        : ForwardingPort(std::make_unique<KvSim::SimPort>(display, options)), ports(owner)
    {
        // Counted open before it is counted as opened: a watcher that sees
        // the open also sees the port live.
        ++ports.live;
        ++ports.opens;
    }
    ~CountedPort() override
    {
        // The closing time is stored before the count drops, so code that sees the port gone also
        // finds its time.
        ports.lastClosedAt = KvCom::tickCount();
        --ports.live;
    }

private:
    FaultPorts& ports;
};

}  // namespace

// The port number is ignored: whatever the device asks for, it reaches the one display of the rig.
std::unique_ptr<KvCom::SerialPort> FaultPorts::openComPort(int)
{
    return std::make_unique<CountedPort>(display, options(KvSim::SimPortKind::Com), *this);
}

std::unique_ptr<KvCom::SerialPort> FaultPorts::openHidPort(const char16_t*)
{
    return std::make_unique<CountedPort>(display, options(KvSim::SimPortKind::Hid), *this);
}

ScratchFolder::ScratchFolder() = default;

ScratchFolder::~ScratchFolder()
{
    if (root.empty())
        return;
    // The error code overload is used because an exception must not leave a destructor; a folder
    // that can't be removed is left behind.
    std::error_code ignored;
    fs::remove_all(fs::u8path(root), ignored);
}

// Made on first use: most exchanges never touch a local file.
const std::string& ScratchFolder::folder() const
{
    if (root.empty()) {
        // The random number separates test processes that run at the same time, the counter the
        // folders within one process.
        static int counter = 0;
        static const unsigned run = std::random_device()();
        fs::path base = fs::temp_directory_path() /
                        ("kvfaults-" + std::to_string(run) + "-" + std::to_string(++counter));
        fs::create_directories(base);
        root = base.u8string();
    }
    return root;
}

KvCom::KvString ScratchFolder::path(const std::string& name) const
{
    return (fs::u8path(folder()) / fs::u8path(name)).u16string();
}

void ScratchFolder::write(const std::string& name, const Bytes& content) const
{
    std::ofstream out(fs::u8path(folder()) / fs::u8path(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

Bytes ScratchFolder::read(const std::string& name) const
{
    std::ifstream in(fs::u8path(folder()) / fs::u8path(name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The order of the directory entries is unspecified, so a caller that compares lists must sort
// them.
std::vector<std::string> ScratchFolder::names() const
{
    std::vector<std::string> all;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::u8path(folder())))
        all.push_back(e.path().filename().u8string());
    return all;
}

// Sets up either a HID bus or counted ports, so one of the two pointers stays null. The display is
// attached before the bus is put in place, so a search finds it from the start.
Rig::Rig(const Profile& p) : profile(p), display(KvSim::makeDisplay(p.type, p.version)), clockScope(clock)
{
    if (p.hidBus) {
        bus = std::make_unique<KvSim::SimHidBus>();
        bus->attach(*display, kHidPath);
        busScope = std::make_unique<KvCom::ScopedHidBus>(*bus);
    } else {
        ports = std::make_unique<FaultPorts>(*display, p.hid);
    }
}

Rig::~Rig()
{
    // The device goes first because a port it still holds refers to the FaultPorts object. The
    // scope goes before the bus it was given.
    device.reset();
    ports.reset();
    busScope.reset();
    bus.reset();
}

void Rig::open()
{
    // The old device is destroyed before the new one is built; assignment alone would have both
    // alive for a while.
    device.reset();
    if (profile.hid)
        device = std::make_unique<KvCom::MorvaneDevice>(kHidPath);
    else
        device = std::make_unique<KvCom::MorvaneDevice>(3u);
}

// Stops at once if the run without faults fails, as there would be nothing to derive cases from.
// Later failures are recorded per case and the matrix goes on, except after a fatal one.
void runFaultMatrix(const Exchange& ex)
{
    Observed good;
    {
        std::unique_ptr<Rig> holder;
        Rig& rig = prepared(holder, ex);
        // Observer and trace position are set after the preparation, so the answers given while
        // opening the device are not measured.
        rig.display->setAnswerObserver([&](const std::string&, const Bytes& a) { good.answers.push_back(a); });
        const std::size_t from = rig.display->trace().size();
        rig.clock.arm();
        Outcome o = outcomeOf([&] {
            ++rig.runs;
            ex.run(rig);
        });
        rig.display->setAnswerObserver(nullptr);
        ASSERT_EQ(o.kind, Outcome::Success) << ex.name << " without faults: " << describe(o) << "\n"
                                            << rig.display->trace().describe();
        measureLine(*rig.display, from, good);
        ex.delivered(rig, false);
        ASSERT_GT(good.lineBytes, 0u) << ex.name << ": nothing crossed the line";
    }

    const std::uint32_t budget = budgetMs(ex);
    std::uint32_t longest = 0;
    std::string longestCase;

    const std::vector<Case> cases = casesFor(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ex.name) + ": " + c.name);
        std::unique_ptr<Rig> holder;
        Rig& rig = prepared(holder, ex);
        KvSim::SimFault fault = c.fault;
        // The display counts answers from its creation, the case from the start of the run. If
        // opening took 4 answers, a fault on answer 1 has to hit answer 5.
        fault.first += rig.display->answerCount();
        rig.display->addFault(fault);
        rig.faulted = true;

        rig.clock.arm();
        const std::uint32_t start = rig.clock.tickCount();
        Outcome o = outcomeOf([&] {
            ++rig.runs;
            ex.run(rig);
        });
        // An exchange that measures its own time supplies it here in place of the clock
        // difference.
        const std::uint32_t spent = rig.selfTimed ? rig.selfTimedMs : rig.clock.tickCount() - start;
        rig.display->clearFaults();
        rig.faulted = false;

        EXPECT_LE(spent, budget) << describe(o);
        if (spent >= longest) {
            longest = spent;
            longestCase = c.name;
        }
        if (o.kind == Outcome::Success) {
            ex.delivered(rig, true);
        } else {
            EXPECT_TRUE(expected(ex, o)) << describe(o);
            if (ex.leftBehind)
                ex.leftBehind(rig);
        }

        // The display answers again: the device must be able to use it. A
        // display that restarted in the broken exchange is given the time
        // to come back first.
        rig.clock.advance(kRecoveryPauseMs);
        // Armed again only after the pause, which would otherwise count towards the limit of the
        // next run.
        rig.clock.arm();
        reset(rig);
        Outcome again = outcomeOf([&] {
            ++rig.runs;
            ex.run(rig);
        });
        EXPECT_EQ(again.kind, Outcome::Success) << "next exchange: " << describe(again);
        if (again.kind == Outcome::Success)
            ex.delivered(rig, false);
        // A fatal assertion inside a callback leaves only that callback, so the matrix has to ask
        // for it here to stop.
        if (::testing::Test::HasFatalFailure())
            return;
    }
    if (std::getenv("KV_FAULTS_TIMES"))
        std::printf("%s, %s: %zu cases, longest %u ms of %u (%s)\n", ex.profile.name, ex.name, cases.size(),
                    longest, budget, longestCase.c_str());
}

// GoogleTest finds this through the namespace of its argument and prints the two names instead of
// the raw bytes of the object.
void PrintTo(const Exchange& exchange, std::ostream* out)
{
    *out << exchange.profile.name << ", " << exchange.name;
}

}  // namespace KvTest
