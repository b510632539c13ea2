// The displays that speak the extended frame besides the slot link: the
// Dunmere models (Dnx) and the KvBrlOs firmware. Both keep the device type,
// which every extended frame carries, and the legacy flag, set for a display
// that reported no protocol version.
#ifndef KV_MAINTENANCE_EXTENDEDMAINTENANCESTRATEGIES_H
#define KV_MAINTENANCE_EXTENDEDMAINTENANCESTRATEGIES_H

#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"

namespace KvCom {

// The braille table and clock operations return at once, without touching
// the port and without an error.
class DnxMaintenanceStrategy : public BrailleSystemVersion428MaintenanceStrategy {
public:
    DnxMaintenanceStrategy(std::uint8_t type, std::uint8_t legacyFlag) : deviceType(type), legacy(legacyFlag) {}

    void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                             bool backwardSearch) override {}
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override {}
    void activateBrailleTable(SerialPort& port, int slot) override {}
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override {}
    bool setBluetoothPin(SerialPort& port, const char16_t* pin) override;
    void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) override;
    void requestBatteryInfo(SerialPort& port, BatteryInfo* info) override;
    bool startBatteryTestMode(SerialPort& port) override;
    void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) override {}
    void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) override {}
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override { return new DnxMaintenanceStrategy(*this); }

    std::uint8_t getDeviceType() const { return deviceType; }
    std::uint8_t getLegacyFlag() const { return legacy; }

private:
    std::uint8_t deviceType;
    // Kept for clone only: nothing of this class depends on it.
    std::uint8_t legacy;
};

// With the legacy flag set the braille table operations are refused; clear,
// they are those of the 428 generation, and a table's header carries the
// date field of this firmware's files.
class KvBrlOsMaintenanceStrategy : public BrailleSystemVersion428MaintenanceStrategy {
public:
    KvBrlOsMaintenanceStrategy(std::uint8_t type, std::uint8_t legacyFlag) : deviceType(type), legacy(legacyFlag) {}

    void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                             bool backwardSearch) override;
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override;
    void activateBrailleTable(SerialPort& port, int slot) override;
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override;
    bool setBluetoothPin(SerialPort& port, const char16_t* pin) override;
    void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) override;
    void requestBatteryInfo(SerialPort& port, BatteryInfo* info) override;
    bool startBatteryTestMode(SerialPort& port) override;
    void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) override;
    void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) override;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override { return new KvBrlOsMaintenanceStrategy(*this); }

    std::uint8_t getDeviceType() const { return deviceType; }
    std::uint8_t getLegacyFlag() const { return legacy; }

private:
    std::uint8_t deviceType;
    std::uint8_t legacy;
};

}  // namespace KvCom

#endif
