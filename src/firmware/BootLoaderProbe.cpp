#include "firmware/BootLoaderProbe.h"

#include "firmware/BootLoaderText.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "protocol/ExtendedFrame.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kStartCommand = 0xAE;
constexpr std::uint8_t kCommandReady = 'O';
constexpr std::uint8_t kReset = 0xFF;
const char kInfoCommand[] = "INFO ";
const char kInfoAnswer[] = "INFOI";
const char kFlashCommand[] = "FLASHUmschaltung ";
const char kFlashAnswer[] = "FLASHUmschaltungF";
// The older displays need this long after a mode switch.
constexpr std::uint32_t kModeSwitchMs = 3000;

constexpr std::uint8_t kRestartCommand = 0x99;
constexpr std::uint8_t kFlashLockCommand = 0x4A;

// One frame of the newest family, true when it is acknowledged.
bool acknowledgedFrame(SerialPort& port, std::uint8_t deviceType, std::uint8_t command, std::uint8_t value)
{
    try {
        port.purge();
        const std::vector<std::uint8_t> frame = ExtendedFrame::build(deviceType, command, &value, 1);
        port.writeBuffer(frame.data(), static_cast<unsigned>(frame.size()));
        std::uint8_t answer[ExtendedFrame::kAckSize] = {};
        port.readBuffer(answer, sizeof answer);
        return ExtendedFrame::acknowledges(answer);
    } catch (const KvException&) {
        return false;
    }
}

}  // namespace

bool identificationLeavesDoubt(int protocolVersion, bool hasSerialNumber)
{
    return protocolVersion <= 0 && !hasSerialNumber;
}

BootLoader findBootLoader(SerialPort& port, BootLoader family, std::uint8_t deviceType, int protocolVersion,
                          bool hasSerialNumber)
{
    if (!identificationLeavesDoubt(protocolVersion, hasSerialNumber))
        return BootLoader::None;
    switch (family) {
    case BootLoader::Eprom:
        return answersAsEpromBootLoader(port) ? BootLoader::Eprom : BootLoader::None;
    case BootLoader::Iap:
        return answersAsIapBootLoader(port, deviceType) ? BootLoader::Iap : BootLoader::None;
    case BootLoader::None:
        break;
    }
    return BootLoader::None;
}

bool answersAsEpromBootLoader(SerialPort& port)
{
    bool bootLoader = false;
    try {
        port.purge();
        port.writeByte(kStartCommand);
        if (port.readByte() == kCommandReady) {
            writeText(port, kInfoCommand, sizeof kInfoCommand - 1);
            bootLoader = readsText(port, kInfoAnswer, sizeof kInfoAnswer - 1);
        }
    } catch (const KvException&) {
        bootLoader = false;
    }
    try {
        port.writeByte(kReset);
        port.purge();
    } catch (const KvException&) {
    }
    return bootLoader;
}

bool answersAsIapBootLoader(SerialPort& port, std::uint8_t deviceType)
{
    return acknowledgedFrame(port, deviceType, kFlashLockCommand, 1);
}

bool leaveEpromBootLoader(SerialPort& port)
{
    try {
        port.purge();
        port.writeByte(kStartCommand);
        if (port.readByte() != kCommandReady)
            return false;
        writeText(port, kFlashCommand, sizeof kFlashCommand - 1);
        if (!readsText(port, kFlashAnswer, sizeof kFlashAnswer - 1))
            return false;
        sleepMs(kModeSwitchMs);
        port.purge();
        return true;
    } catch (const KvException&) {
        return false;
    }
}

bool restartIapIntoFirmware(SerialPort& port, std::uint8_t deviceType)
{
    return acknowledgedFrame(port, deviceType, kRestartCommand, 0);
}

}  // namespace KvCom
