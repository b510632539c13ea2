// What the displays code into their serial numbers, shared by the serial
// number strategies.
#ifndef KV_DEVICE_SERIALNUMBERTEXT_H
#define KV_DEVICE_SERIALNUMBERTEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/Text.h"

namespace KvCom {
namespace SerialNumberText {

// Factory numbers carry one of these texts at characters 4 to 11.
constexpr const char16_t* kDefault12000 = u"A0-12000";
constexpr const char16_t* kDefault10000 = u"A0-10000";

// Not valid when it begins with "XXX" in any letter case.
bool isValid(KvStringView number);
// Characters 4 to 11 equal defaultText, ignoring ASCII letter case.
bool isDefault(KvStringView number, KvStringView defaultText);
// The two digits after the first "-"; throws DeliveryYearNotAvailable.
int deliveryYear(KvStringView number);
// Bytes as characters, up to the first zero byte.
KvString fromBytes(const std::uint8_t* bytes, std::size_t count);

}  // namespace SerialNumberText
}  // namespace KvCom

#endif
