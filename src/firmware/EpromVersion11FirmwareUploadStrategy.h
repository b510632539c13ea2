// Firmware upload to the older displays: a reset puts the display into its
// boot loader (EPROM mode), which is driven by single command bytes and
// short ASCII commands. The firmware lives in up to eight flash banks chosen
// by three address lines, one file per bank; the first file is the one the
// caller names, the others are named after it with the extensions .H01 to
// .H08. Everything is paced by fixed sleeps.
#ifndef KV_FIRMWARE_EPROMVERSION11FIRMWAREUPLOADSTRATEGY_H
#define KV_FIRMWARE_EPROMVERSION11FIRMWAREUPLOADSTRATEGY_H

#include <atomic>
#include <cstdint>

#include "firmware/FirmwareUploadStrategy.h"
#include "firmware/UploadDevice.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

class EpromVersion11FirmwareUploadStrategy : public FirmwareUploadStrategy {
public:
    explicit EpromVersion11FirmwareUploadStrategy(UploadDevice& device);

    // A cancelled upload returns normally.
    void loadFirmware(SerialPort& port, const char16_t* path, FirmwareUploadSink* sink) override;
    void cancel() override { running.store(false); }
    void executeBrailleFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                      SecondaryFirmwareUploadProgressSink* sink) override;
    void executeUsbFirmwareUpdate(SerialPort& port, const char16_t* fileName,
                                  SecondaryFirmwareUploadProgressSink* sink) override;
    bool isServiceSupported(int service) const override { return service == kServiceFirmware; }
    FirmwareUploadStrategy* clone() const override { return new EpromVersion11FirmwareUploadStrategy(device); }

    // The path up to its last "." (one after the first character); the
    // whole path when it has none.
    static KvString baseName(KvStringView path);
    // File i (1 to 8) of a firmware: the base name with ".H0i".
    static KvString furtherFileName(KvStringView base, int index);
    // The cell pattern the display shows for a character code.
    static std::uint8_t dotPattern(std::uint8_t character);

protected:
    void countFirmwareFiles(const char16_t* path, int& files, std::uint64_t& totalSize, FirmwareUploadSink* sink);
    // Each of the files counted; the first bad one throws InvalidFirmwareFileException.
    void checkFirmwareFiles(const char16_t* path, int files);
    void switchToEpromMode(SerialPort& port, FirmwareUploadSink* sink);
    bool setAddressBit(SerialPort& port, int line, bool high);
    int countFlashBanks(SerialPort& port, FirmwareUploadSink* sink);
    void switchToFlashBank(SerialPort& port, int bank, int banks);
    void deleteFlashMemory(SerialPort& port, int banks, FirmwareUploadSink* sink);
    void uploadHexFiles(SerialPort& port, const char16_t* path, const KvString& base, int files, int banks,
                        std::uint64_t totalSize, FirmwareUploadSink* sink);
    void switchToFlashMode(SerialPort& port, FirmwareUploadSink* sink);
    void showText(SerialPort& port, KvStringView text);

private:
    void report(FirmwareUploadSink* sink, FirmwarePhase phase);
    // 0xAE, "O", "INFO ", "INFOI"; failures throw CannotSwitchFlashBanksException.
    void infoHandshake(SerialPort& port, const char16_t* tag);
    bool sendRecord(SerialPort& port, const std::uint8_t* record, std::size_t length);
    void abortUpload(SerialPort& port, bool pause);

    UploadDevice& device;
    // Written by cancel on another thread.
    std::atomic<bool> running{false};
};

}  // namespace KvCom

#endif
