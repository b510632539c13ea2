// Every text the library shows or fills in: its own strings, month texts and
// country names. The host's records and the reminder dialogs read them
// through this one interface, always naming the language, so that tests can
// put texts of their own in place of the platform's.
#ifndef KV_UI_TEXTSOURCE_H
#define KV_UI_TEXTSOURCE_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

class MonthYear;
class ResourceLoader;

class TextSource {
public:
    virtual ~TextSource() = default;
    // The string of the string table in that language (or the one it falls
    // back to), at most capacity - 1 characters; empty when missing.
    virtual KvString loadString(unsigned id, std::size_t capacity, std::uint16_t language) = 0;
    // The month's name and the four-digit year in that language's order, at
    // most 29 characters.
    virtual KvString formatMonthYear(const MonthYear& date, std::uint16_t language) = 0;
    // The country's name in the user's language, from its English name; at
    // most capacity - 1 characters.
    virtual KvString localizedCountryName(const KvString& englishName, std::size_t capacity) = 0;
    // The process-wide language that the exports set on each call that fills
    // a record. Nothing read through this interface depends on it; a source
    // without such a setting ignores it.
    virtual void setLanguage(std::uint16_t language) { static_cast<void>(language); }
};

// The library's resources through a loader and the platform's locale data.
class PlatformTexts : public TextSource {
public:
    explicit PlatformTexts(ResourceLoader& loader);
    KvString loadString(unsigned id, std::size_t capacity, std::uint16_t language) override;
    // In the language the loader's texts come from for that language, so that
    // a language without texts of its own reads an English month beside its
    // English sentence.
    KvString formatMonthYear(const MonthYear& date, std::uint16_t language) override;
    KvString localizedCountryName(const KvString& englishName, std::size_t capacity) override;
    // Becomes the loader's current language.
    void setLanguage(std::uint16_t language) override;

private:
    ResourceLoader& loader;
};

// The platform's texts over the process-wide resource loader.
TextSource& platformTexts();

}  // namespace KvCom

#endif
