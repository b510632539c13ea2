#include "sim/SimHidBus.h"

#include <chrono>
#include <deque>

#include "platform/Clock.h"
#include "sim/FirmwareHandlers.h"

namespace KvSim {

using namespace KvCom;

namespace {
constexpr std::uint8_t kDataOut = 0x02;
constexpr std::uint8_t kDataIn = 0x01;
// A reader that has not taken an answer after this long (real time) is gone.
constexpr auto kDrainGuard = std::chrono::seconds(5);
}  // namespace

struct SimHidBus::Entry {
    SimDisplay* display = nullptr;
    KvString path;
    unsigned reportLength = 65;
    bool away = false;
    bool forever = false;
    std::uint32_t leftAt = 0;
    std::uint32_t awayMs = 0;
    KvString returnPath;
    // Counts the restarts; a device opened before the last one is dead.
    int generation = 0;
    int openDevices = 0;
};

class SimHidDevice final : public HidDevice {
public:
    SimHidDevice(SimHidBus& b, std::shared_ptr<SimHidBus::Entry> e, int gen)
        : bus(b), entry(std::move(e)), generation(gen)
    {
        entry->display->trace().mark(SimEvent::Open);
    }
    ~SimHidDevice() override
    {
        bool current;
        {
            std::lock_guard<std::mutex> g(bus.lock);
            current = entry->generation == generation;
        }
        if (current) {
            entry->display->takeOutput();
            entry->display->endSession();
        }
        entry->display->trace().mark(SimEvent::Close);
    }

    bool getCapabilities(HidCapabilities& capabilities) override
    {
        capabilities.inputReportLength = entry->reportLength;
        capabilities.outputReportLength = entry->reportLength;
        return true;
    }
    void setInputBufferCount(unsigned) override {}

    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t, unsigned& written) override
    {
        written = 0;
        if (stopped())
            return HidWriteOutcome::Stopped;
        {
            std::lock_guard<std::mutex> g(bus.lock);
            if (entry->generation != generation || entry->away)
                return HidWriteOutcome::StartFailed;
        }
        if (length >= 2 && report[0] == kDataOut) {
            unsigned n = report[1] < length - 2 ? report[1] : length - 2;
            entry->display->receive(report + 2, n);
        }
        std::vector<SimOutput> answers = entry->display->takeOutput();
        {
            std::unique_lock<std::mutex> g(ioLock);
            const unsigned room = entry->reportLength - 2;
            for (const SimOutput& a : answers) {
                for (std::size_t at = 0; at < a.bytes.size(); at += room) {
                    std::size_t k = std::min<std::size_t>(room, a.bytes.size() - at);
                    Bytes in(entry->reportLength, 0);
                    in[0] = kDataIn;
                    in[1] = static_cast<std::uint8_t>(k);
                    std::copy(a.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              a.bytes.begin() + static_cast<std::ptrdiff_t>(at + k), in.begin() + 2);
                    input.push_back(std::move(in));
                }
            }
            if (!input.empty()) {
                readerWaiting = false;
                changed.notify_all();
                // The answer is in the port's ring before the write returns,
                // so that reads under a fake clock find it.
                changed.wait_for(g, kDrainGuard, [this] { return (input.empty() && readerWaiting) || stop_; });
            }
        }
        written = length;
        return HidWriteOutcome::Completed;
    }

    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t, unsigned& count) override
    {
        std::unique_lock<std::mutex> g(ioLock);
        count = 0;
        if (input.empty()) {
            readerWaiting = true;
            changed.notify_all();
        }
        changed.wait(g, [this] { return !input.empty() || stop_; });
        if (stop_)
            return HidReadOutcome::Stopped;
        Bytes report = std::move(input.front());
        input.pop_front();
        count = static_cast<unsigned>(std::min<std::size_t>(report.size(), length));
        std::copy(report.begin(), report.begin() + count, buffer);
        return HidReadOutcome::Report;
    }

    bool setOutputReport(const std::uint8_t*, unsigned) override { return true; }
    void flushInput() override { entry->display->trace().mark(SimEvent::Purge); }
    void cancelIo() override {}
    void stop() override
    {
        std::lock_guard<std::mutex> g(ioLock);
        stop_ = true;
        changed.notify_all();
    }

private:
    bool stopped()
    {
        std::lock_guard<std::mutex> g(ioLock);
        return stop_;
    }

    SimHidBus& bus;
    std::shared_ptr<SimHidBus::Entry> entry;
    int generation;
    std::mutex ioLock;
    std::condition_variable changed;
    std::deque<Bytes> input;
    bool readerWaiting = false;
    bool stop_ = false;
};

SimHidBus::~SimHidBus()
{
    for (auto& e : entries)
        if (auto* iap = e->display->handler<IapHandler>())
            iap->onRestart = nullptr;
}

void SimHidBus::attach(SimDisplay& display, const KvString& path, unsigned reportLength)
{
    auto entry = std::make_shared<Entry>();
    entry->display = &display;
    entry->path = path;
    entry->reportLength = reportLength;
    {
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(entry);
    }
    if (auto* iap = display.handler<IapHandler>()) {
        Entry* raw = entry.get();
        iap->onRestart = [this, raw](bool) { restarted(*raw); };
    }
}

void SimHidBus::restarted(Entry& entry)
{
    // Called from the display, which is locked: read its settings first.
    long ms = entry.display->state().number("iap.return.ms", 1500);
    KvString back = entry.display->state().has("iap.return.path")
                        ? fromUtf8(entry.display->state().text("iap.return.path"))
                        : KvString();
    std::lock_guard<std::mutex> g(lock);
    entry.away = true;
    entry.forever = ms < 0;
    entry.awayMs = ms < 0 ? 0 : static_cast<std::uint32_t>(ms);
    entry.leftAt = KvCom::tickCount();
    entry.returnPath = back.empty() ? entry.path : back;
    ++entry.generation;
}

void SimHidBus::refreshPresence()
{
    const std::uint32_t now = KvCom::tickCount();
    for (auto& e : entries) {
        if (e->away && !e->forever && static_cast<std::uint32_t>(now - e->leftAt) >= e->awayMs) {
            e->away = false;
            e->path = e->returnPath;
        }
    }
}

std::unique_ptr<HidDevice> SimHidBus::open(const char16_t* path, HidOpenError& error)
{
    std::lock_guard<std::mutex> g(lock);
    refreshPresence();
    KvString wanted(path ? path : u"");
    opened.push_back(wanted);
    for (auto& e : entries) {
        if (!e->away && e->path == wanted) {
            error = HidOpenError::None;
            return std::make_unique<SimHidDevice>(*this, e, e->generation);
        }
    }
    error = HidOpenError::Other;
    return nullptr;
}

std::vector<KvString> SimHidBus::interfacePaths()
{
    std::lock_guard<std::mutex> g(lock);
    ++listCount;
    refreshPresence();
    std::vector<KvString> paths;
    for (auto& e : entries)
        if (!e->away)
            paths.push_back(e->path);
    return paths;
}

int SimHidBus::listings() const
{
    std::lock_guard<std::mutex> g(lock);
    return listCount;
}

std::vector<KvString> SimHidBus::openedPaths() const
{
    std::lock_guard<std::mutex> g(lock);
    return opened;
}

KvString SimHidBus::pathOf(const SimDisplay& display) const
{
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : entries)
        if (e->display == &display)
            return e->away ? e->returnPath : e->path;
    return KvString();
}

bool SimHidBus::present(const SimDisplay& display) const
{
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : entries)
        if (e->display == &display)
            return !e->away;
    return false;
}

}  // namespace KvSim
