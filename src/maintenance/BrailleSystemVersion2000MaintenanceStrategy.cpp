/*
 * Loads braille tables into numbered display slots over a SerialPort, and in the later classes
 * also reports the tables in use, switches between them and reads their names. The four classes
 * form one inheritance chain, 2000, 2005, 20010, 428, and each adds operations or service numbers
 * and leaves the rest to its parent. An upload checks its arguments first, then purges the port
 * and sends the file image, its end and one closing byte. The two queries send a command byte,
 * wait for its acknowledgement, read the answer and confirm it only once it has been accepted.
 * Failures leave as exceptions.
 */
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"

#include <vector>

#include "protocol/SlotLinkProtocol.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/KvFile.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

const char16_t kReceiveTableTag[] = u"BrailleSystemVersion2000MaintenanceStrategy:receiveBrailleTable -- ";
const char16_t kUsedTablesTag[] = u"BrailleSystemVersion20010MaintenanceStrategy:getUsedBrailleTables -- ";
const char16_t kActivateTag[] = u"BrailleSystemVersion428MaintenanceStrategy:activateBrailleTable -- ";
const char16_t kNamesTag[] = u"BrailleSystemVersion428MaintenanceStrategy:getBrailleTablesNames -- ";

// Each command byte is sent alone and then handed to expectAck, so the exchange goes on only after
// the display has taken the command.
constexpr std::uint8_t kGetUsedTables = 0x0F;
constexpr std::uint8_t kActivateTable = 0x44;
constexpr std::uint8_t kGetTableNames = 0x45;
// Set in the attribute byte of a braille table file.
constexpr std::uint8_t kTableAttribute = 0x80;
// Shares the attribute byte with kTableAttribute and the slot number in the low four bits; the
// three do not overlap.
constexpr std::uint8_t kBackwardSearchAttribute = 0x40;
// The display needs this long to switch tables before it listens again.
constexpr std::uint32_t kActivateSettleMs = 3000;

// The computer's confirmation of an answer.
void acknowledgeAnswer(SerialPort& port)
{
    const std::uint8_t ack[2] = {SlotLink::kAck, SlotLink::kSync};
    port.writeBuffer(ack, 2);
}

}  // namespace

// BrailleSystemVersion2000MaintenanceStrategy

void BrailleSystemVersion2000MaintenanceStrategy::receiveBrailleTable(SerialPort& port, const std::uint8_t* table,
                                                                      const char16_t* name, int slot,
                                                                      bool backwardSearch)
{
    // The null dateTime means that this upload carries no date and time; a subclass can call
    // sendBrailleTable itself to pass one.
    sendBrailleTable(port, table, name, slot, backwardSearch, nullptr);
}

// Checks slot, search option, table and name in that order, and throws before the first byte is
// sent if one of them is unusable.
void BrailleSystemVersion2000MaintenanceStrategy::sendBrailleTable(SerialPort& port, const std::uint8_t* table,
                                                                   const char16_t* name, int slot,
                                                                   bool backwardSearch,
                                                                   const std::uint8_t* dateTime)
{
    if (slot < 1 || slot > 9)
        throwTagged<InvalidArgumentException>(kReceiveTableTag, u"Slotnumber for braille table transmission is out of range.");
    // Slots 1 to 9 fit in the low four bits: slot 3 gives 0x83, or 0xC3 once backward search is
    // added below.
    std::uint8_t attribute = static_cast<std::uint8_t>(kTableAttribute | (slot & 0x0F));
    if (backwardSearch) {
        // The call is virtual, so the same code refuses backward search for the 2000 class and
        // allows it from the 2005 class on.
        if (!isServiceSupported(kServiceBackwardSearchInTables))
            throwTagged<WrongProtocolVersionException>(
                kReceiveTableTag,
                u"Backward search in braille tables is not implemented in the target device's firmware version");
        attribute |= kBackwardSearchAttribute;
    }
    if (!table)
        throwTagged<InvalidArgumentException>(kReceiveTableTag, u"No braille table given.");

    // Converted before the port is touched, so that a name the display could
    // not store is refused without leaving the display halfway into a transfer.
    char nameBytes[kMaxTableNameBytes + 1] = {};
    // Stays 0 for a null or empty name, which is allowed and sends the table unnamed.
    std::size_t nameLength = 0;
    if (name && name[0]) {
        // The buffer has one byte more than kMaxTableNameBytes for the terminator, so a name of
        // exactly 260 converted bytes still fits.
        int converted = wideToAnsi(nameBytes, name, static_cast<int>(sizeof nameBytes));
        if (converted <= 0)
            throwTagged<InvalidArgumentException>(kReceiveTableTag, u"Braille table name is too long.");
        // The converted count includes the terminator, which is not part of the name in the
        // header: "abc" converts to 4 and gives length 3.
        nameLength = static_cast<std::size_t>(converted) - 1;
    }

    // Drops leftover input, so that a late byte from an earlier exchange is not taken for an
    // answer to this transfer.
    port.purge();
    FileImageHeader header;
    // The header only points at nameBytes and dateTime, so both must outlive the sendFileImage
    // call.
    header.name = reinterpret_cast<const std::uint8_t*>(nameBytes);
    header.nameLength = nameLength;
    header.attribute = attribute;
    header.dateTime = dateTime;
    sendFileImage(port, header, table, kBrailleTableSize, kReceiveTableTag);
    sendFileImageEnd(port, kReceiveTableTag);
    // The display stores the table on this byte and sends nothing back.
    port.writeByte(0xFF);
}

