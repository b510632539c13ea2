// The choice of the six strategies, row by row as the selection tables give
// it: each row names its device types, the protocol versions it is probed
// with and the strategy it must give. Every code from 0 to 255 that no row of
// a family names must get that family's strategy that supports nothing, at
// every version probed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ClassName.h"
#include "FakePort.h"
#include "SimPorts.h"
#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/MonitorModeStrategy.h"
#include "device/MorvaneDevice.h"
#include "device/SerialNumberRequestStrategy.h"
#include "device/StrategySelection.h"
#include "filetransfer/FileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::className;

using Types = std::vector<int>;
using Versions = std::vector<int>;

// Type codes in decimal. Several families use this list as it stands. The serial number and
// firmware tests write out longer lists that contain the same four codes, so a code added here has
// to be considered there too.
const Types kBrailleSystem = {5, 114, 116, 120};
// The run has gaps: 133, 136 and 137 are absent. No row of a family names them, so the second pass
// of checkFamily expects the strategy that supports nothing for them.
const Types kDunmere = {129, 130, 131, 132, 134, 135, 138, 139};

// The left list is taken by value, so the shared constants stay unchanged when a test joins them
// to further codes.
Types operator+(Types a, const Types& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The versions every row of a family whose choice ignores the version is
// probed with, and with which the codes without a row are probed.
const Versions kEveryVersion = {-32768, -257, -1, 0, 1, 2, 3, 4, 255, 256, 257, 258, 0x7FFF};

// One expectation: every type of the row is combined with every version of the row. A type may
// stand in several rows of a family with different versions. The strategy is given as the text
// className returns, not as a type.
struct Row {
    Types types;
    Versions versions;
    const char* strategy;
};

struct Family {
    const char* name;
    std::vector<Row> rows;
    const char* none;  // the member that supports nothing
    // Gives the class name as a string of its own, so the comparison does not depend on the
    // strategy object, which is gone by then.
    std::function<std::string(std::uint8_t type, int version)> choose;
};

// Works in two passes. The first probes the rows and notes their types, the second probes all
// remaining codes for the strategy that supports nothing.
void checkFamily(const Family& family)
{
    // A set, because a type can come from several rows: in the file transfer family 116 is
    // inserted three times and still counts as one named type.
    std::set<int> named;
    for (const Row& row : family.rows) {
        for (int type : row.types) {
            // The type alone is noted, not its versions. A named type is left out of the second
            // pass altogether, so a version that its rows don't list is not probed for it; what
            // matters has to be in a row.
            named.insert(type);
            for (int version : row.versions)
                EXPECT_EQ(family.choose(static_cast<std::uint8_t>(type), version), row.strategy)
                    << family.name << ": type " << type << " version " << version;
        }
    }
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int type = 0; type <= 255; ++type) {
        if (named.count(type))
            continue;
        for (int version : kEveryVersion)
            EXPECT_EQ(family.choose(static_cast<std::uint8_t>(type), version), family.none)
                << family.name << ": type " << type << " (no row) version " << version;
    }
}

TEST(StrategySelection, ServiceInformation)
{
    // For the first list the boundary lies between versions 1 and 2: type 116 gives the strategy
    // without service information at 1 and the aware one at 2. The types of the third row give the
    // aware one at negative versions too.
    checkFamily({"service information",
                 {
                     {kBrailleSystem, {2, 3, 4, 256, 257, 0x7FFF}, "ServiceInfoAwareDeviceMaintenanceStrategy"},
                     {kBrailleSystem, {-32768, -1, 0, 1}, "NoServiceInfoMaintenanceStrategy"},
                     {Types{54, 56, 68, 84, 100} + kDunmere, kEveryVersion, "ServiceInfoAwareDeviceMaintenanceStrategy"},
                 },
                 "NoServiceInfoMaintenanceStrategy",
                 [](std::uint8_t type, int version) {
                     // The temporary strategy lives until the end of the return statement, long
                     // enough for its name to be read and turned into the returned string.
                     return className(*StrategySelection::serviceInfoStrategy(type, version));
                 }});
}

TEST(StrategySelection, SerialNumber)
{
    // Declared before the family check, so it is still in place while the strategies of this test
    // are made and destroyed.
    KvTest::FakeClockScope fakeTime;
    checkFamily({"serial number",
                 {
                     {{5, 50, 54, 56, 68, 114, 116, 120}, kEveryVersion, "InfoModeSerialNumberRequestStrategy"},
                     {{84}, kEveryVersion, "KvBrlOsSerialNumberRequestStrategy"},
                     {kDunmere, kEveryVersion, "DnxSerialNumberRequestStrategy"},
                     {{144}, kEveryVersion, "QuenbySerialNumberRequestStrategy"},
                 },
                 "NoSerialNumberRequestStrategy",
                 [](std::uint8_t type, int version) {
                     // Each probe has a port of its own. The strategy is a temporary of the next
                     // statement and is destroyed before this local port, so it can't be left with
                     // a port that no longer exists.
                     KvTest::FakePort silent(true);
                     return className(*StrategySelection::serialNumberStrategy(type, version, silent));
                 }});
}

