// Text that comes from the platform's locale data rather than from our own
// resources: month names, and country names in the user's language. The
// rest of the library reads them through PlatformTexts (ui/TextSource.h).
#ifndef KV_UI_LOCALETEXT_H
#define KV_UI_LOCALETEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

class MonthYear;

// The month's full name and the year in the language given by its Windows
// language identifier, in the order of that language's year-month pattern:
// "March 2009", "2009. szeptember". Writes at most capacity - 1 characters
// and a terminator; returns the length written.
std::size_t formatMonthYear(const MonthYear& date, char16_t* buffer, std::size_t capacity, std::uint16_t language);

// Month name and year put together as a year-month pattern orders them (the
// platform's picture: "MMMM yyyy", "yyyy. MMMM", literals in single quotes).
// A pattern that puts the year first gives the year, the text between the
// two fields and the month; every other pattern gives the month, a blank and
// the year.
KvString composeMonthYear(KvStringView month, int year, KvStringView pattern);

// The country of a dealer, named by its English name, as the user's Windows
// names it. A name that no locale has is shown as it stands. Writes at most
// capacity - 1 characters and a terminator; returns the length written.
std::size_t localizedCountryName(KvStringView englishName, char16_t* buffer, std::size_t capacity);

// The platform's name of month 1 to 12 in that language (the nominative
// form), at most 19 characters; empty when the platform has none.
KvString monthName(int month, std::uint16_t language);

// The platform's year-month pattern of that language; empty when it has none.
KvString yearMonthPattern(std::uint16_t language);

}  // namespace KvCom

#endif