// Refused here without touching the port or the two results;
// BrailleSystemVersion20010MaintenanceStrategy overrides it.
void BrailleSystemVersion2000MaintenanceStrategy::getUsedBrailleTables(SerialPort&, int&, int&)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:getUsedBrailleTables -- ");
}

// Refused here; BrailleSystemVersion428MaintenanceStrategy overrides this and
// getBrailleTablesNames together, under one service number.
void BrailleSystemVersion2000MaintenanceStrategy::activateBrailleTable(SerialPort&, int)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:activateBrailleTable -- ");
}

void BrailleSystemVersion2000MaintenanceStrategy::getBrailleTablesNames(SerialPort&, BrailleTableNames&)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:getBrailleTablesNames -- ");
}

void BrailleSystemVersion2000MaintenanceStrategy::deleteFlash(SerialPort&)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy::deleteFlash -- ");
}

void BrailleSystemVersion2000MaintenanceStrategy::doFactoryReset(SerialPort&)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy::doFactoryReset -- ");
}

bool BrailleSystemVersion2000MaintenanceStrategy::setBluetoothPin(SerialPort&, const char16_t*)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:setBluetoothPin -- ");
    return false;  // the slot may be overridden, so the compiler cannot see that it throws
}

void BrailleSystemVersion2000MaintenanceStrategy::getBluetoothPin(SerialPort&, char16_t*, unsigned)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:getBluetoothPin -- ");
}

void BrailleSystemVersion2000MaintenanceStrategy::requestBatteryInfo(SerialPort&, BatteryInfo*)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:requestBatteryInfo -- ");
}

bool BrailleSystemVersion2000MaintenanceStrategy::startBatteryTestMode(SerialPort&)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:startBatteryTestMode -- ");
    return false;  // see setBluetoothPin
}

void BrailleSystemVersion2000MaintenanceStrategy::setRealTimeClock(SerialPort&, const std::uint8_t*)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:setRealTimeClock -- ");
}

void BrailleSystemVersion2000MaintenanceStrategy::getRealTimeClock(SerialPort&, DeviceDateTime*)
{
    notSupported(u"BrailleSystemVersion2000MaintenanceStrategy:getRealTimeClock -- ");
}

// Root of the chain of answers: each subclass tests its own service number and asks its parent for
// the others, so a number accepted here holds for the later classes too.
bool BrailleSystemVersion2000MaintenanceStrategy::isServiceSupported(int service) const
{
    return service == kServiceLoadBrailleTables;
}

// Each class of the chain needs its own clone, because an inherited one would return an object of
// the parent class and lose the overrides.
DeviceMaintenanceStrategy* BrailleSystemVersion2000MaintenanceStrategy::clone() const
{
    return new BrailleSystemVersion2000MaintenanceStrategy(*this);
}

// BrailleSystemVersion2005MaintenanceStrategy

bool BrailleSystemVersion2005MaintenanceStrategy::isServiceSupported(int service) const
{
    return service == kServiceBackwardSearchInTables ||
           BrailleSystemVersion2000MaintenanceStrategy::isServiceSupported(service);
}

DeviceMaintenanceStrategy* BrailleSystemVersion2005MaintenanceStrategy::clone() const
{
    return new BrailleSystemVersion2005MaintenanceStrategy(*this);
}

// BrailleSystemVersion20010MaintenanceStrategy

void BrailleSystemVersion20010MaintenanceStrategy::getUsedBrailleTables(SerialPort& port, int& first, int& second)
{
    port.purge();
    port.writeByte(kGetUsedTables);
    expectAck(port, kGetUsedTables, kUsedTablesTag);
    std::uint8_t answer[3] = {};
    // Two values and a closing SYNC arrive as one block; a short read and a wrong last byte are
    // treated alike.
    unsigned received = port.readBuffer(answer, 3);
    if (received != 3 || answer[2] != SlotLink::kSync)
        throwTagged<ErrorInProtocolException>(kUsedTablesTag, u"Missing SYNC");
    // Assigned only after the check, so a failed exchange leaves the caller's values as they were.
    first = answer[0];
    second = answer[1];
    acknowledgeAnswer(port);
}

