// The maintenance strategies against the simulated displays, checked on the
// simulator's trace of the line.
#include <gtest/gtest.h>

#include <memory>

#include "Outcome.h"
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "maintenance/ExtendedMaintenanceStrategies.h"
#include "maintenance/QuenbyMaintenanceStrategy.h"
#include "sim/MaintenanceHandlers.h"
#include "sim/SimCatalogue.h"
#include "sim/SimPort.h"
#include "support/Bytes.h"
#include "support/FakeClock.h"

using namespace KvCom;
using KvSim::Bytes;
using KvSim::SimFault;
using KvTest::cat;
using KvTest::Outcome;
using KvTest::outcomeOf;

namespace {

// One simulated display with its port and a fake clock. The declaration order matters: members are
// built top down, so the clock scope is in place before the display exists, and the display exists
// before the port's initializer dereferences it. Destruction runs the other way round, so the port
// goes before the display.
class Simulated {
public:
    Simulated(std::uint8_t type, int version) : display(KvSim::makeDisplay(type, version)), port(*display) {}

    KvSim::SimDisplay& sim() { return *display; }
    std::string trace() const { return display->trace().describe(); }
    Bytes toDisplay() const { return display->trace().toDisplay(); }

    KvTest::FakeClockScope time;
    std::unique_ptr<KvSim::SimDisplay> display;
    KvSim::SimPort port;
};

// Byte i holds 255 - i modulo 256, so neighbouring bytes differ and a shifted, dropped or repeated
// piece shows up in a comparison.
Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
    return table;
}

// Builds the trace expected of a whole table transfer: a purge, the header, the table in packets,
// then the closing command. The header and every packet are announced by their own 03, confirmed
// with 06 03, while the frame itself is confirmed with 06 16.
std::string slotTableTrace(const Bytes& header, const Bytes& table)
{
    std::string t = "open\npurge\n> 03\n< 06 03\n> " + KvSim::hexText(header) + "\n< 06 16\n";
    for (std::size_t from = 0; from < table.size(); from += 78) {
        // The last packet is short when the size is no multiple of 78: a table of 256 bytes would
        // go out as 78, 78, 78 and 22. The count fits the low length byte, so the high one stays
        // 00.
        std::size_t count = std::min<std::size_t>(78, table.size() - from);
        Bytes frame = {static_cast<std::uint8_t>(count), 0x00};
        frame.insert(frame.end(), table.begin() + from, table.begin() + from + count);
        frame.push_back(0x16);
        t += "> 03\n< 06 03\n> " + KvSim::hexText(frame) + "\n< 06 16\n";
    }
    // The closing 0xFF is the identification command too, and the display answers it.
    return t + "> 04\n< 06 04\n> FF\n< FE 74\n";
}

// The header's length comes low byte first and counts from 1C through 0F: 1C 41 42 05 81 0F are
// six bytes, hence 06 00. The length itself and the final 16 are not counted. Slot 1 appears as
// attribute 0x81, that is 0x80 + 1.
TEST(SimulatedSlotMaintenance, TableIntoSlotOneOfAPellin)
{
    Simulated s(0x74, 0);
    const Bytes table = tableImage();
    BrailleSystemVersion2000MaintenanceStrategy strategy;
    strategy.receiveBrailleTable(s.port, table.data(), u"AB", 1, false);
    EXPECT_EQ(s.trace(), slotTableTrace({0x06, 0x00, 0x1C, 0x41, 0x42, 0x05, 0x81, 0x0F, 0x16}, table));
    EXPECT_EQ(s.sim().state().text(KvSim::tableNameKey(1)), "AB");
    EXPECT_EQ(s.sim().state().bytes(KvSim::tableDataKey(1)), table);
}

// Without a name, 05 follows 1C directly and the length drops to 4. The attribute 0xC3 is 0x80 + 3
// for the slot plus 0x40 for the backward search.
TEST(SimulatedSlotMaintenance, EmptyNameAndBackwardSearchOn2005)
{
    Simulated s(0x74, 1);
    const Bytes table = tableImage();
    BrailleSystemVersion2005MaintenanceStrategy strategy;
    strategy.receiveBrailleTable(s.port, table.data(), u"", 3, true);
    EXPECT_EQ(s.trace(), slotTableTrace({0x04, 0x00, 0x1C, 0x05, 0xC3, 0x0F, 0x16}, table));
    auto* handler = s.sim().handler<KvSim::SlotMaintenanceHandler>();
    ASSERT_EQ(handler->images().size(), 1u);
    EXPECT_EQ(handler->images()[0].attribute, 0xC3);
}

