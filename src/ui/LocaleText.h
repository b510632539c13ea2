// Text that comes from the platform's locale data rather than from our own
// resources: month names, and country names in the user's language.
#ifndef KV_UI_LOCALETEXT_H
#define KV_UI_LOCALETEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

class MonthYear;

// The month's full name and the year ("March 2009"), in the language given by
// its Windows language identifier. Writes at most capacity - 1 characters and
// a terminator; returns the length written.
std::size_t formatMonthYear(const MonthYear& date, char16_t* buffer, std::size_t capacity, std::uint16_t language);

// The country of a dealer, named by its English name, as the user's Windows
// names it. A name that no locale has is shown as it stands. Writes at most
// capacity - 1 characters and a terminator; returns the length written.
std::size_t localizedCountryName(KvStringView englishName, char16_t* buffer, std::size_t capacity);

// The platform's name of month 1 to 12 in that language (the nominative
// form), at most 19 characters; empty when the platform has none.
KvString monthName(int month, std::uint16_t language);

}  // namespace KvCom

#endif
