// Every failure of a strategy carries the log tag of the failing operation
// followed by a fixed text; this builds that message once.
#ifndef KV_PROTOCOL_TAGGEDERROR_H
#define KV_PROTOCOL_TAGGEDERROR_H

#include "platform/KvException.h"
#include "platform/Text.h"

namespace KvCom {

template <typename Exception>
[[noreturn]] void throwTagged(KvStringView tag, KvStringView text)
{
    KvString message(tag);
    message += text;
    throw Exception(message);
}

}  // namespace KvCom

#endif
