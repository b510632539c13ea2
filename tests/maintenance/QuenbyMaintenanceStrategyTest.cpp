/*
 * Tests the Quenby link from the bottom up. First come awaitAck, which judges the device's answer,
 * and throwQuenbyDeviceError, which turns an error code into written bytes and an exception; then
 * the 512-byte table block; and last the strategy that combines them. The strategy tests share a
 * fixture with a scripted port and a fake clock. Since answers are queued by the number of bytes
 * written, the figures in these tests follow the course of the dialogue: command, block, closing
 * bytes and, after a bad first answer, abort and repeat.
 */
#include "maintenance/QuenbyMaintenanceStrategy.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "Outcome.h"
#include "ScriptedPort.h"
#include "protocol/QuenbyLinkProtocol.h"
#include "platform/KvException.h"
#include "support/FakeClock.h"

using namespace KvCom;
using namespace KvTest;

namespace {

const char kTag[] = "Tag -- ";

Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    // The 256 bytes run from 0 to 255 without a repeat, so a shifted or swapped part of the table
    // shows in a comparison.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(i);
    return table;
}

// What awaitAck does with an answer: whether it fails, with which class and
// text, and what it writes back first.
struct AckCase {
    const char* name;
    Bytes answer;
    const std::type_info* failure;  // null: success
    // Starts with a blank of its own, so a full message has two blanks after the dashes. Null
    // means that the text is not compared.
    const char* text;
    // For some codes awaitAck sends bytes before it throws; this is what must have gone out by
    // then.
    Bytes written;
};

TEST(QuenbyAwaitAck, AnswersAndTheirOutcomes)
{
    // With the two bytes added in its case, this stays below the limit of 400 for the recovery
    // read, so the NAK at the end is still seen.
    Bytes garbage(300, 0x41);
    // A first byte of 0x06 succeeds, and 0x15 takes the next byte as the error code. Any other
    // first byte starts a recovery read that collects until silence and then judges the end of
    // what came: a last byte 0x06 succeeds, and 0x15 plus a code fails with that code.
    const AckCase cases[] = {
        {"ack", {0x06}, nullptr, "", {}},
        {"nak 12 answers ack first", {0x15, 0x0C}, &typeid(MaxNumberOfFilesLoadedException), " Maximal number of files loaded.", {0x06}},
        {"nak 13 answers nothing", {0x15, 0x0D}, &typeid(MaxNumberOfBrailleTablesLoadedException), " Maximal number of Braille Tables loaded.", {}},
        {"garbled then ack", {0x41, 0x42, 0x43, 0x06}, nullptr, "", {}},
        {"garbled then nak 12", {0x41, 0x42, 0x43, 0x15, 0x0C}, &typeid(MaxNumberOfFilesLoadedException), " Maximal number of files loaded.", {0x06}},
        {"garbled then nak 14", cat({garbage, {0x15, 0x0E}}), &typeid(FileAlreadyExitsOnDeviceException), " File already exists on device.", {0x06}},
        {"garbled only", {0x41, 0x42}, &typeid(ErrorInProtocolException), " Missing ACK and NAK", {}},
        {"one garbled byte", {0x41}, &typeid(ErrorInProtocolException), " Missing ACK and NAK", {}},
        // The NAK is the first collected byte and its code never came.
        {"garbled then a lone nak", {0x41, 0x15}, &typeid(ErrorInProtocolException), " Missing ACK and NAK", {}},
        {"ack inside garbage is not the end", {0x41, 0x06, 0x42}, &typeid(ErrorInProtocolException), " Missing ACK and NAK", {}},
        {"silence", {}, &typeid(CannotReadFromPortException), nullptr, {}},
        {"nak without code", {0x15}, &typeid(CannotReadFromPortException), nullptr, {}},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        port.answerAfter(0, c.answer);
        Outcome outcome = outcomeOf([&] { awaitAck(port, u"Tag -- "); });
        if (!c.failure) {
            EXPECT_FALSE(outcome.failed) << outcome.message;
        } else {
            // Stops the case if nothing was thrown; outcome.type would be null in the next line.
            ASSERT_TRUE(outcome.failed);
            EXPECT_EQ(outcome.type->name(), std::string(c.failure->name()));
            if (c.text) {
                EXPECT_EQ(outcome.message, kTag + std::string(c.text));
            }
        }
        EXPECT_EQ(hex(port.written()), hex(c.written));
    }
}

