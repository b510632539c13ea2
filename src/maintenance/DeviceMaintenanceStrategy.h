// Maintenance services of a display: braille tables, flash, factory reset,
// Bluetooth PIN, battery and real-time clock. The device object holds one
// strategy chosen for the model and firmware generation and forwards each
// maintenance operation to it together with the port of its transaction; a
// strategy only borrows the port and never opens, closes or locks it.
//
// Names follow the display's point of view: receive... writes into the
// display, send... reads from it.
#ifndef KV_MAINTENANCE_DEVICEMAINTENANCESTRATEGY_H
#define KV_MAINTENANCE_DEVICEMAINTENANCESTRATEGY_H

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

// Names of the braille tables in the display's slots 1 to 9. Each name holds
// at most kMaxNameLength characters; the map owns its names.
class BrailleTableNames {
public:
    static constexpr std::size_t kMaxNameLength = 260;
    static constexpr std::uint8_t kFirstSlot = 1;
    static constexpr std::uint8_t kLastSlot = 9;

    // Ignored for a slot outside 1 to 9; a longer name is cut. Replaces a
    // name already stored under the slot.
    void store(std::uint8_t slot, KvStringView name);
    // Frees every name; the map is empty afterwards.
    void clear() noexcept { names.clear(); }

    // The name of a slot, or null when the slot holds none.
    const char16_t* find(std::uint8_t slot) const noexcept;
    bool contains(std::uint8_t slot) const noexcept { return names.count(slot) != 0; }
    std::size_t size() const noexcept { return names.size(); }
    bool empty() const noexcept { return names.empty(); }

    using const_iterator = std::map<std::uint8_t, KvString>::const_iterator;
    const_iterator begin() const noexcept { return names.begin(); }
    const_iterator end() const noexcept { return names.end(); }

private:
    std::map<std::uint8_t, KvString> names;
};

// Battery data as the display reports it; the meaning of the values is the
// display's, the library passes them through.
struct BatteryInfo {
    std::uint16_t word1 = 0;
    std::uint16_t word2 = 0;
    std::uint32_t byte1 = 0;
    std::uint32_t byte2 = 0;
    std::uint32_t byte3 = 0;
};

// The display's real-time clock. On the wire the same values form a
// seven-byte field: year (most significant byte first), month, day, hour,
// minute, second.
struct DeviceDateTime {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
};

// Size of the braille table image every receiveBrailleTable sends.
constexpr std::size_t kBrailleTableSize = 256;
// Size of the date and time field on the wire.
constexpr std::size_t kDateTimeFieldSize = 7;

// The virtual slots are part of the interface: keep their order.
class DeviceMaintenanceStrategy {
public:
    // table: kBrailleTableSize bytes, sent unchanged.
    virtual void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name,
                                     int slot, bool backwardSearch) = 0;
    virtual void getUsedBrailleTables(SerialPort& port, int& first, int& second) = 0;
    virtual void activateBrailleTable(SerialPort& port, int slot) = 0;
    virtual void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) = 0;
    virtual void deleteFlash(SerialPort& port) = 0;
    virtual void doFactoryReset(SerialPort& port) = 0;
    virtual bool usesBrailleTableSlots() const = 0;
    // True when the display confirmed the new PIN.
    virtual bool setBluetoothPin(SerialPort& port, const char16_t* pin) = 0;
    // size: the buffer's capacity in characters, terminator included.
    virtual void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) = 0;
    virtual void requestBatteryInfo(SerialPort& port, BatteryInfo* info) = 0;
    // True when the display confirmed.
    virtual bool startBatteryTestMode(SerialPort& port) = 0;
    // dateTime: the kDateTimeFieldSize bytes of the wire field, sent unchanged.
    virtual void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) = 0;
    virtual void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) = 0;
    // Service numbers of the device's numbering; see each class.
    virtual bool isServiceSupported(int service) const = 0;
    // A new strategy of the same class and state, owned by the caller.
    virtual DeviceMaintenanceStrategy* clone() const = 0;

protected:
    // Throws WrongProtocolVersionException: tag + "Service isn't supported for
    // currently selected device.".
    [[noreturn]] virtual void notSupported(KvStringView tag) const;

public:
    virtual ~DeviceMaintenanceStrategy();

protected:
    DeviceMaintenanceStrategy() = default;
    DeviceMaintenanceStrategy(const DeviceMaintenanceStrategy&) = default;
    DeviceMaintenanceStrategy& operator=(const DeviceMaintenanceStrategy&) = default;
};

// For displays without maintenance services: every operation is refused.
class NoDeviceMaintenanceStrategy : public DeviceMaintenanceStrategy {
public:
    NoDeviceMaintenanceStrategy() = default;

    void receiveBrailleTable(SerialPort& port, const std::uint8_t* table, const char16_t* name, int slot,
                             bool backwardSearch) override;
    void getUsedBrailleTables(SerialPort& port, int& first, int& second) override;
    void activateBrailleTable(SerialPort& port, int slot) override;
    void getBrailleTablesNames(SerialPort& port, BrailleTableNames& names) override;
    void deleteFlash(SerialPort& port) override;
    void doFactoryReset(SerialPort& port) override;
    bool usesBrailleTableSlots() const override { return false; }
    bool setBluetoothPin(SerialPort& port, const char16_t* pin) override;
    void getBluetoothPin(SerialPort& port, char16_t* buffer, unsigned size) override;
    void requestBatteryInfo(SerialPort& port, BatteryInfo* info) override;
    bool startBatteryTestMode(SerialPort& port) override;
    void setRealTimeClock(SerialPort& port, const std::uint8_t* dateTime) override;
    void getRealTimeClock(SerialPort& port, DeviceDateTime* dateTime) override;
    bool isServiceSupported(int service) const override { return false; }
    DeviceMaintenanceStrategy* clone() const override { return new NoDeviceMaintenanceStrategy(*this); }
};

}  // namespace KvCom

#endif
