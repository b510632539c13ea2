/*
 * Checks the two extended maintenance strategies byte for byte against a scripted port. A test
 * queues an answer with answerAfter, whose count is the total of bytes written before that answer
 * is due, runs an operation and compares what was sent and what came back. In a trace, P marks a
 * purge and the hex text is the data sent, so order is checked along with content. Failures pass
 * through outcomeOf, which turns a KvException into a class and a message. Exchanges common to
 * both classes loop over kFlavours; the later tests cover where the two differ, the offered
 * services and clones.
 */
#include "maintenance/ExtendedMaintenanceStrategies.h"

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

constexpr std::uint8_t kKvBrlOsType = 0x54;
constexpr std::uint8_t kDnxType = 0x81;
const std::string kNotSupported = "Service isn't supported for currently selected device.";

// The third byte of a frame counts what follows the fourth byte, end byte 0x16 included: here 0x7E
// and 0x16 make 2. A positive acknowledgement needs both 0x07 and 0x7E; the refusal cases below
// change one or the other.
Bytes ack(std::uint8_t type) { return {0x79, type, 0x02, 0x07, 0x7E, 0x16}; }

// The exchanges both classes share, each under its own tags.
struct Flavour {
    // Has to match the class name the strategy puts in its messages, because tag() builds the
    // expected text from it.
    const char* className;
    std::uint8_t type;
    // Returns a new object that the caller owns; the tests put it straight into a unique_ptr.
    std::function<DeviceMaintenanceStrategy*()> make;
};

const Flavour kFlavours[] = {
    {"DnxMaintenanceStrategy", kDnxType, [] { return new DnxMaintenanceStrategy(kDnxType, 0); }},
    {"KvBrlOsMaintenanceStrategy", kKvBrlOsType, [] { return new KvBrlOsMaintenanceStrategy(kKvBrlOsType, 0); }},
};

// For the first flavour and "setBluetoothPin" this gives "DnxMaintenanceStrategy::setBluetoothPin
// -- ", so the operation must be spelled exactly like the method.
std::string tag(const Flavour& f, const char* operation)
{
    return std::string(f.className) + "::" + operation + " -- ";
}

TEST(ExtendedPin, FourCharacterPinFrameAndItsCheckByte)
{
    for (const Flavour& f : kFlavours) {
        SCOPED_TRACE(f.className);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
        ScriptedPort port;
        // The acknowledgement is due after 10 bytes, the full length of the frame: four header
        // bytes, a check byte, four characters and the end byte.
        port.answerAfter(10, ack(f.type));
        EXPECT_TRUE(strategy->setBluetoothPin(port, u"1234"));
        const Bytes& frame = port.written();
        // Stops the test on a wrong length, because the loop below indexes the frame up to byte 8.
        ASSERT_EQ(frame.size(), 10u);
        EXPECT_EQ(hex(frame), hex({0x79, f.type, 0x06, 0x46, 0x36, 0x31, 0x32, 0x33, 0x34, 0x16}));
        unsigned sum = 0;
        // The check byte brings the sum over itself and the PIN to a multiple of 256. For "1234"
        // the characters add up to 0xCA (202), so the check byte is 0x36 (54) and the total is
        // 256. Header and end byte stay out of the sum.
        for (std::size_t i = 4; i < 9; ++i)
            sum += frame[i];
        EXPECT_EQ(sum % 256, 0u);
        // Purged before the frame and after the acknowledgement.
        EXPECT_EQ(port.trace(), "P " + hex(frame) + " P");
    }
}

TEST(ExtendedPin, LongPinIsCutToFortyCharacters)
{
    DnxMaintenanceStrategy strategy(kDnxType, 0);
    ScriptedPort port;
    port.answerAfter(46, ack(kDnxType));
    // Ten characters over the limit. The frame then has 4 + 1 + 40 + 1 = 46 bytes, and its count
    // byte is 42: check byte, 40 characters and end byte.
    const KvString pin(50, u'7');
    EXPECT_TRUE(strategy.setBluetoothPin(port, pin.c_str()));
    const Bytes& frame = port.written();
    ASSERT_EQ(frame.size(), 46u);
    EXPECT_EQ(frame[2], 42);
    // The check byte covers the characters actually sent: 40 * 0x37 is 2200, which leaves 152
    // modulo 256, so 104 (0x68) is expected. Summing all 50 characters would give another value.
    EXPECT_EQ(frame[4], static_cast<std::uint8_t>(0x100 - (40 * 0x37) % 256));
    EXPECT_EQ(hex(Bytes(frame.begin() + 5, frame.end() - 1)), hex(Bytes(40, 0x37)));
    EXPECT_EQ(frame.back(), 0x16);
}

