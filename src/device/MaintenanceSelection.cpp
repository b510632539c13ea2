// The maintenance rows of the strategy choice.
#include "device/DeviceModels.h"
#include "device/StrategySelection.h"
#include "maintenance/BrailleSystemVersion2000MaintenanceStrategy.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "maintenance/ExtendedMaintenanceStrategies.h"
#include "maintenance/QuenbyMaintenanceStrategy.h"

namespace KvCom {
namespace StrategySelection {

std::unique_ptr<DeviceMaintenanceStrategy> maintenanceStrategy(std::uint8_t type, int version)
{
    // This group is settled first and by version alone, so its displays never reach the legacy
    // flag below.
    if (DeviceModels::isBrailleSystemGroup(type)) {
        switch (version) {
        case 1:
            return std::make_unique<BrailleSystemVersion2005MaintenanceStrategy>();
        case 2:
            return std::make_unique<BrailleSystemVersion20010MaintenanceStrategy>();
        case 3:
            return std::make_unique<BrailleSystemVersion428MaintenanceStrategy>();
        // Takes version 0 as well as 4, 5 or a negative one; version 3 has a row of its own here,
        // unlike in the file transfer choice.
        default:
            return std::make_unique<BrailleSystemVersion2000MaintenanceStrategy>();
        }
    }
    // A display that gave no protocol version has the legacy firmware.
    const std::uint8_t legacy = version == 0 ? 1 : 0;
    // Version 0 gives legacy 1; 1, 257 or a negative version gives 0. The flag matters to this row
    // and the next; the Quenby row ignores it.
    if (type == DeviceModels::kKvBrlOs)
        return std::make_unique<KvBrlOsMaintenanceStrategy>(type, legacy);
    if (DeviceModels::isDunmereGroup(type))
        return std::make_unique<DnxMaintenanceStrategy>(type, legacy);
    if (type == DeviceModels::kQuenby)
        return std::make_unique<QuenbyMaintenanceStrategy>();
    return std::make_unique<NoDeviceMaintenanceStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
