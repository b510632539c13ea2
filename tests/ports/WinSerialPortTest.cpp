/*
 * Runs WinSerialPort on a scripted serial line and checks the settings it applies, its retries and
 * pauses, and the wording of its errors. A test fills the LineScript inside FakeComSystem; opening
 * a port creates a FakeLine that takes its results from that script and records there what the
 * port asked for. The script outlives the line, so it can still be examined after the port has
 * closed. OneComDevice supplies the driver service name that decides the port type, while the fake
 * clock and driver window record sleeps and messages. The error names are checked separately,
 * without a port.
 */
#include "platform/WinSerialPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "platform/ComPortType.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"
#include "support/FakeDriverWindow.h"

using namespace KvCom;
using KvTest::DriverMessage;
using KvTest::FakeDriverWindowScope;
using KvTest::FakeDriverWindowSystem;
using ::testing::ElementsAre;

namespace {

using Bytes = std::vector<std::uint8_t>;

// What a read or write call of the line does: how many bytes, or a failure.
struct Transfer {
    // The two fields are independent: a failed call can still move bytes, as {false, 4} does in
    // the write test.
    bool ok = true;
    unsigned count = 0;
};

// The serial line as a test scripts it; it records what the port asked for.
struct LineScript {
    // These three results hold for every call until a test changes them, while the queues below
    // lose one entry with each call.
    ComSetupResult lineSettings = ComSetupResult::Done;
    ComSetupResult timeouts = ComSetupResult::Done;
    ComSetupResult baud = ComSetupResult::Done;
    std::deque<Transfer> reads;   // empty: a read that gets nothing
    std::deque<Transfer> writes;  // empty: a complete write
    std::deque<std::optional<std::uint32_t>> masks;  // empty: mask 0; nullopt: query fails
    std::uint8_t byteValue = 0x42;

    struct LineCall { int baud, parity, dataBits, stopBits; };
    // The records below grow across ports, since all lines opened through one FakeComSystem share
    // the script. A test that opens several ports or runs several rows clears what it compares.
    std::vector<LineCall> lineCalls;
    std::vector<ComTimeouts> timeoutCalls;
    std::vector<int> baudCalls;
    std::vector<unsigned> readRequests;
    std::vector<Bytes> written;
    int maskQueries = 0;
    int purges = 0;
    bool open = false;
    bool everClosed = false;
};

class FakeLine : public ComLine {
public:
    // Keeps a reference, so the script must live longer than the line. It does, as a member of the
    // fixture's FakeComSystem, while ports are local to a test body.
    explicit FakeLine(LineScript& s) : script(s) { script.open = true; }
    ~FakeLine() override
    {
        // One flag tells the present state, the other stays set after a close until a test resets
        // it.
        script.open = false;
        script.everClosed = true;
    }
    ComSetupResult setLineSettings(int baud, int parity, int bits, int stop) override
    {
        script.lineCalls.push_back({baud, parity, bits, stop});
        return script.lineSettings;
    }
    ComSetupResult setTimeouts(const ComTimeouts& t) override
    {
        script.timeoutCalls.push_back(t);
        return script.timeouts;
    }
    ComSetupResult setBaudRate(int baud) override
    {
        script.baudCalls.push_back(baud);
        return script.baud;
    }
    bool write(const std::uint8_t* data, unsigned length, unsigned& written) override
    {
        Transfer t{true, length};
        if (!script.writes.empty()) {
            t = script.writes.front();
            script.writes.pop_front();
        }
        // Caps the scripted count at the request, since the next line copies that many bytes from
        // the caller's data. Accepted bytes are recorded even when the call then reports failure.
        written = std::min(t.count, length);
        script.written.emplace_back(data, data + written);
        return t.ok;
    }
    bool read(std::uint8_t* buffer, unsigned length, unsigned& got) override
    {
        script.readRequests.push_back(length);
        Transfer t{true, 0};
        if (!script.reads.empty()) {
            t = script.reads.front();
            script.reads.pop_front();
        }
        // The cap protects the caller's buffer: an entry of 10 for a request of 6 fills 6 bytes.
        got = std::min(t.count, length);
        for (unsigned i = 0; i < got; ++i)
            buffer[i] = script.byteValue;
        return t.ok;
    }
    bool takeErrors(std::uint32_t& mask) override
    {
        ++script.maskQueries;
        std::optional<std::uint32_t> m = 0u;
        if (!script.masks.empty()) {
            m = script.masks.front();
            script.masks.pop_front();
        }
        // A failed query returns before the caller's mask is written.
        if (!m)
            return false;
        mask = *m;
        return true;
    }
    void purge() override { ++script.purges; }

private:
    LineScript& script;
};

class FakeComSystem : public ComPortSystem {
public:
    LineScript line;
    std::deque<ComOpenError> openErrors;  // consumed before opens succeed
    std::vector<KvString> openedPaths;

