// Without the platform's locale data the native build speaks English: the
// month names are the English ones and a country keeps its English name.
#include "ui/LocaleText.h"

namespace KvCom {

KvString monthName(int month, std::uint16_t)
{
    static const char16_t* const kNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                             u"July",    u"August",   u"September", u"October", u"November", u"December"};
    return month >= 1 && month <= 12 ? KvString(kNames[month - 1]) : KvString();
}

KvString yearMonthPattern(std::uint16_t)
{
    return u"MMMM yyyy";
}

std::size_t localizedCountryName(KvStringView englishName, char16_t* buffer, std::size_t capacity)
{
    return copyText(buffer, capacity, englishName);
}

}  // namespace KvCom
