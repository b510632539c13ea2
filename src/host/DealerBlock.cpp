/*
 * Copies a dealer's details into the fixed-size fields of the host's block. Name, street and city
 * go in unchanged, the country name is translated first, and phone, e-mail and homepage are set
 * into patterns loaded for the language.
 */
#include "host/DealerBlock.h"

#include "ui/MessageFormat.h"
#include "ui/ReminderText.h"

namespace KvCom {

namespace {

void put(char16_t (&field)[DealerContactBlock::kFieldLength], const KvString& value)
{
    if (!value.empty())
        copyText(field, DealerContactBlock::kFieldLength, value);
}

void putLine(char16_t (&field)[DealerContactBlock::kFieldLength], unsigned stringId, const KvString& value,
             std::uint16_t language, TextSource* texts)
{
    if (value.empty())
        return;
    KvString pattern = texts ? texts->loadString(stringId, kDealerLineCapacity, language) : KvString();
    // The text is limited to one character less than the field, which leaves room for the
    // terminating null.
    copyText(field, DealerContactBlock::kFieldLength, formatMessage(pattern, {value}, DealerContactBlock::kFieldLength - 1));
}

}  // namespace

void fillDealerContactBlock(DealerContactBlock& block, const Dealer& dealer, std::uint16_t language,
                            TextSource* texts)
{
    put(block.dealerName, dealer.name);
    put(block.dealerName2, dealer.name2);
    put(block.dealerStreet, dealer.street);
    put(block.dealerCity, dealer.city);
    if (!dealer.country.empty()) {
        // The test above keeps an empty name from being looked up. The translated name is copied
        // as it comes, without a second test for empty.
        KvString country =
            texts ? texts->localizedCountryName(dealer.country, DealerContactBlock::kFieldLength) : dealer.country;
        copyText(block.dealerCountry, DealerContactBlock::kFieldLength, country);
    }
    putLine(block.dealerPhoneLine, kPhoneLineString, dealer.phone, language, texts);
    putLine(block.dealerEmailLine, kEmailLineString, dealer.email, language, texts);
    putLine(block.dealerHomepageLine, kHomepageLineString, dealer.homepage, language, texts);
}

}  // namespace KvCom
