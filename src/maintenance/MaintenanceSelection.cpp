// The maintenance rows of the strategy choice.
#include "device/DeviceModels.h"
#include "device/StrategySelection.h"
#include "maintenance/DeviceMaintenanceStrategy.h"
#include "maintenance/QuenbyMaintenanceStrategy.h"

namespace KvCom {
namespace StrategySelection {

std::unique_ptr<DeviceMaintenanceStrategy> maintenanceStrategy(std::uint8_t type, int)
{
    // The BrailleSystem generations, KvBrlOs and Dnx come with their strategies.
    if (type == DeviceModels::kQuenby)
        return std::make_unique<QuenbyMaintenanceStrategy>();
    return std::make_unique<NoDeviceMaintenanceStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
