// The native build's COM port (the shared port over the termios line, as
// the port factory hands it out) checked from the pty's other side: line
// settings, what arrives and what times out, the speed change, exclusive use.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/KvException.h"
#include "platform/PortFactory.h"
#include "platform/Text.h"
#include "platform/WinSerialPort.h"
#include "platform/portable/TermiosComLine.h"
#include "support/FakeClock.h"

using namespace KvCom;

namespace {

// Owns the master end of a pseudo-terminal and gives tests the slave's path, so the port talks to
// a real tty while the test sits at the far end.
class Pty {
public:
    Pty()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            std::abort();
        // The port under test opens the slave by its name; ours is not needed.
        ::close(slave);
        path = name;
    }
    ~Pty() { ::close(master); }

    // On Linux the master reports the termios settings of the slave side, so this shows what the
    // port under test has set.
    termios lineSettings() const
    {
        termios t{};
        ::tcgetattr(master, &t);
        return t;
    }
    void send(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // Blocks until count bytes have come, since one read may bring only a part. An error or end of
    // file stops it early and the result is shorter than asked, which the caller's comparison then
    // shows.
    std::string received(std::size_t count) const
    {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            ssize_t n = ::read(master, &bytes[got], count - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    int master = -1;
    std::string path;
};

std::string message(const KvException& e)
{
    return toUtf8(e.getMessage());
}

constexpr int kPtyComNumber = 7;

// COM 7 stands for the device file while the test runs.
class AssignedCom {
public:
    explicit AssignedCom(const std::string& path) { assignComPortDevice(kPtyComNumber, path); }
    ~AssignedCom() { assignComPortDevice(kPtyComNumber, std::string()); }
    std::unique_ptr<SerialPort> open() const { return openComPort(kPtyComNumber); }
};

// A port on the device file, opened as the device object opens COM ports.
struct PtyPort {
    explicit PtyPort(const std::string& path) : com(path), port(com.open()) {}
    SerialPort* operator->() const { return port.get(); }
    // Must stay declared before port: members are built in this order and destroyed in reverse, so
    // the number is assigned before the open and the port closes before the assignment ends.
    AssignedCom com;
    std::unique_ptr<SerialPort> port;
};

}  // namespace

TEST(TermiosComPort, SetsTheLineUpRawAt19200OddParityWithoutFlowControl)
{
    Pty pty;
    PtyPort port(pty.path);
    termios t = pty.lineSettings();
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(cfgetispeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // A pty drops PARENB but keeps PARODD, which tells odd from even.
    EXPECT_TRUE(t.c_cflag & PARODD);
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    // XON and XOFF handling would swallow 0x11 and 0x13 from the data; below, ICANON would hold
    // bytes back until a line end, ECHO would send them back and OPOST could rewrite line feeds.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(port->getBaudRate(), 19200);
}

TEST(TermiosComPort, BytesPassUnchangedBothWays)
{
    Pty pty;
    PtyPort port(pty.path);
    // Every byte value, control characters and line ends included.
    std::string all;
    for (int v = 0; v < 256; ++v)
        all.push_back(static_cast<char>(v));
    // Nothing reads the master until this returns, so the 256 bytes have to fit in the pty's
    // buffer.
    port->writeBuffer(reinterpret_cast<const std::uint8_t*>(all.data()), 256);
    EXPECT_EQ(pty.received(256), all);

    pty.send(std::string("\xFE\x74\x11\x13\x0D\x0A", 6));
    // Takes one byte of the six and leaves five for readBuffer; 0xFE must come back as 254, not as
    // a negative char.
    EXPECT_EQ(port->readByte(), 0xFE);
    std::uint8_t rest[5] = {};
    EXPECT_EQ(port->readBuffer(rest, 5), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 5), std::string("\x74\x11\x13\x0D\x0A", 5));
}

TEST(TermiosComPort, PurgeDropsWhatArrivedBefore)
{
    Pty pty;
    PtyPort port(pty.path);
    pty.send("stale");
    ::usleep(20000);
    {
        KvTest::FakeClockScope fake;
        port->purge();
        EXPECT_EQ(fake.clock.sleeps(), std::vector<std::uint32_t>{50});
    }
    // Had any of the old text survived, the next read would give its 's' instead.
    pty.send("A");
    EXPECT_EQ(port->readByte(), 'A');
}

TEST(TermiosComPort, ReadsOfNothingFailAfterTheTimeOutAsTheComPortDoes)
{
    Pty pty;
    PtyPort port(pty.path);
    // No fake clock here: the wait is real and has to last at least 2 * 1300 - 50 = 2550 ms.
    auto start = std::chrono::steady_clock::now();
    try {
        port->readByte();
        FAIL() << "a silent line gave a byte";
    } catch (const CannotReadFromPortException& e) {
        EXPECT_EQ(message(e), "PosixSerialPort::readByte -- Error while reading from port \"" + pty.path +
                                  "\". No Byte arrived.");
    }
    // Two budgets of constant plus one byte's part.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * 1300 - 50));

    std::uint8_t buffer[2] = {};
    try {
        port->readBuffer(buffer, 2);
        FAIL() << "a silent line gave bytes";
    } catch (const CannotReadFromPortException& e) {
        EXPECT_EQ(message(e), "PosixSerialPort::readBuffer --  Error while reading from port \"" + pty.path + "\".");
    }
}

TEST(TermiosComPort, AShortAnswerIsReturnedAsFarAsItCame)
{
    Pty pty;
    PtyPort port(pty.path);
    pty.send("\x06\x0C");
    std::uint8_t buffer[3] = {};
    // Two of three bytes count as a result, while the test above shows that none at all throws.
    EXPECT_EQ(port->readBuffer(buffer, 3), 2u);
    EXPECT_EQ(buffer[0], 0x06);
    EXPECT_EQ(buffer[1], 0x0C);
}

TEST(TermiosComPort, SpeedChangesShowOnTheLineAndUnknownRatesFail)
{
    Pty pty;
    PtyPort port(pty.path);
    const struct {
        int rate;
        speed_t speed;
    } rates[] = {{115200, B115200}, {57600, B57600}, {9600, B9600}, {19200, B19200}, {19200, B19200}};
    // The repeated 19200 checks that setting the speed already in force succeeds, and it leaves
    // the line at the rate the failing cases below compare with.
    for (const auto& r : rates) {
        port->setBaudRate(r.rate);
        termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), r.speed) << r.rate;
        EXPECT_EQ(port->getBaudRate(), r.rate);
    }
    // 230400 is a real termios speed but not one this port accepts, and 0 must not reach the line,
    // where B0 means hang up.
    for (int bad : {230400, 12345, 0}) {
        EXPECT_THROW(port->setBaudRate(bad), ErrorOnInitializationException) << bad;
        termios t = pty.lineSettings();
        EXPECT_EQ(cfgetospeed(&t), B19200) << "the line keeps its speed after " << bad;
    }
}

