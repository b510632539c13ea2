/*
 * Gives the strategies one shared way to refuse an operation; the strategy for displays without
 * service information refuses both transfer directions through it, and the tag it passes on names
 * the refused method.
 */
#include "serviceinfo/ServiceInfoMaintenanceStrategy.h"

#include "protocol/NotSupported.h"

namespace KvCom {

void ServiceInfoMaintenanceStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

ServiceInfoMaintenanceStrategy::~ServiceInfoMaintenanceStrategy() = default;

void NoServiceInfoMaintenanceStrategy::receiveServiceInformation(SerialPort&, const ServiceInfo&)
{
    notSupported(u"NoServiceInfoMaintenanceStrategy::receiveServiceInformation -- ");
}

void NoServiceInfoMaintenanceStrategy::sendServiceInformation(SerialPort&, ServiceInfo&)
{
    notSupported(u"NoServiceInfoMaintenanceStrategy::sendServiceInformation -- ");
}

}  // namespace KvCom
