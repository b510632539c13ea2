#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"

#include "filetransfer/SlotFileTransfer.h"
#include "protocol/ExtendedFrame.h"
#include "protocol/SlotLinkProtocol.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kRenameFile = 0x22;
constexpr std::uint8_t kDeleteFile = 0x23;
constexpr DeviceErrorCodes kCodes = DeviceErrorCodes::FileTransfer;
// The display's frame buffer: two length bytes, this many name bytes, the command.
constexpr std::size_t kMaxNameBytes = 65;

// Command, name frame, SYNC, each confirmed. Names that do not fit the
// display's buffer are refused before anything is sent.
std::size_t checkedName(const char16_t* name, std::uint8_t* out, KvStringView tag)
{
    // The caller's buffer must hold kMaxNameBytes and one more byte for the terminator.
    std::size_t length = 0;
    if (!SlotFileTransfer::toDisplayName(name, out, kMaxNameBytes, length))
        throwTagged<IllegalTargetFileNameException>(tag, u"TargetFilename too long.");
    return length;
}

void nameExchange(SerialPort& port, std::uint8_t command, const std::uint8_t* name, std::size_t length,
                  KvStringView tag)
{
    // The name follows only after the display has accepted the command; an error at any step
    // throws and leaves the rest unsent.
    port.writeByte(command);
    expectAck(port, command, tag, kCodes);
    SlotFileTransfer::writeNameFrame(port, name, length, command, false);
    port.writeByte(SlotLink::kSync);
    expectAck(port, SlotLink::kSync, tag, kCodes);
}

// Line speed request: an extended frame with the speed code.
constexpr std::uint8_t kLineSpeedCommand = 0x0D;
// The probe after a speed change: the display answers kIdentify with kIdentified and its type
// code.
constexpr std::uint8_t kIdentify = 0xFF;
constexpr std::uint8_t kIdentified = 0xFE;
// The display needs a moment at its new speed before it listens.
constexpr std::uint32_t kSwitchSettleMs = 100;
// After a failed switch the display returns to its base speed on its own.
constexpr std::uint32_t kFallBackMs = 2000;

// The code is the first two digits of the rate written as hex digits: 57600 gives 0x57. For any
// other rate the result is false and the code is left unchanged.
bool speedCode(int baudRate, std::uint8_t& code)
{
    switch (baudRate) {
    case 19200: code = 0x19; return true;
    case 57600: code = 0x57; return true;
    case 115200: code = 0x11; return true;
    default: return false;
    }
}

}  // namespace

bool BrailleSystemVersion2005FileTransferStrategy::isServiceSupported(int service) const
{
    // Each generation adds its services to those of the one before, so the base answer is asked
    // first.
    return BrailleSystemVersion2000FileTransferStrategy::isServiceSupported(service) ||
           service == kServiceDeleteAndRenameFiles1 || service == kServiceDeleteAndRenameFiles2;
}

void BrailleSystemVersion2005FileTransferStrategy::deleteFile(SerialPort& port, const char16_t* name)
{
    const KvStringView tag = u"BrailleSystemVersion2005FileTransferStrategy::deleteFile -- ";
    std::uint8_t bytes[kMaxNameBytes + 1];
    const std::size_t length = checkedName(name, bytes, tag);
    nameExchange(port, kDeleteFile, bytes, length, tag);
}

void BrailleSystemVersion2005FileTransferStrategy::renameFile(SerialPort& port, const char16_t* oldName,
                                                              const char16_t* newName)
{
    const KvStringView tag = u"BrailleSystemVersion2005FileTransferStrategy::renameFile -- ";
    std::uint8_t oldBytes[kMaxNameBytes + 1];
    std::uint8_t newBytes[kMaxNameBytes + 1];
    // Both names are checked before the first exchange. A new name that is too long would
    // otherwise be noticed only after the display had taken the old one.
    const std::size_t oldLength = checkedName(oldName, oldBytes, tag);
    const std::size_t newLength = checkedName(newName, newBytes, tag);
    // The old name goes first and the new one second, each in a full exchange with the same
    // command; only the order tells them apart.
    nameExchange(port, kRenameFile, oldBytes, oldLength, tag);
    nameExchange(port, kRenameFile, newBytes, newLength, tag);
}

