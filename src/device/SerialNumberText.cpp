/*
 * Works on serial numbers already held in memory: tests at fixed positions, a year taken from
 * behind the first dash, and a conversion from raw bytes.
 */
#include "device/SerialNumberText.h"

#include "platform/KvException.h"

namespace KvCom {
namespace SerialNumberText {

bool isValid(KvStringView number)
{
    // A number shorter than three characters passes as valid, the empty one included.
    return !(number.size() >= 3 && equalsIgnoreAsciiCase(number.substr(0, 3), u"XXX"));
}

bool isDefault(KvStringView number, KvStringView defaultText)
{
    constexpr std::size_t kFirst = 4;
    if (number.size() < kFirst + defaultText.size())
        return false;
    return equalsIgnoreAsciiCase(number.substr(kFirst, defaultText.size()), defaultText);
}

int deliveryYear(KvStringView number)
{
    // For 1234A0-12000 the dash is at index 6, so the characters at 7 and 8 give 1 * 10 + 2 = 12.
    std::size_t dash = number.find(u'-');
    if (dash == KvStringView::npos || number.size() < dash + 3)
        throw DeliveryYearNotAvailable();
    char16_t tens = number[dash + 1];
    char16_t ones = number[dash + 2];
    if (tens < u'0' || tens > u'9' || ones < u'0' || ones > u'9')
        throw DeliveryYearNotAvailable();
    return (tens - u'0') * 10 + (ones - u'0');
}

KvString fromBytes(const std::uint8_t* bytes, std::size_t count)
{
    KvString text;
    for (std::size_t i = 0; i < count && bytes[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(bytes[i]));
    return text;
}

}  // namespace SerialNumberText
}  // namespace KvCom