// The arguments have to be checked before the port is used. The trace ends at "open", so not even
// the purge that starts a transfer went out. Slot 3 is a valid slot, so the third refusal is due
// to the backward search alone, which the 2005 strategy accepts.
TEST(SimulatedSlotMaintenance, RefusedArgumentsNeverReachTheLine)
{
    Simulated s(0x74, 0);
    const Bytes table = tableImage();
    BrailleSystemVersion2000MaintenanceStrategy strategy;
    for (int slot : {0, 10})
        EXPECT_TRUE(outcomeOf([&] { strategy.receiveBrailleTable(s.port, table.data(), u"AB", slot, false); })
                        .is<InvalidArgumentException>());
    Outcome backward = outcomeOf([&] { strategy.receiveBrailleTable(s.port, table.data(), u"AB", 3, true); });
    EXPECT_TRUE(backward.is<WrongProtocolVersionException>());
    Outcome pin = outcomeOf([&] { strategy.setBluetoothPin(s.port, u"1234"); });
    EXPECT_EQ(pin.message, "BrailleSystemVersion2000MaintenanceStrategy:setBluetoothPin -- "
                           "Service isn't supported for currently selected device.");
    EXPECT_EQ(s.trace(), "open\n");
}

// Breaks the transfer at different points. Answers count from 0 in the order of slotTableTrace: 0
// confirms the first 03, 1 the header frame, 2 the 03 of the first packet. With a table of 256
// bytes, 9 is the reply to the fourth and last data frame.
TEST(SimulatedSlotMaintenance, DisplayFaultsBecomeTheirExceptions)
{
    struct Case {
        const char* name;
        SimFault fault;
        const std::type_info* type;
        std::string text;
    } cases[] = {
        {"ack with a wrong byte", SimFault::wrongAcknowledgement(0x05, 1).forHandler("slot-maintenance").onAnswer(0),
         &typeid(WrongCommandConfirmedException), " Wrong command byte received."},
        {"editor open", SimFault::garbage({0x15, 21}).forHandler("slot-maintenance").onAnswer(1),
         &typeid(ErrorOnDeviceException), " Editor is open."},
        {"code 25", SimFault::garbage({0x15, 25}).forHandler("slot-maintenance").onAnswer(2),
         &typeid(ErrorInProtocolException), " No detailled description available."},
        {"code 27", SimFault::garbage({0x15, 27}).forHandler("slot-maintenance").onAnswer(9),
         &typeid(ErrorInProtocolException), " No detailled description available."},
        {"silent display", SimFault::silence().forHandler("slot-maintenance").onAnswer(0),
         &typeid(CannotReadFromPortException), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Simulated s(0x78, 3);
        s.sim().addFault(c.fault);
        const Bytes table = tableImage();
        BrailleSystemVersion428MaintenanceStrategy strategy;
        Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(s.port, table.data(), u"AB", 2, false); });
        // The type is dereferenced next, so the test has to stop here if nothing was thrown.
        ASSERT_TRUE(outcome.failed);
        EXPECT_EQ(outcome.type->name(), std::string(c.type->name()));
        // An empty text means that only the exception type is checked. The prefix names the 2000
        // strategy although the 428 one is called, so the tag does not follow the object's own
        // class.
        if (!c.text.empty()) {
            EXPECT_EQ(outcome.message, "BrailleSystemVersion2000MaintenanceStrategy:receiveBrailleTable -- " + c.text);
        }
        // Holds for the late fault as well: the slot gets no name unless the transfer runs to its
        // end.
        EXPECT_FALSE(s.sim().state().has(KvSim::tableNameKey(2)));
    }
}

