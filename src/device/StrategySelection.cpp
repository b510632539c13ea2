// The service information, serial number and monitor mode rows.
#include "device/StrategySelection.h"

#include "device/DeviceModels.h"
#include "device/FramedSerialNumberRequestStrategy.h"
#include "device/InfoModeSerialNumberRequestStrategy.h"
#include "device/KvBrlOsMonitorModeStrategy.h"
#include "device/MonitorModeStrategy.h"
#include "device/PivraMonitorModeStrategy.h"
#include "device/QuenbyMonitorModeStrategy.h"
#include "device/QuenbySerialNumberRequestStrategy.h"
#include "serviceinfo/ServiceInfoAwareDeviceMaintenanceStrategy.h"

namespace KvCom {
namespace StrategySelection {

using namespace DeviceModels;

std::unique_ptr<ServiceInfoMaintenanceStrategy> serviceInfoStrategy(std::uint8_t type, int version)
{
    // The version counts only for the Braille system group: version 1 gets the strategy without
    // service information, version 2 the aware one. The other types named here are aware at any
    // version.
    bool aware;
    if (isBrailleSystemGroup(type))
        aware = version >= 2;
    else
        aware = type == kLintra64 || type == kLintra88 || type == kMirlo || type == kKvBrlOs || type == kDastrel
            || isDunmereGroup(type);
    if (aware)
        return std::make_unique<ServiceInfoAwareDeviceMaintenanceStrategy>(type);
    return std::make_unique<NoServiceInfoMaintenanceStrategy>();
}

std::unique_ptr<SerialNumberRequestStrategy> serialNumberStrategy(std::uint8_t type, int, SerialPort& port)
{
    switch (type) {
    case kSindra: case kVelkor: case kLintra64: case kLintra88: case kMirlo:
    case kTobric: case kPellin40: case kPellin80:
        return std::make_unique<InfoModeSerialNumberRequestStrategy>(port);
    case kKvBrlOs:
        return std::make_unique<KvBrlOsSerialNumberRequestStrategy>(type, port);
    case kQuenby:
        return std::make_unique<QuenbySerialNumberRequestStrategy>(port);
    default:
        // A group test cannot be a case label, so it runs here, after the single codes; a type
        // listed above never reaches it.
        if (isDunmereGroup(type))
            return std::make_unique<DnxSerialNumberRequestStrategy>(type, port);
        // This strategy does not touch the port. It answers isServiceSupported with false and
        // refuses the other queries by throwing, so callers should ask for the service first.
        return std::make_unique<NoSerialNumberRequestStrategy>();
    }
}

std::unique_ptr<MonitorModeStrategy> monitorModeStrategy(std::uint8_t type)
{
    // The first match wins, so the group test takes precedence over the single codes. A type that
    // matches nothing still gets an object, so the caller need not test for a null pointer.
    if (isBrailleSystemGroup(type))
        return std::make_unique<PivraMonitorModeStrategy>();
    if (type == kKvBrlOs)
        return std::make_unique<KvBrlOsMonitorModeStrategy>();
    if (type == kQuenby)
        return std::make_unique<QuenbyMonitorModeStrategy>();
    return std::make_unique<NoMonitorModeStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
