// The first generation of the slot-addressed displays: braille tables go into
// slots 1 to 9 as file images over the command/acknowledge link.
#ifndef KV_MAINTENANCE_BRAILLESYSTEMVERSION2000MAINTENANCESTRATEGY_H
#define KV_MAINTENANCE_BRAILLESYSTEMVERSION2000MAINTENANCESTRATEGY_H

#include "maintenance/DeviceMaintenanceStrategy.h"

namespace KvCom {

class BrailleSystemVersion2000MaintenanceStrategy : public DeviceMaintenanceStrategy {
public:
    BrailleSystemVersion2000MaintenanceStrategy() = default;

    void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                             bool backwardSearch) override;
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override;
    void activateBrailleTable(SerialPort& port, int slot) override;
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override;
    void deleteFlash(SerialPort& port) override;
    void doFactoryReset(SerialPort& port) override;
    bool usesBrailleTableSlots() const override { return true; }
    bool setBluetoothPin(SerialPort& port, const char16_t* pin) override;
    void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) override;
    void requestBatteryInfo(SerialPort& port, BatteryInfo* info) override;
    bool startBatteryTestMode(SerialPort& port) override;
    void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) override;
    void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) override;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override;

    // Table names longer than this many bytes in the display's code page are refused.
    static constexpr std::size_t kMaxTableNameBytes = 260;

protected:
    // The table as a file image; dateTime, when given, is the seven-byte
    // field that the newer firmware expects in the header.
    void sendBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                          bool backwardSearch, const std::uint8_t* dateTime);
};

class BrailleSystemVersion2005MaintenanceStrategy : public BrailleSystemVersion2000MaintenanceStrategy {
public:
    BrailleSystemVersion2005MaintenanceStrategy() = default;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override;
};

class BrailleSystemVersion20010MaintenanceStrategy : public BrailleSystemVersion2005MaintenanceStrategy {
public:
    BrailleSystemVersion20010MaintenanceStrategy() = default;
    // first and second: the display's two values, passed through.
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override;
};

class BrailleSystemVersion428MaintenanceStrategy : public BrailleSystemVersion20010MaintenanceStrategy {
public:
    BrailleSystemVersion428MaintenanceStrategy() = default;
    // Takes slots 0 to 9, judged by the low byte of the number.
    void activateBrailleTable(SerialPort& port, int slot) override;
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override;
    bool isServiceSupported(int service) const override;
    DeviceMaintenanceStrategy* clone() const override;

    // The display's answer to the names request: nine entries, a count byte
    // and that many name bytes each, for slots 1 to 9. Parsing stops at the
    // end of the body; an entry cut short by it is dropped, the entries before
    // it are kept.
    static void parseBrailleTableNames(const std::uint8_t* body, std::size_t length, BrailleTableNames& names);
};

}  // namespace KvCom

#endif
