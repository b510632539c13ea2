#include "device/MonitorModeStrategy.h"

#include "device/NotSupported.h"

namespace KvCom {

void MonitorModeStrategy::notSupported(KvStringView tag) const
{
    throwNotSupported(tag);
}

MonitorModeStrategy::~MonitorModeStrategy() = default;

void NoMonitorModeStrategy::startMonitorMode(SerialPort&, MonitorModeListener*, MorvaneDevice*)
{
    notSupported(u"NoMonitorModeStrategy::startMonitorMode -- ");
}

void NoMonitorModeStrategy::stopMonitorMode()
{
    notSupported(u"NoMonitorModeStrategy::stopMonitorMode -- ");
}

}  // namespace KvCom
