/*
 * Loads a braille table into the Quenby display, erases its flash and resets it, and refuses the
 * other maintenance operations by throwing. A table travels as one block of fixed size that is
 * built before the port is used. The transfer is a strict exchange: request, acknowledgement,
 * block and confirm byte, acknowledgement, end byte, acknowledgement. Only the request is tried a
 * second time; a later failure goes to the caller.
 */
#include "maintenance/QuenbyMaintenanceStrategy.h"

#include "protocol/QuenbyLinkProtocol.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

const char16_t kReceiveTableTag[] = u"QuenbyMaintenanceStrategy::receiveBrailleTable -- ";
const char16_t kDeleteFlashTag[] = u"QuenbyMaintenanceStrategy::deleteFlash -- ";

constexpr std::uint8_t kBlockBegin = 0x1C;
constexpr std::uint8_t kTableBegin = 0x0F;
constexpr std::uint8_t kTableEnd = 0x17;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::uint8_t kBlockConfirm = 0x16;
constexpr std::uint8_t kTransferEnd = 0x04;
// The display starts erasing before it can answer.
constexpr std::uint32_t kEraseAnswerDelayMs = 250;

// Kept apart from the transfer because it runs up to twice, as the first request and again after
// an abort. awaitAck reports failure by throwing, so a normal return means the display is ready
// for the block.
void requestTableTransfer(SerialPort& port)
{
    QuenbyLink::writeCommand(port, QuenbyLink::kBrailleTableFollows);
    awaitAck(port, kReceiveTableTag);
}

}  // namespace

// With a name field of 8 the offsets are: start marker at 0, name at 1 to 8, table marker at 9,
// table from 10, and end marker at 10 + kBrailleTableSize. That last offset must stay below 512,
// so the table may have at most 501 bytes. The table pointer is not checked here; the caller must
// give a full table.
std::array<std::uint8_t, QuenbyMaintenanceStrategy::kTableBlockSize>
QuenbyMaintenanceStrategy::buildTableBlock(const std::uint8_t* table, const char16_t* name)
{
    std::array<std::uint8_t, kTableBlockSize> block;
    block.fill(kBlank);
    block[0] = kBlockBegin;
    // A short name leaves its blanks standing and a long one is cut after eight characters: "AB"
    // fills bytes 1 and 2, and 3 to 8 stay 0x20. Only the low byte of a character is sent, so
    // U+0141 goes out as 0x41.
    for (std::size_t i = 0; i < kTableNameSize && name && name[i]; ++i)
        block[1 + i] = static_cast<std::uint8_t>(name[i] & 0xFF);
    block[1 + kTableNameSize] = kTableBegin;
    for (std::size_t i = 0; i < kBrailleTableSize; ++i)
        block[2 + kTableNameSize + i] = table[i];
    block[2 + kTableNameSize + kBrailleTableSize] = kTableEnd;
    return block;
}

void QuenbyMaintenanceStrategy::receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name,
                                                    int, bool)
{
    // Both arguments are checked before anything is sent, so a bad call does not disturb the
    // display.
    if (!name || !name[0])
        throwTagged<IllegalSourceFileNameException>(kReceiveTableTag, u"Braille table name is empty.");
    if (!table)
        throwTagged<InvalidArgumentException>(kReceiveTableTag, u"No braille table given.");
    const auto block = buildTableBlock(table, name);

    try {
        requestTableTransfer(port);
    } catch (const KvException&) {
        // The display may still be inside an earlier command: abort it and ask once more.
        port.purge();
        QuenbyLink::writeCommand(port, QuenbyLink::kAbort);
        // An answer to the abort must not be taken for the acknowledgement of the new request.
        port.purge();
        // Outside the try block's reach: a second failure ends the operation.
        requestTableTransfer(port);
    }
    port.writeBuffer(block.data(), static_cast<unsigned>(block.size()));
    port.writeByte(kBlockConfirm);
    awaitAck(port, kReceiveTableTag);
    port.writeByte(kTransferEnd);
    awaitAck(port, kReceiveTableTag);
}

void QuenbyMaintenanceStrategy::deleteFlash(SerialPort& port)
{
    QuenbyLink::writeCommand(port, QuenbyLink::kEraseFlash);
    // Goes through the installed clock, so a test with a fake one does not really wait.
    sleepMs(kEraseAnswerDelayMs);
    awaitAck(port, kDeleteFlashTag);
}

// No acknowledgement is read, so a normal return does not show that the reset took place.
void QuenbyMaintenanceStrategy::doFactoryReset(SerialPort& port)
{
    QuenbyLink::writeCommand(port, QuenbyLink::kFactoryReset);
}

// Lists just the operations that do not throw here; a newly added operation needs its service
// number in this test.
bool QuenbyMaintenanceStrategy::isServiceSupported(int service) const
{
    return service == kServiceFlashAndFactoryReset1 || service == kServiceFlashAndFactoryReset2 ||
           service == kServiceLoadBrailleTables;
}

// Like the refusals below, it throws before using the port and leaves the caller's output
// arguments unchanged.
void QuenbyMaintenanceStrategy::getUsedBrailleTables(SerialPort&, int&, int&)
{
    notSupported(u"QuenbyMaintenanceStrategy::getUsedBrailleTables -- ");
}

void QuenbyMaintenanceStrategy::activateBrailleTable(SerialPort&, int)
{
    notSupported(u"QuenbyMaintenanceStrategy::activateBrailleTable -- ");
}

void QuenbyMaintenanceStrategy::getBrailleTablesNames(SerialPort&, BrailleTableNames&)
{
    notSupported(u"QuenbyMaintenanceStrategy::getBrailleTablesNames -- ");
}

bool QuenbyMaintenanceStrategy::setBluetoothPin(SerialPort&, const char16_t*)
{
    notSupported(u"QuenbyMaintenanceStrategy::setBluetoothPin -- ");
    return false;  // the slot may be overridden, so the compiler cannot see that it throws
}

void QuenbyMaintenanceStrategy::getBluetoothPin(SerialPort&, char16_t*, unsigned)
{
    notSupported(u"QuenbyMaintenanceStrategy::getBluetoothPin -- ");
}

void QuenbyMaintenanceStrategy::requestBatteryInfo(SerialPort&, BatteryInfo*)
{
    notSupported(u"QuenbyMaintenanceStrategy::requestBatteryInfo -- ");
}

bool QuenbyMaintenanceStrategy::startBatteryTestMode(SerialPort&)
{
    notSupported(u"QuenbyMaintenanceStrategy::startBatteryTestMode -- ");
    return false;  // see setBluetoothPin
}

void QuenbyMaintenanceStrategy::setRealTimeClock(SerialPort&, const std::uint8_t*)
{
    notSupported(u"QuenbyMaintenanceStrategy::setRealTimeClock -- ");
}

void QuenbyMaintenanceStrategy::getRealTimeClock(SerialPort&, DeviceDateTime*)
{
    notSupported(u"QuenbyMaintenanceStrategy::getRealTimeClock -- ");
}

}  // namespace KvCom
