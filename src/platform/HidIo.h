// HID I/O beneath HidPort: open a device interface path, its report lengths,
// one output report written with a time-out, one step of the input report
// reader, set-report, flush, cancel, and the list of present HID interfaces.
// The Windows build implements it with SetupAPI, the HID class driver and
// overlapped I/O; tests use a fake bus.
#ifndef KV_PLATFORM_HIDIO_H
#define KV_PLATFORM_HIDIO_H

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Seam.h"
#include "platform/Text.h"

namespace KvCom {

struct HidCapabilities {
    // Report lengths in bytes, report ID byte included.
    unsigned inputReportLength = 0;
    unsigned outputReportLength = 0;
};

enum class HidWriteOutcome {
    Completed,     // the write finished (written says how much)
    Stopped,       // the port is closing; the write was cancelled
    EventFailed,   // no event for the overlapped write
    StartFailed,   // the write failed at once
    ResultFailed,  // its result could not be fetched
    TimedOut,      // not finished in time (or the wait failed); cancelled
};

enum class HidReadOutcome {
    Report,   // a report arrived (count bytes)
    Nothing,  // no report this time: still pending, timed out, or failed
    Stopped,  // the port is closing; no read is pending any more
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    virtual bool getCapabilities(HidCapabilities& capabilities) = 0;
    virtual void setInputBufferCount(unsigned count) = 0;
    virtual HidWriteOutcome writeReport(const std::uint8_t* report, unsigned length, std::uint32_t timeoutMs,
                                        unsigned& written) = 0;
    // One step of the reader: starts a read into buffer when none is
    // pending, else waits up to timeoutMs for it. buffer stays in use until
    // a call returns Report or Stopped.
    virtual HidReadOutcome readReport(std::uint8_t* buffer, unsigned length, std::uint32_t timeoutMs,
                                      unsigned& count) = 0;
    virtual bool setOutputReport(const std::uint8_t* report, unsigned length) = 0;
    virtual void flushInput() = 0;
    // Cancels the I/O this thread started on the device.
    virtual void cancelIo() = 0;
    // Ends pending and later writes and reads (they report Stopped).
    virtual void stop() = 0;
};

enum class HidOpenError { None, AccessDenied, SharingViolation, NoEvents, Other };

class HidBus {
public:
    virtual ~HidBus() = default;
    // Null on failure, with the reason in error.
    virtual std::unique_ptr<HidDevice> open(const char16_t* path, HidOpenError& error) = 0;
    // Device interface paths of the present HID devices, in enumeration
    // order; empty when they cannot be listed.
    virtual std::vector<KvString> interfacePaths() = 0;
};

HidBus& platformHidBus();
using ScopedHidBus = InstalledSeam<HidBus>;
inline HidBus& hidBus() { return ScopedHidBus::current(platformHidBus()); }

}  // namespace KvCom

#endif
