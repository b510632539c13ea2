#include "device/SerialNumberRequestStrategy.h"

#include "protocol/NotSupported.h"

namespace KvCom {

void SerialNumberRequestStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

SerialNumberRequestStrategy::~SerialNumberRequestStrategy() = default;

// The refusals' tags differ in their endings; they are kept as the callers
// have always seen them.

KvString NoSerialNumberRequestStrategy::getSerialNumber() const
{
    notSupported(u"NoSerialNumberRequestStrategy::getSerialNumber -- ");
    return {};  // the slot may be overridden, so the compiler cannot see that it throws
}

void NoSerialNumberRequestStrategy::setSerialNumber(SerialPort&, KvStringView)
{
    notSupported(u"NoSerialNumberRequestStrategy::setSerialNumber -- ");
}

bool NoSerialNumberRequestStrategy::hasValidSerialNumber() const
{
    notSupported(u"NoSerialNumberRequestStrategy::hasValidSerialNumber ");
    return false;
}

bool NoSerialNumberRequestStrategy::hasDefaultSerialNumber() const
{
    notSupported(u"NoSerialNumberRequestStrategy::hasDefaultSerialNumber ");
    return false;
}

int NoSerialNumberRequestStrategy::getDeliveryYear() const
{
    notSupported(u"NoSerialNumberRequestStrategy::getDeliveryYear -- ");
    return 0;
}

}  // namespace KvCom