TEST(QuenbyAwaitAck, RecoveryReadStopsAfterFourHundredBytes)
{
    // 400 bytes after the first one end with ACK: accepted.
    Bytes exact(401, 0x41);
    // The first byte is read before recovery starts, so 401 bytes put the ACK at exactly the 400th
    // collected position.
    exact.back() = 0x06;
    ScriptedPort accepted;
    accepted.answerAfter(0, exact);
    EXPECT_FALSE(outcomeOf([&] { awaitAck(accepted, u"Tag -- "); }).failed);

    // One more: the ACK is left unread and the 400 collected end in garbage.
    Bytes longer(402, 0x41);
    longer.back() = 0x06;
    ScriptedPort refused;
    refused.answerAfter(0, longer);
    Outcome outcome = outcomeOf([&] { awaitAck(refused, u"Tag -- "); });
    EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
    // The one byte left is the ACK itself: the limit ends the read, not the arrival of an ACK.
    EXPECT_EQ(refused.unread(), 1u);
}

TEST(QuenbyAwaitAck, HidPortSilenceEndsTheRecoveryRead)
{
    // A HID port never throws on silence; its readByte would give 0 after
    // each time-out, 400 times over.
    struct Case {
        const char* name;
        Bytes answer;
        bool confirmed;
    } cases[] = {
        {"garbled then silence", {0x41, 0x42}, false},
        {"garbled then ack", {0x41, 0x42, 0x06}, true},
        {"silence from the start", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port;
        port.useHidSemantics();
        port.answerAfter(0, c.answer);
        Outcome outcome = outcomeOf([&] { awaitAck(port, u"Tag -- "); });
        EXPECT_EQ(outcome.failed, !c.confirmed);
        if (!c.confirmed) {
            // Here silence from the start also ends as a missing ACK, whereas a port that throws
            // on silence reports CannotReadFromPortException.
            EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
            EXPECT_EQ(outcome.message, "Tag --  Missing ACK and NAK");
        }
        // Allows two reads beyond the bytes supplied, for example 4 calls for a two-byte answer. A
        // loop that took time-outs for data would come near 400.
        EXPECT_LE(port.readCalls(), static_cast<int>(c.answer.size()) + 2);
    }
}

struct ErrorCase {
    std::uint8_t code;
    Bytes written;
    const std::type_info* type;
    const char* text;
};

TEST(QuenbyDeviceError, EveryCodeWritesItsAnswerAndThrowsItsClass)
{
    // Codes 7 to 10, 12 and 14 write 0x06 first; 7 and 10 then add 0x05, 0xFF, and 8 adds 0x04.
    // The other codes write nothing. 0, 15 and 255 lie outside the known range and share the
    // general text.
    const ErrorCase cases[] = {
        {1, {}, &typeid(ErrorOnDeviceException), " Watchdog error."},
        {2, {}, &typeid(ErrorOnDeviceException), " Block Null not readable."},
        {3, {}, &typeid(ErrorOnDeviceException), " No flash memory found."},
        {4, {}, &typeid(ErrorOnDeviceException), " Too much defective blocks."},
        {5, {}, &typeid(ErrorOnDeviceException), " Keyboard buffer overflow."},
        {6, {}, &typeid(ErrorOnDeviceException), " Parity or framing error."},
        {7, {0x06, 0x05, 0xFF}, &typeid(ErrorOnDeviceException), " Defective memory block detected. Reset forced."},
        {8, {0x06, 0x04}, &typeid(NotEnoughMemoryException), " Not enough memory."},
        {9, {0x06}, &typeid(ErrorInProtocolException), " Page frame error."},
        {10, {0x06, 0x05, 0xFF}, &typeid(ErrorInProtocolException), " File frame error."},
        {11, {}, &typeid(ErrorOnDeviceException), " Unauthorized access to block 0."},
        {12, {0x06}, &typeid(MaxNumberOfFilesLoadedException), " Maximal number of files loaded."},
        {13, {}, &typeid(MaxNumberOfBrailleTablesLoadedException), " Maximal number of Braille Tables loaded."},
        {14, {0x06}, &typeid(FileAlreadyExitsOnDeviceException), " File already exists on device."},
        {0, {}, &typeid(ErrorInProtocolException), " No detailled description available."},
        {15, {}, &typeid(ErrorInProtocolException), " No detailled description available."},
        {255, {}, &typeid(ErrorInProtocolException), " No detailled description available."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        ScriptedPort port;
        // No answer is queued: the function gets the code from its caller and has to throw without
        // reading.
        Outcome outcome = outcomeOf([&] { throwQuenbyDeviceError(port, c.code, u"Tag -- "); });
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        EXPECT_EQ(outcome.message, kTag + std::string(c.text));
        EXPECT_EQ(hex(port.written()), hex(c.written));
    }
}

struct NameCase {
    const char16_t* name;
    // Always eight bytes: shorter names are filled with 0x20 and longer ones cut, so
    // "GERMAN80CELLS" becomes "GERMAN80".
    Bytes field;
};

TEST(QuenbyTableBlock, NameFieldMarkersAndSize)
{
    const Bytes table = tableImage();
    const NameCase cases[] = {
        {u"ABC", {0x41, 0x42, 0x43, 0x20, 0x20, 0x20, 0x20, 0x20}},
        {u"GERMAN80CELLS", {0x47, 0x45, 0x52, 0x4D, 0x41, 0x4E, 0x38, 0x30}},
        {u"12345678", {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38}},
        // Only the low byte of each character goes into the field.
        {u"\u0141x", {0x41, 0x78, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(toUtf8(c.name));
        auto block = QuenbyMaintenanceStrategy::buildTableBlock(table.data(), c.name);
        // The parts add up to 512: marker 1, name 8, marker 1, table 256, marker 1 and filling
        // 245. Stopping on another size keeps the fixed offsets below inside the block.
        ASSERT_EQ(block.size(), 512u);
        EXPECT_EQ(block[0], 0x1C);
        EXPECT_EQ(hex(Bytes(block.begin() + 1, block.begin() + 9)), hex(c.field));
        EXPECT_EQ(block[9], 0x0F);
        EXPECT_EQ(hex(Bytes(block.begin() + 10, block.begin() + 266)), hex(table));
        EXPECT_EQ(block[266], 0x17);
        EXPECT_EQ(hex(Bytes(block.begin() + 267, block.end())), hex(Bytes(245, 0x20)));
    }
}

// A new fixture is built for each test, so port and clock start empty each time.
class QuenbyMaintenance : public ::testing::Test {
protected:
    FakeClockScope time;
    QuenbyMaintenanceStrategy strategy;
    ScriptedPort port;
    Bytes table = tableImage();
    // Must stay declared after table: members are initialised in order of declaration, and this
    // lambda reads table. The result is copied into Bytes so that it can be joined with other
    // sequences.
    Bytes block = [this] {
        auto b = QuenbyMaintenanceStrategy::buildTableBlock(table.data(), u"ENGLISH");
        return Bytes(b.begin(), b.end());
    }();
};

TEST_F(QuenbyMaintenance, SendsATableInOneBlockAfterTheCommand)
{
    port.answerAfter(2, {0x06});
    // The counts are totals: 2 command bytes, 512 for the block and 1 for the closing 0x16, then
    // one more for 0x04. The block and the 0x16 share one acknowledgement.
    port.answerAfter(2 + 512 + 1, {0x06});
    port.answerAfter(2 + 512 + 2, {0x06});
    // Slot 99 and the flag leave no mark in the bytes sent; this device takes the table by name,
    // without a slot.
    strategy.receiveBrailleTable(port, table.data(), u"ENGLISH", 99, true);
    EXPECT_EQ(port.trace(), hex(cat({{0x05, 0x04}, block, {0x16, 0x04}})));
    EXPECT_EQ(port.purges(), 0);
}

TEST_F(QuenbyMaintenance, GarbledAnswerToTheFirstCommandAbortsAndAsksOnce)
{
    // The second answer is due at 6 because 2 bytes of command, 2 of abort (0x05, 0xFF) and 2 of
    // repeated command have gone out by then.
    port.answerAfter(2, {0x41, 0x42, 0x43});  // then silence
    port.answerAfter(6, {0x06});              // after the abort and the repeated command
    port.answerAfter(6 + 512 + 1, {0x06});
    port.answerAfter(6 + 512 + 2, {0x06});
    strategy.receiveBrailleTable(port, table.data(), u"ENGLISH", 1, false);
    // Purging on both sides of the abort drops the rest of the garbled answer and anything the
    // abort itself brings in before the command is repeated.
    EXPECT_EQ(port.trace(), "05 04 P 05 FF P " + hex(cat({{0x05, 0x04}, block, {0x16, 0x04}})));
}

TEST_F(QuenbyMaintenance, SecondFailureOfTheFirstCommandPropagates)
{
    port.answerAfter(2, {0x41});
    port.answerAfter(6, {0x15, 0x0D});
    Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(port, table.data(), u"ENGLISH", 1, false); });
    EXPECT_TRUE(outcome.is<MaxNumberOfBrailleTablesLoadedException>());
    EXPECT_EQ(outcome.message,
              "QuenbyMaintenanceStrategy::receiveBrailleTable --  Maximal number of Braille Tables loaded.");
    // There is a single repeat. Code 13 writes nothing, so the trace ends with the second command
    // and no table data follows.
    EXPECT_EQ(port.trace(), "05 04 P 05 FF P 05 04");
}

TEST_F(QuenbyMaintenance, FailureAfterTheBlockHasNoRecovery)
{
    port.answerAfter(2, {0x06});
    // Error 9 arrives where the block should be acknowledged. The 0x06 at the end of the expected
    // trace is the reply to that code; no abort and no second attempt come after it.
    port.answerAfter(2 + 512 + 1, {0x15, 0x09});
    Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(port, table.data(), u"ENGLISH", 1, false); });
    EXPECT_TRUE(outcome.is<ErrorInProtocolException>());
    EXPECT_EQ(outcome.message, "QuenbyMaintenanceStrategy::receiveBrailleTable --  Page frame error.");
    EXPECT_EQ(port.trace(), hex(cat({{0x05, 0x04}, block, {0x16, 0x06}})));
}

