// A display found in its boot loader, and one in its firmware left alone:
// the identification, the version handshake and the serial number request
// as the device object makes them, then the boot-loader probe only where
// they leave doubt. The ports wait as the real ones do for answers that do
// not come (about 1 s a read attempt on a COM port, 2 s on a HID port), on
// a fake clock that counts the simulated time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/MorvaneDevice.h"
#include "firmware/BootLoaderProbe.h"
#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "sim/FirmwareHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/FakeClock.h"

namespace {

using namespace KvCom;
using Bytes = std::vector<std::uint8_t>;

const char16_t* const kPath = u"\\\\?\\hid#vid_1fe4&pid_0054#7&2b8f0a1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class PortsThatWait : public PortFactory {
public:
    explicit PortsThatWait(KvSim::SimDisplay& d) : display(d), scope(*this) {}
    std::unique_ptr<SerialPort> openComPort(int) override { return open(KvSim::SimPortKind::Com, 1000); }
    std::unique_ptr<SerialPort> openHidPort(const char16_t*) override { return open(KvSim::SimPortKind::Hid, 2000); }

private:
    std::unique_ptr<SerialPort> open(KvSim::SimPortKind kind, std::uint32_t attemptMs)
    {
        KvSim::SimPortOptions o;
        o.kind = kind;
        o.readTimeoutMs = attemptMs;
        return std::make_unique<KvSim::SimPort>(display, o);
    }
    KvSim::SimDisplay& display;
    ScopedPortFactory scope;
};

