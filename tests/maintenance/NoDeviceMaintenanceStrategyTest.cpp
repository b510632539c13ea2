/*
 * Covers the strategy that stands in when there is no device, and the BrailleTableNames container.
 * The strategy is driven through the common interface: a list of calls is run one by one, and each
 * must throw before it touches the port. The container test needs no port.
 */
#include "maintenance/DeviceMaintenanceStrategy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ScriptedPort.h"
#include "platform/KvException.h"

using namespace KvCom;
using KvTest::ScriptedPort;

namespace {

const KvString kNotSupported = u"Service isn't supported for currently selected device.";

// Pairs a call with the method name expected in its message, so a refusal that carries another
// method's tag is caught.
struct Call {
    const char* operation;
    std::function<void(DeviceMaintenanceStrategy&, SerialPort&)> run;
};

const std::uint8_t kTable[kBrailleTableSize] = {};
const std::uint8_t kDate[kDateTimeFieldSize] = {};

// Every port operation of the interface, called with harmless arguments.
std::vector<Call> everyPortOperation()
{
    // A new port operation of the interface has to be added here by hand, otherwise its refusal
    // goes untested. Output arguments are locals of the lambdas, since no result is expected.
    return {
        {"receiveBrailleTable", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.receiveBrailleTable(p, kTable, u"AB", 1, false); }},
        {"getUsedBrailleTables", [](DeviceMaintenanceStrategy& s, SerialPort& p) { int a = 0, b = 0; s.getUsedBrailleTables(p, a, b); }},
        {"activateBrailleTable", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.activateBrailleTable(p, 1); }},
        {"getBrailleTablesNames", [](DeviceMaintenanceStrategy& s, SerialPort& p) { BrailleTableNames n; s.getBrailleTablesNames(p, n); }},
        {"deleteFlash", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.deleteFlash(p); }},
        {"doFactoryReset", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.doFactoryReset(p); }},
        {"setBluetoothPin", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.setBluetoothPin(p, u"1234"); }},
        {"getBluetoothPin", [](DeviceMaintenanceStrategy& s, SerialPort& p) { char16_t b[8]; s.getBluetoothPin(p, b, 8); }},
        {"requestBatteryInfo", [](DeviceMaintenanceStrategy& s, SerialPort& p) { BatteryInfo i; s.requestBatteryInfo(p, &i); }},
        {"startBatteryTestMode", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.startBatteryTestMode(p); }},
        {"setRealTimeClock", [](DeviceMaintenanceStrategy& s, SerialPort& p) { s.setRealTimeClock(p, kDate); }},
        {"getRealTimeClock", [](DeviceMaintenanceStrategy& s, SerialPort& p) { DeviceDateTime d; s.getRealTimeClock(p, &d); }},
    };
}

TEST(NoDeviceMaintenanceStrategy, RefusesEveryOperationWithItsOwnTagAndLeavesThePortAlone)
{
    NoDeviceMaintenanceStrategy strategy;
    for (const Call& call : everyPortOperation()) {
        SCOPED_TRACE(call.operation);
        ScriptedPort port;
        try {
            call.run(strategy, port);
            // Reached when the call returns normally. An exception of an unrelated class is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "no exception";
        } catch (const WrongProtocolVersionException& e) {
            KvString expected = u"NoDeviceMaintenanceStrategy::" + fromAscii(call.operation) + u" -- " + kNotSupported;
            EXPECT_EQ(toUtf8(e.getMessage()), toUtf8(expected));
        }
        // A fresh port per call makes this check belong to the operation named in the trace.
        EXPECT_FALSE(port.touched());
    }
}

TEST(NoDeviceMaintenanceStrategy, OffersNoServiceAndNoSlots)
{
    NoDeviceMaintenanceStrategy strategy;
    for (int service = -1; service <= 40; ++service)
        EXPECT_FALSE(strategy.isServiceSupported(service)) << service;
    EXPECT_FALSE(strategy.usesBrailleTableSlots());
    std::unique_ptr<DeviceMaintenanceStrategy> copy(strategy.clone());
    // The clone must again be the refusing class, so copying a selection without a device does not
    // lose that behaviour.
    ASSERT_NE(dynamic_cast<NoDeviceMaintenanceStrategy*>(copy.get()), nullptr);
}

TEST(BrailleTableNames, KeepsSlotsOneToNineAndCutsLongNames)
{
    BrailleTableNames names;
    // Slots 0, 10 and 255 lie outside 1 to 9 and are dropped without an error.
    names.store(0, u"zero");
    names.store(10, u"ten");
    names.store(255, u"high");
    names.store(1, u"first");
    names.store(9, KvString(300, u'x'));
    names.store(1, u"replaced");
    // Seven stores minus the three dropped leave slots 1 and 9, because the second name for slot 1
    // replaces the first.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_EQ(names.find(0), nullptr);
    EXPECT_EQ(names.find(10), nullptr);
    EXPECT_EQ(KvString(names.find(1)), u"replaced");
    // Of 300 characters the first 260 are kept; the name is cut, not refused.
    EXPECT_EQ(KvString(names.find(9)), KvString(260, u'x'));
    names.clear();
    EXPECT_TRUE(names.empty());
}

}  // namespace
