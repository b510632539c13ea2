/*
 * Runs the slot-based maintenance strategies against a scripted port and compares the bytes they
 * write, the values they return and the exceptions they raise. A test queues answers keyed to the
 * number of bytes written so far, calls the strategy, then compares the port's trace, in which the
 * leading P is the purge. Failing calls go through outcomeOf, which turns an exception into a type
 * and a message to compare. The tag in a message names the class that implements the operation, so
 * it also shows where a subclass takes that operation from.
 */
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <typeinfo>

#include "Outcome.h"
#include "ScriptedPort.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"

using namespace KvCom;
using namespace KvTest;

namespace {

// Rows built with the 2005 and 428 classes expect this tag too, because the prefix follows the
// class that implements the transfer and not the class of the object.
const std::string kTableTag = "BrailleSystemVersion2000MaintenanceStrategy:receiveBrailleTable -- ";
const std::string kNotSupported = "Service isn't supported for currently selected device.";

// The packets built below add up to 78 + 78 + 78 + 22 = 256 bytes. As 7 is odd, i * 7 cut to a
// byte takes 256 different values over that range, so a swapped, repeated or shifted packet
// changes the trace. Byte 78, for instance, is 546 mod 256 = 34.
Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i * 7);
    return table;
}

// Frames a slice as 0x03, a two-byte length with the low byte first, the data and 0x16, which
// makes count + 4 bytes. The high length byte is fixed at zero, so count must stay below 256, and
// from + count must not pass the end of data.
Bytes packetFrame(const Bytes& data, std::size_t from, std::size_t count)
{
    Bytes frame = {0x03, static_cast<std::uint8_t>(count), 0x00};
    frame.insert(frame.end(), data.begin() + from, data.begin() + from + count);
    frame.push_back(0x16);
    return frame;
}

// The bytes of a whole table transfer after the purge, and a display that
// confirms each step of it.
Bytes tableTransfer(const Bytes& headerFrame, const Bytes& table)
{
    // Three full packets of 78 bytes and a last one of 22 cover the table without padding. The
    // lone 0x03 in front is the command, confirmed before the header goes out, and 0x04 is
    // confirmed before the closing 0xFF.
    return cat({{0x03}, headerFrame, packetFrame(table, 0, 78), packetFrame(table, 78, 78),
                   packetFrame(table, 156, 78), packetFrame(table, 234, 22), {0x04, 0xFF}});
}

// Walks the same byte sequence as tableTransfer and queues a confirmation at each point where the
// strategy has to wait. The two functions must be changed together, or an answer falls due at the
// wrong byte.
void confirmTableTransfer(ScriptedPort& port, const Bytes& headerFrame)
{
    // Running total of bytes the strategy has written when the next answer falls due. With a
    // 9-byte header the answers come after 1 and 10 bytes, then 11 and 92 for the first packet, 93
    // and 174, 175 and 256, 257 and 282, and finally 283.
    std::size_t at = 1;
    port.answerAfter(at, {0x06, 0x03});
    at += headerFrame.size();
    port.answerAfter(at, {0x06, 0x16});
    for (std::size_t count : {78, 78, 78, 22}) {
        // The packet's leading 0x03 is confirmed on its own, before its length and data are sent.
        port.answerAfter(at += 1, {0x06, 0x03});
        // The 0x03 is already counted, so what remains is two length bytes, the data and the
        // closing 0x16, hence count + 3.
        port.answerAfter(at += count + 3, {0x06, 0x16});
    }
    // Due after 0x04 but before 0xFF, so the last byte of the transfer has no answer of its own.
    port.answerAfter(at + 1, {0x06, 0x04});
}

class SlotTables : public ::testing::Test {
protected:
    Bytes table = tableImage();
    ScriptedPort port;
};