Bytes text(const char* t)
{
    return Bytes(t, t + std::string(t).size());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct Case {
    const char* name;
    std::uint8_t type;
    int version;  // -1: the display does not answer the version request
    const char* setting;  // KEY, set to 1; null for none
    bool hid;
    BootLoader expected;
    // What the computer sends in all; empty: not compared.
    Bytes sent;
};

TEST(BootLoaderRecognition, OnlyDisplaysThatLeaveDoubtAreProbedAndBootLoadersAreFoundInSeconds)
{
    const Bytes identification = {0xFF, 0x0C};
    const Bytes versionConfirmed = {0x06, 0x16};
    const Bytes infoSerial = cat({{0xAE}, text("INFO N"), {0xFF}});
    const Case cases[] = {
        {"the 2000 generation (version 0) in its firmware", 116, 0, nullptr, false, BootLoader::None,
         cat({identification, versionConfirmed, infoSerial})},
        {"an older display that gives no version, in its firmware", 116, -1, nullptr, false, BootLoader::None,
         cat({identification, infoSerial})},
        {"an older display of version 2", 116, 2, nullptr, false, BootLoader::None,
         cat({identification, versionConfirmed, infoSerial})},
        {"the newest family in its firmware", 84, 300, nullptr, true, BootLoader::None,
         cat({identification, versionConfirmed, {0x79, 84, 0x01, 0x41, 0x16}})},
        {"an older display in its boot loader", 116, 2, "eprom.bootloader", false, BootLoader::Eprom,
         cat({identification, infoSerial, {0xAE}, text("INFO "), {0xFF}})},
        {"a Sindra in its boot loader", 5, 1, "eprom.bootloader", false, BootLoader::Eprom, {}},
        {"the newest family in its boot loader, over USB", 84, 300, "iap.bootloader", true, BootLoader::Iap,
         cat({identification, {0x79, 84, 0x01, 0x41, 0x16}, {0x79, 84, 0x02, 0x4A, 0x01, 0x16}})},
        {"the newest family in its boot loader, on a serial line", 84, 300, "iap.bootloader", false, BootLoader::Iap,
         {}},
    };
    for (const Case& c : cases) {
        KvTest::FakeClockScope time;
        auto display = KvSim::makeDisplay(c.type, c.version < 0 ? 0 : c.version);
        display->setAnswersVersion(c.version >= 0);
        if (c.setting)
            display->state().setNumber(c.setting, 1);
        PortsThatWait ports(*display);

        const std::uint32_t start = time.clock.tickCount();
        std::unique_ptr<MorvaneDevice> device =
            c.hid ? std::make_unique<MorvaneDevice>(kPath) : std::make_unique<MorvaneDevice>(3u);
        bool hasSerialNumber = false;
        try {
            hasSerialNumber = !device->getSerialNumber().empty();
        } catch (const KvException&) {
        }
        const BootLoader family = c.type == 84 ? BootLoader::Iap : BootLoader::Eprom;
        const Bytes beforeProbe = display->trace().toDisplay();
        BootLoader found = BootLoader::None;
        {
            std::unique_ptr<SerialPort> port = c.hid ? openHidPort(kPath) : openComPort(3);
            found = findBootLoader(*port, family, device->getDeviceType(), device->getProtocolVersion(),
                                   hasSerialNumber);
        }
        const std::uint32_t elapsed = time.clock.tickCount() - start;

        EXPECT_EQ(found, c.expected) << c.name;
        if (c.expected == BootLoader::None) {
            EXPECT_EQ(display->trace().toDisplay(), beforeProbe) << c.name << ": a display in its firmware was probed";
        } else {
            EXPECT_LT(elapsed, 5000u) << c.name << ": recognised after " << elapsed << " ms of simulated time";
        }
        if (!c.sent.empty()) {
            EXPECT_EQ(display->trace().toDisplay(), c.sent) << c.name;
        }
    }
}

// The probes leave the display as they found it: the older displays' boot
// loader out of INFO mode (the reset byte closes the probe), the newest
// family's locked; and the commands that leave a boot loader start only a
// firmware that is whole.
TEST(BootLoaderRecognition, LeavingTheBootLoaderStartsOnlyAWholeFirmware)
{
    KvTest::FakeClockScope time;
    auto older = KvSim::makeDisplay(116, 2);
    older->state().setNumber("eprom.bootloader", 1);
    {
        PortsThatWait ports(*older);
        std::unique_ptr<SerialPort> port = openComPort(3);
        EXPECT_TRUE(answersAsEpromBootLoader(*port));
        EXPECT_EQ(older->trace().toDisplay().back(), 0xFF);
        EXPECT_TRUE(leaveEpromBootLoader(*port));
    }
    EXPECT_FALSE(older->handler<KvSim::EpromBootLoaderHandler>()->inBootLoader());
    {
        PortsThatWait ports(*older);
        std::unique_ptr<SerialPort> port = openComPort(3);
        EXPECT_FALSE(answersAsEpromBootLoader(*port)) << "in its firmware the display answers its serial number";
        EXPECT_FALSE(leaveEpromBootLoader(*port)) << "the firmware's INFO mode has no switch to flash";
    }

    // Erased: nothing to start, the boot loader stays.
    auto erased = KvSim::makeDisplay(116, 2);
    erased->state().setNumber("eprom.bootloader", 1);
    {
        PortsThatWait ports(*erased);
        std::unique_ptr<SerialPort> port = openComPort(3);
        const Bytes erase = cat({{0xAE}, text("INFO "), {0x4C}});
        port->writeBuffer(erase.data(), static_cast<unsigned>(erase.size()));
        port->purge();
        EXPECT_EQ(erased->handler<KvSim::EpromBootLoaderHandler>()->erasures(), 1);
        EXPECT_FALSE(leaveEpromBootLoader(*port));
    }
    EXPECT_TRUE(erased->handler<KvSim::EpromBootLoaderHandler>()->inBootLoader());

    auto newest = KvSim::makeDisplay(84, 300);
    newest->state().setNumber("iap.bootloader", 1);
    {
        PortsThatWait ports(*newest);
        std::unique_ptr<SerialPort> port = openHidPort(kPath);
        EXPECT_TRUE(answersAsIapBootLoader(*port, 84));
        EXPECT_TRUE(newest->handler<KvSim::IapHandler>()->locked());
        EXPECT_TRUE(restartIapIntoFirmware(*port, 84));
        EXPECT_FALSE(newest->handler<KvSim::IapHandler>()->inBootLoader());
        EXPECT_FALSE(answersAsIapBootLoader(*port, 84)) << "its firmware does not know the flash lock";
    }
}

}  // namespace
