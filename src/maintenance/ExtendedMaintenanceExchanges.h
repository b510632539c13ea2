// The maintenance exchanges of the displays that speak the extended frame:
// Bluetooth PIN, battery, battery test mode and the real-time clock. The Dnx
// and the KvBrlOs strategies run the same exchanges under their own log tags.
#ifndef KV_MAINTENANCE_EXTENDEDMAINTENANCEEXCHANGES_H
#define KV_MAINTENANCE_EXTENDEDMAINTENANCEEXCHANGES_H

#include <cstdint>

#include "maintenance/DeviceMaintenanceStrategy.h"

namespace KvCom {
namespace ExtendedMaintenance {

// The display accepts PINs of at most this many characters.
constexpr std::size_t kMaxPinLength = 40;

// Reads the display's acknowledgement of a write and purges the port after it.
bool checkExtendedAck(SerialPort& port);

// className: the strategy whose tags the messages carry.
bool setBluetoothPin(SerialPort& port, std::uint8_t type, const char16_t* pin, KvStringView className);
void getBluetoothPin(SerialPort& port, std::uint8_t type, char16_t* buffer, unsigned size, KvStringView className);
void requestBatteryInfo(SerialPort& port, std::uint8_t type, BatteryInfo* info, KvStringView className);
bool startBatteryTestMode(SerialPort& port, std::uint8_t type, KvStringView className);
void setRealTimeClock(SerialPort& port, std::uint8_t type, const std::uint8_t* dateTime, KvStringView className);
void getRealTimeClock(SerialPort& port, std::uint8_t type, DeviceDateTime* dateTime, KvStringView className);

}  // namespace ExtendedMaintenance
}  // namespace KvCom

#endif
