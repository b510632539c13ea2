#include "host/PostponementStore.h"

#include "protocol/DeviceTypes.h"

namespace KvCom {

namespace {

struct ModelCode {
    int type;
    const char16_t* code;
};

using namespace DeviceModels;

constexpr ModelCode kModelCodes[] = {
    {kSindra, u"SDR"},   {kLintra64, u"LT6"}, {kLintra88, u"LT8"}, {kMirlo, u"MRL"},
    {kTobric, u"TB2"},   {kPellin40, u"PL4"}, {kPellin80, u"PL8"}, {kCorvel20, u"CV2"},
    {kCorvel80, u"CV8"}, {kCorvel40, u"CV4"}, {kQuenby, u"QNB"},
};

std::uint16_t field(const PostponementRecord& record, std::size_t index)
{
    return static_cast<std::uint16_t>(record[2 * index] | (record[2 * index + 1] << 8));
}

}  // namespace

KvString valueName(KvStringView serialNumber, int deviceType)
{
    // The serial number takes precedence over the model code and is cut to 29 characters, so
    // longer ones that share those characters share a name.
    if (!serialNumber.empty())
        return KvString(serialNumber.substr(0, kMaxSerialNumberLength));
    for (const ModelCode& model : kModelCodes)
        if (model.type == deviceType)
            return model.code;
    return KvString();
}

PostponementRoot rootKeyFor(unsigned osMajorVersion, KvStringView userName)
{
    if (osMajorVersion < 6)
        return PostponementRoot::LocalMachine;
    if (equalsIgnoreAsciiCase(userName, u"SYSTEM"))
        return PostponementRoot::LocalMachine;
    return PostponementRoot::CurrentUser;
}

bool isOlderThanAgeLimit(int twoDigitDeliveryYear, int currentYear)
{
    // 90 to 99 become 1990 to 1999 and 0 to 89 become 2000 to 2089. Delivery year 17 is not old in
    // 2024 (7 years) but is in 2025 (8).
    const int deliveryYear = twoDigitDeliveryYear >= 90 ? 1900 + twoDigitDeliveryYear : 2000 + twoDigitDeliveryYear;
    return currentYear - deliveryYear > kAgeLimitYears;
}

PostponementRecord encodePostponement(const SystemTime& time)
{
    const std::uint16_t fields[8] = {time.year, time.month,  time.dayOfWeek, time.day,
                                     time.hour, time.minute, time.second,    time.milliseconds};
    PostponementRecord record{};
    for (std::size_t i = 0; i < 8; ++i) {
        record[2 * i] = static_cast<std::uint8_t>(fields[i] & 0xFF);
        record[2 * i + 1] = static_cast<std::uint8_t>(fields[i] >> 8);
    }
    return record;
}

SystemTime postponedUntil(SystemTime now, int months)
{
    // Months count from 1, hence the shift by one around the division: November plus 3 gives b =
    // 14, so month 13 % 12 + 1 = 2 and one year more. December plus 0 stays 12 instead of becoming
    // 0.
    const int b = now.month + months;
    now.month = static_cast<std::uint16_t>((b - 1) % 12 + 1);
    now.year = static_cast<std::uint16_t>(now.year + (b - 1) / 12);
    return now;
}

bool isDueAgain(const PostponementRecord& stored, const SystemTime& now)
{
    const std::uint16_t year = field(stored, 0);
    const std::uint16_t month = field(stored, 1);
    // Different years decide alone; months are compared only within the same year.
    if (now.year != year)
        return now.year > year;
    return now.month >= month;
}

}  // namespace KvCom