TEST_F(SlotTables, NamedTableInSlotOne)
{
    // The length 0x0006 counts the bytes from 0x1C to 0x0F and leaves out itself and the final
    // 0x16. The slot byte is 0x80 plus the slot number, here 0x81.
    const Bytes header = {0x06, 0x00, 0x1C, 0x41, 0x42, 0x05, 0x81, 0x0F, 0x16};
    confirmTableTransfer(port, header);
    BrailleSystemVersion2000MaintenanceStrategy strategy;
    strategy.receiveBrailleTable(port, table.data(), u"AB", 1, false);
    EXPECT_EQ(port.trace(), "P " + hex(tableTransfer(header, table)));
    // Leftover answers would mean that the strategy skipped a confirmation although the bytes it
    // wrote were right.
    EXPECT_EQ(port.unread(), 0u);
}

// Varies one header part at a time. A backward search adds 0x40 to the slot byte, so slot 3 gives
// 0x80 + 0x40 + 3 = 0xC3. A null name and an empty name both leave the name out, which gives the
// length 4.
TEST_F(SlotTables, HeaderOfEachSlotNameAndOption)
{
    struct Case {
        const char* name;
        // A factory instead of an object lets rows of different classes share one array. The
        // caller owns the result and puts it into a unique_ptr.
        std::function<DeviceMaintenanceStrategy*()> make;
        const char16_t* tableName;
        int slot;
        bool backward;
        Bytes header;
    } cases[] = {
        {"empty name", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, u"", 2, false,
         {0x04, 0x00, 0x1C, 0x05, 0x82, 0x0F, 0x16}},
        {"no name", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, nullptr, 9, false,
         {0x04, 0x00, 0x1C, 0x05, 0x89, 0x0F, 0x16}},
        {"2005 backward slot 3", [] { return new BrailleSystemVersion2005MaintenanceStrategy; }, u"", 3, true,
         {0x04, 0x00, 0x1C, 0x05, 0xC3, 0x0F, 0x16}},
        {"20010 backward slot 9", [] { return new BrailleSystemVersion20010MaintenanceStrategy; }, u"x", 9, true,
         {0x05, 0x00, 0x1C, 0x78, 0x05, 0xC9, 0x0F, 0x16}},
        {"428 forward slot 5", [] { return new BrailleSystemVersion428MaintenanceStrategy; }, u"x", 5, false,
         {0x05, 0x00, 0x1C, 0x78, 0x05, 0x85, 0x0F, 0x16}},
        {"longest name", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, nullptr, 1, false,
         cat({{0x08, 0x01, 0x1C}, Bytes(260, 0x6E), {0x05, 0x81, 0x0F, 0x16}})},
    };
    // 260 is the longest name accepted. The length becomes 260 + 4 = 264 = 0x0108, written as 0x08
    // 0x01, so this row is the one that needs the high length byte.
    const KvString longest(260, u'n');
    // Taken by non-const reference because the longest-name row holds a null pointer that is
    // replaced inside the loop.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "longest name")
            c.tableName = longest.c_str();
        // Answers are keyed to the bytes written to one port, so reusing a port would shift the
        // thresholds of the next row.
        ScriptedPort fresh;
        confirmTableTransfer(fresh, c.header);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(c.make());
        strategy->receiveBrailleTable(fresh, table.data(), c.tableName, c.slot, c.backward);
        EXPECT_EQ(fresh.trace(), "P " + hex(tableTransfer(c.header, table)));
    }
}

