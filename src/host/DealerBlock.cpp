#include "host/DealerBlock.h"

#include "ui/MessageFormat.h"

namespace KvCom {

namespace {

void put(char16_t (&field)[DealerContactBlock::kFieldLength], const KvString& value)
{
    if (!value.empty())
        copyText(field, DealerContactBlock::kFieldLength, value);
}

void putLine(char16_t (&field)[DealerContactBlock::kFieldLength], int stringId, const KvString& value,
             std::uint16_t language, ResourceText* resources)
{
    if (value.empty())
        return;
    KvString pattern = resources ? resources->loadString(stringId, language) : KvString();
    copyText(field, DealerContactBlock::kFieldLength, formatMessage(pattern, {value}, DealerContactBlock::kFieldLength - 1));
}

}  // namespace

void fillDealerContactBlock(DealerContactBlock& block, const Dealer& dealer, std::uint16_t language,
                            ResourceText* resources, LocaleText* locale)
{
    put(block.dealerName, dealer.name);
    put(block.dealerName2, dealer.name2);
    put(block.dealerStreet, dealer.street);
    put(block.dealerCity, dealer.city);
    if (!dealer.country.empty()) {
        KvString country = locale ? locale->localizedCountryName(dealer.country) : dealer.country;
        copyText(block.dealerCountry, DealerContactBlock::kFieldLength, country);
    }
    putLine(block.dealerPhoneLine, kPhoneLineString, dealer.phone, language, resources);
    putLine(block.dealerEmailLine, kEmailLineString, dealer.email, language, resources);
    putLine(block.dealerHomepageLine, kHomepageLineString, dealer.homepage, language, resources);
}

}  // namespace KvCom