    std::unique_ptr<ComLine> open(const char16_t* path, ComOpenError& error) override
    {
        // Recorded before the outcome is decided, so the number of paths is the number of
        // attempts, failed ones included.
        openedPaths.emplace_back(path);
        if (!openErrors.empty()) {
            error = openErrors.front();
            openErrors.pop_front();
            return nullptr;
        }
        error = ComOpenError::None;
        // Each line gets the same script, so leftovers from one port are still there for the next.
        return std::make_unique<FakeLine>(line);
    }
};

// A device list in which COM n is served by the given driver service.
class OneComDevice : public ComDeviceSource {
public:
    int number = 3;
    KvString service = u"Serial";
    bool isNtPlatform() override { return true; }
    // The set refers back to this object and copies nothing, so a service name changed by a test
    // applies from the next lookup.
    std::unique_ptr<ComDeviceSet> presentComPorts() override { return std::make_unique<Set>(*this); }

private:
    struct Set : ComDeviceSet {
        explicit Set(OneComDevice& d) : owner(d) {}
        // Index 0 is the one device in the list.
        bool device(std::size_t i) override { return i == 0; }
        bool portName(std::size_t, KvString& name) override
        {
            name = u"COM" + toDecimal(owner.number);
            return true;
        }
        bool serviceName(std::size_t, char16_t* buffer, std::size_t size) override
        {
            copyText(buffer, size, owner.service);
            return true;
        }
        OneComDevice& owner;
    };
};

KvString messageOf(const KvException& e) { return KvString(e.getMessage()); }

struct WinSerialPortTest : ::testing::Test {
    KvTest::FakeClockScope time;
    FakeDriverWindowScope driver;
    FakeComSystem com;
    OneComDevice devices;
    // Has to stand after devices, which it refers to. Members are destroyed in reverse order, so
    // the scope ends while its source still exists.
    ScopedComDeviceSource deviceScope{devices};

    static constexpr auto w = FakeDriverWindowSystem::kServerWindow;
    static constexpr auto m = FakeDriverWindowSystem::kServerMessage;
};

TEST_F(WinSerialPortTest, OpensWithTheDisplayLineAndTimeouts)
{
    {
        WinSerialPort port(com, 3);
        EXPECT_EQ(KvString(port.getDevicePath()), u"\\\\.\\COM3");
        EXPECT_THAT(com.openedPaths, ElementsAre(u"\\\\.\\COM3"));
        ASSERT_EQ(com.line.lineCalls.size(), 1u);
        EXPECT_EQ(com.line.lineCalls[0].baud, 19200);
        EXPECT_EQ(com.line.lineCalls[0].parity, 0);  // odd
        EXPECT_EQ(com.line.lineCalls[0].dataBits, 8);
        EXPECT_EQ(com.line.lineCalls[0].stopBits, 0);  // one
        ASSERT_EQ(com.line.timeoutCalls.size(), 1u);
        // Windows adds a constant to a multiple of the bytes asked for: reading 10 bytes may take
        // 10 times 100 plus 1000, so 2000 ms, and writing them 10 times 10 plus 10, so 110 ms.
        const ComTimeouts& t = com.line.timeoutCalls[0];
        EXPECT_EQ(t.readInterval, 0xFFFFFFFFu);
        EXPECT_EQ(t.readTotalMultiplier, 100u);
        EXPECT_EQ(t.readTotalConstant, 1000u);
        EXPECT_EQ(t.writeTotalMultiplier, 10u);
        EXPECT_EQ(t.writeTotalConstant, 10u);
        EXPECT_EQ(com.line.purges, 1);
        EXPECT_EQ(port.getBaudRate(), 19200);
        EXPECT_EQ(port.getPortType(), PortType::Native);
        EXPECT_FALSE(port.supportsBaudRateChange());
        EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u));
    }
    EXPECT_TRUE(com.line.everClosed);
    // Closing a native port that was not taken from the driver adds no pause, so the list still
    // holds just the purge's 50 ms.
    EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u));
    EXPECT_TRUE(driver.system.messages().empty());
}