bool BrailleSystemVersion20010MaintenanceStrategy::isServiceSupported(int service) const
{
    return service == kServiceTablesInUse || BrailleSystemVersion2005MaintenanceStrategy::isServiceSupported(service);
}

DeviceMaintenanceStrategy* BrailleSystemVersion20010MaintenanceStrategy::clone() const
{
    return new BrailleSystemVersion20010MaintenanceStrategy(*this);
}

// BrailleSystemVersion428MaintenanceStrategy

void BrailleSystemVersion428MaintenanceStrategy::activateBrailleTable(SerialPort& port, int slot)
{
    // Only the low byte is judged and sent: 257 becomes 1 and passes, while -1 becomes 255 and is
    // refused. Unlike an upload, slot 0 is accepted.
    const std::uint8_t slotByte = static_cast<std::uint8_t>(slot & 0xFF);
    if (slotByte > 9)
        throwTagged<InvalidArgumentException>(kActivateTag, u"Slotnumber for braille table transmission is out of range.");
    port.purge();
    port.writeByte(kActivateTable);
    expectAck(port, kActivateTable, kActivateTag);
    // The slot may follow only after the command byte was acknowledged, and the closing SYNC gets
    // an acknowledgement of its own.
    const std::uint8_t frame[2] = {slotByte, SlotLink::kSync};
    port.writeBuffer(frame, 2);
    expectAck(port, SlotLink::kSync, kActivateTag);
    // Blocks the caller for the whole settling time, so that whatever it sends next finds the
    // display listening.
    sleepMs(kActivateSettleMs);
}

// Reads a two-byte length and then a body of that size. The caller's names are replaced only when
// the body has arrived complete; an exception before that leaves them unchanged.
void BrailleSystemVersion428MaintenanceStrategy::getBrailleTablesNames(SerialPort& port, BrailleTableNames& names)
{
    port.purge();
    port.writeByte(kGetTableNames);
    expectAck(port, kGetTableNames, kNamesTag);
    std::uint8_t lengthBytes[2] = {};
    if (port.readBuffer(lengthBytes, 2) != 2)
        throwTagged<ErrorInProtocolException>(kNamesTag, u"no length received");
    // The low byte comes first: 0x2C, 0x01 means 300. Two bytes limit the body to 65535.
    const unsigned length = lengthBytes[0] | (lengthBytes[1] << 8);
    std::vector<std::uint8_t> body(length);
    // A length of 0 skips the read and is no error; the parser then just empties the names.
    if (length > 0 && port.readBuffer(body.data(), length) != length)
        throwTagged<ErrorInProtocolException>(kNamesTag, u"error on receiving braille table names");
    parseBrailleTableNames(body.data(), body.size(), names);
    acknowledgeAnswer(port);
}

// Slots have no number in the body, they follow from the order of the entries. The body 3 'a' 'b'
// 'c' 0 2 'd' 'e' gives "abc" for slot 1, nothing for slot 2 and "de" for slot 3, then ends at
// slot 4.
void BrailleSystemVersion428MaintenanceStrategy::parseBrailleTableNames(const std::uint8_t* body, std::size_t length,
                                                                         BrailleTableNames& names)
{
    names.clear();
    std::size_t position = 0;
    for (std::uint8_t slot = BrailleTableNames::kFirstSlot; slot <= BrailleTableNames::kLastSlot; ++slot) {
        if (position >= length)
            return;
        const std::size_t count = body[position++];
        // After the count byte, position is at most length, so the subtraction cannot wrap;
        // comparing this way keeps the copy below inside the body.
        if (count > length - position)
            return;
        if (count > 0) {
            // A count byte allows at most 255 name bytes, which never need
            // more than the 260 characters a name may hold.
            char bytes[256];
            char16_t wide[BrailleTableNames::kMaxNameLength + 1];
            for (std::size_t i = 0; i < count; ++i)
                bytes[i] = static_cast<char>(body[position + i]);
            bytes[count] = 0;
            int converted = ansiToWide(wide, bytes, static_cast<int>(BrailleTableNames::kMaxNameLength + 1));
            // A name that cannot be converted is stored as an empty string, so its slot counts as
            // present, whereas a count of 0 leaves the slot out of the map.
            names.store(slot, converted > 0 ? KvStringView(wide) : KvStringView());
        }
        // Also runs for a count of 0, where the next entry follows directly after the count byte.
        position += count;
    }
}

bool BrailleSystemVersion428MaintenanceStrategy::isServiceSupported(int service) const
{
    return service == kServiceTableNamesAndActivation ||
           BrailleSystemVersion20010MaintenanceStrategy::isServiceSupported(service);
}

DeviceMaintenanceStrategy* BrailleSystemVersion428MaintenanceStrategy::clone() const
{
    return new BrailleSystemVersion428MaintenanceStrategy(*this);
}

}  // namespace KvCom
