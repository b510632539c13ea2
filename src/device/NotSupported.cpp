/*
 * Joins the caller's tag and a fixed sentence without a separator, then throws both as
 * WrongProtocolVersionException.
 */
#include "device/NotSupported.h"

#include "platform/KvException.h"

namespace KvCom {

void throwNotSupported(KvStringView tag)
{
    KvString message(tag);
    message += u"Service isn't supported for currently selected device.";
    throw WrongProtocolVersionException(message);
}

}  // namespace KvCom
