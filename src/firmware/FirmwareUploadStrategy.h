// Firmware upload: replacing a display's firmware from the computer, and
// installing the firmware of the two secondary processors of the newest
// family once its file is on the display. A strategy borrows the device's
// open port for one call.
#ifndef KV_FIRMWARE_FIRMWAREUPLOADSTRATEGY_H
#define KV_FIRMWARE_FIRMWAREUPLOADSTRATEGY_H

#include <cstdint>

#include "filetransfer/FileTransferStrategy.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// Known to the receivers by name only.
class MorvaneDevice;

enum FirmwarePhase : int {
    CountingFiles = 0,
    EnteringBootMode = 1,
    BootModeReached = 2,
    ProbingFlashBanks = 3,
    PreparingFlash = 4,
    LeavingBootMode = 5,
    UploadingFile = 6,
};

// Receiver of loadFirmware, implemented by the host program. progress has
// the shape of FileTransferSink::progress.
class FirmwareUploadSink {
public:
    virtual void progress(MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                          std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                          std::uint64_t fileDone) = 0;
    virtual void phase(MorvaneDevice* device, FirmwarePhase phase) = 0;

    virtual ~FirmwareUploadSink() = default;
};

// Secondary processors addressed by the secondary updates.
enum SecondaryTarget : int { BrailleController = 0, UsbController = 1 };

// Receiver of the two secondary updates. The host's own receiver for
// MorvaneDevice::loadBrailleFirmware and loadUsbFirmware has the same shape.
class SecondaryFirmwareUploadProgressSink {
public:
    virtual void progress(MorvaneDevice* device, int target, const char16_t* fileName, std::uint8_t percent) = 0;

    virtual ~SecondaryFirmwareUploadProgressSink() = default;
};

// Turns the two steps of a secondary update into one percentage for the
// host: copying the file onto the display covers 0 to 50 percent, the
// installation 50 to 100. Without a host receiver nothing is reported.
class SecondaryUploadProgressHelper : public FileTransferSink, public SecondaryFirmwareUploadProgressSink {
public:
    SecondaryUploadProgressHelper(SecondaryFirmwareUploadProgressSink* host, int target);
    SecondaryUploadProgressHelper(const SecondaryUploadProgressHelper&) = delete;
    SecondaryUploadProgressHelper& operator=(const SecondaryUploadProgressHelper&) = delete;
    virtual ~SecondaryUploadProgressHelper() = default;

    void progress(MorvaneDevice* device, const char16_t* fileName, int fileCount, int fileIndex,
                  std::uint64_t totalBytes, std::uint64_t fileBytes, std::uint64_t totalDone,
                  std::uint64_t fileDone) override;
    void progress(MorvaneDevice* device, int target, const char16_t* fileName, std::uint8_t percent) override;

private:
    SecondaryFirmwareUploadProgressSink* host;
    int target;
};

// The virtual slots are part of the interface: keep their order.
class FirmwareUploadStrategy {
public:
    // sink may be null.
    virtual void loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink* sink) = 0;
    // From another thread: a running upload stops at its next check.
    virtual void cancel() = 0;
    // fileName: the firmware file already copied onto the display; sink may be null.
    virtual void executeBrailleFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                              SecondaryFirmwareUploadProgressSink* sink) = 0;
    virtual void executeUsbFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                          SecondaryFirmwareUploadProgressSink* sink) = 0;
    virtual bool isServiceSupported(int service) const = 0;
    // A new strategy of the same class for the same device, not running.
    virtual FirmwareUploadStrategy* clone() const = 0;

protected:
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    virtual ~FirmwareUploadStrategy();

protected:
    FirmwareUploadStrategy() = default;
    FirmwareUploadStrategy(const FirmwareUploadStrategy&) = default;
    FirmwareUploadStrategy& operator=(const FirmwareUploadStrategy&) = default;
};

// For displays whose firmware cannot be replaced from here.
class NoFirmwareUploadStrategy : public FirmwareUploadStrategy {
public:
    NoFirmwareUploadStrategy() = default;

    void loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink* sink) override;
    void cancel() override {}
    void executeBrailleFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                      SecondaryFirmwareUploadProgressSink* sink) override;
    void executeUsbFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                  SecondaryFirmwareUploadProgressSink* sink) override;
    bool isServiceSupported(int) const override { return false; }
    FirmwareUploadStrategy* clone() const override { return new NoFirmwareUploadStrategy(); }
};

}  // namespace KvCom

#endif
