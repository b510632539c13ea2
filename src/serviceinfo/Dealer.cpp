/*
 * Builds a Dealer from the configured default contact data, compares dealers field by field and
 * shares one default instance. Code that fills a new Dealer must overwrite or clear the fields it
 * does not want to inherit.
 */
#include "serviceinfo/Dealer.h"

#include "config/ProductSettings.h"

namespace KvCom {

Dealer::Dealer()
    : id(KV_DEFAULT_DEALER_ID),
      hasReference(false),
      referenceId(0),
      name(fromAscii(KV_DEFAULT_DEALER_NAME)),
      name2(fromAscii(KV_DEFAULT_DEALER_NAME2)),
      street(fromAscii(KV_DEFAULT_DEALER_STREET)),
      city(fromAscii(KV_DEFAULT_DEALER_CITY)),
      country(fromAscii(KV_DEFAULT_DEALER_COUNTRY)),
      phone(fromAscii(KV_DEFAULT_DEALER_PHONE)),
      email(fromAscii(KV_DEFAULT_DEALER_EMAIL)),
      homepage(fromAscii(KV_DEFAULT_DEALER_HOMEPAGE))
{
}

bool operator==(const Dealer& a, const Dealer& b)
{
    return a.id == b.id && a.hasReference == b.hasReference && a.referenceId == b.referenceId &&
           a.name == b.name && a.name2 == b.name2 && a.street == b.street && a.city == b.city &&
           a.country == b.country && a.phone == b.phone && a.email == b.email && a.homepage == b.homepage;
}

const Dealer& defaultDealer()
{
    // Lives until program exit, so references to it outlast a reload of a directory.
    static const Dealer instance;
    return instance;
}

}  // namespace KvCom
