// The fault matrix of the firmware uploads: the boot loader of the older
// displays over a COM port and the in-application programming of the newest
// family over HID. An upload reported as done has put every record into the
// flash; after any failure a second upload succeeds.
#include <gtest/gtest.h>

#include <cstdio>

#include "FaultRig.h"
#include "firmware/KvBrlOsFirmwareUploadStrategy.h"
#include "sim/FileSystemHandlers.h"
#include "sim/FirmwareHandlers.h"

namespace KvTest {
namespace {

using namespace KvCom;

const Profile kPellin{"Pellin boot loader", 0x74, 2, false};
const Profile kKvBrlOs{"KvBrlOs IAP", 0x54, 300, true, true};
const Profile kKvBrlOsHid{"KvBrlOs HID", 0x54, 300, true};

std::string hexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data)
{
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF) + type;
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = field;
    for (std::uint8_t b : data) {
        std::snprintf(field, sizeof field, "%02X", b);
        line += field;
        sum += b;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return line + field + "\r\n";
}

// The upper address, three data records of 16 bytes and the end record.
struct Firmware {
    std::string text;
    KvSim::FlashImage flash;
};

Firmware firmware(std::uint16_t base)
{
    Firmware f;
    f.text = hexRecord(0x04, 0, {0x00, 0x00});
    for (int r = 0; r < 3; ++r) {
        Bytes data(16);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(r * 16 + i * 3 + 1);
            f.flash[base + r * 16 + static_cast<std::uint32_t>(i)] = data[i];
        }
        f.text += hexRecord(0x00, static_cast<std::uint16_t>(base + r * 16), data);
    }
    f.text += hexRecord(0x01, 0, {});
    return f;
}

void writeFirmware(Rig& r, const char* name, std::uint16_t base)
{
    const std::string text = firmware(base).text;
    r.folder.write(name, Bytes(text.begin(), text.end()));
}

const std::vector<Failure> kUploadFailures = {
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>(),
    failure<NoDeviceFoundException>(), failure<CannotSwitchToEpromException>(),
    failure<CannotSwitchToFlashException>(), failure<CannotSwitchFlashBanksException>(),
    failure<CannotDeleteFlashException>(), failure<ErrorWhileLoadingHexFileException>(),
    failure<LostConnectionException>(),
};

Exchange bootLoader(const Profile& p)
{
    Exchange e;
    e.name = "firmware upload";
    e.profile = p;
    e.prepare = [](Rig& r) {
        r.display->state().setNumber("eprom.banks", 1);
        writeFirmware(r, "fw.hex", 0x0100);
    };
    e.run = [](Rig& r) { r.device->loadFirmware(r.folder.path("fw.hex").c_str(), nullptr); };
    e.delivered = [](Rig& r, bool) {
        auto* loader = r.display->handler<KvSim::EpromBootLoaderHandler>();
        EXPECT_EQ(loader->flash(0), firmware(0x0100).flash) << "reported as loaded";
        EXPECT_FALSE(loader->inBootLoader()) << "reported as loaded";
    };
    e.failures = kUploadFailures;
    // A silent display costs each of the fifty resets a read; one that
    // answers wrongly costs each a pause of 100 ms. The mode switches wait
    // 3 s each, the steps around purges 500 ms, the end of a file 2 s + 1 s.
    e.reads = 50 + 1;
    e.waitsMs = 50 * 100 + 2 * 3000 + 10 * 500 + 2000 + 1000;
    return e;
}

Exchange iap(const Profile& p)
{
    Exchange e;
    e.name = "firmware upload";
    e.profile = p;
    e.prepare = [](Rig& r) {
        r.display->state().setNumber("iap.return.ms", 1500);
        writeFirmware(r, "kvbrlos.hex", 0x8000);
    };
    e.run = [](Rig& r) { r.device->loadFirmware(r.folder.path("kvbrlos.hex").c_str(), nullptr); };
    e.delivered = [](Rig& r, bool) {
        auto* handler = r.display->handler<KvSim::IapHandler>();
        EXPECT_EQ(handler->flash(), firmware(0x8000).flash) << "reported as loaded";
        EXPECT_TRUE(handler->uploadComplete()) << "reported as loaded";
        EXPECT_FALSE(handler->inBootLoader()) << "reported as loaded";
    };
    e.failures = kUploadFailures;
    e.reads = 4;
    // Three restarts and the erase wait 3 s each; after each restart the
    // display is looked for on the bus every 100 ms until it is back (1.5 s).
    e.waitsMs = 4 * 3000 + 3 * (1500 + 100);
    return e;
}

// A secondary controller's firmware: copied onto the display as a file,
// installed from there and deleted again.
Exchange secondaryFirmware(const Profile& p, bool usb)
{
    Exchange e;
    e.name = usb ? "USB controller firmware" : "braille controller firmware";
    e.profile = p;
    // The braille controller takes an Intel HEX file, the USB controller an image.
    e.prepare = [usb](Rig& r) {
        if (usb)
            r.folder.write("secondary.hex", Bytes{0x02, 0x00, 0x80, 0xFF, 0x00, 0x3C, 0xA5, 0x5A});
        else
            writeFirmware(r, "secondary.hex", 0x0000);
    };
    e.run = [usb](Rig& r) {
        const KvString path = r.folder.path("secondary.hex");
        if (usb)
            r.device->loadUsbFirmware(path.c_str(), nullptr);
        else
            r.device->loadBrailleFirmware(path.c_str(), nullptr);
    };
    const std::string onDisplay = usb ? "vnc2.rom" : "8051.hex";
    e.delivered = [usb, onDisplay](Rig& r, bool) {
        auto* handler = r.display->handler<KvSim::IapHandler>();
        EXPECT_EQ(handler->secondaryName(), onDisplay) << "reported as installed";
        EXPECT_EQ(handler->secondaryTarget(), usb ? 2 : 1) << "reported as installed";
        EXPECT_EQ(r.display->handler<KvSim::SlotFileSystemHandler>()->files().count("/" + onDisplay), 0u)
            << "the copy is deleted";
    };
    e.failures = kUploadFailures;
    for (Failure f : {failure<WrongCommandConfirmedException>(), failure<ErrorInProtocolException>(),
                      failure<ErrorOnDeviceException>(), failure<NoHexFileFoundException>(),
                      failure<FileAlreadyExitsOnDeviceException>(), failure<NotEnoughMemoryException>()})
        e.failures.push_back(f);
    // The copy's two-part answers and the installation's acknowledgement;
    // a display that falls silent while it installs is waited for in windows
    // (5 s braille, 25 s USB) until the installation's budget is spent.
    e.reads = 3;
    e.waitsMs = KvBrlOsFirmwareUploadStrategy::kSecondaryUpdateBudgetMs + (usb ? 25000 : 5000);
    return e;
}

std::vector<Exchange> exchanges()
{
    return {bootLoader(kPellin), iap(kKvBrlOs), secondaryFirmware(kKvBrlOsHid, false),
            secondaryFirmware(kKvBrlOsHid, true)};
}

class FirmwareFaults : public ::testing::TestWithParam<Exchange> {};

TEST_P(FirmwareFaults, EndsTypedInTimeAndASecondUploadSucceeds)
{
    runFaultMatrix(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Matrix, FirmwareFaults, ::testing::ValuesIn(exchanges()), exchangeName);

}  // namespace
}  // namespace KvTest