// Argument and version checks have to come before any port work, so that a refused call leaves the
// display undisturbed.
TEST_F(SlotTables, RefusedBeforeThePortIsTouched)
{
    // One character over the limit of 260. It is declared ahead of the array because a row keeps
    // its c_str() pointer, which must stay valid until the loop ends.
    const KvString tooLong(261, u'n');
    struct Case {
        const char* name;
        std::function<DeviceMaintenanceStrategy*()> make;
        const char16_t* tableName;
        int slot;
        bool backward;
        const std::type_info* type;
        std::string text;
    } cases[] = {
        {"slot 0", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, u"AB", 0, false,
         &typeid(InvalidArgumentException), "Slotnumber for braille table transmission is out of range."},
        {"slot 10", [] { return new BrailleSystemVersion428MaintenanceStrategy; }, u"AB", 10, false,
         &typeid(InvalidArgumentException), "Slotnumber for braille table transmission is out of range."},
        {"slot -1", [] { return new BrailleSystemVersion2005MaintenanceStrategy; }, u"AB", -1, false,
         &typeid(InvalidArgumentException), "Slotnumber for braille table transmission is out of range."},
        // 257 would pass as slot 1 if only the low byte were judged.
        {"slot 257", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, u"AB", 257, false,
         &typeid(InvalidArgumentException), "Slotnumber for braille table transmission is out of range."},
        {"2000 backward", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, u"AB", 3, true,
         &typeid(WrongProtocolVersionException),
         "Backward search in braille tables is not implemented in the target device's firmware version"},
        {"name over 260 bytes", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, tooLong.c_str(), 1,
         false, &typeid(InvalidArgumentException), "Braille table name is too long."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort fresh;
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(c.make());
        Outcome outcome = outcomeOf([&] { strategy->receiveBrailleTable(fresh, table.data(), c.tableName, c.slot, c.backward); });
        // An assertion rather than an expectation, as the type read next has a meaning only if the
        // call threw. It leaves the whole test, so later rows are not run.
        ASSERT_TRUE(outcome.failed);
        // Compares the names of the exact types, so a base or derived class of the expected
        // exception does not pass. Wrapping one side in std::string compares the characters and
        // not two pointers.
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        EXPECT_EQ(outcome.message, kTableTag + c.text);
        EXPECT_FALSE(fresh.touched());
    }
}

// A failure in mid-transfer must keep the tag of the table operation, whatever the display
// answered. The rows also fix which refusal codes count as device errors: 21 does, while 25, 27
// and 29 end as protocol errors.
TEST_F(SlotTables, DisplayRefusalsCarryTheTableTag)
{
    struct Case {
        const char* name;
        // Number of written bytes after which the answer arrives. 1 means the reply to the command
        // byte; 8 means the reply to the header, since the empty name makes a 7-byte header frame
        // after that command byte.
        std::size_t after;
        Bytes answer;
        const std::type_info* type;
        // Some texts begin with a space. The tag already ends with one, so the full message holds
        // two in a row, and the comparison is exact.
        std::string text;
    } cases[] = {
        {"ack with a wrong command", 1, {0x06, 0x04}, &typeid(WrongCommandConfirmedException), " Wrong command byte received."},
        {"editor open", 1, {0x15, 21}, &typeid(ErrorOnDeviceException), " Editor is open."},
        {"code 25", 1, {0x15, 25}, &typeid(ErrorInProtocolException), " No detailled description available."},
        {"code 27 on the header", 8, {0x15, 27}, &typeid(ErrorInProtocolException), " No detailled description available."},
        {"code 29 is no folder error here", 1, {0x15, 29}, &typeid(ErrorInProtocolException), " No detailled description available."},
        {"neither", 1, {0x41}, &typeid(ErrorInProtocolException), " Missing ACK and NAK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort fresh;
        // A row that fails on the header first needs the command confirmed, otherwise the strategy
        // would stop one step too early.
        if (c.after > 1)
            fresh.answerAfter(1, {0x06, 0x03});
        fresh.answerAfter(c.after, c.answer);
        BrailleSystemVersion2000MaintenanceStrategy strategy;
        Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(fresh, table.data(), u"", 1, false); });
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        EXPECT_EQ(outcome.message, kTableTag + c.text);
        // Nothing more may be written once the display has refused, neither the rest of the
        // transfer nor an acknowledgement.
        EXPECT_EQ(fresh.written().size(), c.after);
    }
}

