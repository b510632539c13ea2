/*
 * Holds the parts shared by the upload strategies: the helper that merges two progress scales into
 * one for the host, and the strategy for displays without firmware upload, whose upload calls all
 * end in notSupported.
 */
#include "firmware/FirmwareUploadStrategy.h"

#include "protocol/NotSupported.h"

namespace KvCom {

SecondaryUploadProgressHelper::SecondaryUploadProgressHelper(SecondaryFirmwareUploadProgressSink* hostSink,
                                                             int targetValue)
    : host(hostSink), target(targetValue)
{
}

void SecondaryUploadProgressHelper::progress(MorvaneDevice* device, const char16_t* fileName, int, int,
                                             std::uint64_t totalBytes, std::uint64_t, std::uint64_t totalDone,
                                             std::uint64_t)
{
    if (!host)
        return;
    // Copying fills the lower half: 300 of 1200 bytes are 25 percent, reported as 12 after the
    // integer division. A total of 0 is reported as 0 instead of dividing by it.
    std::uint8_t percent = totalBytes == 0 ? 0 : static_cast<std::uint8_t>(totalDone * 100 / totalBytes);
    host->progress(device, target, fileName, static_cast<std::uint8_t>(percent / 2));
}

// The target passed in is ignored; the host gets the one given to the constructor, as in the
// copying step.
void SecondaryUploadProgressHelper::progress(MorvaneDevice* device, int, const char16_t* fileName,
                                             std::uint8_t percent)
{
    if (!host)
        return;
    // The installation fills the upper half: 0 becomes 50, 40 becomes 70 and 100 stays 100.
    host->progress(device, target, fileName, static_cast<std::uint8_t>(percent / 2 + 50));
}

void FirmwareUploadStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

FirmwareUploadStrategy::~FirmwareUploadStrategy() = default;

void NoFirmwareUploadStrategy::loadFirmware(SerialPort&, const char16_t*, FirmwareUploadSink*)
{
    notSupported(u"NoFirmwareUploadStrategy::loadFirmware -- ");
}

void NoFirmwareUploadStrategy::executeBrailleFirmwareUpdate(SerialPort&, const char16_t*,
                                                            SecondaryFirmwareUploadProgressSink*)
{
    notSupported(u"NoFirmwareUploadStrategy::executeBrailleFirmwareUpdate -- ");
}

void NoFirmwareUploadStrategy::executeUsbFirmwareUpdate(SerialPort&, const char16_t*,
                                                        SecondaryFirmwareUploadProgressSink*)
{
    notSupported(u"NoFirmwareUploadStrategy::executeUsbFirmwareUpdate -- ");
}

}  // namespace KvCom
