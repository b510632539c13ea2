// The Quenby display: braille tables addressed by an eight-character name,
// flash erase and factory reset, over the Quenby link protocol.
#ifndef KV_MAINTENANCE_QUENBYMAINTENANCESTRATEGY_H
#define KV_MAINTENANCE_QUENBYMAINTENANCESTRATEGY_H

#include <array>

#include "maintenance/DeviceMaintenanceStrategy.h"

namespace KvCom {

class QuenbyMaintenanceStrategy : public DeviceMaintenanceStrategy {
public:
    static constexpr std::size_t kTableBlockSize = 512;
    static constexpr std::size_t kTableNameSize = 8;

    QuenbyMaintenanceStrategy() = default;

    // The slot and the backward search option mean nothing to this display.
    void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                             bool backwardSearch) override;
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override;
    void activateBrailleTable(SerialPort& port, int slot) override;
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override;
    void deleteFlash(SerialPort& port) override;
    // Sends the command and returns; the display resets without answering.
    void doFactoryReset(SerialPort& port) override;
    bool usesBrailleTableSlots() const override { return false; }
    bool setBluetoothPin(SerialPort& port, const char16_t* pin) override;
    void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) override;
    void requestBatteryInfo(SerialPort& port, BatteryInfo* info) override;
    bool startBatteryTestMode(SerialPort& port) override;
    void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) override;
    void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) override;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override { return new QuenbyMaintenanceStrategy(*this); }

    // The block that carries a table: marker, name padded with blanks,
    // marker, the table, end marker, blanks to the block size.
    static std::array<std::uint8_t, kTableBlockSize> buildTableBlock(const std::uint8_t* table, const char16_t* name);
};

}  // namespace KvCom

#endif
