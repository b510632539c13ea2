#include <gtest/gtest.h>

#include "ClassName.h"
#include "FakePort.h"
#include "SimPorts.h"
#include "device/MonitorModeStrategy.h"
#include "device/MorvaneDevice.h"
#include "device/SerialNumberRequestStrategy.h"
#include "device/StrategySelection.h"
#include "filetransfer/FileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using KvTest::className;

enum Si { NoSi, Aware, AwareFromVersion2 };

struct Profile {
    int type;
    Si serviceInfo;
    const char* serial;
    const char* firmware;
    const char* fileTransfer;
    const char* maintenance;
    const char* monitor;
};

// Every family issue puts its own classes into its column; until then the
// member that supports nothing stands in its rows.
const char* const kNoFw = "NoFirmwareUploadStrategy";
const char* const kEprom = "EpromVersion11FirmwareUploadStrategy";
const char* const kNoFile = "NoFileTransferStrategy";
const char* const kNoMaint = "NoDeviceMaintenanceStrategy";
const char* const kNoMon = "NoMonitorModeStrategy";
const char* const kNoSerial = "NoSerialNumberRequestStrategy";
const char* const kInfo = "InfoModeSerialNumberRequestStrategy";
const char* const kDnx = "DnxSerialNumberRequestStrategy";
// The BrailleSystem group's maintenance follows its firmware generation.
const char* const kMaintByVersion = "by version";
const char* const kMaintKvBrlOs = "KvBrlOsMaintenanceStrategy";
const char* const kMaintDnx = "DnxMaintenanceStrategy";
// File transfer follows the firmware generation of the BrailleSystem group and of type 84.
const char* const kFilesByVersion = "BrailleSystem by version";
const char* const kFilesKvBrlOs = "KvBrlOs by version";

std::string expectedFileTransfer(const char* column, int version)
{
    if (std::string(column) == kFilesByVersion) {
        switch (version) {
        case 1: return "BrailleSystemVersion2005FileTransferStrategy";
        case 2: return "BrailleSystemVersion20010FileTransferStrategy";
        default: return "BrailleSystemVersion2000FileTransferStrategy";
        }
    }
    if (std::string(column) == kFilesKvBrlOs) {
        if (version > 256)
            return "KvBrlOsFileTransferStrategy";
        return version >= 1 ? "BrailleSystemVersion20010FileTransferStrategy" : kNoFile;
    }
    return column;
}

std::string expectedMaintenance(const char* column, int version)
{
    if (std::string(column) != kMaintByVersion)
        return column;
    switch (version) {
    case 1: return "BrailleSystemVersion2005MaintenanceStrategy";
    case 2: return "BrailleSystemVersion20010MaintenanceStrategy";
    case 3: return "BrailleSystemVersion428MaintenanceStrategy";
    default: return "BrailleSystemVersion2000MaintenanceStrategy";
    }
}

const Profile kProfiles[] = {
    {1, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {2, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {128, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {136, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {137, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {4, NoSi, kNoSerial, kEprom, kNoFile, kNoMaint, kNoMon},
    {53, NoSi, kNoSerial, kEprom, kNoFile, kNoMaint, kNoMon},
    {50, NoSi, kInfo, kEprom, kNoFile, kNoMaint, kNoMon},
    {54, Aware, kInfo, kEprom, kNoFile, kNoMaint, kNoMon},
    {56, Aware, kInfo, kEprom, kNoFile, kNoMaint, kNoMon},
    {68, Aware, kInfo, kNoFw, kNoFile, kNoMaint, kNoMon},
    {100, Aware, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {5, AwareFromVersion2, kInfo, kEprom, kFilesByVersion, kMaintByVersion, "PivraMonitorModeStrategy"},
    {114, AwareFromVersion2, kInfo, kEprom, kFilesByVersion, kMaintByVersion, "PivraMonitorModeStrategy"},
    {116, AwareFromVersion2, kInfo, kEprom, kFilesByVersion, kMaintByVersion, "PivraMonitorModeStrategy"},
    {120, AwareFromVersion2, kInfo, kEprom, kFilesByVersion, kMaintByVersion, "PivraMonitorModeStrategy"},
    {84, Aware, "KvBrlOsSerialNumberRequestStrategy", "KvBrlOsFirmwareUploadStrategy", kFilesKvBrlOs, kMaintKvBrlOs,
     "KvBrlOsMonitorModeStrategy"},
    {129, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {130, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {131, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {132, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {134, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {135, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {138, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {139, Aware, kDnx, kNoFw, kNoFile, kMaintDnx, kNoMon},
    {144, NoSi, "QuenbySerialNumberRequestStrategy", kNoFw, "QuenbyFileTransferStrategy", "QuenbyMaintenanceStrategy",
     "QuenbyMonitorModeStrategy"},
    // Codes without a row of their own.
    {3, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
    {255, NoSi, kNoSerial, kNoFw, kNoFile, kNoMaint, kNoMon},
};

TEST(StrategySelection, ProfileOfEveryNamedType)
{
    KvTest::FakeClockScope fakeTime;
    auto display = KvSim::makeDisplay(116, 2);
    KvTest::SimPortFactory ports(*display);
    MorvaneDevice owner(3u);

    for (const Profile& p : kProfiles) {
        auto type = static_cast<std::uint8_t>(p.type);
        for (int version : {-1, 0, 1, 2, 3, 256, 257}) {
            std::string where = "type " + std::to_string(p.type) + " version " + std::to_string(version);
            bool aware = p.serviceInfo == Aware || (p.serviceInfo == AwareFromVersion2 && version >= 2);
            EXPECT_EQ(className(*StrategySelection::serviceInfoStrategy(type, version)),
                      aware ? "ServiceInfoAwareDeviceMaintenanceStrategy" : "NoServiceInfoMaintenanceStrategy")
                << where;
            KvTest::FakePort silent(true);
            EXPECT_EQ(className(*StrategySelection::serialNumberStrategy(type, version, silent)), p.serial) << where;
            EXPECT_EQ(className(*StrategySelection::firmwareUploadStrategy(type, owner)), p.firmware) << where;
            EXPECT_EQ(className(*StrategySelection::fileTransferStrategy(type, version)),
                      expectedFileTransfer(p.fileTransfer, version))
                << where;
            EXPECT_EQ(className(*StrategySelection::maintenanceStrategy(type, version)),
                      expectedMaintenance(p.maintenance, version))
                << where;
            EXPECT_EQ(className(*StrategySelection::monitorModeStrategy(type)), p.monitor) << where;
        }
    }
}

TEST(StrategySelection, NegativeVersionsCountAsNoServiceInformation)
{
    EXPECT_EQ(className(*StrategySelection::serviceInfoStrategy(116, -1)), "NoServiceInfoMaintenanceStrategy");
    EXPECT_EQ(className(*StrategySelection::serviceInfoStrategy(116, 0x7FFF)),
              "ServiceInfoAwareDeviceMaintenanceStrategy");
}

}  // namespace