TEST(StrategySelection, FirmwareUpload)
{
    // The order of these four locals matters: they are destroyed in reverse, the owner first, then
    // the port factory, then the display that the factory was given, and the clock last.
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(116, 2);
    KvTest::SimPortFactory ports(*display);
    MorvaneDevice owner(3u);
    checkFamily({"firmware upload",
                 {
                     {{4, 5, 50, 53, 54, 56, 114, 116, 120}, kEveryVersion, "EpromVersion11FirmwareUploadStrategy"},
                     {{84}, kEveryVersion, "KvBrlOsFirmwareUploadStrategy"},
                 },
                 "NoFirmwareUploadStrategy",
                 [&owner](std::uint8_t type, int) {
                     // The choice takes no version, so the lambda drops it. The thirteen versions
                     // of kEveryVersion repeat the same call, with one owner shared by all probes.
                     return className(*StrategySelection::firmwareUploadStrategy(type, owner));
                 }});
}

TEST(StrategySelection, FileTransfer)
{
    // Two ways of reading the version meet here. The first list has exact matches: 1 and 2 have
    // their own strategy and the rest, 257 included, gives the 2000 one. Type 84 goes by ranges:
    // up to 0 nothing, 1 to 256 the 20010 one, from 257 its own. As 257 and 1 share their low
    // byte, a choice made on that byte alone would fail in both groups.
    checkFamily({"file transfer",
                 {
                     {kBrailleSystem, {1}, "BrailleSystemVersion2005FileTransferStrategy"},
                     {kBrailleSystem, {2}, "BrailleSystemVersion20010FileTransferStrategy"},
                     {kBrailleSystem, {-32768, -1, 0, 3, 4, 256, 257, 0x7FFF}, "BrailleSystemVersion2000FileTransferStrategy"},
                     {{84}, {257, 258, 1000, 0x7FFF}, "KvBrlOsFileTransferStrategy"},
                     {{84}, {1, 2, 3, 255, 256}, "BrailleSystemVersion20010FileTransferStrategy"},
                     {{84}, {-32768, -257, -1, 0}, "NoFileTransferStrategy"},
                     {{144}, kEveryVersion, "QuenbyFileTransferStrategy"},
                 },
                 "NoFileTransferStrategy",
                 [](std::uint8_t type, int version) {
                     return className(*StrategySelection::fileTransferStrategy(type, version));
                 }});
}

TEST(StrategySelection, Maintenance)
{
    // Version 3 has a strategy of its own here, while in the file transfer family it falls to the
    // 2000 one, so the two choices can't share one version table. For type 84 the version makes no
    // difference here, unlike its file transfer.
    checkFamily({"maintenance",
                 {
                     {kBrailleSystem, {1}, "BrailleSystemVersion2005MaintenanceStrategy"},
                     {kBrailleSystem, {2}, "BrailleSystemVersion20010MaintenanceStrategy"},
                     {kBrailleSystem, {3}, "BrailleSystemVersion428MaintenanceStrategy"},
                     {kBrailleSystem, {-32768, -1, 0, 4, 256, 257, 0x7FFF}, "BrailleSystemVersion2000MaintenanceStrategy"},
                     {{84}, kEveryVersion, "KvBrlOsMaintenanceStrategy"},
                     {kDunmere, kEveryVersion, "DnxMaintenanceStrategy"},
                     {{144}, kEveryVersion, "QuenbyMaintenanceStrategy"},
                 },
                 "NoDeviceMaintenanceStrategy",
                 [](std::uint8_t type, int version) {
                     return className(*StrategySelection::maintenanceStrategy(type, version));
                 }});
}

TEST(StrategySelection, MonitorMode)
{
    // The codes of kDunmere have no row, so they are expected to give the strategy that supports
    // nothing, although they have rows in the service information, serial number and maintenance
    // families.
    checkFamily({"monitor mode",
                 {
                     {kBrailleSystem, kEveryVersion, "PivraMonitorModeStrategy"},
                     {{84}, kEveryVersion, "KvBrlOsMonitorModeStrategy"},
                     {{144}, kEveryVersion, "QuenbyMonitorModeStrategy"},
                 },
                 "NoMonitorModeStrategy",
                 [](std::uint8_t type, int) { return className(*StrategySelection::monitorModeStrategy(type)); }});
}

// The strategies that keep the device type keep the one they were chosen for.
TEST(StrategySelection, TheChosenStrategiesKeepTheirDeviceType)
{
    KvTest::FakeClockScope fakeTime;
    // The types for which version 2 gives the aware strategy. 116 stands for its whole list and
    // needs the version to be at least 2; with 1 the cast below would give null.
    for (int type : Types{54, 56, 68, 84, 100, 116} + kDunmere) {
        // info owns the strategy, and aware merely points into it, so info has to stay in scope
        // until the last check of the round.
        auto info = StrategySelection::serviceInfoStrategy(static_cast<std::uint8_t>(type), 2);
        auto* aware = dynamic_cast<ServiceInfoAwareDeviceMaintenanceStrategy*>(info.get());
        // An ASSERT, because the next line uses the pointer. The first type with another strategy
        // ends the test.
        ASSERT_NE(aware, nullptr) << type;
        EXPECT_EQ(aware->getDeviceType(), type);
    }
    // The types whose serial number strategy is a FramedSerialNumberRequestStrategy. The other
    // types with a serial number row are not expected here.
    for (int type : Types{84} + kDunmere) {
        // Declared before the strategy that is given this port, so the port is destroyed after it.
        KvTest::FakePort silent(true);
        auto serial = StrategySelection::serialNumberStrategy(static_cast<std::uint8_t>(type), 1, silent);
        auto* framed = dynamic_cast<FramedSerialNumberRequestStrategy*>(serial.get());
        ASSERT_NE(framed, nullptr) << type;
        EXPECT_EQ(framed->getDeviceType(), type);
    }
}

}  // namespace
