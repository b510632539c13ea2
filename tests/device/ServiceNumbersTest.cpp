// The service numbers each strategy answers, for every strategy a display
// can be given. The numbers are the device's and callers keep them, so the
// sets are written out here as numbers rather than by name.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "ClassName.h"
#include "SimPorts.h"
#include "device/MonitorModeStrategy.h"
#include "device/MorvaneDevice.h"
#include "device/SerialNumberRequestStrategy.h"
#include "filetransfer/FileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"
#include "sim/SimModels.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::className;
using KvTest::SimPortFactory;

// Selects which of the device's strategy pointers a table row looks at. A new family needs a case
// in each of the three switches below.
enum Family { ServiceInfoFamily, Serial, Firmware, Files, Maintenance, Monitor };

// Derives from the real device to reach the strategy pointers it chose for the connected display.
// The pointers are dereferenced without a null check, so the device must hold an object for each
// family; a display that lacks a function gets a No... strategy whose set is empty.
class Strategies : public MorvaneDevice {
public:
    using MorvaneDevice::MorvaneDevice;
    // The class name of the family's strategy and its answer for a number.
    std::string name(Family f) const
    {
        switch (f) {
        case ServiceInfoFamily: return className(*serviceInfoStrategy);
        case Serial: return className(*serialNumberStrategy);
        case Firmware: return className(*firmwareUploadStrategy);
        case Files: return className(*fileTransferStrategy);
        case Maintenance: return className(*maintenanceStrategy);
        case Monitor: return className(*monitorModeStrategy);
        }
        // Reached only for a value outside the enumerators, since each case returns. The other two
        // switches end in false for the same reason.
        return {};
    }
    bool supports(Family f, int service) const
    {
        switch (f) {
        case ServiceInfoFamily: return serviceInfoStrategy->isServiceSupported(service);
        case Serial: return serialNumberStrategy->isServiceSupported(service);
        case Firmware: return firmwareUploadStrategy->isServiceSupported(service);
        case Files: return fileTransferStrategy->isServiceSupported(service);
        case Maintenance: return maintenanceStrategy->isServiceSupported(service);
        case Monitor: return monitorModeStrategy->isServiceSupported(service);
        }
        return false;
    }
    // The same answer from a copy of the strategy.
    bool copySupports(Family f, int service) const
    {
        switch (f) {
        case ServiceInfoFamily: return answer(serviceInfoStrategy->clone(), service);
        case Serial: return answer(serialNumberStrategy->clone(), service);
        case Firmware: return answer(firmwareUploadStrategy->clone(), service);
        case Files: return answer(fileTransferStrategy->clone(), service);
        case Maintenance: return answer(maintenanceStrategy->clone(), service);
        case Monitor: return answer(monitorModeStrategy->clone(), service);
        }
        return false;
    }

private:
    // Takes ownership of the raw pointer from clone(). The temporary unique_ptr lives until the
    // end of the full expression, so the copy is deleted right after it has answered.
    template <class Strategy>
    static bool answer(Strategy* copy, int service)
    {
        return std::unique_ptr<Strategy>(copy)->isServiceSupported(service);
    }
};

