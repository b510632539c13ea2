/*
 * Forwards text requests to the resource loader and the locale functions. Months are formatted in
 * the language the loader's texts fall back to, not in the one asked for.
 */
#include "ui/TextSource.h"

#include "ui/LocaleText.h"
#include "ui/ReminderText.h"
#include "ui/ResourceLoader.h"

namespace KvCom {

PlatformTexts::PlatformTexts(ResourceLoader& resourceLoader) : loader(resourceLoader)
{
}

KvString PlatformTexts::loadString(unsigned id, std::size_t capacity, std::uint16_t language)
{
    return loader.loadString(id, capacity, language);
}

KvString PlatformTexts::formatMonthYear(const MonthYear& date, std::uint16_t language)
{
    char16_t buffer[kMonthYearCapacity] = {};
    const std::size_t n = KvCom::formatMonthYear(date, buffer, kMonthYearCapacity, loader.textLanguage(language));
    return KvString(buffer, n);
}

KvString PlatformTexts::localizedCountryName(const KvString& englishName, std::size_t capacity)
{
    if (capacity == 0)
        return KvString();
    // The text is written in place, then cut to the length returned: with capacity 10 the string
    // starts as ten zero units and a five-letter name leaves five.
    KvString buffer(capacity, u'\0');
    buffer.resize(KvCom::localizedCountryName(englishName, buffer.data(), capacity));
    return buffer;
}

void PlatformTexts::setLanguage(std::uint16_t language)
{
    loader.setLanguage(language);
}

TextSource& platformTexts()
{
    static PlatformTexts texts(ResourceLoader::instance());
    return texts;
}

}  // namespace KvCom
