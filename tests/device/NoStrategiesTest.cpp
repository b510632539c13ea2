// The members of each family that support nothing: every operation is
// refused with its own tag, no port is touched, no service is offered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "FakePort.h"
#include "device/MonitorModeStrategy.h"
#include "device/SerialNumberRequestStrategy.h"
#include "filetransfer/FileTransferStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "platform/KvException.h"
#include "platform/Text.h"

namespace {

using namespace KvCom;

const KvString kRefusal = u"Service isn't supported for currently selected device.";

struct Refusal {
    const char* tag;
    std::function<void(SerialPort&)> call;
};

void expectRefusals(const std::vector<Refusal>& refusals)
{
    for (const Refusal& r : refusals) {
        KvTest::FakePort port;
        try {
            r.call(port);
            ADD_FAILURE() << r.tag << " did not throw";
        } catch (const WrongProtocolVersionException& e) {
            EXPECT_EQ(KvString(e.getMessage()), fromAscii(r.tag) + kRefusal) << r.tag;
        }
        EXPECT_FALSE(port.touched()) << r.tag;
    }
}

void expectNoService(const std::function<bool(int)>& supported, const char* family)
{
    for (int service = -1; service <= 40; ++service)
        EXPECT_FALSE(supported(service)) << family << " service " << service;
}

TEST(NoStrategies, SerialNumberRefusesEverythingWithItsOwnTags)
{
    NoSerialNumberRequestStrategy s;
    // Three of the tags end in a single blank rather than " -- ".
    expectRefusals({
        {"NoSerialNumberRequestStrategy::getSerialNumber -- ", [&](SerialPort&) { s.getSerialNumber(); }},
        {"NoSerialNumberRequestStrategy::setSerialNumber -- ", [&](SerialPort& p) { s.setSerialNumber(p, u"AB"); }},
        {"NoSerialNumberRequestStrategy::hasValidSerialNumber ", [&](SerialPort&) { s.hasValidSerialNumber(); }},
        {"NoSerialNumberRequestStrategy::hasDefaultSerialNumber ", [&](SerialPort&) { s.hasDefaultSerialNumber(); }},
        {"NoSerialNumberRequestStrategy::getDeliveryYear -- ", [&](SerialPort&) { s.getDeliveryYear(); }},
    });
    expectNoService([&](int n) { return s.isServiceSupported(n); }, "serial number");
    std::unique_ptr<SerialNumberRequestStrategy> copy(s.clone());
    EXPECT_NE(dynamic_cast<NoSerialNumberRequestStrategy*>(copy.get()), nullptr);
}

TEST(NoStrategies, FirmwareRefusesUploadsAndIgnoresCancel)
{
    NoFirmwareUploadStrategy s;
    expectRefusals({
        {"NoFirmwareUploadStrategy::loadFirmware -- ", [&](SerialPort& p) { s.loadFirmware(p, u"a.hex", nullptr); }},
        {"NoFirmwareUploadStrategy::executeBrailleFirmwareUpdate -- ",
         [&](SerialPort& p) { s.executeBrailleFirmwareUpdate(p, u"8051.hex", nullptr); }},
        {"NoFirmwareUploadStrategy::executeUsbFirmwareUpdate -- ",
         [&](SerialPort& p) { s.executeUsbFirmwareUpdate(p, u"vnc2.rom", nullptr); }},
    });
    s.cancel();
    expectNoService([&](int n) { return s.isServiceSupported(n); }, "firmware");
    std::unique_ptr<FirmwareUploadStrategy> copy(s.clone());
    EXPECT_NE(dynamic_cast<NoFirmwareUploadStrategy*>(copy.get()), nullptr);
}

TEST(NoStrategies, FileTransferRefusesEveryFileOperation)
{
    NoFileTransferStrategy s;
    DeviceFileList list;
    std::uint64_t a = 0, b = 0;
    expectRefusals({
        {"NoFileTransferStrategy::receiveFile -- ",
         [&](SerialPort& p) { s.receiveFile(p, nullptr, u"a.txt", u"a.txt", 0, 0, nullptr); }},
        {"NoFileTransferStrategy::sendFile -- ",
         [&](SerialPort& p) { s.sendFile(p, nullptr, u"a.txt", u"a.txt", 0, nullptr); }},
        {"NoFileTransferStrategy::makeDirectory -- ", [&](SerialPort& p) { s.makeDirectory(p, u"d"); }},
        {"NoFileTransferStrategy::changeDirectory -- ", [&](SerialPort& p) { s.changeDirectory(p, u"d"); }},
        {"NoFileTransferStrategy::makePath -- ", [&](SerialPort& p) { s.makePath(p, u"d/e"); }},
        {"NoFileTransferStrategy::sendFileList -- ", [&](SerialPort& p) { s.sendFileList(p, list); }},
        {"NoFileTransferStrategy::sendDiskSpace -- ", [&](SerialPort& p) { s.sendDiskSpace(p, a, b); }},
        {"NoFileTransferStrategy::deleteFile -- ", [&](SerialPort& p) { s.deleteFile(p, u"a.txt"); }},
        {"NoFileTransferStrategy::renameFile -- ", [&](SerialPort& p) { s.renameFile(p, u"a", u"b"); }},
    });
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(s.usesTableNumber());
    s.cancel();
    expectNoService([&](int n) { return s.isServiceSupported(n); }, "file transfer");
}

TEST(NoStrategies, MonitorModeRefusesStartAndStop)
{
    NoMonitorModeStrategy s;
    expectRefusals({
        {"NoMonitorModeStrategy::startMonitorMode -- ",
         [&](SerialPort& p) { s.startMonitorMode(p, nullptr, nullptr); }},
        {"NoMonitorModeStrategy::stopMonitorMode -- ", [&](SerialPort&) { s.stopMonitorMode(); }},
    });
    EXPECT_FALSE(s.isMonitorModeRunning());
    expectNoService([&](int n) { return s.isServiceSupported(n); }, "monitor mode");
}

// The adapter of the secondary firmware updates: the file copy is the first
// half of the percentage, the installation the second.
class RecordingSecondarySink : public SecondaryFirmwareUploadProgressSink {
public:
    void progress(MorvaneDevice*, int target, const char16_t* fileName, std::uint8_t percent) override
    {
        reports.push_back({target, KvString(fileName), percent});
    }
    struct Report {
        int target;
        KvString name;
        int percent;
    };
    std::vector<Report> reports;
};

TEST(SecondaryUploadProgressHelper, MapsCopyAndInstallationOntoOneScale)
{
    RecordingSecondarySink host;
    SecondaryUploadProgressHelper helper(&host, UsbController);
    FileTransferSink& copying = helper;
    SecondaryFirmwareUploadProgressSink& installing = helper;

    copying.progress(nullptr, u"vnc2.rom", 1, 1, 1000, 1000, 500, 500);
    copying.progress(nullptr, u"vnc2.rom", 1, 1, 0, 0, 0, 0);
    copying.progress(nullptr, u"vnc2.rom", 1, 1, 1000, 1000, 1000, 1000);
    installing.progress(nullptr, UsbController, u"vnc2.rom", 0);
    installing.progress(nullptr, UsbController, u"vnc2.rom", 100);

    const int expected[] = {25, 0, 50, 50, 100};
    ASSERT_EQ(host.reports.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(host.reports[i].percent, expected[i]) << "report " << i;
        EXPECT_EQ(host.reports[i].target, UsbController);
        EXPECT_EQ(host.reports[i].name, u"vnc2.rom");
    }

    SecondaryUploadProgressHelper silent(nullptr, BrailleController);
    static_cast<FileTransferSink&>(silent).progress(nullptr, u"8051.hex", 1, 1, 10, 10, 5, 5);
    static_cast<SecondaryFirmwareUploadProgressSink&>(silent).progress(nullptr, BrailleController, u"8051.hex", 5);
}

}  // namespace