// Which class refuses which operation, and with which tag.
struct Refusal {
    const char* className;
    std::function<DeviceMaintenanceStrategy*()> make;
    // Key that callOperation compares with its list; a misspelled one is reported there as a test
    // failure.
    const char* operation;
    // Complete prefix up to the trailing space. The separator differs by operation: deleteFlash
    // and doFactoryReset use two colons, the others one, and the rows keep that difference.
    std::string tag;
};

// Maps an operation name to a call with plausible arguments, such as slot 1 and real buffers, so
// that a refusal comes from the class and not from an argument check. Results are dropped, because
// the callers look at the exception alone.
void callOperation(DeviceMaintenanceStrategy& s, SerialPort& p, const std::string& operation)
{
    static const std::uint8_t table[kBrailleTableSize] = {};
    static const std::uint8_t date[kDateTimeFieldSize] = {};
    int a = 0, b = 0;
    char16_t pin[8];
    BrailleTableNames names;
    BatteryInfo battery;
    DeviceDateTime now;
    if (operation == "receiveBrailleTable") s.receiveBrailleTable(p, table, u"AB", 1, false);
    else if (operation == "getUsedBrailleTables") s.getUsedBrailleTables(p, a, b);
    else if (operation == "activateBrailleTable") s.activateBrailleTable(p, 1);
    else if (operation == "getBrailleTablesNames") s.getBrailleTablesNames(p, names);
    else if (operation == "deleteFlash") s.deleteFlash(p);
    else if (operation == "doFactoryReset") s.doFactoryReset(p);
    else if (operation == "setBluetoothPin") s.setBluetoothPin(p, u"1234");
    else if (operation == "getBluetoothPin") s.getBluetoothPin(p, pin, 8);
    else if (operation == "requestBatteryInfo") s.requestBatteryInfo(p, &battery);
    else if (operation == "startBatteryTestMode") s.startBatteryTestMode(p);
    else if (operation == "setRealTimeClock") s.setRealTimeClock(p, date);
    else if (operation == "getRealTimeClock") s.getRealTimeClock(p, &now);
    else ADD_FAILURE() << "unknown operation " << operation;
}

TEST(SlotMaintenanceRefusals, InheritedOperationsKeepTheTagOfTheirClass)
{
    auto v2000 = [] { return new BrailleSystemVersion2000MaintenanceStrategy; };
    auto v2005 = [] { return new BrailleSystemVersion2005MaintenanceStrategy; };
    auto v20010 = [] { return new BrailleSystemVersion20010MaintenanceStrategy; };
    auto v428 = [] { return new BrailleSystemVersion428MaintenanceStrategy; };
    // All rows expect this class in the tag, also those for later classes, which shows that these
    // refusals are inherited. An operation that a later class starts to support must lose its row
    // here: 2005 still refuses getUsedBrailleTables, while 20010 answers it.
    const std::string base = "BrailleSystemVersion2000MaintenanceStrategy";
    std::vector<Refusal> cases = {
        {"2000", v2000, "getUsedBrailleTables", base + ":getUsedBrailleTables -- "},
        {"2000", v2000, "activateBrailleTable", base + ":activateBrailleTable -- "},
        {"2000", v2000, "getBrailleTablesNames", base + ":getBrailleTablesNames -- "},
        {"2000", v2000, "deleteFlash", base + "::deleteFlash -- "},
        {"2000", v2000, "doFactoryReset", base + "::doFactoryReset -- "},
        {"2000", v2000, "setBluetoothPin", base + ":setBluetoothPin -- "},
        {"2000", v2000, "getBluetoothPin", base + ":getBluetoothPin -- "},
        {"2000", v2000, "requestBatteryInfo", base + ":requestBatteryInfo -- "},
        {"2000", v2000, "startBatteryTestMode", base + ":startBatteryTestMode -- "},
        {"2000", v2000, "setRealTimeClock", base + ":setRealTimeClock -- "},
        {"2000", v2000, "getRealTimeClock", base + ":getRealTimeClock -- "},
        {"2005", v2005, "getUsedBrailleTables", base + ":getUsedBrailleTables -- "},
        {"2005", v2005, "setBluetoothPin", base + ":setBluetoothPin -- "},
        {"20010", v20010, "activateBrailleTable", base + ":activateBrailleTable -- "},
        {"20010", v20010, "getBrailleTablesNames", base + ":getBrailleTablesNames -- "},
        {"428", v428, "deleteFlash", base + "::deleteFlash -- "},
        {"428", v428, "doFactoryReset", base + "::doFactoryReset -- "},
        {"428", v428, "getRealTimeClock", base + ":getRealTimeClock -- "},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.operation);
        ScriptedPort port;
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(c.make());
        Outcome outcome = outcomeOf([&] { callOperation(*strategy, port, c.operation); });
        EXPECT_TRUE(outcome.is<WrongProtocolVersionException>());
        EXPECT_EQ(outcome.message, c.tag + kNotSupported);
        EXPECT_FALSE(port.touched());
    }
}

