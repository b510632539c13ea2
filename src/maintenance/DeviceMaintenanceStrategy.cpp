/*
 * Keeps the braille table names by slot and supplies the refusing strategy for displays without
 * maintenance services. BrailleTableNames guards its slot range and name length when a name is
 * stored, so its readers need no checks of their own. Every operation defined here for
 * NoDeviceMaintenanceStrategy ends in notSupported, which throws with the tag of the refused
 * operation.
 */
#include "maintenance/DeviceMaintenanceStrategy.h"

#include "platform/KvException.h"
#include "protocol/NotSupported.h"

namespace KvCom {

void BrailleTableNames::store(std::uint8_t slot, KvStringView name)
{
    if (slot < kFirstSlot || slot > kLastSlot)
        return;
    // A shorter name is copied whole and an empty one still creates an entry. The map holds its
    // own copy, so the caller's text may go away afterwards.
    names[slot] = KvString(name.substr(0, kMaxNameLength));
}

// The pointer belongs to the map and is valid only until the slot's name is replaced or the names
// are cleared. A stored empty name gives a pointer to an empty string, not null.
const char16_t* BrailleTableNames::find(std::uint8_t slot) const noexcept
{
    auto found = names.find(slot);
    return found == names.end() ? nullptr : found->second.c_str();
}

// Declared [[noreturn]], so an override must throw as well; returning would be undefined
// behaviour.
void DeviceMaintenanceStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

// Virtual in the header, so a copy obtained from clone can be deleted through the base pointer.
DeviceMaintenanceStrategy::~DeviceMaintenanceStrategy() = default;

// NoDeviceMaintenanceStrategy

void NoDeviceMaintenanceStrategy::receiveBrailleTable(SerialPort&, const std::uint8_t*, const char16_t*, int, bool)
{
    // Throws before looking at any argument, so the port sees no traffic; the operations below
    // work the same way.
    notSupported(u"NoDeviceMaintenanceStrategy::receiveBrailleTable -- ");
}

void NoDeviceMaintenanceStrategy::getUsedBrailleTables(SerialPort&, int&, int&)
{
    notSupported(u"NoDeviceMaintenanceStrategy::getUsedBrailleTables -- ");
}

void NoDeviceMaintenanceStrategy::activateBrailleTable(SerialPort&, int)
{
    notSupported(u"NoDeviceMaintenanceStrategy::activateBrailleTable -- ");
}

void NoDeviceMaintenanceStrategy::getBrailleTablesNames(SerialPort&, BrailleTableNames&)
{
    notSupported(u"NoDeviceMaintenanceStrategy::getBrailleTablesNames -- ");
}

void NoDeviceMaintenanceStrategy::deleteFlash(SerialPort&)
{
    notSupported(u"NoDeviceMaintenanceStrategy::deleteFlash -- ");
}

void NoDeviceMaintenanceStrategy::doFactoryReset(SerialPort&)
{
    notSupported(u"NoDeviceMaintenanceStrategy::doFactoryReset -- ");
}

bool NoDeviceMaintenanceStrategy::setBluetoothPin(SerialPort&, const char16_t*)
{
    notSupported(u"NoDeviceMaintenanceStrategy::setBluetoothPin -- ");
    return false;  // the slot may be overridden, so the compiler cannot see that it throws
}

void NoDeviceMaintenanceStrategy::getBluetoothPin(SerialPort&, char16_t*, unsigned)
{
    notSupported(u"NoDeviceMaintenanceStrategy::getBluetoothPin -- ");
}

void NoDeviceMaintenanceStrategy::requestBatteryInfo(SerialPort&, BatteryInfo*)
{
    notSupported(u"NoDeviceMaintenanceStrategy::requestBatteryInfo -- ");
}

bool NoDeviceMaintenanceStrategy::startBatteryTestMode(SerialPort&)
{
    notSupported(u"NoDeviceMaintenanceStrategy::startBatteryTestMode -- ");
    return false;  // the slot may be overridden, so the compiler cannot see that it throws
}

void NoDeviceMaintenanceStrategy::setRealTimeClock(SerialPort&, const std::uint8_t*)
{
    notSupported(u"NoDeviceMaintenanceStrategy::setRealTimeClock -- ");
}

void NoDeviceMaintenanceStrategy::getRealTimeClock(SerialPort&, DeviceDateTime*)
{
    notSupported(u"NoDeviceMaintenanceStrategy::getRealTimeClock -- ");
}

}  // namespace KvCom
