/*
 * Passes the PIN and battery operations of two display strategies, and the clock operations of
 * KvBrlOs, to the shared ExtendedMaintenance functions. Each of these calls hands on the stored
 * device type and a text naming the calling class. The KvBrlOs table operations take another path:
 * they test the legacy flag first and then use the inherited 428 code. isServiceSupported answers
 * from the service number and, for KvBrlOs, the legacy flag, without a port to ask the display, so
 * it has to be kept in step with the operations by hand.
 */
#include "maintenance/ExtendedMaintenanceStrategies.h"

#include "maintenance/ExtendedMaintenanceExchanges.h"
#include "protocol/ServiceNumbers.h"

namespace KvCom {

namespace {

const char16_t kDnx[] = u"DnxMaintenanceStrategy";
const char16_t kKvBrlOs[] = u"KvBrlOsMaintenanceStrategy";

// A range test with both ends included: every number from the first to the fourth constant counts,
// so no unrelated service may be numbered between them.
bool isExtendedService(int service)
{
    return service >= kServiceBluetoothPinAndBattery1 && service <= kServiceBluetoothPinAndBattery4;
}

bool isClockService(int service) { return service == kServiceRealTimeClock1 || service == kServiceRealTimeClock2; }

}  // namespace

// DnxMaintenanceStrategy

bool DnxMaintenanceStrategy::setBluetoothPin(SerialPort& port, const char16_t* pin)
{
    return ExtendedMaintenance::setBluetoothPin(port, deviceType, pin, kDnx);
}

void DnxMaintenanceStrategy::getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size)
{
    ExtendedMaintenance::getBluetoothPin(port, deviceType, buffer, size, kDnx);
}

void DnxMaintenanceStrategy::requestBatteryInfo(SerialPort& port, BatteryInfo* info)
{
    ExtendedMaintenance::requestBatteryInfo(port, deviceType, info, kDnx);
}

bool DnxMaintenanceStrategy::startBatteryTestMode(SerialPort& port)
{
    return ExtendedMaintenance::startBatteryTestMode(port, deviceType, kDnx);
}

// Neither tests for the clock services nor asks the base class, which matches the empty table and
// clock operations of this class.
bool DnxMaintenanceStrategy::isServiceSupported(int service) const
{
    return isExtendedService(service);
}

// KvBrlOsMaintenanceStrategy

void KvBrlOsMaintenanceStrategy::receiveBrailleTable(SerialPort& port, const std::uint8_t* table,
                                                     const char16_t* name, int slot, bool backwardSearch)
{
    // The refusal works by notSupported throwing; if it returned, the table would still be sent to
    // a legacy display.
    if (legacy)
        notSupported(u"KvBrlOsMaintenanceStrategy::receiveBrailleTable -- ");
    // This firmware's file header has a date; a table has none to give.
    const std::uint8_t noDate[kDateTimeFieldSize] = {};
    sendBrailleTable(port, table, name, slot, backwardSearch, noDate);
}

void KvBrlOsMaintenanceStrategy::getUsedBrailleTables(SerialPort& port, int& first, int& second)
{
    if (legacy)
        notSupported(u"KvBrlOsMaintenanceStrategy::getUsedBrailleTables -- ");
    // The call names the base class because a plain call would come back to this override and
    // never end.
    BrailleSystemVersion428MaintenanceStrategy::getUsedBrailleTables(port, first, second);
}

void KvBrlOsMaintenanceStrategy::activateBrailleTable(SerialPort& port, int slot)
{
    if (legacy)
        notSupported(u"KvBrlOsMaintenanceStrategy::activateBrailleTable -- ");
    BrailleSystemVersion428MaintenanceStrategy::activateBrailleTable(port, slot);
}

void KvBrlOsMaintenanceStrategy::getBrailleTablesNames(SerialPort& port, BrailleTableNames& names)
{
    if (legacy)
        notSupported(u"KvBrlOsMaintenanceStrategy::getBrailleTablesNames -- ");
    BrailleSystemVersion428MaintenanceStrategy::getBrailleTablesNames(port, names);
}

bool KvBrlOsMaintenanceStrategy::setBluetoothPin(SerialPort& port, const char16_t* pin)
{
    return ExtendedMaintenance::setBluetoothPin(port, deviceType, pin, kKvBrlOs);
}

void KvBrlOsMaintenanceStrategy::getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size)
{
    ExtendedMaintenance::getBluetoothPin(port, deviceType, buffer, size, kKvBrlOs);
}

void KvBrlOsMaintenanceStrategy::requestBatteryInfo(SerialPort& port, BatteryInfo* info)
{
    ExtendedMaintenance::requestBatteryInfo(port, deviceType, info, kKvBrlOs);
}

bool KvBrlOsMaintenanceStrategy::startBatteryTestMode(SerialPort& port)
{
    return ExtendedMaintenance::startBatteryTestMode(port, deviceType, kKvBrlOs);
}

void KvBrlOsMaintenanceStrategy::setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime)
{
    ExtendedMaintenance::setRealTimeClock(port, deviceType, dateTime, kKvBrlOs);
}

void KvBrlOsMaintenanceStrategy::getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime)
{
    ExtendedMaintenance::getRealTimeClock(port, deviceType, dateTime, kKvBrlOs);
}

bool KvBrlOsMaintenanceStrategy::isServiceSupported(int service) const
{
    // Tested before the legacy flag, because PIN, battery and clock work the same with either
    // value of it.
    if (isExtendedService(service) || isClockService(service))
        return true;
    // What is left includes the table services: a legacy display answers false, as its table
    // operations throw, and otherwise the 428 generation decides.
    return !legacy && BrailleSystemVersion428MaintenanceStrategy::isServiceSupported(service);
}

}  // namespace KvCom
