#include "ui/LocaleText.h"

#include "serviceinfo/MonthYear.h"

namespace KvCom {

std::size_t formatMonthYear(const MonthYear& date, char16_t* buffer, std::size_t capacity, std::uint16_t language)
{
    KvString text = monthName(date.getMonth(), language);
    text += u' ';
    text += toDecimal(date.getYear());
    return copyText(buffer, capacity, text);
}

}  // namespace KvCom
