// The texts of the reminder dialogs, put together from the string table and
// the locale data: the two sentences, the device names inside them, the
// dealer's contact lines and the "Remind again" choices. Kept apart from the
// window code so that every rule can be checked without a window system.
#ifndef KV_UI_REMINDERTEXT_H
#define KV_UI_REMINDERTEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"
#include "serviceinfo/Dealer.h"
#include "serviceinfo/MonthYear.h"
#include "ui/TextSource.h"

namespace KvCom {

// Capacities of the texts, characters including the terminator.
constexpr std::size_t kSentenceFormatCapacity = 1000;
constexpr std::size_t kSentenceCapacity = 1200;
constexpr std::size_t kDeviceNameCapacity = 50;
constexpr std::size_t kMonthYearCapacity = 30;
constexpr std::size_t kDealerTextCapacity = 1000;
constexpr std::size_t kDealerLineCapacity = 200;
constexpr std::size_t kNoticeTextCapacity = 1000;
constexpr std::size_t kNoticeCaptionCapacity = 100;

// Joins words that a line break must not part.
constexpr char16_t kNoBreakSpace = u'\u00A0';

// String ids of a device type's name; 0 for a type without a name.
unsigned midSentenceNameId(std::uint8_t deviceType);
unsigned sentenceStartNameId(std::uint8_t deviceType);

// Each text below is made of the source's texts in the given language.

// The maintenance sentence: the device's mid-sentence name and the month of
// the date, its blanks made no-break spaces.
KvString maintenanceSentence(TextSource& source, std::uint8_t deviceType, const MonthYear& date,
    std::uint16_t language);

// The age sentence: the device's sentence-start name and the age in years.
KvString ageSentence(TextSource& source, std::uint8_t deviceType, int age, std::uint16_t language);

// Whole years from the date to now: one less while now's month lies before
// the date's month, and also when the months are equal but the date's month
// is only assumed.
int ageInYears(const MonthYear& date, bool monthKnown, const MonthYear& now);

// The dealer's contact data as lines separated by CR LF.
KvString dealerText(TextSource& source, const Dealer& dealer, std::uint16_t language);

// Arabic and Hebrew texts read from right to left.
bool readsRightToLeft(std::uint16_t language);

// The "Remind again" choices in list order; the months are the item data.
struct RemindChoice {
    unsigned stringId;
    int months;
};
constexpr RemindChoice kRemindChoices[] = {{6, 0}, {7, 1}, {8, 12}};
constexpr int kInitialRemindChoice = 1;

}  // namespace KvCom

#endif
