// The rules of the store that keeps the age notice's "Remind again" choice
// for displays that cannot keep it themselves: one value per display, named
// after its serial number or, without one, after its model, holding the month
// from which the notice is due again.
#ifndef KV_HOST_POSTPONEMENTSTORE_H
#define KV_HOST_POSTPONEMENTSTORE_H

#include <array>
#include <cstdint>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace KvCom {

// A display is old after this many years; one of exactly this age is not.
constexpr int kAgeLimitYears = 7;

// Longest serial number used as a name, as the controller keeps it.
constexpr std::size_t kMaxSerialNumberLength = 29;

// The value's name: the serial number, or without one the model's code; the
// empty name (the key's default value) for a model without a code.
KvString valueName(KvStringView serialNumber, int deviceType);

enum class PostponementRoot { LocalMachine, CurrentUser };

// Before Windows Vista every user could write the machine's key; later the
// user's own key is taken, except for a service running as the system account,
// which has no user key of its own worth speaking of.
PostponementRoot rootKeyFor(unsigned osMajorVersion, KvStringView userName);

// A display of this delivery year is old in currentYear, with two-digit years
// covering 1990 to 2089.
bool isOlderThanAgeLimit(int twoDigitDeliveryYear, int currentYear);

// The stored record: a SYSTEMTIME, eight little-endian 16-bit fields of which
// only year and month are read back.
using PostponementRecord = std::array<std::uint8_t, 16>;

PostponementRecord encodePostponement(const SystemTime& time);
// now (UTC) with its month moved on by months, the year carrying.
SystemTime postponedUntil(SystemTime now, int months);
// Due when now (UTC) is at or after the stored year and month.
bool isDueAgain(const PostponementRecord& stored, const SystemTime& now);

}  // namespace KvCom

#endif
