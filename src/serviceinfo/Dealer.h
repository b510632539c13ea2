// One dealer's contact data as the dealer file gives it. A default-constructed
// Dealer holds the maker's own data (the default dealer, number 1).
#ifndef KV_SERVICEINFO_DEALER_H
#define KV_SERVICEINFO_DEALER_H

#include <cstdint>

#include "platform/Text.h"

namespace KvCom {

class Dealer {
public:
    Dealer();

    std::int32_t id;
    // A reference line only points to another dealer; its own text fields
    // carry no meaning.
    bool hasReference;
    std::int32_t referenceId;
    KvString name;
    KvString name2;
    KvString street;
    KvString city;
    // English name of the country; shown translated into the user's language.
    KvString country;
    KvString phone;
    KvString email;
    KvString homepage;
};

bool operator==(const Dealer& a, const Dealer& b);
inline bool operator!=(const Dealer& a, const Dealer& b) { return !(a == b); }

// The process-wide default dealer, created on first use.
const Dealer& defaultDealer();

}  // namespace KvCom

#endif