TEST_F(WinSerialPortTest, PortTypeSetsReadBudgetAndSettlingPauses)
{
    struct Case {
        const char16_t* service;
        PortType type;
        std::uint32_t perByte;
        bool settles;
    };
    // The read budget and the pauses are separate choices: a USB adapter gets the longer 300 ms
    // per byte but no settling pauses. A service that fits none of the known types is treated like
    // Bluetooth in both.
    const Case cases[] = {
        {u"Serial", PortType::Native, 100, false},
        {u"FTSER2K", PortType::UsbAdapter, 300, false},
        {u"BTHMODEM", PortType::Bluetooth, 300, true},
        {u"usbser", PortType::Other, 300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toUtf8(c.service));
        devices.service = c.service;
        // The script and the clock carry over from row to row; without clearing, at(0) below would
        // show the first row's time-outs.
        com.line.timeoutCalls.clear();
        time.clock.clearSleeps();
        {
            WinSerialPort port(com, 3);
            EXPECT_EQ(port.getPortType(), c.type);
            EXPECT_EQ(com.line.timeoutCalls.at(0).readTotalMultiplier, c.perByte);
        }
        // The port is gone by now, so the list covers its whole life from opening to closing.
        std::vector<std::uint32_t> expected = {50};
        if (c.settles)
            expected = {50, 500, 500};
        EXPECT_EQ(time.clock.sleeps(), expected);
    }
}

TEST_F(WinSerialPortTest, SetupFailuresHandThePortBackAndCloseIt)
{
    struct Case {
        const char* name;
        std::optional<ComOpenError> openError;
        ComSetupResult line, timeouts;
        const char16_t* message;
    };
    // An open that fails with Other is not retried and is reported with the text for unreadable
    // settings. A failed write of the time-outs likewise carries the text for writing settings, so
    // the message alone does not separate those cases.
    const Case cases[] = {
        {"no such port", ComOpenError::Other, ComSetupResult::Done, ComSetupResult::Done,
         u"WinSerialPort::setPortParameters --  Error while reading Settings for Port \"\\\\.\\COM3\" "},
        {"reading settings", std::nullopt, ComSetupResult::ReadFailed, ComSetupResult::Done,
         u"WinSerialPort::setPortParameters --  Error while reading Settings for Port \"\\\\.\\COM3\" "},
        {"writing settings", std::nullopt, ComSetupResult::WriteFailed, ComSetupResult::Done,
         u"WinSerialPort::setPortParameters -- Error while writing COM-Settings for port \"\\\\.\\COM3\"."},
        {"reading time-outs", std::nullopt, ComSetupResult::Done, ComSetupResult::ReadFailed,
         u"WinSerialPort::setPortParameters -- Error while reading COM-Timeouts of port \"\\\\.\\COM3\"."},
        {"writing time-outs", std::nullopt, ComSetupResult::Done, ComSetupResult::WriteFailed,
         u"WinSerialPort::setPortParameters -- Error while writing COM-Settings for port \"\\\\.\\COM3\"."},
    };
    driver.system.serverWindow = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a window on record, since the hand-back goes to the window found last.
        // The messages are cleared afterwards so that a row sees its own.
        ASSERT_TRUE(findDriverWindow());
        driver.system.clearMessages();
        com.line.everClosed = false;
        com.line.lineSettings = c.line;
        com.line.timeouts = c.timeouts;
        if (c.openError)
            com.openErrors.push_back(*c.openError);
        try {
            WinSerialPort port(com, 3);
            ADD_FAILURE() << "opened";
        } catch (const ErrorOnInitializationException& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
        // This also holds in the first row, where no line was created. In the others the
        // constructor throws with the line open, so it must be released without the port's own
        // destructor.
        EXPECT_FALSE(com.line.open);
        // Handed back at once, although it was never taken from the driver.
        EXPECT_THAT(driver.system.messages(), ElementsAre(DriverMessage{w, m, 100, 0}));
    }
}

