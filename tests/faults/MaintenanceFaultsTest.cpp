// The fault matrix of the service information, serial number and maintenance
// exchanges: every family, every answer silenced, cut, garbled or wrong, the
// line dropped after every byte.
#include <gtest/gtest.h>

#include "FaultRig.h"
#include "sim/MaintenanceHandlers.h"
#include "sim/ServiceInformationHandler.h"

namespace KvTest {
namespace {

using namespace KvCom;

// The settling wait after a table activation.
constexpr std::uint32_t kActivationWaitMs = 3000;

// Three entries share type 0x74 and are told apart by version 0, 1 and 2. The exchanges are built
// per profile in exchanges(), which gives a display just the operations listed for it there.
const Profile kPellin2000{"Pellin 2000", 0x74, 0, false};
const Profile kPellin2005{"Pellin 2005", 0x74, 1, false};
const Profile kPellin20010{"Pellin 20010", 0x74, 2, false};
const Profile kTobric428{"Tobric 428", 0x78, 3, false};
const Profile kDunmere{"Dunmere", 0x81, 1, false};
const Profile kKvBrlOsHid{"KvBrlOs HID", 0x54, 300, true};
const Profile kQuenby{"Quenby", 144, 0, false};

// Entry i holds 255 - i: 255, 254, 253 and so on, so a table that arrives shifted or left at zero
// does not match. The run and its check each compute the image afresh, and nothing needs to be
// kept in the rig.
Bytes tableImage()
{
    Bytes table(kBrailleTableSize);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
    return table;
}

const std::vector<Failure> kReadFailures = {
    failure<ServiceInfoNotReceived>(), failure<WrongStreamSize>(), failure<ServiceInfoCorrupted>(),
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>()};

Exchange serviceInformationRead(const Profile& p)
{
    Exchange e;
    e.name = "service information read";
    e.profile = p;
    e.run = [](Rig& r) { r.device->sendServiceInformation(r.info); };
    e.delivered = [](Rig& r, bool) {
        // The received record is serialised again and compared as hex text with the simulator's
        // default record, so the check covers what the parsed object can write back, not just that
        // a read returned. No set-up is needed, as the display starts with that record.
        EXPECT_EQ(hex(r.info.writeObject()), hex(KvSim::ServiceInformationHandler::defaultRecord()));
    };
    e.failures = kReadFailures;
    // The first two bytes tell a record from an identification answer; the rest is read after them.
    e.reads = 2;
    return e;
}

// The host's read: the serial number from the device's copy, the record from the display.
Exchange serviceInformationAndSerialNumber(const Profile& p, const char* serial)
{
    // Builds on the plain read and keeps its profile, failures and two reads; name, set-up, run
    // and check are replaced.
    Exchange e = serviceInformationRead(p);
    e.name = "service information and serial number";
    // The number has to be in the display's state before the device is built, because the device
    // reads it then and answers later calls from its copy.
    e.prepare = [serial](Rig& r) { r.display->state().setText("serial.number", serial); };
    e.run = [](Rig& r) {
        // The filler text makes a call that returns without writing the number fail the check,
        // instead of passing on chance contents.
        char16_t number[MorvaneDevice::kSerialNumberBufferSize] = u"untouched";
        r.device->getServiceInformationAndSerialNumber(r.info, number);
        r.text = number;
    };
    e.delivered = [serial](Rig& r, bool) {
        EXPECT_EQ(hex(r.info.writeObject()), hex(KvSim::ServiceInformationHandler::defaultRecord()));
        EXPECT_EQ(toUtf8(r.text), serial);
    };
    return e;
}

ServiceInfo changedRecord()
{
    ServiceInfo info;
    Bytes record = KvSim::ServiceInformationHandler::defaultRecord();
    info.readObject(record.data(), record.size());
    // Makes the record differ from the simulator's default, so finding it on the display shows
    // that a write arrived.
    info.nextMaintenance() = MonthYear(7, 2031);
    return info;
}

Exchange serviceInformationWrite(const Profile& p)
{
    Exchange e;
    e.name = "service information write";
    e.profile = p;
    e.run = [](Rig& r) { r.device->receiveServiceInformation(changedRecord()); };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(hex(r.display->state().bytes("serviceinfo.record")), hex(changedRecord().writeObject()))
            << "reported as written";
    };
    e.failures = {failure<ServiceInfoNotSent>(), failure<CannotReadFromPortException>(),
                  failure<CannotWriteToPortException>()};
    return e;
}

// The serial number is read while the device is built; a display that does
// not give it leaves the device without one.
Exchange identification(const Profile& p, const char* serial)
{
    Exchange e;
    e.name = "identification and serial number";
    e.profile = p;
    // The device is not built beforehand for this exchange; run calls r.open() itself, so that the
    // faults also hit the handshakes.
    e.buildsDevice = true;
    e.prepare = [serial](Rig& r) { r.display->state().setText("serial.number", serial); };
    e.run = [](Rig& r) {
        r.open();
        try {
            // Only the serial number request is guarded; what r.open() throws goes to the matrix.
            // A device without a number is recorded as (none) and the run ends normally: the check
            // accepts that in a faulted case, while in the clean run it fails against the expected
            // serial number.
            r.text = r.device->getSerialNumber();
        } catch (const WrongProtocolVersionException&) {
            r.text = u"(none)";
        }
    };
    e.delivered = [serial, p](Rig& r, bool faulted) {
        if (faulted && (r.text == u"(none)" || (p.type == kQuenby.type && r.text.empty())))
            return;
        if (faulted && p.type == kQuenby.type) {
            // Eight bytes as they come, without frame or check: a wrong byte cannot be told.
            EXPECT_EQ(r.text.size(), 8u) << toUtf8(r.text);
            return;
        }
        EXPECT_EQ(toUtf8(r.text), serial);
    };
    e.failures = {failure<NoDeviceFoundException>(), failure<CannotReadFromPortException>(),
                  failure<CannotWriteToPortException>()};
    // A display that stops answering after the identification costs the
    // version request and the serial number request one silent read each.
    e.reads = 2;
    return e;
}

Exchange serialNumberSet(const Profile& p)
{
    Exchange e;
    e.name = "serial number set";
    e.profile = p;
    e.run = [](Rig& r) { r.device->setSerialNumber(u"ABCDA0-12345"); };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.display->state().text("serial.number"), "ABCDA0-12345") << "reported as set";
        // The device keeps its own copy, so both sides are checked: the display must hold the new
        // number and the device must report it too.
        EXPECT_EQ(toUtf8(r.device->getSerialNumber()), "ABCDA0-12345");
    };
    e.failures = {failure<ErrorOnSettingSerialNumber>(), failure<CannotReadFromPortException>(),
                  failure<CannotWriteToPortException>()};
    return e;
}

