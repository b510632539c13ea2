// Maintenance end to end: through the device object and its transaction, on
// a simulated display of each family.
#include <gtest/gtest.h>

#include <memory>

#include "Outcome.h"
#include "device/MorvaneDevice.h"
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "maintenance/QuenbyMaintenanceStrategy.h"
#include "platform/PortFactory.h"
#include "sim/MaintenanceHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/FakeClock.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::Outcome;
using KvTest::outcomeOf;

namespace {

// The tail of the refusal messages. The tests put the strategy class and method in front of it, so
// comparing the whole message also shows which strategy the device chose for the display type and
// version.
const std::string kRefusal = "Service isn't supported for currently selected device.";

// Every port the device opens is a COM port on the one simulated display.
class SimComPorts : public PortFactory {
public:
    explicit SimComPorts(KvSim::SimDisplay& simulated) : display(simulated), scope(*this) {}
    // The port number is ignored and each call makes a new port on the same display, so the
    // display's state and trace carry over from one open to the next.
    std::unique_ptr<SerialPort> openComPort(int) override { return std::make_unique<KvSim::SimPort>(display); }
    std::unique_ptr<SerialPort> openHidPort(const char16_t*) override
    {
        return std::make_unique<KvSim::SimPort>(display, KvSim::SimPortOptions{KvSim::SimPortKind::Hid});
    }

private:
    KvSim::SimDisplay& display;
    // Declared last, so the display reference is bound before the factory is handed to the scope,
    // and the scope ends before the rest of the factory goes.
    ScopedPortFactory scope;
};

// A display, a device built on it, and the trace from the first maintenance call on.
class OnDevice {
public:
    OnDevice(std::uint8_t type, int version)
        : display(KvSim::makeDisplay(type, version)), ports(*display), device(3u)
    {
        // Drops whatever building the device left in the trace, so that counts and prefixes taken
        // by a test start at its own calls.
        display->trace().clear();
    }
    KvSim::SimState& state() { return display->state(); }
    std::string trace() const { return display->trace().describe(); }

    // The order of these members matters: the clock, the display and the port factory are set up
    // before the device is built, and the device is destroyed before them.
    KvTest::FakeClockScope time;
    std::unique_ptr<KvSim::SimDisplay> display;
    SimComPorts ports;
    MorvaneDevice device;
};

// A pattern in which neighbouring bytes differ, so a table stored shifted by a byte does not
// compare equal. Byte 0 is 0x5A, byte 1 is 0x5B and byte 0x5A is 0; the cast keeps the low eight
// bits, so the pattern repeats after 256 bytes.
Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    return table;
}

TEST(DeviceMaintenance, PellinOfThe428Generation)
{
    OnDevice d(0x78, 3);
    const Bytes table = tableImage();
    EXPECT_TRUE(d.device.isServiceSupported(22));
    EXPECT_TRUE(d.device.usesBrailleTableSlots());

    d.device.receiveBrailleTable(table.data(), u"AB", 1, true);
    d.device.receiveBrailleTable(table.data(), u"GERMAN", 9, false);
    EXPECT_EQ(d.state().bytes(KvSim::tableDataKey(1)), table);

    // Neither starting value is an expected result, so the checks also show that both were
    // written.
    int first = -1, second = -1;
    d.device.getUsedBrailleTables(first, second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);

    d.device.activateBrailleTable(9);
    EXPECT_EQ(d.state().number(KvSim::kActiveTableKey, -1), 9);

    BrailleTableNames names;
    d.device.getBrailleTablesNames(names);
    // Just the two slots filled above are listed, under their own numbers 1 and 9.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(toUtf8(names.find(1)), "AB");
    EXPECT_EQ(toUtf8(names.find(9)), "GERMAN");

    Outcome flash = outcomeOf([&] { d.device.deleteFlash(); });
    EXPECT_TRUE(flash.is<WrongProtocolVersionException>());
    EXPECT_EQ(flash.message, "BrailleSystemVersion2000MaintenanceStrategy::deleteFlash -- " + kRefusal);

    // Each operation ran in a transaction of its own.
    const std::string t = d.trace();
    std::size_t opens = 0;
    for (std::size_t at = t.find("open\n"); at != std::string::npos; at = t.find("open\n", at + 1))
        ++opens;
    // Two tables received, the used tables read, one activated, the names read and the refused
    // flash deletion make six. The two queries at the top open no port, while the refusal does.
    EXPECT_EQ(opens, 6u);
    // The last operation was the refused one, so this shows that the port is closed even when an
    // exception leaves the transaction.
    EXPECT_EQ(t.substr(t.size() - 6), "close\n");
}

TEST(DeviceMaintenance, FirstGenerationRefusesBackwardSearchBeforeTheLine)
{
    OnDevice d(0x05, 0);
    const Bytes table = tableImage();
    Outcome outcome = outcomeOf([&] { d.device.receiveBrailleTable(table.data(), u"AB", 3, true); });
    EXPECT_TRUE(outcome.is<WrongProtocolVersionException>());
    // The refusal has to come before any byte is sent, which leaves the display's slot 3 without a
    // name.
    EXPECT_EQ(d.display->trace().toDisplay(), Bytes());
    EXPECT_FALSE(d.state().has(KvSim::tableNameKey(3)));
}

