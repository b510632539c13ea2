#include "host/PortAccessCallback.h"

namespace KvCom {

PortAccessCallback::PortAccessCallback(PortAccessFunction f, std::uint32_t data) : function(f), userData(data) {}

PortAccessCallback::~PortAccessCallback() = default;

bool PortAccessCallback::acquirePort(const KvString& portName)
{
    return call(portName, 1);
}

bool PortAccessCallback::releasePort(const KvString& portName)
{
    return call(portName, 0);
}

bool PortAccessCallback::call(const KvString& portName, std::int32_t flag)
{
    // A host that passed no function is treated as one that never answers.
    if (!function)
        return false;
    return function(portName.c_str(), flag, userData) == 1;
}

}  // namespace KvCom