TEST_F(QuenbyMaintenance, MissingNameOrTableIsRefusedBeforeAnythingIsSent)
{
    // The cast is needed because the loop deduces one element type for the whole list, and a bare
    // nullptr has a type of its own.
    for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
        Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(port, table.data(), name, 1, false); });
        EXPECT_TRUE(outcome.is<IllegalSourceFileNameException>());
        EXPECT_EQ(outcome.message, "QuenbyMaintenanceStrategy::receiveBrailleTable -- Braille table name is empty.");
    }
    Outcome noTable = outcomeOf([&] { strategy.receiveBrailleTable(port, nullptr, u"ENGLISH", 1, false); });
    EXPECT_TRUE(noTable.is<InvalidArgumentException>());
    // The port is shared by all three refusals, so this one check covers them together.
    EXPECT_FALSE(port.touched());
}

TEST_F(QuenbyMaintenance, DeleteFlashWaitsBeforeItReadsTheAnswer)
{
    port.answerAfter(2, {0x06});
    strategy.deleteFlash(port);
    EXPECT_EQ(port.trace(), "05 03");
    // Exactly one wait of 250 is recorded. This has to be read before the second deleteFlash
    // below, which uses the same clock.
    EXPECT_EQ(time.clock.sleeps(), std::vector<std::uint32_t>{250});

    ScriptedPort failing;
    failing.answerAfter(2, {0x15, 0x03});
    Outcome outcome = outcomeOf([&] { strategy.deleteFlash(failing); });
    EXPECT_TRUE(outcome.is<ErrorOnDeviceException>());
    EXPECT_EQ(outcome.message, "QuenbyMaintenanceStrategy::deleteFlash --  No flash memory found.");
}

