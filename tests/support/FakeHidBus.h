// A HID bus for unit tests: devices are added by path, open results can be
// scripted, and each device records the reports written to it and plays the
// input reports a test pushes, as the display's side of the wire.
#ifndef KV_TESTS_FAKEHIDBUS_H
#define KV_TESTS_FAKEHIDBUS_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HidIo.h"

namespace KvTest {

using Bytes = std::vector<std::uint8_t>;

// What a test sees of one fake device; lives on after the port closed it.
class FakeHidDeviceState {
public:
    explicit FakeHidDeviceState(unsigned inputLength = 65, unsigned outputLength = 65);

    // The display sends an input report.
    void pushInput(const Bytes& report);
    // Waits until every pushed report has been handed to the reader and the
    // reader asks for the next one (so the last one has been processed).
    void waitUntilDrained();

    std::vector<Bytes> writtenReports() const;
    std::vector<Bytes> setReports() const;

    // Scripting.
    bool capabilitiesFail = false;
    unsigned inputLength;
    unsigned outputLength;
    KvCom::HidWriteOutcome writeOutcome = KvCom::HidWriteOutcome::Completed;
    int shortWriteBy = 0;  // a completed write reports this many bytes fewer
    bool setReportFails = false;

    // Observations.
    unsigned inputBufferCount() const;
    int flushCount() const;
    bool stopped() const;
    bool closed() const;

private:
    friend class FakeHidDevice;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Bytes> input;
    bool readerWaiting = false;
    std::vector<Bytes> written;
    std::vector<Bytes> controls;
    unsigned buffers = 0;
    int flushes = 0;
    bool stopRequested = false;
    bool isClosed = false;
};

class FakeHidBus : public KvCom::HidBus {
public:
    // A present device; the path is what enumeration lists and open accepts.
    std::shared_ptr<FakeHidDeviceState> addDevice(const KvCom::KvString& path, unsigned inputLength = 65,
                                                  unsigned outputLength = 65);
    // A listed interface that cannot be opened.
    void addInterfaceOnly(const KvCom::KvString& path);
    void removeDevice(const KvCom::KvString& path);
    // The next opens fail with these errors, one each, before opens succeed.
    void failNextOpens(std::vector<KvCom::HidOpenError> errors);
    int openCalls() const;

    std::unique_ptr<KvCom::HidDevice> open(const char16_t* path, KvCom::HidOpenError& error) override;
    std::vector<KvCom::KvString> interfacePaths() override;

private:
    mutable std::mutex lock;
    std::vector<KvCom::KvString> order;
    std::map<KvCom::KvString, std::shared_ptr<FakeHidDeviceState>> devices;
    std::deque<KvCom::HidOpenError> scriptedErrors;
    int opens = 0;
};

// Installs a FakeHidBus for the lifetime of the object.
class FakeHidBusScope {
public:
    FakeHidBusScope() : scope(bus) {}
    FakeHidBus bus;

private:
    KvCom::ScopedHidBus scope;
};

}  // namespace KvTest

#endif
