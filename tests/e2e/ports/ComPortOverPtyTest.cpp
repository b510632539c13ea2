// The COM port of the library on a Wine COM port linked to a pty, whose far
// end (com_over_pty.py) checks the line settings from the Linux side and
// sends what each step asks for.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/KvException.h"
#include "platform/WinSerialPort.h"

using namespace KvCom;

namespace {

int linkedPort()
{
    const char* value = std::getenv("KV_PTY_COM");
    return value ? std::atoi(value) : 0;
}

// Asks the far end to check the line; its answer is Y or N with the reason.
void expectLineChecked(WinSerialPort& port, std::uint8_t request)
{
    port.writeByte(request);
    std::uint8_t answer = port.readByte();
    if (answer == 'Y')
        return;
    std::string reason;
    try {
        std::uint8_t c;
        while ((c = port.readByte()) != '\n')
            reason.push_back(static_cast<char>(c));
    } catch (const CannotReadFromPortException&) {
    }
    ADD_FAILURE() << "line check " << static_cast<char>(request) << ": " << reason;
}

void settingsReadsAndTheirFailures()
{
    const int n = linkedPort();
    ASSERT_GT(n, 0) << "KV_PTY_COM names no port; run under com_over_pty.py";
    const KvString path = u"\\\\.\\COM" + toDecimal(n);

    WinSerialPort port(n);
    EXPECT_EQ(port.getPortType(), PortType::Other);  // Wine lists no COM devices
    expectLineChecked(port, 'S');

    port.setBaudRate(38400);
    expectLineChecked(port, 'B');
    port.setBaudRate(19200);

    // Four bytes of ten: the count, no exception.
    port.writeByte('F');
    std::uint8_t buffer[10] = {};
    EXPECT_EQ(port.readBuffer(buffer, 10), 4u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);

    port.writeByte('Q');
    try {
        port.readBuffer(buffer, 10);
        ADD_FAILURE() << "a read that got nothing returned";
    } catch (const CannotReadFromPortException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"WinSerialPort::readBuffer --  Error while reading from port \"" + path + u"\".");
    }
    try {
        port.readByte();
        ADD_FAILURE() << "a byte arrived";
    } catch (const CannotReadFromPortException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"WinSerialPort::readByte -- Error while reading from port \"" + path + u"\". No Byte arrived.");
    }
}

TEST(ComPortOverPty, SettingsReadsAndTheirFailures)
{
    try {
        settingsReadsAndTheirFailures();
    } catch (const KvException& e) {
        ADD_FAILURE() << "unexpected failure: " << toUtf8(e.getMessage());
    }
}

}  // namespace
