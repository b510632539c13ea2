// The machinery of the fault matrix: a simulated display behind the port
// factory, a device object on it, a clock that lets no exchange run away,
// and the cases each exchange is put through. An exchange is run once as it
// should go, to learn its answers and the bytes on the line; the cases are
// generated from that run: each answer silenced, cut, replaced by garbage or
// with its first or last byte wrong, and the line dropped after every byte
// the display sends and at the edges of everything the computer sends.
// KV_FAULTS_TIMES=1 prints, per exchange, its cases and the longest time one took.
#ifndef KV_TESTS_FAULTS_FAULTRIG_H
#define KV_TESTS_FAULTS_FAULTRIG_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "device/MorvaneDevice.h"
#include "platform/HidIo.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "serviceinfo/ServiceInfo.h"
#include "sim/SimCatalogue.h"
#include "sim/SimHidBus.h"
#include "sim/SimPort.h"
#include "support/Bytes.h"
#include "support/FakeClock.h"

namespace KvTest {

using KvSim::Bytes;

// A model as the strategy choice sees it, and the port it is reached through.
struct Profile {
    const char* name;
    std::uint8_t type;
    int version;
    bool hid;
    // Reached through the library's own HID port on a simulated HID bus,
    // where a display that restarts leaves the bus and comes back.
    bool hidBus = false;
};

// Thrown by the clock when an exchange has run far past any budget: a loop
// that never gives up ends the case instead of the suite.
struct RunawayExchange {};

class WatchdogClock : public FakeClock {
public:
    static constexpr std::uint32_t kLimitMs = 30u * 60u * 1000u;
    void sleep(std::uint32_t milliseconds) override;
    void arm()
    {
        armedAt = tickCount();
        armed = true;
    }
    // For a run that may rightly wait for its display as long as it is left running.
    void disarm() { armed = false; }

private:
    void check();
    std::atomic<std::uint32_t> armedAt{0};
    std::atomic<bool> armed{false};
};

// The device's ports: simulator ports with the waits of the real ones, so
// that the time an exchange takes on the fake clock is the time it would take.
class FaultPorts : public KvCom::PortFactory {
public:
    FaultPorts(KvSim::SimDisplay& display, bool hid);
    std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override;
    std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* devicePath) override;
    std::atomic<int> opens{0};
    // Ports open now, and the clock's ticks when the last one was closed.
    std::atomic<int> live{0};
    std::atomic<std::uint32_t> lastClosedAt{0};

private:
    KvSim::SimPortOptions options(KvSim::SimPortKind kind) const;
    KvSim::SimDisplay& display;
    bool hid;
    KvCom::ScopedPortFactory scope;
};

// A folder of its own under the temporary folder, emptied and removed at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    KvCom::KvString path(const std::string& name) const;
    void write(const std::string& name, const Bytes& content) const;
    Bytes read(const std::string& name) const;
    // Every name in the folder.
    std::vector<std::string> names() const;

private:
    const std::string& folder() const;
    mutable std::string root;
};

// One display, its ports and a device on them, and what an exchange leaves
// behind for its checks.
class Rig {
public:
    explicit Rig(const Profile& profile);
    ~Rig();
    // Builds the device object (identification, version, serial number).
    void open();

    const Profile& profile;
    WatchdogClock clock;
    std::unique_ptr<KvSim::SimDisplay> display;
    ScratchFolder folder;
    std::unique_ptr<KvCom::MorvaneDevice> device;

    // Results of the exchange, for its checks.
    KvCom::ServiceInfo info;
    KvCom::KvString text;
    std::vector<long long> numbers;
    Bytes data;
    // Objects an exchange keeps alive as long as the device (a monitor listener).
    std::shared_ptr<void> kept;
    // Ports of the display open now (not counted on the HID bus).
    int livePorts() const { return ports ? ports->live.load() : 0; }
    int portOpens() const { return ports ? ports->opens.load() : 0; }
    // Set by an exchange that measures its own time (one that goes on in a
    // thread of the device): the clock's ticks it took.
    std::uint32_t selfTimedMs = 0;
    bool selfTimed = false;
    std::uint32_t lastPortClosedAt() const { return ports ? ports->lastClosedAt.load() : 0; }
    // True while the display is told to misbehave.
    bool faulted = false;

    // How often the exchange has begun on this rig (1 for the faulted run,
    // 2 for the one after it), for names that must differ between them.
    int runs = 0;

private:
    KvCom::ScopedClock clockScope;
    std::unique_ptr<FaultPorts> ports;
    std::unique_ptr<KvSim::SimHidBus> bus;
    std::unique_ptr<KvCom::ScopedHidBus> busScope;
};

// A failure an exchange may end in: its class and, where the text is fixed, its message.
struct Failure {
    const std::type_info* type;
    const char* message;  // null: any
};

template <class E>
Failure failure(const char* message = nullptr)
{
    return {&typeid(E), message};
}

struct Exchange {
    const char* name;
    Profile profile;
    // Sets the display up before the device is built.
    std::function<void(Rig&)> prepare;
    // The exchange itself; it throws what the device throws.
    std::function<void(Rig&)> run;
    // After a success: what the exchange delivered is whole. `faulted` is true
    // when the display misbehaved, where a stated fallback may stand instead.
    std::function<void(Rig&, bool faulted)> delivered;
    // After a failure: nothing half done is left on the computer.
    std::function<void(Rig&)> leftBehind;
    // The failures the exchange may end in under any fault.
    std::vector<Failure> failures;
    // Its time budget, faults included: the reads that may each wait out
    // the port's time-out before the exchange gives up, and its own fixed waits.
    unsigned reads = 1;
    std::uint32_t waitsMs = 0;
    // The exchange builds the device itself (its handshakes are the exchange).
    bool buildsDevice = false;
};

// Runs the exchange as it should go, then every generated case; each case
// on a display and device of its own. Reports through GoogleTest.
void runFaultMatrix(const Exchange& exchange);

// A read that gets nothing: two attempts of the port's time-out.
std::uint32_t readTimeoutMs(const Profile& profile);
// The budget of the exchange; purges and line time come on top of its waits.
std::uint32_t budgetMs(const Exchange& exchange);

void PrintTo(const Exchange& exchange, std::ostream* out);

// The last lines of the display's trace, for a failure message.
std::string traceTail(const Rig& rig, std::size_t lines = 24);

// Bytes as hex text, long ones cut, for case names and failure messages.
std::string brief(const Bytes& bytes);

// The test name of an exchange: its profile and name in letters and digits.
std::string exchangeName(const ::testing::TestParamInfo<Exchange>& info);

}  // namespace KvTest

#endif
