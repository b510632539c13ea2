#include "ui/LocaleText.h"

#include <windows.h>

#include <vector>

namespace KvCom {

namespace {

// A locale value as text; empty when the platform has none or it is longer
// than maxLength characters.
KvString localeText(LCID locale, LCTYPE type, int maxLength)
{
    std::vector<wchar_t> buffer(static_cast<std::size_t>(maxLength) + 1);
    int written = GetLocaleInfoW(locale, type, buffer.data(), maxLength + 1);
    if (written <= 1)
        return KvString();
    return KvString(reinterpret_cast<const char16_t*>(buffer.data()), static_cast<std::size_t>(written - 1));
}

KvString upperCase(KvString text)
{
    if (!text.empty())
        CharUpperBuffW(reinterpret_cast<wchar_t*>(&text[0]), static_cast<DWORD>(text.size()));
    return text;
}

// The enumeration's callback takes no context, so each thread's search keeps
// its state here for the duration of its call.
struct CountrySearch {
    KvString wanted;  // upper case
    LCID found = 0;
    bool matched = false;
};
thread_local CountrySearch* currentSearch = nullptr;

BOOL CALLBACK visitLocale(LPWSTR name)
{
    CountrySearch* search = currentSearch;
    if (!search || !name)
        return FALSE;
    LCID locale = static_cast<LCID>(wcstoul(name, nullptr, 16));
    if (upperCase(localeText(locale, LOCALE_SENGCOUNTRY, 99)) != search->wanted)
        return TRUE;
    search->found = locale;
    search->matched = true;
    return FALSE;
}

}  // namespace

KvString monthName(int month, std::uint16_t language)
{
    if (month < 1 || month > 12)
        return KvString();
    return localeText(MAKELCID(language, SORT_DEFAULT), LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), 19);
}

KvString yearMonthPattern(std::uint16_t language)
{
    return localeText(MAKELCID(language, SORT_DEFAULT), LOCALE_SYEARMONTH, 79);
}

std::size_t localizedCountryName(KvStringView englishName, char16_t* buffer, std::size_t capacity)
{
    if (!buffer || capacity == 0)
        return 0;
    CountrySearch search;
    search.wanted = upperCase(KvString(englishName));
    if (!englishName.empty()) {
        CountrySearch* outer = currentSearch;
        currentSearch = &search;
        EnumSystemLocalesW(visitLocale, LCID_SUPPORTED);
        currentSearch = outer;
    }
    if (!search.matched)
        return copyText(buffer, capacity, englishName);

    // LOCALE_SCOUNTRY names the country in the language of the user's Windows.
    int needed = GetLocaleInfoW(search.found, LOCALE_SCOUNTRY, nullptr, 0);
    if (needed <= 1)
        return copyText(buffer, capacity, englishName);
    std::vector<wchar_t> name(static_cast<std::size_t>(needed));
    int written = GetLocaleInfoW(search.found, LOCALE_SCOUNTRY, name.data(), needed);
    if (written <= 1)
        return copyText(buffer, capacity, englishName);
    return copyText(buffer, capacity,
                    KvStringView(reinterpret_cast<const char16_t*>(name.data()), static_cast<std::size_t>(written - 1)));
}

}  // namespace KvCom
