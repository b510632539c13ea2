// The library's own COM port and device object over a Wine COM port linked to
// the display simulator: real line settings, real time-outs, one open per
// transaction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "device/MorvaneDevice.h"
#include "platform/KvException.h"
#include "platform/Text.h"
#include "platform/WinSerialPort.h"

namespace {

int simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    int n = value ? std::atoi(value) : 0;
    EXPECT_GT(n, 0) << "KV_SIM_COM names no port; run under morvane-sim";
    return n;
}

TEST(LibraryComPort, SpeaksBothHandshakes)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    try {
        KvCom::WinSerialPort port(n);
        port.purge();
        port.writeByte(0xFF);
        EXPECT_EQ(port.readByte(), 0xFE);
        EXPECT_EQ(port.readByte(), 0x74);
        port.writeByte(0x0C);
        std::uint8_t answer[5] = {};
        EXPECT_EQ(port.readBuffer(answer, 5), 5u);
        const std::uint8_t expected[5] = {0x06, 0x0C, 0x01, 0x05, 0x16};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(answer[i], expected[i]) << "byte " << i;
        const std::uint8_t confirm[2] = {0x06, 0x16};
        port.writeBuffer(confirm, 2);
    } catch (const KvCom::KvException& e) {
        FAIL() << KvCom::toUtf8(e.getMessage());
    }
}

TEST(LibraryComPort, ReadThatGetsNothingThrows)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    std::unique_ptr<KvCom::WinSerialPort> port;
    try {
        port = std::make_unique<KvCom::WinSerialPort>(n);
    } catch (const KvCom::KvException& e) {
        FAIL() << KvCom::toUtf8(e.getMessage());
    }
    EXPECT_THROW(port->readByte(), KvCom::CannotReadFromPortException);
}

TEST(LibraryDevice, IdentifiesTheDisplayAndReadsItsSerialNumber)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    try {
        // Opens the port once for the handshakes and the serial number, and closes it.
        KvCom::MorvaneDevice device(static_cast<unsigned>(n));
        EXPECT_EQ(device.getDeviceType(), 0x74);
        EXPECT_EQ(KvCom::toUtf8(device.getSerialNumber()), "PL40-0700042");
        // A second device opens the port again: each open must take its line settings.
        KvCom::MorvaneDevice again(static_cast<unsigned>(n));
        EXPECT_EQ(again.getDeviceType(), 0x74);
    } catch (const KvCom::KvException& e) {
        FAIL() << KvCom::toUtf8(e.getMessage());
    }
}

}  // namespace

namespace {

// Run against a display told to stay silent.
TEST(LibrarySilentDisplay, NoAnswerMeansNoDevice)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    EXPECT_THROW(KvCom::MorvaneDevice device(static_cast<unsigned>(n)), KvCom::NoDeviceFoundException);
}

// Run against a display whose identification answer is garbled.
TEST(LibraryGarbledDisplay, WrongAcknowledgementMeansNoDevice)
{
    int n = simulatedPort();
    ASSERT_GT(n, 0);
    EXPECT_THROW(KvCom::MorvaneDevice device(static_cast<unsigned>(n)), KvCom::NoDeviceFoundException);
}

}  // namespace