// Support is cumulative: a later class keeps the numbers of the one before and adds one, from {14}
// up to {14, 16, 19, 22}.
TEST(SlotMaintenanceServices, EachGenerationAddsItsNumbers)
{
    struct Case {
        const char* name;
        std::function<DeviceMaintenanceStrategy*()> make;
        std::set<int> services;
        const std::type_info* type;
    } cases[] = {
        {"2000", [] { return new BrailleSystemVersion2000MaintenanceStrategy; }, {14},
         &typeid(BrailleSystemVersion2000MaintenanceStrategy)},
        {"2005", [] { return new BrailleSystemVersion2005MaintenanceStrategy; }, {14, 16},
         &typeid(BrailleSystemVersion2005MaintenanceStrategy)},
        {"20010", [] { return new BrailleSystemVersion20010MaintenanceStrategy; }, {14, 16, 19},
         &typeid(BrailleSystemVersion20010MaintenanceStrategy)},
        {"428", [] { return new BrailleSystemVersion428MaintenanceStrategy; }, {14, 16, 19, 22},
         &typeid(BrailleSystemVersion428MaintenanceStrategy)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(c.make());
        // Scans beyond the listed numbers at both ends, so that a number supported by accident, -1
        // included, is noticed as well.
        for (int service = -1; service <= 40; ++service)
            EXPECT_EQ(strategy->isServiceSupported(service), c.services.count(service) == 1) << service;
        EXPECT_TRUE(strategy->usesBrailleTableSlots());
        // The clone comes back through a base pointer owned by the caller. typeid of the
        // dereferenced pointer gives the dynamic type, so a subclass that merely inherited clone()
        // from its parent would fail here.
        std::unique_ptr<DeviceMaintenanceStrategy> copy(strategy->clone());
        EXPECT_EQ(typeid(*copy).name(), std::string(c.type->name()));
    }
}

TEST(SlotUsedTables, AnswerAndItsAcknowledgement)
{
    BrailleSystemVersion20010MaintenanceStrategy strategy;
    ScriptedPort port;
    // After the confirmation 0x06 0x0F come the two values and the closing 0x16.
    port.answerAfter(1, {0x06, 0x0F, 0x02, 0xF5, 0x16});
    int first = -1, second = -1;
    strategy.getUsedBrailleTables(port, first, second);
    EXPECT_EQ(first, 2);
    // 0xF5 has its top bit set; read as a signed byte it would come out as -11 instead of 245.
    EXPECT_EQ(second, 0xF5);
    // The strategy writes 0x06 0x16 back once the answer has been read in full.
    EXPECT_EQ(port.trace(), "P 0F 06 16");
}

// The output arguments may be set only after the whole answer has been checked, so both keep their
// starting value on every failure listed. The tag names 20010 although the object is a 428,
// because the operation is inherited from there.
TEST(SlotUsedTables, BrokenAnswersLeaveTheValues)
{
    const std::string tag = "BrailleSystemVersion20010MaintenanceStrategy:getUsedBrailleTables -- ";
    struct Case {
        const char* name;
        Bytes answer;
        const std::type_info* type;
        std::string text;
    } cases[] = {
        {"no sync", {0x06, 0x0F, 0x02, 0x05, 0x17}, &typeid(ErrorInProtocolException), "Missing SYNC"},
        {"two bytes", {0x06, 0x0F, 0x02, 0x16}, &typeid(ErrorInProtocolException), "Missing SYNC"},
        {"wrong confirmation", {0x06, 0x45}, &typeid(WrongCommandConfirmedException), " Wrong command byte received."},
        {"refused", {0x15, 0x11}, &typeid(ErrorOnDeviceException), "Cannot retrieve disk info."},
        {"nothing after the confirmation", {0x06, 0x0F}, &typeid(CannotReadFromPortException), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrailleSystemVersion428MaintenanceStrategy strategy;
        ScriptedPort port;
        port.answerAfter(1, c.answer);
        int first = -7, second = -7;
        Outcome outcome = outcomeOf([&] { strategy.getUsedBrailleTables(port, first, second); });
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        // An empty text means that the row checks the exception type but not the message.
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.message, tag + c.text);
        }
        EXPECT_EQ(first, -7);
        EXPECT_EQ(second, -7);
        // A broken answer is not acknowledged: the 0x06 0x16 of the good case must be missing.
        EXPECT_EQ(port.trace(), "P 0F");
    }
}