// Runs three requests on one port, so the final trace shows that each starts with its own purge.
// The state is seeded directly, without a transfer, to leave the trace free of table data.
TEST(SimulatedSlotMaintenance, UsedTablesActivationAndNames)
{
    Simulated s(0x78, 3);
    KvSim::SimState& state = s.sim().state();
    state.setText(KvSim::tableNameKey(1), "DEU");
    state.setText(KvSim::tableNameKey(9), "USA80");
    state.setNumber(KvSim::kActiveTableKey, 9);
    BrailleSystemVersion428MaintenanceStrategy strategy;

    // Starting at -1 makes an output that was never written visible.
    int first = -1, second = -1;
    strategy.getUsedBrailleTables(s.port, first, second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 9);

    // The names answer has length 11 00, which is 17: slot 1 takes 03 and three letters, slots 2
    // to 8 one zero byte each, slot 9 takes 05 and five letters, so 4 + 7 + 6. Slots of length
    // zero are left out of the result, hence two names and not nine.
    BrailleTableNames names;
    strategy.getBrailleTablesNames(s.port, names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(toUtf8(names.find(1)), "DEU");
    EXPECT_EQ(toUtf8(names.find(9)), "USA80");

    // Slot 0 is a valid argument here, unlike in receiveBrailleTable.
    strategy.activateBrailleTable(s.port, 0);
    EXPECT_EQ(state.number(KvSim::kActiveTableKey, -1), 0);
    // Looks at the most recent sleep, so it has to come before any further call on the strategy.
    // The fake clock only records the 3000.
    EXPECT_EQ(s.time.clock.sleeps().back(), 3000u);

    EXPECT_EQ(s.trace(),
              "open\n"
              "purge\n> 0F\n< 06 0F 02 09 16\n> 06 16\n"
              "purge\n> 45\n< 06 45 11 00 03 44 45 55 00 00 00 00 00 00 00 05 55 53 41 38 30\n> 06 16\n"
              "purge\n> 44\n< 06 44\n> 00 16\n< 06 16\n");
    EXPECT_TRUE(s.sim().unhandledInput().empty());
}

TEST(SimulatedExtendedMaintenance, PinSetAndRead)
{
    Simulated s(0x81, 1);
    DnxMaintenanceStrategy strategy(0x81, 0);
    EXPECT_TRUE(strategy.setBluetoothPin(s.port, u"1234"));
    // Taken before any other request, because the trace keeps growing and the checks below index
    // from the start of this one frame.
    const Bytes frame = s.toDisplay();
    ASSERT_EQ(frame.size(), 10u);
    EXPECT_EQ(frame[2], 6);
    unsigned sum = 0;
    // Bytes 4 to 8 must add up to a multiple of 256. The digits 31 32 33 34 give 202, so one more
    // byte of 54 (0x36) brings the sum to 256.
    for (std::size_t i = 4; i < 9; ++i)
        sum += frame[i];
    EXPECT_EQ(sum % 256, 0u);
    EXPECT_EQ(s.sim().state().text(KvSim::kPinKey), "1234");

    // Room for the 40 characters that a PIN can keep, plus the terminator.
    char16_t pin[41];
    strategy.getBluetoothPin(s.port, pin, 41);
    EXPECT_EQ(toUtf8(pin), "1234");

    // A longer PIN is cut and not refused: of 50 characters the first 40 are stored, and the call
    // still returns true.
    const KvString longPin(50, u'5');
    EXPECT_TRUE(strategy.setBluetoothPin(s.port, longPin.c_str()));
    EXPECT_EQ(s.sim().state().text(KvSim::kPinKey), std::string(40, '5'));
    strategy.getBluetoothPin(s.port, pin, 41);
    EXPECT_EQ(toUtf8(pin), std::string(40, '5'));
}

// The two words travel high byte first: 10 68 becomes 0x1068 and 0B B8 becomes 0x0BB8. The three
// single bytes follow.
TEST(SimulatedExtendedMaintenance, BatteryWithTheLongBody)
{
    Simulated s(0x54, 300);
    s.sim().state().set(KvSim::kBatteryKey, {0x10, 0x68, 0x0B, 0xB8, 0x5A, 0x02, 0x01});
    s.sim().state().setNumber(KvSim::kBatteryLongBodyKey, 1);
    KvBrlOsMaintenanceStrategy strategy(0x54, 0);
    BatteryInfo info;
    strategy.requestBatteryInfo(s.port, &info);
    EXPECT_EQ(info.word1, 0x1068);
    EXPECT_EQ(info.word2, 0x0BB8);
    EXPECT_EQ(info.byte1, 0x5Au);
    EXPECT_EQ(info.byte2, 0x02u);
    EXPECT_EQ(info.byte3, 0x01u);
    // Proves that the long form was really sent: 21 bytes for seven stored values, which the
    // strategy must still find in their places. Checked before the test mode request, whose answer
    // would add to the count.
    EXPECT_EQ(s.sim().trace().fromDisplay().size(), 4u + 17u);

    EXPECT_TRUE(strategy.startBatteryTestMode(s.port));
    EXPECT_EQ(s.sim().state().number(KvSim::kBatteryTestKey, 0), 1);
}

// The fields are plain binary, not decimal digits, with the year high byte first: 07 EA is 7 * 256
// + 234 = 2026, 16 is day 22 and 30 is second 48.
TEST(SimulatedExtendedMaintenance, ClockSetReadAndAShortAnswer)
{
    Simulated s(0x54, 300);
    KvBrlOsMaintenanceStrategy strategy(0x54, 0);
    const Bytes field = {0x07, 0xEA, 0x0C, 0x16, 0x12, 0x07, 0x30};
    strategy.setRealTimeClock(s.port, field.data());
    EXPECT_EQ(s.sim().state().bytes(KvSim::kClockKey), field);
    DeviceDateTime now;
    strategy.getRealTimeClock(s.port, &now);
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.month, 12);
    EXPECT_EQ(now.day, 22);
    EXPECT_EQ(now.hour, 18);
    EXPECT_EQ(now.minute, 7);
    EXPECT_EQ(now.second, 48);

    s.sim().addFault(SimFault::truncate(11).forHandler("extended-maintenance"));
    // Filled with nonzero values so that the zeros below can only come from the failed call, which
    // clears the date before it throws.
    DeviceDateTime broken{2000, 5, 6, 7, 8, 9};
    Outcome outcome = outcomeOf([&] { strategy.getRealTimeClock(s.port, &broken); });
    EXPECT_TRUE(outcome.is<ErrorOnReceivingDateTime>());
    EXPECT_EQ(outcome.message, "KvBrlOsMaintenanceStrategy::getRealTimeClock -- Error in protocol. Invalid answer.");
    EXPECT_EQ(broken.year, 0);
    EXPECT_EQ(broken.month, 0);
    EXPECT_EQ(broken.day, 0);
}

