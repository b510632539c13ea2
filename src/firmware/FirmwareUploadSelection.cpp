// The firmware upload rows of the strategy choice.
#include "device/StrategySelection.h"
#include "firmware/FirmwareUploadStrategy.h"

namespace KvCom {
namespace StrategySelection {

std::unique_ptr<FirmwareUploadStrategy> firmwareUploadStrategy(std::uint8_t, MorvaneDevice&)
{
    // EpromVersion11 (4, 5, 50, 53, 54, 56, 114, 116, 120) and KvBrlOs (84)
    // come with their strategies.
    return std::make_unique<NoFirmwareUploadStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