TEST_F(QuenbyMaintenance, FactoryResetReturnsWithoutReading)
{
    // The queued answer would be an error if it were read. It stays unread, so a device that
    // restarts without a proper reply cannot make the reset fail.
    port.answerAfter(2, {0x15, 0x01});
    strategy.doFactoryReset(port);
    EXPECT_EQ(port.trace(), "05 0F");
    EXPECT_EQ(port.unread(), 2u);
}

TEST_F(QuenbyMaintenance, OtherOperationsAreRefusedWithTheirTags)
{
    struct Refused {
        const char* operation;
        std::function<void()> call;
    };
    char16_t pin[8];
    int a = 0, b = 0;
    BrailleTableNames names;
    BatteryInfo battery;
    DeviceDateTime clockValue;
    const std::uint8_t date[7] = {};
    // All cases run on the fixture's port, and the final check proves that none of the refusals
    // used it.
    const Refused cases[] = {
        {"getUsedBrailleTables", [&] { strategy.getUsedBrailleTables(port, a, b); }},
        {"activateBrailleTable", [&] { strategy.activateBrailleTable(port, 1); }},
        {"getBrailleTablesNames", [&] { strategy.getBrailleTablesNames(port, names); }},
        {"setBluetoothPin", [&] { strategy.setBluetoothPin(port, u"1234"); }},
        {"getBluetoothPin", [&] { strategy.getBluetoothPin(port, pin, 8); }},
        {"requestBatteryInfo", [&] { strategy.requestBatteryInfo(port, &battery); }},
        {"startBatteryTestMode", [&] { strategy.startBatteryTestMode(port); }},
        {"setRealTimeClock", [&] { strategy.setRealTimeClock(port, date); }},
        {"getRealTimeClock", [&] { strategy.getRealTimeClock(port, &clockValue); }},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.operation);
        Outcome outcome = outcomeOf(c.call);
        EXPECT_TRUE(outcome.is<WrongProtocolVersionException>());
        EXPECT_EQ(outcome.message, std::string("QuenbyMaintenanceStrategy::") + c.operation +
                                       " -- Service isn't supported for currently selected device.");
    }
    EXPECT_FALSE(port.touched());
}

TEST_F(QuenbyMaintenance, ServicesAndClone)
{
    // The loop also checks that no other number up to 40 is offered by accident. Services and
    // slots go together with the refusals above: there is no way to list or activate tables.
    for (int service = 0; service <= 40; ++service)
        EXPECT_EQ(strategy.isServiceSupported(service), service == 2 || service == 3 || service == 14) << service;
    EXPECT_FALSE(strategy.usesBrailleTableSlots());
    std::unique_ptr<DeviceMaintenanceStrategy> copy(strategy.clone());
    EXPECT_NE(dynamic_cast<QuenbyMaintenanceStrategy*>(copy.get()), nullptr);
}

}  // namespace