bool BrailleSystemVersion20010FileTransferStrategy::isServiceSupported(int service) const
{
    return BrailleSystemVersion2005FileTransferStrategy::isServiceSupported(service) ||
           service == kServiceFilesAtHighLineSpeed1 || service == kServiceFilesAtHighLineSpeed2;
}

bool BrailleSystemVersion20010FileTransferStrategy::deviceTypeOf(const TransferDevice* device, std::uint8_t& type)
{
    if (!device)
        return false;
    type = device->getDeviceType();
    return true;
}

void BrailleSystemVersion20010FileTransferStrategy::receiveFile(SerialPort& port, TransferDevice* device,
                                                                const char16_t* sourcePath,
                                                                const char16_t* targetName, int, int attribute,
                                                                FileTransferSink* sink)
{
    atTransferSpeed(port, device, [&] {
        doReceiveFile(port, device, sourcePath, targetName, attribute, sink, kBaseGeneration);
    });
}

void BrailleSystemVersion20010FileTransferStrategy::sendFile(SerialPort& port, TransferDevice* device,
                                                             const char16_t* sourceName, const char16_t* targetPath,
                                                             std::uint64_t expectedSize, FileTransferSink* sink)
{
    atTransferSpeed(port, device, [&] {
        doSendFile(port, device, sourceName, targetPath, expectedSize, sink, kBaseGeneration);
    });
}

// Reports no result and lets no KvException out. A request that cannot be made or is not confirmed
// leaves the port at its old rate; a failed probe afterwards sets the base rate.
void BrailleSystemVersion20010FileTransferStrategy::changeBaudRate(SerialPort* port, int baudRate,
                                                                   std::uint8_t deviceType)
{
    std::uint8_t code = 0;
    try {
        // The null test must come first. An unsuitable port or rate ends here, before a byte is
        // sent.
        if (!port || !port->supportsBaudRateChange() || !speedCode(baudRate, code))
            return;
        const std::vector<std::uint8_t> request = ExtendedFrame::build(deviceType, kLineSpeedCommand, &code, 1);
        port->writeBuffer(request.data(), static_cast<unsigned>(request.size()));
        // The display's acknowledgement; its length byte is not looked at.
        std::uint8_t confirmation[ExtendedFrame::kAckSize] = {};
        // The count is tested before the content, so a short answer is refused whatever it holds.
        // Start, type, acknowledgement and end must all match before the speed is touched.
        if (SlotFileTransfer::readUpTo(*port, confirmation, ExtendedFrame::kAckSize) != ExtendedFrame::kAckSize
            || confirmation[0] != ExtendedFrame::kStart || confirmation[1] != deviceType
            || !ExtendedFrame::acknowledges(confirmation) || confirmation[5] != ExtendedFrame::kEnd)
            return;
        // The port changes only after the confirmation, which still arrives at the old speed. The
        // purge then drops bytes garbled by the change, and the pause comes before the probe
        // because the display would miss an earlier one.
        port->setBaudRate(baudRate);
        port->purge();
        sleepMs(kSwitchSettleMs);
        port->writeByte(kIdentify);
    } catch (const KvException&) {
        return;
    }
    try {
        std::uint8_t answer[2] = {};
        // Both bytes must match. A short or wrong answer and a port error all go on to the
        // fallback below.
        if (SlotFileTransfer::readUpTo(*port, answer, 2) == 2 && answer[0] == kIdentified && answer[1] == deviceType)
            return;
    } catch (const KvException&) {
    }
    try {
        // An error here is swallowed, and the wait below still runs, so the display has time to
        // return to its base speed before the next command.
        port->setBaudRate(BrailleSystemVersion20010FileTransferStrategy::kBaseBaudRate);
    } catch (const KvException&) {
    }
    sleepMs(kFallBackMs);
}

}  // namespace KvCom