TEST_F(WinSerialPortTest, DriverHoldingThePortReleasesItAndGetsItBack)
{
    driver.system.serverWindow = true;
    // The driver names the very port being opened, so it is taken for the holder and asked to let
    // go.
    driver.system.queryAnswer = 3;
    // One refusal: the first attempt fails and the second, after the release, succeeds.
    com.openErrors = {ComOpenError::AccessDenied};
    {
        WinSerialPort port(com, 3);
        EXPECT_EQ(com.openedPaths.size(), 2u);
        // There is no hand-back as long as the port is open, because the driver would then try to
        // use it as well.
        EXPECT_THAT(driver.system.messages(), ElementsAre(DriverMessage{w, m, 1, 2}, DriverMessage{w, m, 100, 1}));
        // 750 ms after the release request, then the purge's 50 ms.
        EXPECT_THAT(time.clock.sleeps(), ElementsAre(750u, 50u));
        time.clock.clearSleeps();
    }
    // The messages were not cleared, so this is the whole exchange, with the hand-back from the
    // destructor at its end.
    EXPECT_THAT(driver.system.messages(),
                ElementsAre(DriverMessage{w, m, 1, 2}, DriverMessage{w, m, 100, 1}, DriverMessage{w, m, 100, 0}));
    // A port taken from the driver waits when it closes, which an ordinary native port does not.
    EXPECT_THAT(time.clock.sleeps(), ElementsAre(750u));
}

TEST_F(WinSerialPortTest, DriverAnsweringZeroIsAskedToo)
{
    driver.system.olderWindow = true;
    // The second byte is 0, which names no COM port. The release 0x471 is sent all the same, so an
    // answer of zero does not rule out that the driver holds the port.
    driver.system.queryAnswer = 0x0000;
    com.openErrors = {ComOpenError::AccessDenied};
    {
        WinSerialPort port(com, 3);
    }
    constexpr auto o = FakeDriverWindowSystem::kOlderWindow;
    EXPECT_THAT(driver.system.messages(),
                ElementsAre(DriverMessage{o, 0x472, 0, 0}, DriverMessage{o, 0x471, 0, 0}, DriverMessage{o, 0x472, 0, 0}));
}

TEST_F(WinSerialPortTest, OlderDriverReportsItsPortInTheSecondByte)
{
    driver.system.olderWindow = true;
    // The second byte is 5 and the port wanted is 3, so no release may go out. Reading the low
    // byte instead would give 0, which does lead to a release, and the loop below would catch it.
    driver.system.queryAnswer = 0x0500;  // COM5
    com.openErrors = std::deque<ComOpenError>(11, ComOpenError::AccessDenied);
    EXPECT_THROW(WinSerialPort(com, 3), UnableToOpenPortException);
    for (const DriverMessage& sent : driver.system.messages())
        EXPECT_NE(sent.message, 0x471u);
}

