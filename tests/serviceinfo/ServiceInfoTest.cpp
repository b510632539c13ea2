/*
 * Checks the 20-byte service record: decoding it, writing it back, refusing bad input, working out
 * the next maintenance and setting up a fresh record for a device. Most tests start from one
 * example record and change single bytes of it, so a difference in the result belongs to that
 * byte. Optional dates carry a flag beside their value, and a reset takes its dates from the clock
 * and the device, which is why those tests install a fake clock first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/KvException.h"
#include "serviceinfo/ServiceInfo.h"
#include "support/FakeClock.h"

using KvCom::MonthYear;
using KvCom::ServiceInfo;

namespace {

using Record = std::vector<std::uint8_t>;

// Delivered March 2005 by dealer 1, age notice March 2012, maintained June
// 2010 every two years, reminder June 2011.
const Record kExample = {0x01, 0x01, 0x00, 0x03, 0x05, 0x07, 0x03, 0x0C, 0x00, 0x00,
                         0x06, 0x0A, 0x02, 0x06, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00};

// Starts from a new object, so a date that is absent in the bytes shows its initial value and
// nothing from an earlier read.
ServiceInfo decode(const Record& bytes)
{
    ServiceInfo info;
    info.readObject(bytes.data(), bytes.size());
    return info;
}

// Works on a copy, so the shared example stays as it is and calls can be nested to change several
// bytes. An index past the end throws.
Record with(Record bytes, std::size_t at, std::uint8_t value)
{
    bytes.at(at) = value;
    return bytes;
}

void expectMonth(const MonthYear& d, int month, int year, const char* what)
{
    EXPECT_EQ(d.getMonth(), month) << what;
    EXPECT_EQ(d.getYear(), year) << what;
}

class DeliveryYear final : public KvCom::DeliveryYearSource {
public:
    explicit DeliveryYear(int y, bool throws = false) : year(y), fails(throws) {}
    int getDeliveryYear() override
    {
        // With the flag set, the year is never returned, and a caller has to manage without one.
        if (fails)
            throw KvCom::DeliveryYearNotAvailable(u"test -- no year");
        return year;
    }

private:
    int year;
    bool fails;
};

// Byte 0 is the version, 1 and 2 the dealer with the low byte first, 3 and 4 the delivery month
// and year, 5 the age limit. Then come month and year pairs for the age notice at 6, the reserved
// date at 8 and the last maintenance at 10, the interval at 12, the reminder at 13 and the status
// bits at 15.
TEST(ServiceInfo, DecodesTheExampleRecord)
{
    ServiceInfo info = decode(kExample);
    EXPECT_EQ(info.getRecordVersion(), 1);
    EXPECT_EQ(info.getDealerId(), 1);
    expectMonth(info.getDeliveryDate(), 3, 2005, "delivery");
    EXPECT_EQ(info.getAgeLimitYears(), 7);
    EXPECT_TRUE(info.getHasAgeNoticeDate());
    expectMonth(info.getAgeNoticeDate(), 3, 2012, "age notice");
    EXPECT_FALSE(info.getHasReservedDate());
    EXPECT_TRUE(info.getHasLastMaintenance());
    expectMonth(info.getLastMaintenance(), 6, 2010, "last maintenance");
    EXPECT_EQ(info.getMaintenanceIntervalYears(), 2);
    EXPECT_TRUE(info.getHasReminderDate());
    expectMonth(info.getMaintenanceReminderDate(), 6, 2011, "reminder");
    EXPECT_FALSE(info.getStatusFlag());
    EXPECT_EQ(info.getStatusCode(), 0);
    // Worked out from the last maintenance in June 2010 and the interval of two years; the stored
    // reminder of June 2011 plays no part.
    expectMonth(info.nextMaintenance(), 6, 2012, "next maintenance");
}

TEST(ServiceInfo, RecordsRoundTripByteForByte)
{
    // These records are all in the form that writing produces. The year 2000 stands as 100, since
    // a 0 would come back as 100, and absent dates are zero in both bytes.
    const struct {
        const char* name;
        Record bytes;
    } cases[] = {
        {"example", kExample},
        {"year 2000 written as 100", with(kExample, 4, 100)},
        {"reserved date carried", with(with(kExample, 8, 9), 9, 99)},
        {"dealer above 255", with(with(kExample, 1, 0x34), 2, 0x12)},
        {"status flag and code 2", with(kExample, 15, 0x05)},
        {"all optional dates absent",
         {0x02, 0x07, 0x00, 0x0B, 0x09, 0x07, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ServiceInfo info = decode(c.bytes);
        EXPECT_EQ(info.writeObject(), c.bytes) << c.name;
    }
}

TEST(ServiceInfo, ByteFieldsDecodeAsTheDisplayMeansThem)
{
    EXPECT_EQ(decode(with(kExample, 4, 100)).getDeliveryDate().getYear(), 2000);
    EXPECT_EQ(decode(with(kExample, 4, 89)).getDeliveryDate().getYear(), 2089);
    EXPECT_EQ(decode(with(kExample, 4, 90)).getDeliveryDate().getYear(), 1990);
    // The low byte comes first: 0x34 + 0x12 * 256 = 0x1234.
    EXPECT_EQ(decode(with(with(kExample, 1, 0x34), 2, 0x12)).getDealerId(), 0x1234);

    // The month is folded before the year byte is applied: the year byte alone decides the year.
    expectMonth(decode(with(kExample, 3, 0)).getDeliveryDate(), 12, 2005, "month byte 0");
    // Folding 13 alone would carry into the next year, but the year byte 5 is applied afterwards
    // and gives 2005.
    expectMonth(decode(with(kExample, 3, 13)).getDeliveryDate(), 1, 2005, "month byte 13");
    expectMonth(decode(with(kExample, 3, 24)).getDeliveryDate(), 12, 2005, "month byte 24");

    // Bit 0 is the flag, bit 1 means code 1 and bit 2 code 2. If both code bits are set, code 1
    // wins, so 0x06 is written back as 0x02. The upper five bits are dropped.
    const struct {
        std::uint8_t byte;
        bool flag;
        int code;
        std::uint8_t written;
    } flags[] = {
        {0x00, false, 0, 0x00}, {0x01, true, 0, 0x01}, {0x02, false, 1, 0x02},
        {0x04, false, 2, 0x04}, {0x06, false, 1, 0x02}, {0x07, true, 1, 0x03}, {0xF8, false, 0, 0x00},
    };
    for (const auto& f : flags) {
        ServiceInfo info = decode(with(kExample, 15, f.byte));
        EXPECT_EQ(info.getStatusFlag(), f.flag) << int(f.byte);
        EXPECT_EQ(info.getStatusCode(), f.code) << int(f.byte);
        EXPECT_EQ(info.writeObject()[15], f.written) << int(f.byte);
    }
}

TEST(ServiceInfo, AbsentDateLeavesItsStoredMonthAlone)
{
    ServiceInfo info;
    info.setLastMaintenance(MonthYear(4, 2008));
    info.setHasLastMaintenance(true);
    // Only the month byte is cleared; a month of 0 marks the date as absent even though its year
    // byte is still set. The changed record is a temporary that lives until the end of this
    // statement, long enough for the call.
    info.readObject(with(kExample, 10, 0).data(), kExample.size());
    EXPECT_FALSE(info.getHasLastMaintenance());
    // The getter still returns the old date, so callers have to ask getHasLastMaintenance before
    // they use it.
    expectMonth(info.getLastMaintenance(), 4, 2008, "kept");
    // No last maintenance: the next maintenance counts from the delivery.
    expectMonth(info.nextMaintenance(), 3, 2007, "next from delivery");
}

TEST(ServiceInfo, NextMaintenanceWithoutMaintenanceCountsFromDelivery)
{
    ServiceInfo info;
    info.setDeliveryDate(MonthYear(11, 2009));
    info.setMaintenanceIntervalYears(3);
    expectMonth(info.nextMaintenance(), 11, 2012, "next");
    // The sum is made on a separate value; asking for the next maintenance must not move the
    // stored delivery date.
    expectMonth(info.getDeliveryDate(), 11, 2009, "delivery unchanged");
}

TEST(ServiceInfo, BadRecordsThrowAndChangeNothing)
{
    const struct {
        const char* name;
        Record bytes;
        bool corrupted;  // otherwise too short
    } cases[] = {
        {"version 0", with(kExample, 0, 0), true},
        {"byte 16 set", with(kExample, 16, 1), true},
        {"byte 18 set", with(kExample, 18, 1), true},
        {"byte 19 set", with(kExample, 19, 0x80), true},
        {"19 bytes", Record(kExample.begin(), kExample.end() - 1), false},
        {"empty", Record(), false},
    };
    for (const auto& c : cases) {
        ServiceInfo info = decode(kExample);
        // The bad records name dealer 1 or have no bytes at all, so 4242 would be lost if a failed
        // read had already stored part of its input.
        info.setDealerId(4242);
        const Record before = info.writeObject();
        try {
            // An empty record is passed as a null pointer with size 0 and must be reported as too
            // short.
            info.readObject(c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const KvCom::ServiceInfoCorrupted& e) {
            EXPECT_TRUE(c.corrupted) << c.name;
            EXPECT_EQ(KvCom::KvString(e.getMessage()),
                      u"ServiceInfo::readObject() -- Serviceinformation is corrupted") << c.name;
        } catch (const KvCom::WrongStreamSize& e) {
            EXPECT_FALSE(c.corrupted) << c.name;
            EXPECT_EQ(KvCom::KvString(e.getMessage()),
                      u"ServiceInfo::readObject() -- Wrong size of stream for reading data") << c.name;
        }
        EXPECT_EQ(info.writeObject(), before) << c.name;
        EXPECT_EQ(info.getDealerId(), 4242) << c.name;
    }
    ServiceInfo info;
    // A null pointer counts as a wrong size even when the stated length is right.
    EXPECT_THROW(info.readObject(nullptr, 20), KvCom::WrongStreamSize);
}

TEST(ServiceInfo, BytesBeyondTheRecordAreIgnored)
{
    Record longer = kExample;
    // The record ends after 20 bytes; these three must neither be checked nor written back.
    longer.insert(longer.end(), {0xFF, 0xFF, 0x01});
    EXPECT_EQ(decode(longer).writeObject(), kExample);
}

TEST(ServiceInfo, ResetForDeviceSetsUpAFreshRecord)
{
    KvTest::FakeClockScope fake;
    // The clock supplies July for every date of the reset, while the delivery year comes from the
    // device, so 4 gives July 2004.
    fake.clock.setLocalTime(KvTest::makeTime(2011, 7, 15));
    DeliveryYear device(4);
    ServiceInfo info = decode(kExample);
    // The example has no reserved date and no status, so they are set here to show that the reset
    // clears them.
    info.setReservedDate(MonthYear(2, 2003));
    info.setHasReservedDate(true);
    info.setStatusFlag(true);
    info.setStatusCode(2);

    info.resetForDevice(&device, true);

    EXPECT_EQ(info.getRecordVersion(), 1);
    EXPECT_EQ(info.getDealerId(), 1);
    expectMonth(info.getDeliveryDate(), 7, 2004, "delivery");
    EXPECT_EQ(info.getAgeLimitYears(), 7);
    EXPECT_TRUE(info.getHasAgeNoticeDate());
    // July 2018 is seven years after the month on the clock, not after the delivery in 2004.
    expectMonth(info.getAgeNoticeDate(), 7, 2018, "age notice");
    EXPECT_FALSE(info.getHasReservedDate());
    EXPECT_TRUE(info.getHasLastMaintenance());
    expectMonth(info.getLastMaintenance(), 7, 2011, "last maintenance");
    EXPECT_EQ(info.getMaintenanceIntervalYears(), 2);
    EXPECT_TRUE(info.getHasReminderDate());
    // The maintenance is entered as done in July 2011, and the reminder follows after the interval
    // of two years.
    expectMonth(info.getMaintenanceReminderDate(), 7, 2013, "reminder");
    EXPECT_FALSE(info.getStatusFlag());
    EXPECT_EQ(info.getStatusCode(), 0);
    EXPECT_EQ(info.writeObject(),
              (Record{0x01, 0x01, 0x00, 0x07, 0x04, 0x07, 0x07, 0x12, 0x00, 0x00,
                      0x07, 0x0B, 0x02, 0x07, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(ServiceInfo, ResetWithoutADeliveryYearUsesThisYear)
{
    KvTest::FakeClockScope fake;
    fake.clock.setLocalTime(KvTest::makeTime(2011, 12, 1));
    DeliveryYear failing(0, true);
    // A source that throws and no source at all must give the same result. The casts give both
    // list elements one type, which the loop needs.
    for (KvCom::DeliveryYearSource* device : {static_cast<KvCom::DeliveryYearSource*>(&failing),
                                              static_cast<KvCom::DeliveryYearSource*>(nullptr)}) {
        ServiceInfo info;
        info.resetForDevice(device, false);
        // With no year from the device, both month and year come from the clock.
        expectMonth(info.getDeliveryDate(), 12, 2011, "delivery");
        EXPECT_FALSE(info.getHasLastMaintenance());
        // Without a maintenance the next one counts from the delivery.
        expectMonth(info.nextMaintenance(), 12, 2013, "next");
    }
}

}  // namespace