TEST(DeviceMaintenance, KvBrlOsDisplay)
{
    OnDevice d(0x54, 300);
    EXPECT_TRUE(d.device.isServiceSupported(27));
    d.device.setBluetoothPin(u"987654");
    EXPECT_EQ(d.state().text(KvSim::kPinKey), "987654");
    char16_t pin[16];
    d.device.getBluetoothPin(pin, 16);
    EXPECT_EQ(toUtf8(pin), "987654");

    d.state().set(KvSim::kBatteryKey, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
    BatteryInfo battery;
    d.device.requestBatteryInfo(&battery);
    // The first two bytes, 0x01 and 0x02, form a word with the high byte first; byte3 comes from
    // the seventh.
    EXPECT_EQ(battery.word1, 0x0102);
    EXPECT_EQ(battery.byte3, 7u);
    d.device.startBatteryTestMode();
    EXPECT_EQ(d.state().number(KvSim::kBatteryTestKey, 0), 1);

    // The year takes two bytes, high byte first: 0x07EB is 2027. Then 0x02 is the month, 0x1C day
    // 28, and the closing 0x3B second 59.
    const Bytes field = {0x07, 0xEB, 0x02, 0x1C, 0x17, 0x3B, 0x3B};
    d.device.setRealTimeClock(field.data());
    DeviceDateTime now;
    d.device.getRealTimeClock(&now);
    EXPECT_EQ(now.year, 2027);
    EXPECT_EQ(now.month, 2);
    EXPECT_EQ(now.day, 28);
    EXPECT_EQ(now.second, 59);

    const Bytes table = tableImage();
    d.device.receiveBrailleTable(table.data(), u"NORSK", 2, true);
    EXPECT_EQ(d.state().text(KvSim::tableNameKey(2)), "NORSK");
}

TEST(DeviceMaintenance, KvBrlOsWithoutProtocolVersionHasNoTables)
{
    OnDevice d(0x54, 0);
    BrailleTableNames names;
    Outcome outcome = outcomeOf([&] { d.device.getBrailleTablesNames(names); });
    EXPECT_EQ(outcome.message, "KvBrlOsMaintenanceStrategy::getBrailleTablesNames -- " + kRefusal);
    EXPECT_FALSE(d.device.isServiceSupported(14));
    EXPECT_EQ(d.display->trace().toDisplay(), Bytes());

    // The extended exchanges still work.
    char16_t pin[8];
    // No PIN was set in this test, so the answer is the one the simulated display starts with.
    d.device.getBluetoothPin(pin, 8);
    EXPECT_EQ(toUtf8(pin), "0000");
}

TEST(DeviceMaintenance, DunmereDisplay)
{
    OnDevice d(0x82, 1);
    d.device.setBluetoothPin(u"1234");
    EXPECT_EQ(d.state().text(KvSim::kPinKey), "1234");
    // Added after a successful call, so the same operation is seen both accepted and refused on
    // one display.
    d.display->addFault(SimFault::wrongAcknowledgement(0x00, 4).forHandler("extended-maintenance"));
    Outcome refused = outcomeOf([&] { d.device.setBluetoothPin(u"9999"); });
    EXPECT_TRUE(refused.is<ErrorOnSettingBluetoothPin>());
    EXPECT_EQ(refused.message, "DnxMaintenanceStrategy::setBluetoothPin -- Not ACK for setting bluetooth pin received.");
    d.display->clearFaults();

    // Tables and the clock are quietly ignored; the port is opened and closed all the same.
    d.display->trace().clear();
    const Bytes table = tableImage();
    d.device.receiveBrailleTable(table.data(), u"AB", 1, false);
    // Filled with recognisable values: the year still being 1 afterwards shows that the ignored
    // call left it alone.
    DeviceDateTime now{1, 2, 3, 4, 5, 6};
    d.device.getRealTimeClock(&now);
    EXPECT_EQ(now.year, 1);
    EXPECT_EQ(d.display->trace().toDisplay(), Bytes());
}

TEST(DeviceMaintenance, QuenbyDisplay)
{
    OnDevice d(144, 0);
    EXPECT_FALSE(d.device.usesBrailleTableSlots());
    EXPECT_TRUE(d.device.isServiceSupported(2));
    const Bytes table = tableImage();
    // Spoils the first answer, to make the device recover before it sends the table.
    d.display->addFault(SimFault::garbage({0x33}).forHandler("quenby-maintenance").onAnswer(0));
    d.device.receiveBrailleTable(table.data(), u"BRAILLE-DE", 0, false);
    // The ten-character name is cut to its first eight, so BRAILLE-DE is stored as BRAILLE-.
    EXPECT_EQ(d.state().bytes(KvSim::quenbyTableKey("BRAILLE-")), table);
    const std::string t = d.trace();
    // The 46 characters cover the recovery: 05 04 is answered by the stray 33, the port is purged,
    // 05 FF goes out, and after another purge 05 04 is sent again.
    EXPECT_EQ(t.substr(0, 46), "open\n> 05 04\n< 33\npurge\n> 05 FF\npurge\n> 05 04\n");

    d.device.deleteFlash();
    // Unlike the Pellin display above, this one accepts the deletion, and the table stored a
    // moment ago is gone.
    EXPECT_FALSE(d.state().has(KvSim::quenbyTableKey("BRAILLE-")));
    d.device.doFactoryReset();
    EXPECT_EQ(d.state().number(KvSim::kQuenbyResetsKey, 0), 1);

    Outcome pin = outcomeOf([&] { d.device.setBluetoothPin(u"1"); });
    EXPECT_EQ(pin.message, "QuenbyMaintenanceStrategy::setBluetoothPin -- " + kRefusal);
}

// A name of n characters, different from its neighbours.
KvString nameOfLength(std::size_t n)
{
    static const char16_t letters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    KvString name;
    for (std::size_t i = 0; i < n; ++i)
        name += letters[(i + n) % (sizeof letters / sizeof letters[0] - 1)];
    return name;
}

// Every length a name may have goes through the header frame as it is: its
// length bytes (0x05, 0x0C, 0x16, 0x19 ... for the lengths that once went
// astray) are the frame's, whatever command they also spell.
TEST(DeviceMaintenance, TableNamesOfEveryLengthOnEverySlotFamily)
{
    struct Family {
        const char* what;
        std::uint8_t type;
        int version;
    } families[] = {
        {"2000", 0x74, 0}, {"2005", 0x74, 1}, {"20010", 0x74, 2}, {"428", 0x78, 3}, {"KvBrlOs", 0x54, 300},
    };
    const Bytes images[] = {tableImage(), Bytes(kBrailleTableSize, 0x61)};
    for (const Family& f : families) {
        OnDevice d(f.type, f.version);
        for (const Bytes& table : images) {
            for (std::size_t n = 0; n <= BrailleSystemVersion2000MaintenanceStrategy::kMaxTableNameBytes; ++n) {
                SCOPED_TRACE(std::string(f.what) + ", name of " + std::to_string(n) + " characters, table of 0x" +
                             KvSim::hexText({table[0]}));
                const int slot = 1 + static_cast<int>(n % 9);
                const KvString name = nameOfLength(n);
                Outcome put = outcomeOf([&] { d.device.receiveBrailleTable(table.data(), name.c_str(), slot, false); });
                ASSERT_FALSE(put.failed) << put.message;
                EXPECT_EQ(d.state().text(KvSim::tableNameKey(slot)), toUtf8(name));
                EXPECT_EQ(d.state().bytes(KvSim::tableDataKey(slot)), table);
            }
        }
        // One more than the display stores is refused before the line.
        d.display->trace().clear();
        const Bytes table = tableImage();
        const KvString tooLong = nameOfLength(BrailleSystemVersion2000MaintenanceStrategy::kMaxTableNameBytes + 1);
        Outcome refused = outcomeOf([&] { d.device.receiveBrailleTable(table.data(), tooLong.c_str(), 1, false); });
        EXPECT_TRUE(refused.is<InvalidArgumentException>()) << f.what << ": " << refused.message;
        EXPECT_EQ(d.display->trace().toDisplay(), Bytes()) << f.what;
    }
}

TEST(DeviceMaintenance, QuenbyTableNamesOfEveryLength)
{
    OnDevice d(144, 0);
    d.state().setNumber(KvSim::kQuenbyMaxTablesKey, 100);
    const Bytes table = tableImage();
    Outcome empty = outcomeOf([&] { d.device.receiveBrailleTable(table.data(), u"", 0, false); });
    EXPECT_TRUE(empty.is<IllegalSourceFileNameException>()) << empty.message;
    for (std::size_t n = 1; n <= QuenbyMaintenanceStrategy::kTableNameSize; ++n) {
        SCOPED_TRACE("name of " + std::to_string(n) + " characters");
        const KvString name = nameOfLength(n);
        Outcome put = outcomeOf([&] { d.device.receiveBrailleTable(table.data(), name.c_str(), 0, false); });
        ASSERT_FALSE(put.failed) << put.message;
        EXPECT_EQ(d.state().bytes(KvSim::quenbyTableKey(toUtf8(name))), table);
    }
}

TEST(DeviceMaintenance, DisplayWithoutMaintenance)
{
    OnDevice d(136, 0);
    Outcome outcome = outcomeOf([&] { d.device.activateBrailleTable(1); });
    EXPECT_TRUE(outcome.is<WrongProtocolVersionException>());
    // A display type without maintenance still gets a strategy object, one that refuses by
    // exception and sends nothing.
    EXPECT_EQ(outcome.message, "NoDeviceMaintenanceStrategy::activateBrailleTable -- " + kRefusal);
    EXPECT_EQ(d.display->trace().toDisplay(), Bytes());
}

}  // namespace
