// Firmware upload to the newest display family, attached over USB HID only.
// The main firmware goes in through the display's in-application
// programming mode: restart into the boot loader, unlock the flash, restart
// again, erase, send the records in extended frames, lock, restart into the
// firmware. Every restart makes the display leave and rejoin the USB bus, so
// the HID devices are listed before and after it and the display's port is
// opened again through the device object. The two secondary processors
// install firmware files already copied onto the display; their progress
// comes in frames of the display's own.
#ifndef KV_FIRMWARE_KVBRLOSFIRMWAREUPLOADSTRATEGY_H
#define KV_FIRMWARE_KVBRLOSFIRMWAREUPLOADSTRATEGY_H

#include <atomic>
#include <cstdint>

#include "firmware/FirmwareUploadStrategy.h"
#include "firmware/UploadDevice.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class KvBrlOsFirmwareUploadStrategy : public FirmwareUploadStrategy {
public:
    // A record frame is built in a buffer of this size.
    static constexpr std::size_t kRecordFrameSize = 100;
    static constexpr std::size_t kMaxRecordLength = kRecordFrameSize - 5;
    // The display is back after a restart within this many listings, 100 ms apart.
    static constexpr int kReconnectListings = 202;
    // A secondary update that never reports its end is given up after this
    // long in all, windows without frames included.
    static constexpr std::uint32_t kSecondaryUpdateBudgetMs = 10 * 60 * 1000;

    explicit KvBrlOsFirmwareUploadStrategy(UploadDevice& device);

    // The port may be replaced during the upload; the device holds the current one.
    void loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink* sink) override;
    void cancel() override { running.store(false); }
    void executeBrailleFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                      SecondaryFirmwareUploadProgressSink* sink) override;
    void executeUsbFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                  SecondaryFirmwareUploadProgressSink* sink) override;
    bool isServiceSupported(int service) const override
    {
        return service == kServiceFirmware || service == kServiceBrailleControllerFirmware ||
               service == kServiceUsbControllerFirmware;
    }
    FirmwareUploadStrategy* clone() const override { return new KvBrlOsFirmwareUploadStrategy(device); }

protected:
    bool sendRestart(SerialPort* port, bool toBootLoader);
    bool restartAndReconnect(SerialPort*& port, bool toBootLoader);
    bool setFlashLock(SerialPort* port, bool lock);
    bool eraseFlash(SerialPort* port);
    bool uploadHexFile(SerialPort*& port, const char16_t* path, FirmwareUploadSink* sink);
    bool waitForFrameStart(SerialPort& port, std::uint32_t timeoutMs);
    void updateSecondaryProcessor(SerialPort& port, int target, const char16_t* fileName,
                                  SecondaryFirmwareUploadProgressSink* sink);

private:
    // purge, the frame, (a pause), the acknowledgement; every failure is false.
    bool command(SerialPort* port, std::uint8_t code, const std::uint8_t* data, std::size_t count,
                 std::uint32_t pauseMs = 0);
    bool sendFrame(SerialPort& port, std::uint8_t code, const std::uint8_t* data, std::size_t count);
    void report(FirmwareUploadSink* sink, FirmwarePhase phase);

    UploadDevice& device;
    // Written by cancel on another thread.
    std::atomic<bool> running{false};
};

}  // namespace KvCom

#endif
