// Filling the host's dealer contact block from a dealer.
#ifndef KV_HOST_DEALERBLOCK_H
#define KV_HOST_DEALERBLOCK_H

#include "host/HostSeams.h"
#include "host/ServiceBytesRecord.h"

namespace KvCom {

// String table entries of the three contact lines.
enum : int { kPhoneLineString = 1, kEmailLineString = 3, kHomepageLineString = 4 };

// Writes only the fields whose value is not empty: the host clears the block
// beforehand, and what it set stays where the dealer has nothing. The
// contact lines are formatted from the texts of that language. Without texts
// the country keeps its English name and the contact lines stay empty.
void fillDealerContactBlock(DealerContactBlock& block, const Dealer& dealer, std::uint16_t language,
                            TextSource* texts);

}  // namespace KvCom

#endif
