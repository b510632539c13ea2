/*
 * Keeps a month from 1 to 12 with its year. Construction, copying and month changes go through
 * fold, which carries whole years out of the month; year changes skip it because they leave the
 * month alone.
 */
#include "serviceinfo/MonthYear.h"

#include "platform/Clock.h"

namespace KvCom {

MonthYear::MonthYear(int m, int y) : month(m), year(y)
{
    normalize();
}

MonthYear::MonthYear(const MonthYear& other) : month(other.month), year(other.year)
{
    normalize();
}

MonthYear& MonthYear::operator=(const MonthYear& other)
{
    month = other.month;
    year = other.year;
    normalize();
    return *this;
}

void MonthYear::setToNow()
{
    SystemTime now = clock().localTime();
    month = now.month;
    year = now.year;
    normalize();
}

void MonthYear::normalize()
{
    fold(month, year);
}

void MonthYear::fold(long long m, long long y)
{
    // One step rather than month by month, in 64 bits, so that a wild month
    // byte or offset can neither overflow nor spin.
    if (m > 12) {
        y += m / 12;
        m %= 12;
    }
    // Also catches multiples of 12 from above: 24 arrives as month 0 two years on and becomes
    // December one year on. Month -12 gives k = 2, December two years back.
    if (m < 1) {
        long long k = (12 - m) / 12;
        m += 12 * k;
        y -= k;
    }
    month = static_cast<int>(m);
    year = static_cast<int>(y);
}

void MonthYear::setMonth(int m)
{
    fold(m, year);
}

void MonthYear::addMonths(int n)
{
    fold(static_cast<long long>(month) + n, year);
}

void MonthYear::setTwoDigitYear(int b)
{
    // 89 gives 2089 and 90 gives 1990; 0 and 100 both give 2000.
    year = b >= 90 ? b + 1900 : b + 2000;
}

int MonthYear::getTwoDigitYear() const
{
    return year > 2000 ? year - 2000 : year - 1900;
}

int MonthYear::compare(const MonthYear& other) const
{
    if (year != other.year)
        return year < other.year ? -1 : 1;
    if (month != other.month)
        return month < other.month ? -1 : 1;
    return 0;
}

std::unique_ptr<MonthYear> MonthYear::clone() const
{
    return std::make_unique<MonthYear>(*this);
}

}  // namespace KvCom
