#include "ui/ReminderText.h"

#include "protocol/DeviceTypes.h"
#include "resources/ResourceIds.h"
#include "ui/MessageFormat.h"
#include "ui/ResourceLoader.h"

namespace KvCom {

namespace {

using namespace DeviceModels;

// Primary language ids of the scripts written from right to left.
constexpr std::uint16_t kArabic = 0x01;
constexpr std::uint16_t kHebrew = 0x0D;

struct DeviceNames {
    std::uint8_t type;
    unsigned midSentence;
    unsigned sentenceStart;
};

// The lookup compares the exact type, so types that share a name still need a row each. A type
// without a row gets name id 0.
const DeviceNames kDeviceNames[] = {
    {kSindra, IDS_NAME_SINDRA, IDS_START_SINDRA},
    {kLintra64, IDS_NAME_LINTRA64, IDS_START_LINTRA64},
    {kLintra88, IDS_NAME_LINTRA88, IDS_START_LINTRA88},
    {kMirlo, IDS_NAME_MIRLO, IDS_START_MIRLO},
    {kKvBrlOs, IDS_NAME_FALORA, IDS_START_FALORA},
    {kDastrel, IDS_NAME_DASTREL, IDS_START_DASTREL},
    {kTobric, IDS_NAME_TOBRIC, IDS_START_TOBRIC},
    {kPellin40, IDS_NAME_PELLIN40, IDS_START_PELLIN40},
    {kPellin80, IDS_NAME_PELLIN80, IDS_START_PELLIN80},
    {kCorvel20, IDS_NAME_CORVEL20, IDS_START_CORVEL20},
    {kDunmere16, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kDunmere20, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kDunmere32, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kDunmere40, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kDunmere64, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kDunmere80, IDS_NAME_DUNMERE, IDS_START_DUNMERE},
    {kCorvel80, IDS_NAME_CORVEL80, IDS_START_CORVEL80},
    {kCorvel40, IDS_NAME_CORVEL40, IDS_START_CORVEL40},
    {kQuenby, IDS_NAME_QUENBY, IDS_START_QUENBY},
};

const DeviceNames* namesOf(std::uint8_t deviceType)
{
    for (const DeviceNames& n : kDeviceNames) {
        if (n.type == deviceType)
            return &n;
    }
    return nullptr;
}

KvString deviceName(TextSource& source, unsigned id, std::uint16_t language)
{
    // Id 0 stands for a type without a name: the string table is not asked, and the sentence gets
    // an empty name.
    return id ? source.loadString(id, kDeviceNameCapacity, language) : KvString();
}

// Capacities include the terminator, so a capacity of 30 keeps 29 characters. The capacity must be
// at least 1, as capacity - 1 would wrap around at 0.
KvString cut(KvString text, std::size_t capacity)
{
    if (text.size() > capacity - 1)
        text.resize(capacity - 1);
    return text;
}

}  // namespace

unsigned midSentenceNameId(std::uint8_t deviceType)
{
    const DeviceNames* n = namesOf(deviceType);
    return n ? n->midSentence : 0;
}

unsigned sentenceStartNameId(std::uint8_t deviceType)
{
    const DeviceNames* n = namesOf(deviceType);
    return n ? n->sentenceStart : 0;
}

KvString maintenanceSentence(TextSource& source, std::uint8_t deviceType, const MonthYear& date,
    std::uint16_t language)
{
    KvString format = source.loadString(IDS_MAINTENANCE_SENTENCE, kSentenceFormatCapacity, language);
    KvString month = cut(source.formatMonthYear(date, language), kMonthYearCapacity);
    // Month and year stay on one line of the sentence.
    for (char16_t& c : month) {
        if (c == u' ')
            c = kNoBreakSpace;
    }
    KvString name = deviceName(source, midSentenceNameId(deviceType), language);
    // Arguments are used by position: the first specifier in the format gets the name, the second
    // the month. A translated format has to keep that order.
    return formatMessage(format, {name, month}, kSentenceCapacity - 1);
}

KvString ageSentence(TextSource& source, std::uint8_t deviceType, int age, std::uint16_t language)
{
    // One year has a sentence of its own where the language says it in the
    // singular; elsewhere that string is empty and every age shares one.
    KvString format;
    if (age == 1)
        format = source.loadString(IDS_AGE_SENTENCE_ONE_YEAR, kSentenceFormatCapacity, language);
    if (format.empty())
        format = source.loadString(IDS_AGE_SENTENCE, kSentenceFormatCapacity, language);
    KvString name = deviceName(source, sentenceStartNameId(deviceType), language);
    return formatMessage(format, {name, age}, kSentenceCapacity - 1);
}

bool readsRightToLeft(std::uint16_t language)
{
    // The regional part of the identifier is left out, so every variant of Arabic or Hebrew gives
    // the same answer.
    const std::uint16_t primary = primaryLanguage(language);
    return primary == kArabic || primary == kHebrew;
}

int ageInYears(const MonthYear& date, bool monthKnown, const MonthYear& now)
{
    int age = now.getYear() - date.getYear();
    // From November 2006 to March 2009 the years differ by 3, and March lies before November, so
    // the age is 2. From March 2006 to March 2009 it is 3 with a known month and 2 with an assumed
    // one. A date after now gives a negative age.
    if (now.getMonth() < date.getMonth() || (now.getMonth() == date.getMonth() && !monthKnown))
        --age;
    return age;
}

KvString dealerText(TextSource& source, const Dealer& dealer, std::uint16_t language)
{
    static const KvStringView kLineEnd = u"\r\n";
    KvString text = dealer.name;
    // The line end goes before the value, so an empty value makes a blank line once another line
    // follows.
    auto line = [&](KvStringView value) {
        text.append(kLineEnd);
        text.append(value);
    };
    if (!dealer.name2.empty())
        line(dealer.name2);
    line(u"");
    if (!dealer.street.empty())
        line(dealer.street);
    if (!dealer.city.empty())
        line(dealer.city);
    if (!dealer.country.empty())
        line(source.localizedCountryName(dealer.country, kDealerLineCapacity));
    // Written whatever the address holds: a dealer with nothing but a name gives the name and two
    // line ends.
    line(u"");
    struct Contact {
        unsigned format;
        const KvString& value;
    } contacts[] = {
        {IDS_PHONE_LINE, dealer.phone},
        {IDS_EMAIL_LINE, dealer.email},
        {IDS_HOMEPAGE_LINE, dealer.homepage},
    };
    for (const Contact& c : contacts) {
        if (c.value.empty())
            continue;
        // Label and value together are cut to 199 characters, so an overlong value loses its end
        // but cannot push out the next contact line.
        line(formatMessage(source.loadString(c.format, kDealerLineCapacity, language), {c.value},
            kDealerLineCapacity - 1));
    }
    // Cutting at the end means an overlong text loses contact lines first and keeps the name.
    return cut(text, kDealerTextCapacity);
}

}  // namespace KvCom