// The second constructor argument selects the behaviour. With 0 the table goes out with a dated
// header, whose seven date bytes are all zero since the caller supplies no date. With 1 the names
// request is refused before anything reaches the line.
TEST(SimulatedExtendedMaintenance, KvBrlOsTablesWithAndWithoutTheLegacyFlag)
{
    Simulated s(0x54, 300);
    const Bytes table = tableImage();
    KvBrlOsMaintenanceStrategy current(0x54, 0);
    current.receiveBrailleTable(s.port, table.data(), u"AB", 4, false);
    auto* handler = s.sim().handler<KvSim::SlotMaintenanceHandler>();
    ASSERT_EQ(handler->images().size(), 1u);
    EXPECT_TRUE(handler->images()[0].dated);
    EXPECT_EQ(handler->images()[0].dateTime, Bytes(7, 0x00));
    EXPECT_EQ(s.sim().state().text(KvSim::tableNameKey(4)), "AB");

    Simulated old(0x54, 0);
    KvBrlOsMaintenanceStrategy legacy(0x54, 1);
    BrailleTableNames names;
    Outcome outcome = outcomeOf([&] { legacy.getBrailleTablesNames(old.port, names); });
    EXPECT_EQ(outcome.message, "KvBrlOsMaintenanceStrategy::getBrailleTablesNames -- "
                               "Service isn't supported for currently selected device.");
    EXPECT_FALSE(legacy.isServiceSupported(14));
    EXPECT_EQ(old.trace(), "open\n");
}

// googletest builds a new fixture for each test, so every one starts with an empty table store and
// a fresh trace.
class SimulatedQuenby : public ::testing::Test {
protected:
    Simulated s{144, 0};
    QuenbyMaintenanceStrategy strategy;
    Bytes table = tableImage();

    // The frame as it appears on the line, that is the built block and the closing 16. The block
    // comes from the strategy's own builder, so its layout is pinned by the literal bytes in
    // ShortAndLongNames.
    Bytes blockOf(const char16_t* name)
    {
        auto block = QuenbyMaintenanceStrategy::buildTableBlock(table.data(), name);
        return cat({Bytes(block.begin(), block.end()), {0x16}});
    }
};