const std::vector<Failure> kSlotFailures = {
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>(),
    failure<WrongCommandConfirmedException>(), failure<ErrorInProtocolException>(),
    failure<ErrorOnDeviceException>(),
};

Exchange tableIntoSlot(const Profile& p)
{
    Exchange e;
    e.name = "braille table into slot 2";
    e.profile = p;
    e.run = [](Rig& r) {
        // Name and data are kept under separate keys, and both are erased at the start of the run.
        // Otherwise a table stored by the faulted run could satisfy the check of the run after it.
        r.display->state().erase(KvSim::tableNameKey(2));
        r.display->state().erase(KvSim::tableDataKey(2));
        const Bytes table = tableImage();
        r.device->receiveBrailleTable(table.data(), u"AB", 2, false);
    };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.display->state().text(KvSim::tableNameKey(2)), "AB") << "reported as stored";
        EXPECT_EQ(r.display->state().bytes(KvSim::tableDataKey(2)), tableImage()) << "reported as stored";
    };
    e.failures = kSlotFailures;
    return e;
}

// Slots 1 and 9 are the ends of the range that tableNames() walks, with 9 active. The expected
// values in usedTables() and tableNames() depend on these entries.
void loadTwoTables(Rig& r)
{
    KvSim::SimState& state = r.display->state();
    state.setText(KvSim::tableNameKey(1), "DEU");
    state.setText(KvSim::tableNameKey(9), "USA80");
    state.setNumber(KvSim::kActiveTableKey, 9);
}

