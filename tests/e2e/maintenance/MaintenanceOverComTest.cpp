// Maintenance through the library's device object and COM port, over a Wine
// COM port linked to the display simulator: real line settings and time-outs.
// What the display holds beforehand is set by morvane-sim's arguments (see
// CMakeLists.txt); each test suite here expects one of those displays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "device/MorvaneDevice.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "platform/KvException.h"
#include "platform/Text.h"

namespace {

using namespace KvCom;
using Bytes = std::vector<std::uint8_t>;

unsigned simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    int n = value ? std::atoi(value) : 0;
    EXPECT_GT(n, 0) << "KV_SIM_COM names no port; run under morvane-sim";
    return static_cast<unsigned>(n);
}

Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i);
    return table;
}

std::string failure(const KvException& e) { return toUtf8(e.getMessage()); }

// morvane-sim --type 0x78 --version 3 --set table.9.name=USA80
TEST(SlotDisplayOverCom, TablesInSlotsAndTheirNames)
{
    unsigned n = simulatedPort();
    ASSERT_GT(n, 0u);
    try {
        MorvaneDevice device(n);
        const Bytes table = tableImage();
        device.receiveBrailleTable(table.data(), u"DEU", 1, true);
        BrailleTableNames names;
        device.getBrailleTablesNames(names);
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(toUtf8(names.find(1)), "DEU");
        EXPECT_EQ(toUtf8(names.find(9)), "USA80");
        int first = 0, second = 0;
        device.activateBrailleTable(1);
        device.getUsedBrailleTables(first, second);
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, 1);
    } catch (const KvException& e) {
        FAIL() << failure(e);
    }
}

// morvane-sim --type 0x54 --version 300 --set bluetooth.pin=4242 --set battery=0FA00C8064010A
TEST(KvBrlOsDisplayOverCom, PinBatteryAndClock)
{
    unsigned n = simulatedPort();
    ASSERT_GT(n, 0u);
    try {
        MorvaneDevice device(n);
        char16_t pin[41];
        device.getBluetoothPin(pin, 41);
        EXPECT_EQ(toUtf8(pin), "4242");
        device.setBluetoothPin(u"135790");
        device.getBluetoothPin(pin, 41);
        EXPECT_EQ(toUtf8(pin), "135790");

        BatteryInfo battery;
        device.requestBatteryInfo(&battery);
        EXPECT_EQ(battery.word1, 0x0FA0);
        EXPECT_EQ(battery.word2, 0x0C80);
        EXPECT_EQ(battery.byte1, 0x64u);
        EXPECT_EQ(battery.byte3, 0x0Au);

        const std::uint8_t field[kDateTimeFieldSize] = {0x07, 0xEA, 0x0C, 0x16, 0x13, 0x2D, 0x00};
        device.setRealTimeClock(field);
        DeviceDateTime now;
        device.getRealTimeClock(&now);
        EXPECT_EQ(now.year, 2026);
        EXPECT_EQ(now.day, 22);
        EXPECT_EQ(now.minute, 45);
    } catch (const KvException& e) {
        FAIL() << failure(e);
    }
}

// morvane-sim --type 144 --version 0 --fault garbage:414243,handler=quenby-maintenance,answer=0
TEST(QuenbyDisplayOverCom, GarbledFirstAnswerIsRecovered)
{
    unsigned n = simulatedPort();
    ASSERT_GT(n, 0u);
    try {
        MorvaneDevice device(n);
        const Bytes table = tableImage();
        // The garbage is read to the port's time-out, then the command is aborted and asked again.
        device.receiveBrailleTable(table.data(), u"ENGLISH", 0, false);
        device.deleteFlash();
        device.doFactoryReset();
    } catch (const KvException& e) {
        FAIL() << failure(e);
    }
}

}  // namespace
