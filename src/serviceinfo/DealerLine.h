// One line of the dealer file: ten columns separated by semicolons, without
// quoting. Columns: number; number of the dealer this line points to (empty
// for a dealer of its own); name; second name line; street; postcode and
// town; country (English name); phone; e-mail; homepage (may be missing).
#ifndef KV_SERVICEINFO_DEALERLINE_H
#define KV_SERVICEINFO_DEALERLINE_H

#include <cstdint>
#include <optional>

#include "platform/Text.h"
#include "serviceinfo/Dealer.h"

namespace KvCom {

// The dealer of a line without its line feed, or none when the line is not a
// dealer (a header, a comment, a damaged line).
std::optional<Dealer> parseDealerLine(KvStringView line);

// A decimal integer at the start of the text: optional sign and digits, the
// rest ignored. None without digits or beyond the 32-bit range.
std::optional<std::int32_t> parseDealerNumber(KvStringView text);

}  // namespace KvCom

#endif