Exchange usedTables(const Profile& p)
{
    Exchange e;
    e.name = "used braille tables";
    e.profile = p;
    e.prepare = loadTwoTables;
    e.run = [](Rig& r) {
        // Neither start value is an expected result, so an output left unwritten fails the check
        // for 2 and 9.
        int first = -1, second = -1;
        r.device->getUsedBrailleTables(first, second);
        r.numbers = {first, second};
    };
    e.delivered = [](Rig& r, bool) { EXPECT_EQ(r.numbers, (std::vector<long long>{2, 9})); };
    e.failures = kSlotFailures;
    return e;
}

Exchange activation(const Profile& p)
{
    Exchange e;
    e.name = "braille table activation";
    e.profile = p;
    e.prepare = loadTwoTables;
    e.run = [](Rig& r) {
        // Slot 9 is made active again before each attempt. Without this, a first attempt that did
        // switch to slot 1 would let the second pass without doing anything.
        r.display->state().setNumber(KvSim::kActiveTableKey, 9);
        r.device->activateBrailleTable(1);
    };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.display->state().number(KvSim::kActiveTableKey, -1), 1) << "reported as activated";
    };
    e.failures = kSlotFailures;
    e.waitsMs = kActivationWaitMs;
    return e;
}

Exchange tableNames(const Profile& p)
{
    Exchange e;
    e.name = "braille table names";
    e.profile = p;
    e.prepare = loadTwoTables;
    e.run = [](Rig& r) {
        BrailleTableNames names;
        r.device->getBrailleTablesNames(names);
        r.numbers = {static_cast<long long>(names.size())};
        // find() gives null for a slot without a table, and such slots are skipped. With the
        // tables of loadTwoTables() the text becomes 1=DEU;9=USA80; in slot order, whatever order
        // the answer had.
        for (std::uint8_t slot = 1; slot <= 9; ++slot)
            if (const char16_t* name = names.find(slot))
                r.text += fromAscii(std::to_string(slot) + "=") + name + u";";
    };
    e.delivered = [](Rig& r, bool faulted) {
        EXPECT_EQ(r.numbers, std::vector<long long>{2});
        if (faulted) {
            // The answer ends in the last name, without an end byte or check
            // that would show a wrong character; only its shape can be checked.
            EXPECT_EQ(r.text.size(), std::string("1=DEU;9=USA80;").size()) << toUtf8(r.text);
            // The first eight characters hold the complete first table and the slot of the second.
            // With the length fixed at 14, a last name of USA8x passes here and USA8 does not.
            EXPECT_EQ(toUtf8(r.text.substr(0, 8)), "1=DEU;9=") << toUtf8(r.text);
            return;
        }
        EXPECT_EQ(toUtf8(r.text), "1=DEU;9=USA80;");
    };
    e.failures = kSlotFailures;
    return e;
}

const std::vector<Failure> kExtendedFailures = {
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>(),
    failure<ErrorOnSettingBluetoothPin>(), failure<ErrorOnReceivingBluetoothPin>(),
    failure<ErrorOnReceivingBatteryInfo>(), failure<ErrorStartingBatteryTestMode>(),
    failure<ErrorOnSettingDateTime>(), failure<ErrorOnReceivingDateTime>(),
};

Exchange pinSet(const Profile& p)
{
    Exchange e;
    e.name = "Bluetooth PIN set";
    e.profile = p;
    e.run = [](Rig& r) { r.device->setBluetoothPin(u"4711"); };
    e.delivered = [](Rig& r, bool) { EXPECT_EQ(r.display->state().text(KvSim::kPinKey), "4711") << "reported as set"; };
    e.failures = kExtendedFailures;
    return e;
}

Exchange pinRead(const Profile& p)
{
    Exchange e;
    e.name = "Bluetooth PIN read";
    e.profile = p;
    e.prepare = [](Rig& r) { r.display->state().setText(KvSim::kPinKey, "908172"); };
    e.run = [](Rig& r) {
        char16_t pin[41] = u"untouched";
        r.device->getBluetoothPin(pin, 41);
        r.text = pin;
    };
    e.delivered = [](Rig& r, bool) { EXPECT_EQ(toUtf8(r.text), "908172"); };
    e.failures = kExtendedFailures;
    return e;
}

