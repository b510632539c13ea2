// What the firmware suites share: firmware files written into a folder of
// their own, generated Intel HEX images, a port factory that puts the
// device on a simulated display, and receivers that record what they got.
#ifndef KV_TESTS_FIRMWARE_FIRMWARETESTSUPPORT_H
#define KV_TESTS_FIRMWARE_FIRMWARETESTSUPPORT_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmwareUploadStrategy.h"
#include "platform/PortFactory.h"
#include "platform/Text.h"
#include "sim/FirmwareHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/Bytes.h"

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

class FirmwareFolder {
public:
    FirmwareFolder();
    ~FirmwareFolder();
    FirmwareFolder(const FirmwareFolder&) = delete;
    FirmwareFolder& operator=(const FirmwareFolder&) = delete;

    KvCom::KvString path(const char* name) const;
    KvCom::KvString write(const char* name, const std::string& content) const;
    const KvCom::KvString& root() const { return folder; }

private:
    KvCom::KvString folder;
};

// An Intel HEX image of `records` data records of 16 bytes from `base`,
// with an extended linear address record wherever the address crosses
// 64 KiB, and the end record; lines end with CR LF.
struct HexImage {
    std::string text;
    KvSim::FlashImage data;
};
HexImage makeHexImage(int records, std::uint32_t base, std::uint8_t seed);

// Record text (":" and hex digits) for the bytes.
std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data);

// The device opens simulator ports on the display; COM unless hid is set.
class SimDisplayPorts : public KvCom::PortFactory {
public:
    explicit SimDisplayPorts(KvSim::SimDisplay& display, bool hid = false);
    std::unique_ptr<KvCom::SerialPort> openComPort(int portNumber) override;
    std::unique_ptr<KvCom::SerialPort> openHidPort(const char16_t* path) override;

private:
    KvSim::SimDisplay& display;
    bool hid;
    KvCom::ScopedPortFactory scope;
};

KvSim::SimPortOptions comOptions();
KvSim::SimPortOptions hidOptions();

class RecordingUploadSink : public KvCom::FirmwareUploadSink {
public:
    struct Progress {
        KvCom::KvString name;
        int files, index;
        std::uint64_t total, fileBytes, totalDone, fileDone;
    };
    void progress(KvCom::MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override;
    void phase(KvCom::MorvaneDevice* device, KvCom::FirmwarePhase phase) override;

    std::vector<int> phases;
    std::vector<Progress> reports;
    KvCom::MorvaneDevice* seenDevice = nullptr;
    // Runs on every progress report (cancelling, say).
    std::function<void(std::size_t reportNumber)> onProgress;
};

class RecordingSecondarySink : public KvCom::SecondaryFirmwareUploadProgressSink {
public:
    void progress(KvCom::MorvaneDevice*, int target, const char16_t* fileName, std::uint8_t percent) override
    {
        targets.push_back(target);
        names.push_back(fileName ? fileName : u"");
        percents.push_back(percent);
    }
    std::vector<int> targets;
    std::vector<KvCom::KvString> names;
    std::vector<int> percents;
};

// Bytes the computer wrote, in order, from the display's trace.
Bytes writtenTo(KvSim::SimDisplay& display);
// How often the pattern occurs in the bytes.
std::size_t occurrences(const Bytes& bytes, const Bytes& pattern);

}  // namespace KvTest

#endif