TEST_F(WinSerialPortTest, DriverOnAnotherPortIsNotAskedAndTheOpenFails)
{
    driver.system.serverWindow = true;
    driver.system.queryAnswer = 5;
    // One refusal for the first attempt and ten for the retries.
    com.openErrors = std::deque<ComOpenError>(11, ComOpenError::AccessDenied);
    try {
        WinSerialPort port(com, 3);
        ADD_FAILURE() << "opened";
    } catch (const UnableToOpenPortException& e) {
        EXPECT_EQ(messageOf(e), u"WinSerialPort::reset --  Port \"\\\\.\\COM3\" can't be opened.");
    }
    EXPECT_EQ(com.openedPaths.size(), 11u);
    std::vector<DriverMessage> expected;
    // Each retry asks the driver anew and hands the port back after failing, although no release
    // was sent before.
    for (int i = 0; i < 10; ++i) {
        expected.push_back({w, m, 1, 2});
        expected.push_back({w, m, 100, 0});
    }
    EXPECT_EQ(driver.system.messages(), expected);
    EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>(10, 750u));
}

TEST_F(WinSerialPortTest, DriverThatNeverLetsGoCostsTenReleasesAndTheirWaits)
{
    driver.system.serverWindow = true;
    driver.system.queryAnswer = 3;
    // The driver claims port 3 throughout and the open is refused throughout, so each retry goes
    // the full way of query, release and hand-back.
    com.openErrors = std::deque<ComOpenError>(11, ComOpenError::AccessDenied);
    EXPECT_THROW(WinSerialPort(com, 3), UnableToOpenPortException);
    int releases = 0;
    // The comparison counts as 0 or 1, so this adds up the release messages and passes over
    // queries and hand-backs.
    for (const DriverMessage& sent : driver.system.messages())
        releases += sent.first == 100 && sent.second == 1;
    EXPECT_EQ(releases, 10);
    // Each of the ten rounds waits twice for 750 ms, once after the release and once after the
    // attempt that failed again.
    EXPECT_EQ(time.clock.totalSlept(), 10u * 1500u);
}

TEST_F(WinSerialPortTest, NoDriverWindowStillRetriesTenTimes)
{
    com.openErrors = std::deque<ComOpenError>(11, ComOpenError::AccessDenied);
    EXPECT_THROW(WinSerialPort(com, 3), UnableToOpenPortException);
    EXPECT_EQ(com.openedPaths.size(), 11u);
    EXPECT_TRUE(driver.system.messages().empty());
    // The pause between attempts does not depend on a driver window; another program may hold the
    // port.
    EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>(10, 750u));
}

TEST_F(WinSerialPortTest, BaudRateChanges)
{
    driver.system.serverWindow = true;
    WinSerialPort port(com, 3);
    // With a window on record, the empty message list below shows that a successful change sends
    // nothing, and not that there was no receiver.
    ASSERT_TRUE(findDriverWindow());
    // Unchanged counts as success, just like Done.
    com.line.baud = ComSetupResult::Unchanged;
    port.setBaudRate(19200);
    com.line.baud = ComSetupResult::Done;
    port.setBaudRate(57600);
    // The port passes on a rate equal to its present one as well and leaves it to the line to find
    // that nothing changes.
    EXPECT_THAT(com.line.baudCalls, ElementsAre(19200, 57600));
    EXPECT_EQ(port.getBaudRate(), 57600);
    EXPECT_TRUE(driver.system.messages().empty());

    struct Case {
        ComSetupResult result;
        const char16_t* message;
    };
    const Case cases[] = {
        {ComSetupResult::ReadFailed, u"WinSerialPort::reset --  Error while reading Settings for Port \"\\\\.\\COM3\" "},
        {ComSetupResult::WriteFailed, u"WinSerialPort::reset -- Error while writing COM-Settings for port \"\\\\.\\COM3\"."},
    };
    // Doubled after each row, so the rows use 1200 and 2400 and a value left from the row before
    // cannot pass the check.
    int rate = 1200;
    for (const Case& c : cases) {
        com.line.baud = c.result;
        driver.system.clearMessages();
        try {
            port.setBaudRate(rate);
            ADD_FAILURE() << "no exception";
        } catch (const ErrorOnInitializationException& e) {
            EXPECT_EQ(messageOf(e), c.message);
        }
        EXPECT_EQ(port.getBaudRate(), rate);  // stored before the line is touched
        EXPECT_THAT(driver.system.messages(), ElementsAre(DriverMessage{w, m, 100, 0}));
        rate *= 2;
    }
}

