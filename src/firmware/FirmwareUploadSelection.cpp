// The firmware upload rows of the strategy choice; the protocol version plays
// no part.
#include "device/StrategySelection.h"
#include "firmware/EpromVersion11FirmwareUploadStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "firmware/KvBrlOsFirmwareUploadStrategy.h"

namespace KvCom {
namespace StrategySelection {

std::unique_ptr<FirmwareUploadStrategy> firmwareUploadStrategy(std::uint8_t type, MorvaneDevice& device)
{
    switch (type) {
    case 4: case 5: case 50: case 53: case 54: case 56: case 114: case 116: case 120:
        return std::make_unique<EpromVersion11FirmwareUploadStrategy>(device);
    case 84:
        return std::make_unique<KvBrlOsFirmwareUploadStrategy>(device);
    default:
        return std::make_unique<NoFirmwareUploadStrategy>();
    }
}

}  // namespace StrategySelection
}  // namespace KvCom
