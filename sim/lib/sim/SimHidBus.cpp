/*
 * Puts simulated displays behind the HID interface the driver code talks to. attach() enters a
 * display under a path, open() hands out a device for it, and the device unpacks written reports
 * into SimDisplay::receive() and packs the answers into input reports for the reading thread. When
 * a display restarts, its entry goes away for a while, perhaps to return under another path, and
 * devices opened before stay dead. The bus lock guards the entries and each device's ioLock its
 * input queue; the display is locked before the bus, so code holding the bus lock must not call a
 * display method that locks.
 */
#include "sim/SimHidBus.h"

#include <chrono>
#include <deque>

#include "platform/Clock.h"
#include "sim/FirmwareHandlers.h"
#include "sim/SimModels.h"

namespace KvSim {

using namespace KvCom;

namespace {
constexpr std::uint8_t kDataOut = 0x02;
constexpr std::uint8_t kDataIn = 0x01;
constexpr std::uint8_t kBridgeEnable = 0xFB;
constexpr std::uint8_t kBridgeBaudRate = 0xFD;

// The product ID of an interface path ("...&pid_0074&..." or "#pid_0074#"); -1 without one.
int productIdOf(const KvString& path)
{
    for (std::size_t i = 0; i + 8 <= path.size(); ++i) {
        // Setting bit 0x20 turns an ASCII capital into its small letter. The underscore is
        // compared unchanged, because the bit would alter it.
        auto lower = [&](std::size_t k) { return path[k] | 0x20; };
        if (lower(i) != u'p' || lower(i + 1) != u'i' || lower(i + 2) != u'd' || path[i + 3] != u'_')
            continue;
        // Four hex digits, highest first: "0074" runs through 0, 0, 7 and ends at 0x74. The loop
        // bound above guarantees that all four lie within the path.
        int value = 0;
        for (std::size_t k = i + 4; k < i + 8; ++k) {
            const char16_t c = path[k];
            int digit = c >= u'0' && c <= u'9' ? c - u'0' : (c | 0x20) >= u'a' && (c | 0x20) <= u'f' ? (c | 0x20) - u'a' + 10 : -1;
            if (digit < 0)
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }
    return -1;
}

// Displays with a HID interface of their own have no bridge to set up;
// every other product ID stands for a display behind the bridge.
bool behindBridge(const KvString& path)
{
    // The range is tested before the cast, since an ID such as 0x0174 would otherwise be cut to
    // 0x74 and looked up as that display. A path without a product ID counts as a bridge.
    const int product = productIdOf(path);
    return product < 0 || product > 0xFF || usbInterface(static_cast<std::uint8_t>(product)) == UsbInterface::SerialBridge;
}
// A reader that has not taken an answer after this long (real time) is gone.
constexpr auto kDrainGuard = std::chrono::seconds(5);
}  // namespace

// One attached display and where it is on the bus. The display is not owned and must outlive the
// bus and its open devices; the entry itself is shared with those devices.
struct SimHidBus::Entry {
    SimDisplay* display = nullptr;
    KvString path;
    // A report is one byte of report ID, one byte of count and the data, so 65 leaves room for 63
    // data bytes.
    unsigned reportLength = 65;
    bool away = false;
    bool forever = false;
    std::uint32_t leftAt = 0;
    std::uint32_t awayMs = 0;
    KvString returnPath;
    // Counts the restarts; a device opened before the last one is dead.
    int generation = 0;
    int openDevices = 0;
    bool serialBridge = false;
    SimHidBus::Bridge bridge;
};

// One opened handle. It remembers the entry's generation at the time of opening; after a restart
// the numbers differ and writes fail for good, even once the display is back. A write and a read
// are expected on different threads, since a write that brings answers waits for the reader.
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
        // A device from before a restart must leave the display alone, whose queue and pending
        // bytes may by now belong to a newer one. Otherwise unread answers are thrown away, so
        // that the next to open does not get them. The bus lock has been released by now because
        // both calls lock the display.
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
        // The HID class driver takes output reports of exactly the
        // device's length only; the device passes on what a data report
        // says it carries, 1 to length - 2 bytes, and ignores the rest.
        if (length != entry->reportLength) {
            std::lock_guard<std::mutex> g(bus.lock);
            ++entry->bridge.refusedReports;
            return HidWriteOutcome::StartFailed;
        }
        // With reports of 65 bytes the count may be 1 to 63. Any other report is counted as
        // ignored, yet the write still completes with its full length.
        if (report[0] == kDataOut && report[1] >= 1 && report[1] <= length - 2) {
            // Called without the bus lock: the command may restart the display, and restarted()
            // then takes that lock in this same thread.
            entry->display->receive(report + 2, report[1]);
        } else {
            std::lock_guard<std::mutex> g(bus.lock);
            ++entry->bridge.ignoredReports;
        }
        std::vector<SimOutput> answers = entry->display->takeOutput();
        {
            std::unique_lock<std::mutex> g(ioLock);
            const unsigned room = entry->reportLength - 2;
            for (const SimOutput& a : answers) {
                // An answer longer than one report is spread over several: 100 bytes become 63 and
                // 37 with 65-byte reports, the rest of the last one being zero. Each answer starts
                // a new report.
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
                // Clears what an earlier read left behind. The wait below needs the reader to come
                // back to an empty queue, which shows that it has finished with the last report;
                // an empty queue alone would only show that the report was taken.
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
        // There is no time limit here: a report or stop() ends the wait, and stop() wins even if
        // reports are still queued.
        changed.wait(g, [this] { return !input.empty() || stop_; });
        if (stop_)
            return HidReadOutcome::Stopped;
        Bytes report = std::move(input.front());
        input.pop_front();
        // A buffer shorter than the report gets its beginning; the rest is lost, as the report has
        // left the queue.
        count = static_cast<unsigned>(std::min<std::size_t>(report.size(), length));
        std::copy(report.begin(), report.begin() + count, buffer);
        return HidReadOutcome::Report;
    }

    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
        int baud = 0;
        {
            std::lock_guard<std::mutex> g(bus.lock);
            SimHidBus::Bridge& bridge = entry->bridge;
            const bool enable = length >= 2 && report[0] == kBridgeEnable && report[1] == 0x01;
            const bool speed = length >= 5 && report[0] == kBridgeBaudRate;
            // The speed follows the report ID in four bytes, high byte first: 00 00 4B 00 is
            // 19200. The bytes are widened to unsigned before the shift, and a value with the top
            // bit set comes out negative and is refused below.
            if (speed)
                baud = int((std::uint32_t(report[1]) << 24) | (std::uint32_t(report[2]) << 16) |
                           (std::uint32_t(report[3]) << 8) | report[4]);
            // Only a bridge takes set-reports, only of the device's report
            // length, and only its two: enable, and a line speed above 0.
            if (!entry->serialBridge || length != entry->reportLength || !(enable || (speed && baud > 0))) {
                ++bridge.refusedReports;
                return false;
            }
            if (enable) {
                bridge.enabled = true;
                return true;
            }
            bridge.baudRate = baud;
        }
        entry->display->trace().mark(SimEvent::BaudRate, baud);
        return true;
    }
    void flushInput() override { entry->display->trace().mark(SimEvent::Purge); }
    void cancelIo() override {}
    // Final for this device, as stop_ is not cleared again. It wakes a waiting reader as well as a
    // writer waiting for its answers to be taken.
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

// The restart callbacks point to this bus and its entries, so they must go before it does. The
// displays must still exist at this point.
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
    entry->serialBridge = behindBridge(path);
    {
        std::lock_guard<std::mutex> g(lock);
        entries.push_back(entry);
    }
    if (auto* iap = display.handler<IapHandler>()) {
        // A plain pointer is enough for the callback: entries are not removed while the bus lives,
        // and the destructor clears the callback. The handler is looked up after the bus lock is
        // released, because the lookup locks the display.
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
    // A negative time means that the display does not come back; the default is an absence of 1500
    // ms.
    entry.forever = ms < 0;
    entry.awayMs = ms < 0 ? 0 : static_cast<std::uint32_t>(ms);
    entry.leftAt = KvCom::tickCount();
    entry.returnPath = back.empty() ? entry.path : back;
    // From here on, writes through devices already open fail.
    ++entry.generation;
}

// The caller must hold the bus lock. Nothing runs in the background: an absence ends when open()
// or interfacePaths() comes by here after the time is up.
void SimHidBus::refreshPresence()
{
    const std::uint32_t now = KvCom::tickCount();
    for (auto& e : entries) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 is 0x200, or 512 ms.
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
    // Failed attempts are recorded too, and a null path as an empty one.
    opened.push_back(wanted);
    for (auto& e : entries) {
        // The path must match exactly, capitals included, and a display that is away cannot be
        // opened even by its right path.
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

// For a display that is away this is the path set for its return. A display that was never
// attached gives an empty path.
KvString SimHidBus::pathOf(const SimDisplay& display) const
{
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : entries)
        if (e->display == &display)
            return e->away ? e->returnPath : e->path;
    return KvString();
}

// Returns a copy, so later reports do not show in it; an unattached display gives the defaults.
SimHidBus::Bridge SimHidBus::bridgeOf(const SimDisplay& display) const
{
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : entries)
        if (e->display == &display)
            return e->bridge;
    return Bridge();
}

// Does not check the clock itself, so a display whose time is up still counts as away until the
// next open() or interfacePaths().
bool SimHidBus::present(const SimDisplay& display) const
{
    std::lock_guard<std::mutex> g(lock);
    for (auto& e : entries)
        if (e->display == &display)
            return !e->away;
    return false;
}

}  // namespace KvSim