TEST(ExtendedPin, DisplayThatDoesNotAcknowledge)
{
    for (const Flavour& f : kFlavours) {
        SCOPED_TRACE(f.className);
        // Each answer misses the acknowledgement in another place: the fifth byte, the length or
        // the fourth byte. All three have to end in the same exception and text.
        struct Case {
            const char* name;
            Bytes answer;
        } cases[] = {
            {"wrong code", {0x79, f.type, 0x02, 0x07, 0x00, 0x16}},
            {"cut short", {0x79, f.type, 0x02, 0x07}},
            {"a refusal frame", {0x79, f.type, 0x02, 0x15, 0x7E, 0x16}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
            ScriptedPort port;
            port.answerAfter(10, c.answer);
            // outcomeOf catches KvException and what derives from it; anything else escapes and
            // fails the test. is<>() compares the exact class, so throwing a subclass would not
            // pass either.
            Outcome outcome = outcomeOf([&] { strategy->setBluetoothPin(port, u"1234"); });
            EXPECT_TRUE(outcome.is<ErrorOnSettingBluetoothPin>());
            EXPECT_EQ(outcome.message, tag(f, "setBluetoothPin") + "Not ACK for setting bluetooth pin received.");
            // The purge that follows a good acknowledgement also happens before the exception
            // leaves, so leftovers of a bad answer do not reach the next exchange.
            EXPECT_EQ(port.purges(), 2);
        }
    }
}

Bytes pinAnswer(std::uint8_t type, const std::string& pin)
{
    // The count includes the end byte, so "4711" gives 5. It is one byte wide, which limits this
    // helper to PINs of 254 characters.
    Bytes answer = {0x79, type, static_cast<std::uint8_t>(pin.size() + 1), 0x47};
    answer.insert(answer.end(), pin.begin(), pin.end());
    answer.push_back(0x16);
    return answer;
}

TEST(ExtendedPin, ReadingThePin)
{
    for (const Flavour& f : kFlavours) {
        SCOPED_TRACE(f.className);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
        ScriptedPort port;
        port.answerAfter(5, pinAnswer(f.type, "4711"));
        // Filled with x so that a missing terminator shows: the text would then read "4711xxx"
        // instead of "4711".
        char16_t buffer[8] = u"xxxxxxx";
        strategy->getBluetoothPin(port, buffer, 8);
        EXPECT_EQ(toUtf8(buffer), "4711");
        // Reading purges once, before the request. Unlike setting the PIN, it has no purge at the
        // end.
        EXPECT_EQ(port.trace(), "P " + hex({0x79, f.type, 0x01, 0x47, 0x16}));
    }
}

TEST(ExtendedPin, ReadingNeverWritesOutsideTheBuffer)
{
    // The size passed to getBluetoothPin includes the terminator. With size 5, "4711" fits
    // exactly, while "47110" would need 6 and yields an empty string, not a shortened PIN.
    struct Case {
        const char* name;
        Bytes answer;
        unsigned size;
        std::string pin;
    } cases[] = {
        {"exactly fits", pinAnswer(kDnxType, "4711"), 5, "4711"},
        {"one character too long", pinAnswer(kDnxType, "47110"), 5, ""},
        {"much too long", pinAnswer(kDnxType, std::string(200, '9')), 5, ""},
        {"count byte 0", {0x79, kDnxType, 0x00, 0x47}, 5, ""},
        {"only the end byte", {0x79, kDnxType, 0x01, 0x47, 0x16}, 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnxMaintenanceStrategy strategy(kDnxType, 0);
        ScriptedPort port;
        port.answerAfter(5, c.answer);
        // Larger than the size passed in the call, so elements 5 to 15 act as a guard area that
        // must still hold '#' afterwards.
        char16_t buffer[16];
        for (char16_t& ch : buffer)
            ch = u'#';
        // Called without outcomeOf: a PIN that does not fit, or an empty one, is not an error, and
        // an exception here would fail the test.
        strategy.getBluetoothPin(port, buffer, c.size);
        EXPECT_EQ(toUtf8(buffer).substr(0, c.pin.size()), c.pin);
        // This is the real check for the empty cases, since comparing a prefix of length 0
        // succeeds whatever the buffer holds.
        EXPECT_EQ(buffer[c.pin.size()], 0);
        for (unsigned i = c.size; i < 16; ++i)
            EXPECT_EQ(buffer[i], u'#') << i;
    }
}

TEST(ExtendedPin, BrokenAnswerEmptiesTheBuffer)
{
    const std::string base = "DnxMaintenanceStrategy::getBluetoothPin -- ";
    struct Case {
        const char* name;
        Bytes answer;
        // The expected class. A frame that does not match gives ErrorOnReceivingBluetoothPin,
        // while silence lets the port's own CannotReadFromPortException through.
        const std::type_info* type;
        // Empty means the message is not compared, as in the silence case, where the text does not
        // come from the strategy.
        std::string text;
    } cases[] = {
        {"other type", pinAnswer(0x82, "4711"), &typeid(ErrorOnReceivingBluetoothPin), "Error in protocol. Wrong answer-"},
        {"other command", {0x79, kDnxType, 0x05, 0x41, '1', '2', '3', '4', 0x16}, &typeid(ErrorOnReceivingBluetoothPin), "Error in protocol. Wrong answer-"},
        {"no start byte", {0x7A, kDnxType, 0x05, 0x47, '1', '2', '3', '4', 0x16}, &typeid(ErrorOnReceivingBluetoothPin), "Error in protocol. Wrong answer-"},
        {"three header bytes", {0x79, kDnxType, 0x05}, &typeid(ErrorOnReceivingBluetoothPin), "Error in protocol. Wrong answer-"},
        {"body cut short", {0x79, kDnxType, 0x05, 0x47, '1', '2'}, &typeid(ErrorOnReceivingBluetoothPin), "Error in protocol. Wrong size."},
        {"silence", {}, &typeid(CannotReadFromPortException), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DnxMaintenanceStrategy strategy(kDnxType, 0);
        ScriptedPort port;
        port.answerAfter(5, c.answer);
        // Old content must not survive a failure: a caller that ignores the exception would
        // otherwise take "stale" for the PIN.
        char16_t buffer[8] = u"stale";
        Outcome outcome = outcomeOf([&] { strategy.getBluetoothPin(port, buffer, 8); });
        // Ends the test here if nothing was thrown, because outcome.type is then null and the next
        // line dereferences it.
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.message, base + c.text);
        }
        EXPECT_EQ(buffer[0], 0);
    }
}

// Count and body are passed separately, so a test can send a count that disagrees with the number
// of bytes that follow.
Bytes batteryAnswer(std::uint8_t type, std::uint8_t count, const Bytes& body)
{
    return cat({{0x79, type, count, 0x42}, body});
}

TEST(ExtendedBattery, ValuesFromTheFirstSevenBodyBytes)
{
    // The two words are sent high byte first, so 0x12, 0x34 becomes 0x1234, and the three single
    // bytes follow. Count 8 is accepted with a body of 8 bytes and also with one of 17 (7 + 9 +
    // 1); lengths such as 5 and 10 are refused in the next test.
    struct Case {
        const char* name;
        Bytes answer;
        BatteryInfo expected;
    } cases[] = {
        {"count 8", batteryAnswer(kKvBrlOsType, 8, {0x12, 0x34, 0xAB, 0xCD, 0x05, 0x64, 0xFF, 0x16}),
         {0x1234, 0xABCD, 0x05, 0x64, 0xFF}},
        {"17 bytes under count 8",
         batteryAnswer(kKvBrlOsType, 8, cat({{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, Bytes(9, 0xEE), {0x16}})),
         {0x0102, 0x0304, 0x05, 0x06, 0x07}},
        {"longest body", batteryAnswer(kKvBrlOsType, 255, cat({{0x00, 0x10, 0x00, 0x20, 1, 2, 3}, Bytes(248, 0)})),
         {0x0010, 0x0020, 1, 2, 3}},
        // Bytes a short body does not hold count as 0; the end byte is a body byte.
        {"short body", batteryAnswer(kKvBrlOsType, 4, {0x01, 0x02, 0x03, 0x16}), {0x0102, 0x0316, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 0);
        ScriptedPort port;
        port.answerAfter(5, c.answer);
        // Starts at 9 everywhere, so a field the call leaves alone differs from the expected
        // value, also where that value is 0.
        BatteryInfo info{9, 9, 9, 9, 9};
        strategy.requestBatteryInfo(port, &info);
        EXPECT_EQ(info.word1, c.expected.word1);
        EXPECT_EQ(info.word2, c.expected.word2);
        EXPECT_EQ(info.byte1, c.expected.byte1);
        EXPECT_EQ(info.byte2, c.expected.byte2);
        EXPECT_EQ(info.byte3, c.expected.byte3);
        EXPECT_EQ(port.trace(), "P " + hex({0x79, kKvBrlOsType, 0x01, 0x42, 0x16}));
    }
}

TEST(ExtendedBattery, BrokenAnswersClearTheWords)
{
    for (const Flavour& f : kFlavours) {
        SCOPED_TRACE(f.className);
        // The first two answers have a good header and a body length that does not fit count 8;
        // the last two fail at the header already. The two groups have different messages.
        struct Case {
            const char* name;
            Bytes answer;
            std::string text;
        } cases[] = {
            {"ten bytes under count 8", batteryAnswer(f.type, 8, Bytes(10, 0x01)), "Error in protocol. Wrong frame size."},
            {"five bytes under count 8", batteryAnswer(f.type, 8, Bytes(5, 0x01)), "Error in protocol. Wrong frame size."},
            {"other command", cat({{0x79, f.type, 0x08, 0x43}, Bytes(8, 1)}), "Error in protocol. Wrong answer."},
            {"two header bytes", {0x79, f.type}, "Error in protocol. Wrong answer."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
            ScriptedPort port;
            port.answerAfter(5, c.answer);
            BatteryInfo info{9, 9, 9, 9, 9};
            Outcome outcome = outcomeOf([&] { strategy->requestBatteryInfo(port, &info); });
            EXPECT_TRUE(outcome.is<ErrorOnReceivingBatteryInfo>());
            EXPECT_EQ(outcome.message, tag(f, "requestBatteryInfo") + c.text);
            EXPECT_EQ(info.word1, 0);
            EXPECT_EQ(info.word2, 0);
            // A failure resets the two words and leaves the single bytes as they were. Callers
            // cannot rely on the whole structure being cleared.
            EXPECT_EQ(info.byte1, 9u);
        }
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
        // A null target is refused with the operation's own exception before the port is used, so
        // no request goes out whose answer would have nowhere to go.
        ScriptedPort untouched;
        Outcome outcome = outcomeOf([&] { strategy->requestBatteryInfo(untouched, nullptr); });
        EXPECT_TRUE(outcome.is<ErrorOnReceivingBatteryInfo>());
        EXPECT_EQ(outcome.message, tag(f, "requestBatteryInfo") + "Error in parameter.");
        EXPECT_FALSE(untouched.touched());
    }
}

TEST(ExtendedBattery, TestMode)
{
    for (const Flavour& f : kFlavours) {
        SCOPED_TRACE(f.className);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(f.make());
        ScriptedPort port;
        port.answerAfter(5, ack(f.type));
        EXPECT_TRUE(strategy->startBatteryTestMode(port));
        EXPECT_EQ(port.trace(), "P " + hex({0x79, f.type, 0x01, 0x43, 0x16}) + " P");

        // The same strategy object is used again after a success. This answer has 0x06 where an
        // acknowledgement has 0x07, and that alone makes it a refusal.
        ScriptedPort refusing;
        refusing.answerAfter(5, {0x79, f.type, 0x02, 0x06, 0x7E, 0x16});
        Outcome outcome = outcomeOf([&] { strategy->startBatteryTestMode(refusing); });
        EXPECT_TRUE(outcome.is<ErrorStartingBatteryTestMode>());
        EXPECT_EQ(outcome.message, tag(f, "startBatteryTestMode") + "No ACK for starting battery test mode received.");
    }
}

// Year high byte first (0x07EA is 2026), then month 12, day 22, hour 17, minute 42 and second 5.
// The day 22 is 0x16, the value of the end byte, so code that looked for the end byte instead of
// counting would cut the field short.
const Bytes kDate = {0x07, 0xEA, 0x0C, 0x16, 0x11, 0x2A, 0x05};

TEST(ExtendedClock, SettingSendsTheFieldUnchanged)
{
    // Built with flag 1: setting the clock works with it, although the table operations are
    // refused.
    KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 1);
    ScriptedPort port;
    // Twelve bytes make up the request: four header bytes, the seven of the date and the end byte.
    // The count byte is therefore 8.
    port.answerAfter(12, ack(kKvBrlOsType));
    strategy.setRealTimeClock(port, kDate.data());
    EXPECT_EQ(port.trace(), "P " + hex(cat({{0x79, kKvBrlOsType, 0x08, 0x44}, kDate, {0x16}})) + " P");

    ScriptedPort refusing;
    // Differs from a good acknowledgement in the fifth byte alone, 0x7F instead of 0x7E.
    refusing.answerAfter(12, {0x79, kKvBrlOsType, 0x02, 0x07, 0x7F, 0x16});
    Outcome outcome = outcomeOf([&] { strategy.setRealTimeClock(refusing, kDate.data()); });
    EXPECT_TRUE(outcome.is<ErrorOnSettingDateTime>());
    EXPECT_EQ(outcome.message, "KvBrlOsMaintenanceStrategy::setRealTimeClock -- No ACK for setting date and time received.");

    ScriptedPort untouched;
    Outcome missing = outcomeOf([&] { strategy.setRealTimeClock(untouched, nullptr); });
    EXPECT_TRUE(missing.is<ErrorOnSettingDateTime>());
    EXPECT_FALSE(untouched.touched());
}

TEST(ExtendedClock, ReadingTheClock)
{
    KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 0);
    ScriptedPort port;
    // The twelfth byte is 0x00 instead of 0x16 and the answer is still accepted: it has to be
    // there, but its value is not checked.
    port.answerAfter(5, cat({{0x79, kKvBrlOsType, 0x08, 0x45}, kDate, {0x00}}));
    DeviceDateTime now;
    strategy.getRealTimeClock(port, &now);
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.month, 12);
    EXPECT_EQ(now.day, 22);
    EXPECT_EQ(now.hour, 17);
    EXPECT_EQ(now.minute, 42);
    EXPECT_EQ(now.second, 5);
    EXPECT_EQ(port.trace(), "P " + hex({0x79, kKvBrlOsType, 0x01, 0x45, 0x16}));

    // A null target makes reading return quietly without an exception, whereas setting with a null
    // date throws.
    ScriptedPort untouched;
    strategy.getRealTimeClock(untouched, nullptr);
    EXPECT_FALSE(untouched.touched());
}

TEST(ExtendedClock, BrokenAnswersLeaveTheDateAtZero)
{
    // The clock answer must have 12 bytes, count 8 and matching type and command. The first case
    // lacks just the last byte; the second is complete in length but announces 7.
    struct Case {
        const char* name;
        Bytes answer;
    } cases[] = {
        {"eleven bytes", cat({{0x79, kKvBrlOsType, 0x08, 0x45}, kDate})},
        {"count 7", cat({{0x79, kKvBrlOsType, 0x07, 0x45}, kDate, {0x16}})},
        {"other type", cat({{0x79, 0x55, 0x08, 0x45}, kDate, {0x16}})},
        {"other command", cat({{0x79, kKvBrlOsType, 0x08, 0x44}, kDate, {0x16}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 0);
        ScriptedPort port;
        port.answerAfter(5, c.answer);
        // Non-zero start values show what a failure changes: year, month and day go to 0, and the
        // hour keeps its 3.
        DeviceDateTime now{1999, 1, 2, 3, 4, 5};
        Outcome outcome = outcomeOf([&] { strategy.getRealTimeClock(port, &now); });
        EXPECT_TRUE(outcome.is<ErrorOnReceivingDateTime>());
        EXPECT_EQ(outcome.message, "KvBrlOsMaintenanceStrategy::getRealTimeClock -- Error in protocol. Invalid answer.");
        EXPECT_EQ(now.year, 0);
        EXPECT_EQ(now.month, 0);
        EXPECT_EQ(now.day, 0);
        EXPECT_EQ(now.hour, 3);
    }
}

TEST(DnxMaintenance, TablesAndClockDoNothing)
{
    DnxMaintenanceStrategy strategy(kDnxType, 1);
    ScriptedPort port;
    // With a count of 0 the three bytes are ready from the start, so an operation that read
    // anything would lower the unread count checked below.
    port.answerAfter(0, {0x06, 0x06, 0x06});
    const Bytes table(kBrailleTableSize, 0);
    int first = 5, second = 6;
    BrailleTableNames names;
    // One stored name shows that asking for the names does not even clear the list, just as 5, 6
    // and 1999 show that the other outputs stay as they were.
    names.store(2, u"kept");
    DeviceDateTime now{1999, 1, 2, 3, 4, 5};
    strategy.receiveBrailleTable(port, table.data(), u"AB", 0, true);
    strategy.getUsedBrailleTables(port, first, second);
    strategy.activateBrailleTable(port, 77);
    strategy.getBrailleTablesNames(port, names);
    strategy.setRealTimeClock(port, kDate.data());
    strategy.getRealTimeClock(port, &now);
    EXPECT_FALSE(port.touched());
    EXPECT_EQ(port.unread(), 3u);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(now.year, 1999);
}

TEST(DnxMaintenance, InheritedRefusalsKeepTheBaseTags)
{
    DnxMaintenanceStrategy strategy(kDnxType, 0);
    ScriptedPort port;
    Outcome flash = outcomeOf([&] { strategy.deleteFlash(port); });
    EXPECT_TRUE(flash.is<WrongProtocolVersionException>());
    // The message names the base class because the refusal is inherited. An override in
    // DnxMaintenanceStrategy with its own tag would change this text.
    EXPECT_EQ(flash.message, "BrailleSystemVersion2000MaintenanceStrategy::deleteFlash -- " + kNotSupported);
    Outcome reset = outcomeOf([&] { strategy.doFactoryReset(port); });
    EXPECT_EQ(reset.message, "BrailleSystemVersion2000MaintenanceStrategy::doFactoryReset -- " + kNotSupported);
    EXPECT_FALSE(port.touched());
}

TEST(KvBrlOsMaintenance, LegacyFlagRefusesTheTableOperations)
{
    KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 1);
    const Bytes table(kBrailleTableSize, 0);
    int a = 0, b = 0;
    BrailleTableNames names;
    names.store(3, u"kept");
    struct Case {
        const char* operation;
        // Takes the port as an argument so that every case gets a fresh one; strategy, table and
        // outputs are captured by reference.
        std::function<void(SerialPort&)> call;
    } cases[] = {
        {"receiveBrailleTable", [&](SerialPort& p) { strategy.receiveBrailleTable(p, table.data(), u"AB", 1, false); }},
        {"getUsedBrailleTables", [&](SerialPort& p) { strategy.getUsedBrailleTables(p, a, b); }},
        {"activateBrailleTable", [&](SerialPort& p) { strategy.activateBrailleTable(p, 1); }},
        {"getBrailleTablesNames", [&](SerialPort& p) { strategy.getBrailleTablesNames(p, names); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ScriptedPort port;
        Outcome outcome = outcomeOf([&] { c.call(port); });
        EXPECT_TRUE(outcome.is<WrongProtocolVersionException>());
        // The tag is built from the operation text of the case, and here it names
        // KvBrlOsMaintenanceStrategy itself, not a base class.
        EXPECT_EQ(outcome.message, std::string("KvBrlOsMaintenanceStrategy::") + c.operation + " -- " + kNotSupported);
        EXPECT_FALSE(port.touched());
    }
    EXPECT_EQ(names.size(), 1u);
}

TEST(KvBrlOsMaintenance, TableHeaderCarriesAnEmptyDate)
{
    KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 0);
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i);
    // Sixteen bytes. The leading 0x0D, 0x00 is the length, low byte first: 13 bytes lie between it
    // and the end byte. The seven zeros are the date field.
    const Bytes header = cat({{0x0D, 0x00, 0x1C, 0x41, 0x42, 0x05}, Bytes(7, 0x00), {0xC2, 0x0F, 0x16}});
    ScriptedPort port;
    // Running total of bytes written so far. Answers are queued against this total, so the steps
    // below must keep the order in which the strategy sends.
    std::size_t at = 1;
    // Each answer is 0x06 followed by the last byte sent: 0x03 after the opening byte, 0x16 after
    // a block and 0x04 at the end.
    port.answerAfter(at, {0x06, 0x03});
    port.answerAfter(at += header.size(), {0x06, 0x16});
    Bytes expected = cat({{0x03}, header});
    // The 256 table bytes go out in packets of at most 78: three full ones, then 256 - 234 = 22.
    // Each is announced by 0x03 and framed by a two-byte length and 0x16, hence count + 3 below.
    for (std::size_t from : {0, 78, 156, 234}) {
        std::size_t count = from == 234 ? 22 : 78;
        port.answerAfter(at += 1, {0x06, 0x03});
        port.answerAfter(at += count + 3, {0x06, 0x16});
        Bytes packet = {0x03, static_cast<std::uint8_t>(count), 0x00};
        packet.insert(packet.end(), table.begin() + from, table.begin() + from + count);
        packet.push_back(0x16);
        expected = cat({expected, packet});
    }
    port.answerAfter(at + 1, {0x06, 0x04});
    strategy.receiveBrailleTable(port, table.data(), u"AB", 2, true);
    // The closing 0x04 is answered before 0xFF follows as the last byte. A single purge at the
    // start covers the whole transfer.
    EXPECT_EQ(port.trace(), "P " + hex(cat({expected, {0x04, 0xFF}})));

    ScriptedPort untouched;
    // Slot 10 is refused before anything is sent. The check is inherited, and its tag has one
    // colon before the method name where the other tags have two.
    Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(untouched, table.data(), u"AB", 10, false); });
    EXPECT_EQ(outcome.message, "BrailleSystemVersion2000MaintenanceStrategy:receiveBrailleTable -- "
                               "Slotnumber for braille table transmission is out of range.");
    EXPECT_FALSE(untouched.touched());
}