// Names fill exactly eight characters: ABC is padded with spaces on the line but stored without
// them, and GERMAN80CELLS is cut to GERMAN80.
TEST_F(SimulatedQuenby, ShortAndLongNames)
{
    strategy.receiveBrailleTable(s.port, table.data(), u"ABC", 0, false);
    strategy.receiveBrailleTable(s.port, table.data(), u"GERMAN80CELLS", 0, false);
    EXPECT_EQ(s.sim().state().bytes(KvSim::quenbyTableKey("ABC")), table);
    EXPECT_EQ(s.sim().state().bytes(KvSim::quenbyTableKey("GERMAN80")), table);
    const Bytes sent = s.toDisplay();
    // Each transfer writes the two command bytes 05 04, a block of 512 bytes with its closing 16,
    // and a final 04.
    ASSERT_EQ(sent.size(), 2 * (2 + 513 + 1));
    // Offset 3 skips 05 04 and the block's first byte, so the name occupies block bytes 1 to 8.
    EXPECT_EQ(KvSim::hexText(Bytes(sent.begin() + 3, sent.begin() + 11)), "41 42 43 20 20 20 20 20");
    EXPECT_EQ(sent[2 + 266], 0x17);
    EXPECT_EQ(s.trace(), "open\n> 05 04\n< 06\n> " + KvSim::hexText(blockOf(u"ABC")) + "\n< 06\n> 04\n< 06\n" +
                             "> 05 04\n< 06\n> " + KvSim::hexText(blockOf(u"GERMAN80CELLS")) + "\n< 06\n> 04\n< 06\n");
}

// The garbage holds neither 06 nor 15, so the strategy aborts with 05 FF and starts again once.
// The purges on both sides of the abort keep leftover bytes from being read as the reply to the
// repeated 05 04.
TEST_F(SimulatedQuenby, GarbageThenSilenceGivesOneAbortAndOneRepeat)
{
    s.sim().addFault(SimFault::garbage({0x41, 0x42, 0x43}).forHandler("quenby-maintenance").onAnswer(0));
    strategy.receiveBrailleTable(s.port, table.data(), u"ENGLISH", 0, false);
    EXPECT_EQ(s.trace(), "open\n> 05 04\n< 41 42 43\npurge\n> 05 FF\npurge\n> 05 04\n< 06\n> " +
                             KvSim::hexText(blockOf(u"ENGLISH")) + "\n< 06\n> 04\n< 06\n");
    EXPECT_TRUE(s.sim().state().has(KvSim::quenbyTableKey("ENGLISH")));
}

// The last two bytes, 15 0C, count as a refusal with code 12 despite the garbage before them. The
// strategy answers it with 06 and throws at once, without abort or repeat.
TEST_F(SimulatedQuenby, GarbledReplyEndingInCodeTwelveIsAnsweredThenThrown)
{
    s.sim().addFault(SimFault::garbage({0x41, 0x42, 0x15, 0x0C}).forHandler("quenby-maintenance").onAnswer(0));
    Outcome outcome = outcomeOf([&] { strategy.deleteFlash(s.port); });
    EXPECT_TRUE(outcome.is<MaxNumberOfFilesLoadedException>());
    EXPECT_EQ(outcome.message, "QuenbyMaintenanceStrategy::deleteFlash --  Maximal number of files loaded.");
    EXPECT_EQ(s.trace(), "open\n> 05 03\n< 41 42 15 0C\n> 06\n");
}

TEST_F(SimulatedQuenby, TableStoreFullIsCodeThirteenAndNothingIsAnswered)
{
    // A limit of 0 makes even the first table one too many, so the refusal comes at 05 04 and the
    // block is never sent.
    s.sim().state().setNumber(KvSim::kQuenbyMaxTablesKey, 0);
    Outcome outcome = outcomeOf([&] { strategy.receiveBrailleTable(s.port, table.data(), u"ENGLISH", 0, false); });
    EXPECT_TRUE(outcome.is<MaxNumberOfBrailleTablesLoadedException>());
    // The first refusal takes the abort and the repeat; neither refusal is answered.
    EXPECT_EQ(s.trace(), "open\n> 05 04\n< 15 0D\npurge\n> 05 FF\npurge\n> 05 04\n< 15 0D\n");
}

TEST_F(SimulatedQuenby, EraseAndFactoryReset)
{
    // Stores a table first, since its absence after the erasure would otherwise prove nothing.
    strategy.receiveBrailleTable(s.port, table.data(), u"ENGLISH", 0, false);
    strategy.deleteFlash(s.port);
    EXPECT_FALSE(s.sim().state().has(KvSim::quenbyTableKey("ENGLISH")));
    EXPECT_EQ(s.sim().state().number(KvSim::kQuenbyErasuresKey, 0), 1);
    strategy.doFactoryReset(s.port);
    EXPECT_EQ(s.sim().state().number(KvSim::kQuenbyResetsKey, 0), 1);
    // Each request must have read its whole answer, or the rest would be taken for the reply to
    // the next one.
    EXPECT_EQ(s.port.pendingInput(), 0u);
}

}  // namespace