// Two 16-bit values with the high byte first, then three single bytes: 0x10 0x68 is read as 0x1068
// and 0x0B 0xB8 as 0x0BB8. The bytes of each pair differ, so a swapped order would be noticed.
const Bytes kBattery = {0x10, 0x68, 0x0B, 0xB8, 0x5A, 0x02, 0x01};

Exchange battery(const Profile& p)
{
    Exchange e;
    e.name = "battery information";
    e.profile = p;
    e.prepare = [](Rig& r) { r.display->state().set(KvSim::kBatteryKey, kBattery); };
    e.run = [](Rig& r) {
        BatteryInfo info;
        r.device->requestBatteryInfo(&info);
        r.numbers = {info.word1, info.word2, info.byte1, info.byte2, info.byte3};
    };
    e.delivered = [](Rig& r, bool) { EXPECT_EQ(r.numbers, (std::vector<long long>{0x1068, 0x0BB8, 0x5A, 2, 1})); };
    e.failures = kExtendedFailures;
    return e;
}

Exchange batteryTest(const Profile& p)
{
    Exchange e;
    e.name = "battery test mode";
    e.profile = p;
    e.run = [](Rig& r) {
        r.display->state().setNumber(KvSim::kBatteryTestKey, 0);
        r.device->startBatteryTestMode();
    };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.display->state().number(KvSim::kBatteryTestKey, 0), 1) << "reported as started";
    };
    e.failures = kExtendedFailures;
    return e;
}

// The year takes two bytes, high byte first: 0x07EA is 2026. The others are plain binary, not
// decimal digits: 0x16 is day 22 and 0x30 is second 48, as clockRead() expects.
const Bytes kClock = {0x07, 0xEA, 0x0C, 0x16, 0x12, 0x07, 0x30};

Exchange clockSet(const Profile& p)
{
    Exchange e;
    e.name = "clock set";
    e.profile = p;
    e.run = [](Rig& r) {
        r.display->state().erase(KvSim::kClockKey);
        r.device->setRealTimeClock(kClock.data());
    };
    e.delivered = [](Rig& r, bool) {
        // setRealTimeClock() takes the seven raw bytes, so they are expected unchanged on the
        // display, while clockRead() checks the decoded fields.
        EXPECT_EQ(hex(r.display->state().bytes(KvSim::kClockKey)), hex(kClock)) << "reported as set";
    };
    e.failures = kExtendedFailures;
    return e;
}

Exchange clockRead(const Profile& p)
{
    Exchange e;
    e.name = "clock read";
    e.profile = p;
    e.prepare = [](Rig& r) { r.display->state().set(KvSim::kClockKey, kClock); };
    e.run = [](Rig& r) {
        DeviceDateTime t;
        r.device->getRealTimeClock(&t);
        r.numbers = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    };
    e.delivered = [](Rig& r, bool) { EXPECT_EQ(r.numbers, (std::vector<long long>{2026, 12, 22, 18, 7, 48})); };
    e.failures = kExtendedFailures;
    return e;
}

const std::vector<Failure> kQuenbyFailures = {
    failure<CannotReadFromPortException>(), failure<CannotWriteToPortException>(),
    failure<ErrorInProtocolException>(), failure<ErrorOnDeviceException>(),
};

Exchange quenbyTable(const Profile& p)
{
    Exchange e;
    e.name = "named braille table";
    e.profile = p;
    e.run = [](Rig& r) {
        // Tables of this display are looked up by name instead of slot, so the key comes from the
        // name. The old entry goes first, or an earlier run could satisfy the check.
        r.display->state().erase(KvSim::quenbyTableKey("ENGLISH"));
        const Bytes table = tableImage();
        r.device->receiveBrailleTable(table.data(), u"ENGLISH", 0, false);
    };
    e.delivered = [](Rig& r, bool) {
        EXPECT_EQ(r.display->state().bytes(KvSim::quenbyTableKey("ENGLISH")), tableImage()) << "reported as stored";
    };
    e.failures = kQuenbyFailures;
    // A garbled or missing first acknowledgement is answered with an abort and one repeat.
    e.reads = 2;
    return e;
}