// Builds a fresh simulated display for each row, lets the device choose its strategies, and
// compares the chosen class and its complete set of numbers, once on the strategy itself and once
// on a clone.
TEST(ServiceNumbers, EveryStrategyAnswersItsOwnSet)
{
    // Declared ahead of the loop, so the fake clock is in force while each device is opened,
    // queried and torn down.
    KvTest::FakeClockScope fakeTime;
    struct Case {
        const char* strategy;
        Family family;
        int type;  // a display that is given this strategy
        int version;
        // An empty set means that the strategy must refuse each number tried.
        std::set<int> services;
    };
    // The version matters as much as the type. Type 116 moves through four maintenance strategies:
    // version 0 answers 14, version 1 adds 16, version 2 adds 19 and version 3 adds 22. A class
    // may also appear twice with different sets, as KvBrlOsMaintenanceStrategy does for type 84:
    // at version 300 it has ten numbers, at version 0 just 23 to 28.
    const Case cases[] = {
        {"ServiceInfoAwareDeviceMaintenanceStrategy", ServiceInfoFamily, 116, 2, {21}},
        {"NoServiceInfoMaintenanceStrategy", ServiceInfoFamily, 116, 1, {}},
        {"DnxSerialNumberRequestStrategy", Serial, 132, 1, {12, 13}},
        {"KvBrlOsSerialNumberRequestStrategy", Serial, 84, 300, {12, 13}},
        {"InfoModeSerialNumberRequestStrategy", Serial, 116, 2, {12}},
        {"QuenbySerialNumberRequestStrategy", Serial, 144, 0, {12}},
        {"NoSerialNumberRequestStrategy", Serial, 136, 0, {}},
        {"EpromVersion11FirmwareUploadStrategy", Firmware, 116, 2, {11}},
        {"KvBrlOsFirmwareUploadStrategy", Firmware, 84, 300, {11, 29, 30}},
        {"NoFirmwareUploadStrategy", Firmware, 132, 1, {}},
        {"BrailleSystemVersion2000FileTransferStrategy", Files, 116, 0, {4, 5, 6, 7, 8, 15}},
        {"BrailleSystemVersion2005FileTransferStrategy", Files, 116, 1, {4, 5, 6, 7, 8, 9, 10, 15}},
        {"BrailleSystemVersion20010FileTransferStrategy", Files, 116, 2, {4, 5, 6, 7, 8, 9, 10, 15, 18, 20}},
        {"KvBrlOsFileTransferStrategy", Files, 84, 300, {4, 5, 6, 7, 8, 9, 10, 15, 18, 20, 31, 32}},
        {"QuenbyFileTransferStrategy", Files, 144, 0, {4, 17}},
        {"NoFileTransferStrategy", Files, 132, 1, {}},
        {"BrailleSystemVersion2000MaintenanceStrategy", Maintenance, 116, 0, {14}},
        {"BrailleSystemVersion2005MaintenanceStrategy", Maintenance, 116, 1, {14, 16}},
        {"BrailleSystemVersion20010MaintenanceStrategy", Maintenance, 116, 2, {14, 16, 19}},
        {"BrailleSystemVersion428MaintenanceStrategy", Maintenance, 116, 3, {14, 16, 19, 22}},
        {"DnxMaintenanceStrategy", Maintenance, 132, 1, {23, 24, 25, 26}},
        {"KvBrlOsMaintenanceStrategy", Maintenance, 84, 300, {14, 16, 19, 22, 23, 24, 25, 26, 27, 28}},
        // Without a protocol version the newest family has the legacy firmware.
        {"KvBrlOsMaintenanceStrategy", Maintenance, 84, 0, {23, 24, 25, 26, 27, 28}},
        {"QuenbyMaintenanceStrategy", Maintenance, 144, 0, {2, 3, 14}},
        {"NoDeviceMaintenanceStrategy", Maintenance, 136, 0, {}},
        {"PivraMonitorModeStrategy", Monitor, 116, 2, {1}},
        {"KvBrlOsMonitorModeStrategy", Monitor, 84, 300, {1}},
        {"QuenbyMonitorModeStrategy", Monitor, 144, 0, {1}},
        {"NoMonitorModeStrategy", Monitor, 132, 1, {}},
    };
    for (const Case& c : cases) {
        // Adds strategy, type and version to failures in this row, because the messages below name
        // only the service number.
        SCOPED_TRACE(testing::Message() << c.strategy << " (type " << c.type << " version " << c.version << ")");
        // The types go up to 144, which fits the unsigned byte that makeDisplay takes.
        auto display = KvSim::makeDisplay(static_cast<std::uint8_t>(c.type), c.version);
        // The order of these three objects matters. The factory keeps a reference to the display,
        // and the device gets its port from the factory. Destruction runs backwards, so the device
        // goes first, while the factory its port reports to and the display still exist.
        SimPortFactory ports(*display);
        Strategies device(2u);
        // An assertion, not an expectation: with the wrong class the number checks would say
        // nothing about the strategy the row names. It leaves the whole test, so later rows don't
        // run after a mismatch.
        ASSERT_EQ(device.name(c.family), c.strategy);
        // Runs from a negative number to well past 32, the highest one in the table, so a strategy
        // that answers too much is caught as well as one that answers too little.
        for (int service = -1; service <= 64; ++service) {
            // A set holds a number at most once, so count is 0 or 1.
            const bool expected = c.services.count(service) == 1;
            EXPECT_EQ(device.supports(c.family, service), expected) << "service " << service;
            // A clone that lost state on which the answer depends, such as the version, would
            // differ from its original here.
            EXPECT_EQ(device.copySupports(c.family, service), expected) << "copy, service " << service;
        }
    }
}

}  // namespace
