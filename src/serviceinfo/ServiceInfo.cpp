/*
 * Converts the service record between its bytes and its fields and derives maintenance and
 * reminder dates from them. readObject checks the record before assigning, writeObject uses the
 * same offsets, and reset fills in fresh values. An optional date is a MonthYear plus a flag; in
 * the bytes, month zero stands for a cleared flag. A record written with version 0 is refused on
 * reading, so a default-constructed object needs a version first.
 */
#include "serviceinfo/ServiceInfo.h"

#include "platform/KvException.h"

namespace KvCom {

namespace {

const char16_t kReadTag[] = u"ServiceInfo::readObject() -- ";

// Byte offsets within the record.
enum : std::size_t {
    // Dates take two bytes, month first, hence the gaps in the numbering.
    kVersion = 0,
    kDealerLow = 1,
    kDealerHigh = 2,
    kDeliveryMonth = 3,
    kDeliveryYear = 4,
    kAgeLimit = 5,
    kAgeNotice = 6,
    kReserved = 8,
    kLastMaintenance = 10,
    kInterval = 12,
    kReminder = 13,
    kFlags = 15,
    kTailStart = 16,
};

enum : std::uint8_t { kStatusFlagBit = 0x01, kStatusCode1Bit = 0x02, kStatusCode2Bit = 0x04 };

// The month is folded into range before the year is set, so the year byte
// alone decides the year.
void readDate(MonthYear& date, std::uint8_t month, std::uint8_t year)
{
    // Month byte 14 with year byte 5 gives February 2005, not 2006.
    date.setMonth(month);
    date.setTwoDigitYear(year);
}

bool readOptionalDate(MonthYear& date, const std::uint8_t* at)
{
    // The date keeps its old value here, so only the returned flag tells whether it counts.
    if (at[0] == 0)
        return false;
    readDate(date, at[0], at[1]);
    return true;
}

// MonthYear keeps its month at 1 or more, so a written date cannot be mistaken for an absent one.
void writeDate(std::vector<std::uint8_t>& out, std::size_t at, const MonthYear& date)
{
    out[at] = static_cast<std::uint8_t>(date.getMonth());
    out[at + 1] = static_cast<std::uint8_t>(date.getTwoDigitYear());
}

template <class E>
[[noreturn]] void fail(const char16_t* text)
{
    KvString message(kReadTag);
    message += text;
    throw E(message);
}

}  // namespace

void ServiceInfo::readObject(const std::uint8_t* bytes, std::size_t count)
{
    // A longer buffer is accepted; bytes after the record are ignored.
    if (!bytes || count < kRecordSize)
        fail<WrongStreamSize>(u"Wrong size of stream for reading data");
    // The last four bytes must be zero. Both checks stay ahead of the first assignment, so a throw
    // leaves the object unchanged.
    bool tailClear = true;
    for (std::size_t i = kTailStart; i < kRecordSize; ++i)
        tailClear = tailClear && bytes[i] == 0;
    if (bytes[kVersion] == 0 || !tailClear)
        fail<ServiceInfoCorrupted>(u"Serviceinformation is corrupted");

    recordVersion = bytes[kVersion];
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300.
    dealerId = bytes[kDealerLow] + 256 * bytes[kDealerHigh];
    readDate(deliveryDate, bytes[kDeliveryMonth], bytes[kDeliveryYear]);
    ageLimitYears = bytes[kAgeLimit];
    hasAgeNoticeDate = readOptionalDate(ageNoticeDate, bytes + kAgeNotice);
    hasReservedDate = readOptionalDate(reservedDate, bytes + kReserved);
    hasLastMaintenance = readOptionalDate(lastMaintenance, bytes + kLastMaintenance);
    maintenanceIntervalYears = bytes[kInterval];
    hasReminderDate = readOptionalDate(maintenanceReminderDate, bytes + kReminder);
    std::uint8_t flags = bytes[kFlags];
    statusFlag = (flags & kStatusFlagBit) != 0;
    // The code 1 bit wins when both are set, so flags 0x07 read as code 1 and are written back as
    // 0x03.
    statusCode = (flags & kStatusCode1Bit) ? 1 : (flags & kStatusCode2Bit) ? 2 : 0;
}

std::vector<std::uint8_t> ServiceInfo::writeObject() const
{
    // The zero fill matters: skipped dates keep month zero and the tail stays clear, as readObject
    // expects.
    std::vector<std::uint8_t> out(kRecordSize, 0);
    out[kVersion] = static_cast<std::uint8_t>(recordVersion);
    out[kDealerLow] = static_cast<std::uint8_t>(dealerId & 0xFF);
    out[kDealerHigh] = static_cast<std::uint8_t>((dealerId >> 8) & 0xFF);
    writeDate(out, kDeliveryMonth, deliveryDate);
    out[kAgeLimit] = static_cast<std::uint8_t>(ageLimitYears);
    if (hasAgeNoticeDate)
        writeDate(out, kAgeNotice, ageNoticeDate);
    if (hasReservedDate)
        writeDate(out, kReserved, reservedDate);
    if (hasLastMaintenance)
        writeDate(out, kLastMaintenance, lastMaintenance);
    out[kInterval] = static_cast<std::uint8_t>(maintenanceIntervalYears);
    if (hasReminderDate)
        writeDate(out, kReminder, maintenanceReminderDate);
    std::uint8_t flags = 0;
    if (statusFlag)
        flags |= kStatusFlagBit;
    // Other codes set neither bit and read back as 0.
    if (statusCode == 1)
        flags |= kStatusCode1Bit;
    else if (statusCode == 2)
        flags |= kStatusCode2Bit;
    out[kFlags] = flags;
    return out;
}

MonthYear& ServiceInfo::nextMaintenance()
{
    // Recomputed on each call into the same member, so changes made through an earlier reference
    // are lost. March 2020 with an interval of 2 gives March 2022.
    nextMaintenanceDate = hasLastMaintenance ? lastMaintenance : deliveryDate;
    nextMaintenanceDate.addYears(maintenanceIntervalYears);
    return nextMaintenanceDate;
}

void ServiceInfo::reset(const MonthYear& delivery, bool lastMaintenanceNow)
{
    // Read once, so the dates below share one month. The age notice and the reminder count from
    // now, not from the delivery date.
    MonthYear now;
    now.setToNow();
    recordVersion = 1;
    dealerId = kDefaultDealerNumber;
    deliveryDate = delivery;
    ageLimitYears = kDefaultAgeLimitYears;
    hasAgeNoticeDate = true;
    ageNoticeDate = now;
    ageNoticeDate.addYears(kDefaultAgeLimitYears);
    hasReservedDate = false;
    hasLastMaintenance = lastMaintenanceNow;
    if (lastMaintenanceNow)
        lastMaintenance = now;
    maintenanceIntervalYears = kDefaultMaintenanceIntervalYears;
    hasReminderDate = true;
    maintenanceReminderDate = now;
    maintenanceReminderDate.addYears(kDefaultMaintenanceIntervalYears);
    statusFlag = false;
    statusCode = 0;
}

void ServiceInfo::resetForDevice(DeliveryYearSource* device, bool lastMaintenanceNow)
{
    // The current month stays and only the year is replaced: in May 2024, a device year of 19
    // gives May 2019. If getDeliveryYear throws, the assignment never happens and the current year
    // remains.
    MonthYear delivery;
    delivery.setToNow();
    if (device) {
        try {
            delivery.setTwoDigitYear(device->getDeliveryYear());
        } catch (...) {
            // No year in the serial number: this year stands in for it.
        }
    }
    reset(delivery, lastMaintenanceNow);
}

}  // namespace KvCom
