// How long a silent display keeps the computer waiting for an answer cut
// short: one read of the count, which the COM port repeats once for what the
// first attempt left out, and no more. Time is the fake clock's: the line
// below the real COM port class lets each attempt that ends short wait out
// the time-out the port gave it.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "FileTransferFixture.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "platform/ComLine.h"
#include "platform/ComPortType.h"
#include "platform/KvException.h"
#include "platform/WinSerialPort.h"
#include "support/FakeClock.h"
#include "support/ScriptedLine.h"

using namespace KvCom;
using KvSim::Bytes;

namespace {

struct SilentLine {
    std::deque<std::uint8_t> input;
    ComTimeouts timeouts;
    std::vector<unsigned> readRequests;
    Bytes written;
};

// Bytes the display sent wait on the line; a read that wants more than there
// is takes the total read time-out: constant + multiplier x bytes asked for.
class LineWithTimeouts : public ComLine {
public:
    LineWithTimeouts(SilentLine& l, KvTest::FakeClock& c) : line(l), clock(c) {}
    ComSetupResult setLineSettings(int, int, int, int) override { return ComSetupResult::Done; }
    ComSetupResult setTimeouts(const ComTimeouts& t) override
    {
        line.timeouts = t;
        return ComSetupResult::Done;
    }
    ComSetupResult setBaudRate(int) override { return ComSetupResult::Done; }
    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        line.written.insert(line.written.end(), data, data + length);
        written = length;
        return true;
    }
    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        line.readRequests.push_back(length);
        got = 0;
        while (got < length && !line.input.empty()) {
            buffer[got++] = line.input.front();
            line.input.pop_front();
        }
        if (got < length)
            clock.advance(line.timeouts.readTotalConstant + line.timeouts.readTotalMultiplier * length);
        return true;
    }
    bool takeErrors(std::uint32_t& mask) override
    {
        mask = 0;
        return true;
    }
    // The answers are queued before the command that asks for them.
    void purge() override {}

private:
    SilentLine& line;
    KvTest::FakeClock& clock;
};

class OneLineSystem : public ComPortSystem {
public:
    OneLineSystem(SilentLine& l, KvTest::FakeClock& c) : line(l), clock(c) {}
    std::unique_ptr<ComLine> open(const char16_t*, ComOpenError& error) override
    {
        error = ComOpenError::None;
        return std::make_unique<LineWithTimeouts>(line, clock);
    }

private:
    SilentLine& line;
    KvTest::FakeClock& clock;
};

// COM 5 runs on a USB serial adapter: 300 ms a byte on top of 1000 ms.
class AdapterPort : public ComDeviceSource {
public:
    bool isNtPlatform() override { return true; }
    std::unique_ptr<ComDeviceSet> presentComPorts() override { return std::make_unique<Set>(); }

private:
    struct Set : ComDeviceSet {
        bool device(std::size_t i) override { return i == 0; }
        bool portName(std::size_t, KvString& name) override
        {
            name = u"COM5";
            return true;
        }
        bool serviceName(std::size_t, char16_t* buffer, std::size_t size) override
        {
            copyText(buffer, size, u"FTSER2K");
            return true;
        }
    };
};

struct ShortAnswerTime : ::testing::Test {
    KvTest::FakeClockScope time;
    AdapterPort devices;
    ScopedComDeviceSource deviceScope{devices};
    SilentLine line;
    OneLineSystem system{line, time.clock};
    std::unique_ptr<WinSerialPort> port = std::make_unique<WinSerialPort>(system, 5);

    void displaySends(const Bytes& bytes) { line.input.insert(line.input.end(), bytes.begin(), bytes.end()); }
    static std::uint32_t budget(unsigned bytes) { return 1000 + 300 * bytes; }
};

TEST_F(ShortAnswerTime, ADataBlockCutShortEndsAfterOneReadOfItsCount)
{
    ASSERT_EQ(line.timeouts.readTotalMultiplier, 300u);
    KvTest::LocalFolder folder;
    BrailleSystemVersion2005FileTransferStrategy strategy;
    // The file command and the name confirmed, a block of 80 announced, 30 sent.
    displaySends({0x06, 0x21, 0x06, 0x16, 0x03, 80, 0x00});
    displaySends(Bytes(30, 0x41));
    const std::uint32_t start = time.clock.tickCount();
    try {
        strategy.sendFile(*port, nullptr, u"a.txt", folder.path("a.txt").c_str(), 80, nullptr);
        ADD_FAILURE() << "a cut block fails";
    } catch (const ErrorInProtocolException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"BrailleSystemVersion2000FileTransferStrategy::sendFile -- Wrong number of data bytes(page frame "
                  u"error).");
    }
    const std::uint32_t waited = time.clock.tickCount() - start;
    // The read of 80 and its retry for the 50 left out: about 41 s, not 73.
    EXPECT_EQ(waited, budget(80) + budget(50));
    ASSERT_GE(line.readRequests.size(), 2u);
    EXPECT_EQ(line.readRequests.back(), 50u);
    EXPECT_EQ(line.readRequests[line.readRequests.size() - 2], 80u);
    EXPECT_FALSE(folder.exists("a.txt")) << "the half-written file is erased";
}

TEST_F(ShortAnswerTime, ADiskSpaceAnswerCutShortEndsAfterOneRead)
{
    BrailleSystemVersion2000FileTransferStrategy strategy;
    displaySends({0x06, 0x25, 0x00, 0x00, 0x10, 0x00, 0x00});  // 5 of the 9 bytes
    const std::uint32_t start = time.clock.tickCount();
    std::uint64_t first = 0, freeSpace = 0;
    try {
        strategy.sendDiskSpace(*port, first, freeSpace);
        ADD_FAILURE() << "a cut answer fails";
    } catch (const ErrorInProtocolException& e) {
        EXPECT_EQ(KvString(e.getMessage()),
                  u"BrailleSystemVersion2000FileTransferStrategy::sendDiskSpace -- Missing SYNC in transaction "
                  u"GET_DISK_SPACE.");
    }
    // The purge's pause, the read of 9 and its retry for 4.
    EXPECT_EQ(time.clock.tickCount() - start, 50 + budget(9) + budget(4));
    EXPECT_EQ(line.readRequests.back(), 4u);
}

// The line speed answers: a short one is read once and the speed stays.
TEST(ShortAnswerReads, LineSpeedAnswersAreReadOnce)
{
    KvTest::FakeClockScope time;
    {
        KvTest::ScriptedLine port("ScriptedLine", false);  // takes speed changes
        port.answerAfter(6, {0x79, 0x74, 0x02});
        BrailleSystemVersion20010FileTransferStrategy strategy;
        strategy.changeBaudRate(&port, 115200, 0x74);
        EXPECT_EQ(port.readCalls(), 1) << port.callTrace();
        EXPECT_EQ(port.getBaudRate(), 19200);
        EXPECT_EQ(port.written().size(), 6u) << "nothing after the request";
    }
    {
        KvTest::ScriptedLine port("ScriptedLine", false);
        port.answerAfter(6, {0x79, 0x74, 0x02, 0x07, 0x7E, 0x16});
        port.answerAfter(7, {0xFE});  // the identification cut short at the new speed
        BrailleSystemVersion20010FileTransferStrategy strategy;
        strategy.changeBaudRate(&port, 115200, 0x74);
        EXPECT_EQ(port.readCalls(), 2) << port.callTrace();
        EXPECT_EQ(port.getBaudRate(), 19200) << "back to the base speed";
    }
}

}  // namespace