// `acknowledged` false: the command is written and not confirmed, so a
// dead line cannot be noticed.
Exchange quenbyCount(const Profile& p, const char* name, const char* key, void (MorvaneDevice::*operation)(),
                     bool acknowledged)
{
    Exchange e;
    e.name = name;
    e.profile = p;
    e.run = [key, operation](Rig& r) {
        // The counter starts at 0 for each attempt and the check wants exactly 1, so a count of 2
        // within one attempt fails as much as a count of 0.
        r.display->state().setNumber(key, 0);
        ((*r.device).*operation)();
    };
    e.delivered = [key, acknowledged](Rig& r, bool faulted) {
        // In the clean run the count is checked for both kinds. Under a fault, an unconfirmed
        // command may return normally although the display never got it, so the return proves
        // nothing.
        if (faulted && !acknowledged)
            return;
        EXPECT_EQ(r.display->state().number(key, 0), 1) << "reported as done";
    };
    e.failures = kQuenbyFailures;
    return e;
}

std::vector<Exchange> exchanges()
{
    std::vector<Exchange> all;
    for (const Profile& p : {kPellin20010, kDunmere, kKvBrlOsHid}) {
        all.push_back(serviceInformationRead(p));
        all.push_back(serviceInformationWrite(p));
    }
    // The lambdas keep the serial number as a pointer, not a copy. These are string literals,
    // which last for the whole program; a pointer into a temporary string would dangle by the time
    // the test runs.
    all.push_back(serviceInformationAndSerialNumber(kPellin20010, "PL40-1100123"));
    all.push_back(serviceInformationAndSerialNumber(kKvBrlOsHid, "KB40-0900017"));
    all.push_back(identification(kPellin20010, "PL40-1100123"));
    all.push_back(identification(kDunmere, "ABCDA0-12000"));
    all.push_back(identification(kKvBrlOsHid, "KB40-0900017"));
    // The Quenby number has eight characters, matching the length that identification() checks for
    // this family in a faulted case.
    all.push_back(identification(kQuenby, "QB000042"));
    all.push_back(serialNumberSet(kDunmere));
    all.push_back(serialNumberSet(kKvBrlOsHid));

    for (const Profile& p : {kPellin2000, kPellin2005, kPellin20010, kTobric428, kKvBrlOsHid})
        all.push_back(tableIntoSlot(p));
    for (const Profile& p : {kPellin20010, kTobric428})
        all.push_back(usedTables(p));
    all.push_back(activation(kTobric428));
    all.push_back(tableNames(kTobric428));
    all.push_back(tableNames(kKvBrlOsHid));
    for (const Profile& p : {kDunmere, kKvBrlOsHid}) {
        all.push_back(pinSet(p));
        all.push_back(pinRead(p));
        all.push_back(battery(p));
        all.push_back(batteryTest(p));
    }
    // The Dunmere models have no clock: their strategy returns at once.
    all.push_back(clockSet(kKvBrlOsHid));
    all.push_back(clockRead(kKvBrlOsHid));
    all.push_back(quenbyTable(kQuenby));
    // The flash erase is acknowledged, so a reported success must show in the count even under a
    // fault; the factory reset below is not.
    all.push_back(quenbyCount(kQuenby, "flash erase", KvSim::kQuenbyErasuresKey, &MorvaneDevice::deleteFlash, true));
    all.push_back(quenbyCount(kQuenby, "factory reset", KvSim::kQuenbyResetsKey, &MorvaneDevice::doFactoryReset, false));
    return all;
}

class MaintenanceFaults : public ::testing::TestWithParam<Exchange> {};

TEST_P(MaintenanceFaults, EndsTypedInTimeAndLeavesTheDisplayUsable)
{
    runFaultMatrix(GetParam());
}

// exchangeName() joins profile and exchange name, and GoogleTest rejects duplicates within a
// suite, so each pairing in exchanges() must occur once.
INSTANTIATE_TEST_SUITE_P(Matrix, MaintenanceFaults, ::testing::ValuesIn(exchanges()), exchangeName);

}  // namespace
}  // namespace KvTest