TEST(SlotActivateTable, SlotZeroToNineAndTheSettlingPause)
{
    // Activation judges the low byte of the slot: 256 has the low byte 0 and goes out as 0x00. A
    // table transfer judges the full number and refuses 257.
    for (int slot : {0, 9, 256}) {
        SCOPED_TRACE(slot);
        // The fake clock records the pause instead of waiting for it. A new scope for each slot
        // keeps the list of sleeps at one entry.
        FakeClockScope time;
        BrailleSystemVersion428MaintenanceStrategy strategy;
        ScriptedPort port;
        port.answerAfter(1, {0x06, 0x44});
        // Three bytes have gone out by then: 0x44, the slot and 0x16.
        port.answerAfter(3, {0x06, 0x16});
        strategy.activateBrailleTable(port, slot);
        EXPECT_EQ(port.trace(), "P 44 " + hex({static_cast<std::uint8_t>(slot & 0xFF), 0x16}));
        EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>{3000});
    }
}

TEST(SlotActivateTable, RefusalsAndFailures)
{
    const std::string tag = "BrailleSystemVersion428MaintenanceStrategy:activateBrailleTable -- ";
    FakeClockScope time;
    BrailleSystemVersion428MaintenanceStrategy strategy;
    // -1 has the low byte 0xFF and is refused like 255.
    for (int slot : {10, 255, -1}) {
        SCOPED_TRACE(slot);
        ScriptedPort port;
        Outcome outcome = outcomeOf([&] { strategy.activateBrailleTable(port, slot); });
        EXPECT_TRUE(outcome.is<InvalidArgumentException>());
        EXPECT_EQ(outcome.message, tag + "Slotnumber for braille table transmission is out of range.");
        EXPECT_FALSE(port.touched());
    }
    ScriptedPort refused;
    refused.answerAfter(1, {0x06, 0x44});
    refused.answerAfter(3, {0x15, 0x0D});
    Outcome outcome = outcomeOf([&] { strategy.activateBrailleTable(refused, 4); });
    EXPECT_TRUE(outcome.is<ErrorOnDeviceException>());
    EXPECT_EQ(outcome.message, tag + "Cannot open requested file.");
    // One clock spans the whole test, so this covers the rejected slots and the display's refusal:
    // the pause belongs to a successful activation.
    EXPECT_TRUE(time.clock.sleeps().empty());
}

// Puts the confirmation and a two-byte length, low byte first, in front of the body. A body of 17
// bytes gives 0x11 0x00.
Bytes namesAnswer(const Bytes& body)
{
    return cat({{0x06, 0x45, static_cast<std::uint8_t>(body.size() & 0xFF),
                    static_cast<std::uint8_t>(body.size() >> 8)},
                   body});
}