TEST(TermiosComPort, ASecondOpenerIsRefusedAfterTenAttemptsAndTheFirstKeepsWorking)
{
    Pty pty;
    PtyPort first(pty.path);
    {
        KvTest::FakeClockScope fake;
        try {
            PtyPort second(pty.path);
            FAIL() << "the port was opened twice";
        } catch (const UnableToOpenPortException& e) {
            EXPECT_EQ(message(e), "PosixSerialPort::open --  Port \"" + pty.path + "\" can't be opened.");
        }
        // Ten attempts have nine pauses between them. The round brackets build nine equal
        // elements; braces would build a list of two.
        EXPECT_EQ(fake.clock.sleeps(), std::vector<std::uint32_t>(9, kTermiosBusyRetryMs));
    }
    pty.send("B");
    EXPECT_EQ(first->readByte(), 'B');
}

TEST(TermiosComPort, ThePortIsFreeAgainOnceClosed)
{
    Pty pty;
    { PtyPort first(pty.path); }
    // Installed after the first port has come and gone, so the list holds only the pauses of the
    // second open.
    KvTest::FakeClockScope fake;
    {
        PtyPort again(pty.path);
        EXPECT_EQ(again->getPortType(), PortType::Other);
    }
    // No busy retries for a free port, and a tty needs none of the settling
    // pauses of Windows' virtual port drivers: only the purge's pause.
    EXPECT_EQ(fake.clock.sleeps(), std::vector<std::uint32_t>{50});
}

TEST(TermiosComPort, PortsThatAreMissingOrNoTerminalFailTheOpen)
{
    KvTest::FakeClockScope fake;
    try {
        PtyPort missing("/dev/no-such-tty");
        FAIL();
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(message(e), "PosixSerialPort::open --  Port \"/dev/no-such-tty\" can't be opened.");
    }
    EXPECT_TRUE(fake.clock.sleeps().empty()) << "a missing device is not asked again";
    try {
        // /dev/null opens but has no terminal settings, so the failure comes a step later and with
        // another exception type than for a missing file.
        PtyPort notATerminal("/dev/null");
        FAIL();
    } catch (const ErrorOnInitializationException& e) {
        EXPECT_EQ(message(e), "PosixSerialPort::setPortParameters --  Error while reading Settings for Port \"/dev/null\" ");
    }
}
