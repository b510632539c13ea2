/*
 * Puts a month name and a year into the order a locale's pattern asks for. formatMonthYear() gets
 * name and pattern for the language, has composeMonthYear() join them, and copies the result into
 * the caller's buffer.
 */
#include "ui/LocaleText.h"

#include "serviceinfo/MonthYear.h"

namespace KvCom {

namespace {

bool isField(char16_t c)
{
    return c == u'y' || c == u'M' || c == u'L';
}

}  // namespace

KvString composeMonthYear(KvStringView month, int year, KvStringView pattern)
{
    const KvString yearText = toDecimal(year);
    // The first field of the pattern decides; quoted text is never a field.
    char16_t first = 0;
    std::size_t i = 0;
    bool quoted = false;
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == u'\'') {
            // A doubled quote toggles twice and leaves the state as it was, so it needs no case of
            // its own here.
            quoted = !quoted;
        } else if (!quoted && isField(pattern[i])) {
            first = pattern[i];
            break;
        }
    }
    if (first == u'y') {
        while (i < pattern.size() && pattern[i] == u'y')
            ++i;
        KvString between;
        quoted = false;
        for (; i < pattern.size(); ++i) {
            const char16_t c = pattern[i];
            if (c == u'\'') {
                // Two quotes inside or outside quoted text stand for one.
                if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                    between.push_back(c);
                    ++i;
                } else {
                    quoted = !quoted;
                }
                continue;
            }
            // With "yyyy. MMMM", 2009 and "szeptember", between holds ". " when the first M is
            // met, which gives "2009. szeptember".
            if (!quoted && (c == u'M' || c == u'L')) {
                KvString text = yearText;
                text += between;
                text += month;
                return text;
            }
            // A second year field before any month ends the scan; like a pattern without a month,
            // it falls through to month, blank, year.
            if (!quoted && isField(c))
                break;
            between.push_back(c);
        }
    }
    KvString text(month);
    text += u' ';
    text += yearText;
    return text;
}

std::size_t formatMonthYear(const MonthYear& date, char16_t* buffer, std::size_t capacity, std::uint16_t language)
{
    const KvString text =
        composeMonthYear(monthName(date.getMonth(), language), date.getYear(), yearMonthPattern(language));
    return copyText(buffer, capacity, text);
}

}  // namespace KvCom