TEST(SlotTableNames, NineEntriesGiveTheNamedSlots)
{
    BrailleSystemVersion428MaintenanceStrategy strategy;
    ScriptedPort port;
    // Nine entries, a count followed by that many characters. Slot 1 has three, the seven zeros
    // are the empty slots 2 to 8, and slot 9 has five.
    port.answerAfter(1, namesAnswer({3, 'D', 'E', 'U', 0, 0, 0, 0, 0, 0, 0, 5, 'U', 'S', 'A', '8', '0'}));
    BrailleTableNames names;
    // A name from an earlier query must vanish, as the answer replaces the map and is not merged
    // into it.
    names.store(4, u"stale");
    strategy.getBrailleTablesNames(port, names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(toUtf8(names.find(1)), "DEU");
    EXPECT_EQ(toUtf8(names.find(9)), "USA80");
    EXPECT_FALSE(names.contains(4));
    EXPECT_EQ(port.trace(), "P 45 06 16");
}

// The caller's map may change only when the complete body has arrived. The second row announces
// five bytes and delivers two.
TEST(SlotTableNames, BrokenAnswersLeaveTheCallersMap)
{
    const std::string tag = "BrailleSystemVersion428MaintenanceStrategy:getBrailleTablesNames -- ";
    struct Case {
        const char* name;
        Bytes answer;
        std::string text;
    } cases[] = {
        {"one length byte", {0x06, 0x45, 0x05}, "no length received"},
        {"body shorter than its length", {0x06, 0x45, 0x05, 0x00, 0x01, 0x41}, "error on receiving braille table names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrailleSystemVersion428MaintenanceStrategy strategy;
        ScriptedPort port;
        port.answerAfter(1, c.answer);
        BrailleTableNames names;
        names.store(4, u"kept");
        Outcome outcome = outcomeOf([&] { strategy.getBrailleTablesNames(port, names); });
        EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
        EXPECT_EQ(outcome.message, tag + c.text);
        EXPECT_EQ(toUtf8(names.find(4)), "kept");
        EXPECT_EQ(names.size(), 1u);
        EXPECT_EQ(port.trace(), "P 45");
    }
}

// Feeds the parser directly, without a port. Slots count from 1, empty entries use up a number
// without being stored, and an entry whose count runs past the body is dropped whole: {1, 'A', 4,
// 'B', 'C'} keeps slot 1 alone.
TEST(SlotTableNames, ParsingStopsAtTheEndOfTheBody)
{
    struct Case {
        const char* name;
        Bytes body;
        std::vector<std::pair<int, std::string>> expected;
    } cases[] = {
        {"empty body", {}, {}},
        {"all slots empty", Bytes(9, 0), {}},
        {"ends after two entries", {1, 'A', 2, 'B', 'C'}, {{1, "A"}, {2, "BC"}}},
        {"second entry cut short", {1, 'A', 4, 'B', 'C'}, {{1, "A"}}},
        {"count byte past the end is dropped", {1, 'A', 200}, {{1, "A"}}},
        {"bytes after nine entries are ignored", cat({Bytes(8, 0), {1, 'Z', 3, 'X', 'Y', 'Z'}}), {{9, "Z"}}},
        {"longest count", cat({{255}, Bytes(255, 'q')}), {{1, std::string(255, 'q')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrailleTableNames names;
        // Present before each parse, so even an empty body has to clear the map.
        names.store(7, u"old");
        BrailleSystemVersion428MaintenanceStrategy::parseBrailleTableNames(c.body.data(), c.body.size(), names);
        ASSERT_EQ(names.size(), c.expected.size());
        for (const auto& [slot, text] : c.expected)
            EXPECT_EQ(toUtf8(names.find(static_cast<std::uint8_t>(slot))), text) << slot;
    }
}

}  // namespace