TEST_F(WinSerialPortTest, WritesRetryOnceForTheRest)
{
    WinSerialPort port(com, 3);
    const Bytes data = {1, 2, 3, 4, 5, 6};
    // All failing rows end in this one text, whether the line refused a write or took too few
    // bytes.
    const KvString failure = u"WinSerialPort::writeBuffer -- Error while writing Buffer to port \"\\\\.\\COM3\".";
    struct Case {
        const char* name;
        std::deque<Transfer> writes;
        bool fails;
    };
    // After 4 of 6 bytes the second write is asked for the other 2. If it takes 1 there is no
    // third try, and the call fails. In the last row the second write moves all that was left, yet
    // its failure result alone makes the call fail.
    const Case cases[] = {
        {"at once", {{true, 6}}, false},
        {"rest on the second write", {{true, 4}, {true, 2}}, false},
        {"still short after the second write", {{true, 4}, {true, 1}}, true},
        {"first write fails", {{false, 0}}, true},
        {"second write fails", {{true, 2}, {false, 4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com.line.writes = c.writes;
        com.line.written.clear();
        if (c.fails) {
            try {
                port.writeBuffer(data.data(), 6);
                ADD_FAILURE() << "no exception";
            } catch (const CannotWriteToPortException& e) {
                EXPECT_EQ(messageOf(e), failure);
            }
        } else {
            port.writeBuffer(data.data(), 6);
            // Joins the parts in order. A second write that began at the start of the data again
            // would give 1, 2, 3, 4, 1, 2 and fail.
            Bytes all;
            for (const Bytes& b : com.line.written)
                all.insert(all.end(), b.begin(), b.end());
            EXPECT_EQ(all, data);
        }
    }
}

TEST_F(WinSerialPortTest, ReadsReturnShortCountsOrNameTheError)
{
    WinSerialPort port(com, 3);
    // Stops before the closing quote, which each ending below brings along.
    const KvString prefix = u"WinSerialPort::readBuffer --  Error while reading from port \"\\\\.\\COM3";
    struct Case {
        const char* name;
        unsigned want;
        bool retry;
        std::deque<Transfer> reads;
        std::deque<std::optional<std::uint32_t>> masks;
        unsigned expected;          // when no exception
        const char16_t* ending;     // null: no exception
        // The length of each read in order, which shows both whether a retry took place and that
        // it asks for the missing part.
        std::vector<unsigned> requests;
    };
    // Holds no value, which makes the fake's error query fail.
    const std::optional<std::uint32_t> failed;
    // With 4 of 10 bytes and mask 0 the short count is returned, but no bytes at all is an error,
    // even when none were asked for. A set error flag turns 4 received bytes into an exception
    // too, while a failed mask query counts as no error. A failed first read is retried for the
    // full 10 bytes. 0x0018 joins two flags, so it has no name of its own.
    const Case cases[] = {
        {"all at once", 10, true, {{true, 10}}, {}, 10, nullptr, {10}},
        {"4 of 10, no error", 10, true, {{true, 4}}, {}, 4, nullptr, {10, 6}},
        {"rest on the retry", 10, true, {{true, 4}, {true, 6}}, {}, 10, nullptr, {10, 6}},
        {"no retry asked", 10, false, {{true, 4}}, {}, 4, nullptr, {10}},
        {"failed read counts as nothing", 10, true, {{false, 0}, {true, 3}}, {}, 3, nullptr, {10, 10}},
        {"nothing", 10, true, {}, {}, 0, u"\".", {10, 10}},
        {"zero bytes asked", 0, true, {}, {}, 0, u"\".", {0}},
        {"framing error", 10, true, {{true, 4}}, {0x0008u}, 0, u"\". COM error: Receive Framing error", {10, 6}},
        {"framing and break", 10, true, {}, {0x0018u}, 0, u"\". COM error: undefined error", {10, 10}},
        {"mask query fails", 10, true, {{true, 2}}, {failed}, 2, nullptr, {10, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        com.line.reads = c.reads;
        com.line.masks = c.masks;
        com.line.readRequests.clear();
        std::uint8_t buffer[16];
        if (c.ending) {
            try {
                port.readBuffer(buffer, c.want, c.retry);
                ADD_FAILURE() << "no exception";
            } catch (const CannotReadFromPortException& e) {
                EXPECT_EQ(messageOf(e), prefix + c.ending);
            }
        } else {
            EXPECT_EQ(port.readBuffer(buffer, c.want, c.retry), c.expected);
        }
        // Checked for throwing rows too, so an error must not cut the retry short or add another
        // read.
        EXPECT_EQ(com.line.readRequests, c.requests);
    }
}

TEST_F(WinSerialPortTest, ReadByteTriesTwice)
{
    WinSerialPort port(com, 3);
    const KvString prefix = u"WinSerialPort::readByte -- Error while reading from port \"\\\\.\\COM3";
    com.line.reads = {{true, 1}};
    EXPECT_EQ(port.readByte(), 0x42);
    com.line.reads = {{true, 0}, {true, 1}};
    EXPECT_EQ(port.readByte(), 0x42);
    // A first read that fails is treated like one that brings nothing: the second attempt can
    // still deliver the byte.
    com.line.reads = {{false, 0}, {true, 1}};
    EXPECT_EQ(port.readByte(), 0x42);

    struct Case {
        std::deque<Transfer> reads;
        const char16_t* ending;
    };
    // The second read decides the text: if it succeeds without a byte, the message says that none
    // arrived; if it fails, the message ends after the port name.
    const Case cases[] = {
        {{{true, 0}, {true, 0}}, u"\". No Byte arrived."},
        {{{true, 0}, {false, 0}}, u"\"."},
    };
    for (const Case& c : cases) {
        com.line.reads = c.reads;
        try {
            port.readByte();
            ADD_FAILURE() << "no exception";
        } catch (const CannotReadFromPortException& e) {
            EXPECT_EQ(messageOf(e), prefix + c.ending);
        }
    }
}

TEST_F(WinSerialPortTest, PurgePausesFirst)
{
    WinSerialPort port(com, 3);
    // Opening also purges, with the same pause of 50 ms, so its entry has to go before this one
    // can be counted.
    time.clock.clearSleeps();
    int purges = com.line.purges;
    port.purge();
    EXPECT_EQ(com.line.purges, purges + 1);
    EXPECT_THAT(time.clock.sleeps(), ElementsAre(50u));
}

TEST(ComErrorName, EveryFlagHasItsNameAndMixturesAreUndefined)
{
    struct Case {
        std::uint32_t mask;
        const char16_t* name;
    };
    // The mask is looked up as a whole and not bit by bit: 0x0003 is undefined although 0x0001 and
    // 0x0002 both have names. 0x0020 and 0x4000 are single bits without one. Zero gives the same
    // text, so a caller has to rule out a mask without errors before asking for a name.
    const Case cases[] = {
        {0x0001, u"Receive Queue overflow"},   {0x0002, u"Receive Overrun Error"},
        {0x0004, u"Receive Parity Error"},     {0x0008, u"Receive Framing error"},
        {0x0010, u"Break Detected"},           {0x0100, u"TX Queue is full"},
        {0x0200, u"LPTx Timeout"},             {0x0400, u"LPTx I/O Error"},
        {0x0800, u"LPTx Device not selected"}, {0x1000, u"LPTx Out-Of-Paper"},
        {0x8000, u"Requested mode unsupported"}, {0x0018, u"undefined error"},
        {0x0003, u"undefined error"},          {0x0020, u"undefined error"},
        {0x4000, u"undefined error"},          {0, u"undefined error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(KvString(comErrorName(c.mask)), c.name);
    }
}

}  // namespace
