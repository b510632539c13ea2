/*
 * Keeps the exception type and wording of an unsupported service in one place.
 */
#include "protocol/NotSupported.h"

#include "platform/KvException.h"

namespace KvCom {

void throwNotSupported(KvStringView tag)
{
    throwTagged<WrongProtocolVersionException>(tag, u"Service isn't supported for currently selected device.");
}

}  // namespace KvCom
