// The one refusal every strategy family shares: an operation the chosen
// strategy does not offer fails with its own log tag and a fixed text.
#ifndef KV_PROTOCOL_NOTSUPPORTED_H
#define KV_PROTOCOL_NOTSUPPORTED_H

#include "platform/Text.h"

namespace KvCom {

// Throws WrongProtocolVersionException: tag + "Service isn't supported for
// currently selected device.".
[[noreturn]] void throwNotSupported(KvStringView tag);

}  // namespace KvCom

#endif