TEST(KvBrlOsMaintenance, WithoutTheLegacyFlagTheTableOperationsAreThoseOf428)
{
    FakeClockScope time;
    KvBrlOsMaintenanceStrategy strategy(kKvBrlOsType, 0);
    ScriptedPort used;
    // The third and fourth bytes of this answer are the two table numbers, in the order first,
    // second.
    used.answerAfter(1, {0x06, 0x0F, 0x03, 0x01, 0x16});
    int first = 0, second = 0;
    strategy.getUsedBrailleTables(used, first, second);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 1);

    ScriptedPort refused;
    refused.answerAfter(1, {0x15, 0x16});
    Outcome outcome = outcomeOf([&] { strategy.activateBrailleTable(refused, 2); });
    // The tag shows that the code which interprets the refusal belongs to the 428 class and is
    // inherited.
    EXPECT_EQ(outcome.message, "BrailleSystemVersion428MaintenanceStrategy:activateBrailleTable -- Buffer overflow.");
}

TEST(ExtendedMaintenance, ServicesAndClones)
{
    struct Case {
        const char* name;
        std::function<DeviceMaintenanceStrategy*()> make;
        // The full set of supported numbers; any other number from -1 to 40 must be refused. For
        // KvBrlOs the legacy flag removes 14, 16, 19 and 22, while for Dnx it changes nothing.
        std::set<int> services;
    } cases[] = {
        {"Dnx", [] { return new DnxMaintenanceStrategy(kDnxType, 0); }, {23, 24, 25, 26}},
        {"Dnx legacy", [] { return new DnxMaintenanceStrategy(kDnxType, 1); }, {23, 24, 25, 26}},
        {"KvBrlOs", [] { return new KvBrlOsMaintenanceStrategy(kKvBrlOsType, 0); }, {14, 16, 19, 22, 23, 24, 25, 26, 27, 28}},
        {"KvBrlOs legacy", [] { return new KvBrlOsMaintenanceStrategy(kKvBrlOsType, 1); }, {23, 24, 25, 26, 27, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DeviceMaintenanceStrategy> strategy(c.make());
        std::unique_ptr<DeviceMaintenanceStrategy> copy(strategy->clone());
        for (int service = -1; service <= 40; ++service) {
            EXPECT_EQ(strategy->isServiceSupported(service), c.services.count(service) == 1) << service;
            EXPECT_EQ(copy->isServiceSupported(service), c.services.count(service) == 1) << service;
        }
        EXPECT_TRUE(copy->usesBrailleTableSlots());
        // typeid on the dereferenced pointers gives the dynamic class, so a clone() inherited from
        // a base class and returning that base would be noticed.
        EXPECT_EQ(typeid(*copy).name(), std::string(typeid(*strategy).name()));
    }
    // The copy speaks with the same device type.
    KvBrlOsMaintenanceStrategy original(0x33, 1);
    // 0x33 is not used as a type elsewhere in these tests, so a copy that fell back on a fixed
    // type would send a different second byte.
    std::unique_ptr<DeviceMaintenanceStrategy> copy(original.clone());
    ScriptedPort port;
    port.answerAfter(5, ack(0x33));
    EXPECT_TRUE(copy->startBatteryTestMode(port));
    EXPECT_EQ(port.written()[1], 0x33);
}

}  // namespace
