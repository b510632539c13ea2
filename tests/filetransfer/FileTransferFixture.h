// Shared pieces of the file transfer tests: a simulated display with its
// port, local files in a folder of their own, a recording progress receiver
// and a port that runs a step of the test when the computer writes a byte.
#ifndef KV_TESTS_FILETRANSFER_FILETRANSFERFIXTURE_H
#define KV_TESTS_FILETRANSFER_FILETRANSFERFIXTURE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filetransfer/FileTransferStrategy.h"
#include "platform/PortFactory.h"
#include "sim/FileSystemHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/FakeClock.h"
#include "support/ForwardingPort.h"

namespace KvTest {

using KvSim::Bytes;

// A folder of its own under the temporary folder, removed with everything in it.
class LocalFolder {
public:
    LocalFolder();
    ~LocalFolder();
    KvCom::KvString path(const std::string& name) const;
    void write(const std::string& name, const Bytes& content) const;
    Bytes read(const std::string& name) const;
    bool exists(const std::string& name) const;

private:
    std::string root;
};

Bytes randomBytes(std::size_t size, std::uint32_t seed);
Bytes textBytes(const std::string& text);

struct ProgressCall {
    std::uint64_t total;
    std::uint64_t done;
};

class RecordingSink : public KvCom::FileTransferSink {
public:
    void progress(KvCom::MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override;

    std::vector<ProgressCall> calls;
    // Runs at each report, after it was recorded.
    std::function<void(const ProgressCall&)> onProgress;
    bool consistent = true;  // one file, and both members of each pair equal
};

// Passes everything to the inner port; before a write, calls hook with the bytes.
class WatchedPort : public ForwardingPort {
public:
    explicit WatchedPort(KvCom::SerialPort& port) : ForwardingPort(port) {}
    void writeBuffer(const std::uint8_t* data, unsigned length) override;

    std::function<void(const std::uint8_t*, unsigned)> beforeWrite;
};

// A simulated display of one type and version, a port on it and the file system handler.
class SimulatedDisplay : public KvCom::PortFactory {
public:
    SimulatedDisplay(std::uint8_t type, int version, KvSim::SimPortOptions options = {});
    ~SimulatedDisplay() override;

    std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override;
    std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* devicePath) override;

    KvSim::SimDisplay& sim() { return *display; }
    KvSim::SlotFileSystemHandler& files() { return *display->handler<KvSim::SlotFileSystemHandler>(); }
    KvSim::QuenbyFileHandler& documents() { return *display->handler<KvSim::QuenbyFileHandler>(); }
    std::string trace() const { return display->trace().describe(); }
    void clearTrace() { display->trace().clear(); }

    FakeClockScope time;
    std::unique_ptr<KvSim::SimDisplay> display;
    KvSim::SimPortOptions portOptions;
    KvSim::SimPort port;

private:
    KvCom::ScopedPortFactory scope;
};

// The options of a HID display behind a USB-serial bridge: it takes line speed changes.
KvSim::SimPortOptions speedChangingPort();

}  // namespace KvTest

#endif
