/*
 * Plays a HID bus in memory. The bus maps a path to a shared FakeHidDeviceState, and open wraps
 * that state in a FakeHidDevice, so the test and the code under test work on the same object from
 * two sides. Pushed reports wait in a queue until a read takes them; writes go the other way, into
 * lists the test can copy. One condition variable per state wakes both a blocked reader and a test
 * in waitUntilDrained.
 */
#include "support/FakeHidBus.h"

#include <algorithm>

namespace KvTest {

using namespace KvCom;

FakeHidDeviceState::FakeHidDeviceState(unsigned in, unsigned out) : inputLength(in), outputLength(out) {}

void FakeHidDeviceState::pushInput(const Bytes& report)
{
    {
        std::lock_guard<std::mutex> g(lock);
        input.push_back(report);
        // Cleared together with the push: if it stayed set, waitUntilDrained could see an empty
        // queue and an old true while the reader was still busy with this report.
        readerWaiting = false;
    }
    changed.notify_all();
}

void FakeHidDeviceState::waitUntilDrained()
{
    std::unique_lock<std::mutex> g(lock);
    // An empty queue alone would only show that the last report was taken; the reader's next call
    // shows that it is done with it. A stop ends the wait too, as no further read may come.
    changed.wait(g, [this] { return (input.empty() && readerWaiting) || stopRequested; });
}

std::vector<Bytes> FakeHidDeviceState::writtenReports() const
{
    std::lock_guard<std::mutex> g(lock);
    return written;
}

std::vector<Bytes> FakeHidDeviceState::setReports() const
{
    std::lock_guard<std::mutex> g(lock);
    return controls;
}

unsigned FakeHidDeviceState::inputBufferCount() const
{
    std::lock_guard<std::mutex> g(lock);
    return buffers;
}

int FakeHidDeviceState::flushCount() const
{
    std::lock_guard<std::mutex> g(lock);
    return flushes;
}

bool FakeHidDeviceState::stopped() const
{
    std::lock_guard<std::mutex> g(lock);
    return stopRequested;
}

bool FakeHidDeviceState::closed() const
{
    std::lock_guard<std::mutex> g(lock);
    return isClosed;
}

class FakeHidDevice final : public HidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeHidDeviceState> s) : state(std::move(s)) {}
    ~FakeHidDevice() override
    {
        std::lock_guard<std::mutex> g(state->lock);
        state->isClosed = true;
    }

    bool getCapabilities(HidCapabilities& capabilities) override
    {
        std::lock_guard<std::mutex> g(state->lock);
        if (state->capabilitiesFail)
            return false;
        capabilities.inputReportLength = state->inputLength;
        capabilities.outputReportLength = state->outputLength;
        return true;
    }

    void setInputBufferCount(unsigned count) override
    {
        std::lock_guard<std::mutex> g(state->lock);
        state->buffers = count;
    }

    HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t,
                                unsigned& written) override
    {
        std::lock_guard<std::mutex> g(state->lock);
        written = 0;
        if (state->writeOutcome != HidWriteOutcome::Completed)
            return state->writeOutcome;
        // The whole report is recorded even when a shorter count is returned: 65 bytes with
        // shortWriteBy 1 give 64. A shortWriteBy above the length gives 0, not a wrapped unsigned
        // value.
        state->written.emplace_back(report, report + length);
        written = static_cast<unsigned>(std::max(0, static_cast<int>(length) - state->shortWriteBy));
        return HidWriteOutcome::Completed;
    }

    HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t, unsigned& count) override
    {
        std::unique_lock<std::mutex> g(state->lock);
        count = 0;
        if (state->input.empty()) {
            state->readerWaiting = true;
            state->changed.notify_all();
        }
        state->changed.wait(g, [this] { return !state->input.empty() || state->stopRequested; });
        // Tested first, so a stop wins over reports still queued. The flag is never cleared, so
        // later reads on this state stop as well.
        if (state->stopRequested)
            return HidReadOutcome::Stopped;
        Bytes report = std::move(state->input.front());
        state->input.pop_front();
        // A report longer than the buffer is cut and its rest dropped, as it has already left the
        // queue.
        count = static_cast<unsigned>(std::min<std::size_t>(report.size(), length));
        std::copy(report.begin(), report.begin() + count, buffer);
        return HidReadOutcome::Report;
    }

    bool setOutputReport(const std::uint8_t* report, unsigned length) override
    {
        std::lock_guard<std::mutex> g(state->lock);
        if (state->setReportFails)
            return false;
        state->controls.emplace_back(report, report + length);
        return true;
    }

    void flushInput() override
    {
        std::lock_guard<std::mutex> g(state->lock);
        // Only counted; queued reports stay readable.
        ++state->flushes;
    }

    void cancelIo() override {}

    void stop() override
    {
        {
            std::lock_guard<std::mutex> g(state->lock);
            // Set under the lock, so that it cannot fall between a reader's check and its sleep
            // and leave the reader asleep.
            state->stopRequested = true;
        }
        state->changed.notify_all();
    }

private:
    std::shared_ptr<FakeHidDeviceState> state;
};

std::shared_ptr<FakeHidDeviceState> FakeHidBus::addDevice(const KvString& path, unsigned inputLength,
                                                          unsigned outputLength)
{
    std::lock_guard<std::mutex> g(lock);
    auto state = std::make_shared<FakeHidDeviceState>(inputLength, outputLength);
    // A path added again keeps its place in the list but gets a fresh state; a device already open
    // goes on with the old one.
    if (std::find(order.begin(), order.end(), path) == order.end())
        order.push_back(path);
    devices[path] = state;
    return state;
}

void FakeHidBus::addInterfaceOnly(const KvString& path)
{
    std::lock_guard<std::mutex> g(lock);
    // Listed without an entry in devices, so open reports Other for it.
    order.push_back(path);
}

void FakeHidBus::removeDevice(const KvString& path)
{
    std::lock_guard<std::mutex> g(lock);
    order.erase(std::remove(order.begin(), order.end(), path), order.end());
    devices.erase(path);
}

void FakeHidBus::failNextOpens(std::vector<HidOpenError> errors)
{
    std::lock_guard<std::mutex> g(lock);
    scriptedErrors.assign(errors.begin(), errors.end());
}

int FakeHidBus::openCalls() const
{
    std::lock_guard<std::mutex> g(lock);
    return opens;
}

std::unique_ptr<HidDevice> FakeHidBus::open(const char16_t* path, HidOpenError& error)
{
    std::lock_guard<std::mutex> g(lock);
    ++opens;
    // Comes before the lookup, so a scripted error hits even a present device and is used up by
    // whichever path is opened next.
    if (!scriptedErrors.empty()) {
        error = scriptedErrors.front();
        scriptedErrors.pop_front();
        return nullptr;
    }
    auto found = devices.find(KvString(path ? path : u""));
    if (found == devices.end()) {
        error = HidOpenError::Other;
        return nullptr;
    }
    error = HidOpenError::None;
    return std::make_unique<FakeHidDevice>(found->second);
}

std::vector<KvString> FakeHidBus::interfacePaths()
{
    std::lock_guard<std::mutex> g(lock);
    return order;
}

}  // namespace KvTest
