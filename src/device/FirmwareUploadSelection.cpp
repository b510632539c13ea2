// The firmware upload rows of the strategy choice; the protocol version plays
// no part.
#include "device/DeviceModels.h"
#include "device/MorvaneDevice.h"
#include "device/StrategySelection.h"
#include "firmware/EpromVersion11FirmwareUploadStrategy.h"
#include "firmware/FirmwareUploadStrategy.h"
#include "firmware/KvBrlOsFirmwareUploadStrategy.h"

namespace KvCom {
namespace StrategySelection {

// The device is passed because an upload strategy is built on one device's forStrategies() and
// belongs to that device; a copied device therefore calls this again instead of cloning.
std::unique_ptr<FirmwareUploadStrategy> firmwareUploadStrategy(std::uint8_t type, MorvaneDevice& device)
{
    using namespace DeviceModels;
    switch (type) {
    case kJnr: case kSindra: case kVelkor: case kKestrin: case kLintra64: case kLintra88:
    case kTobric: case kPellin40: case kPellin80:
        return std::make_unique<EpromVersion11FirmwareUploadStrategy>(device.forStrategies());
    case kKvBrlOs:
        return std::make_unique<KvBrlOsFirmwareUploadStrategy>(device.forStrategies());
    // Other types still get an object, so the result is never null and can be asked
    // isServiceSupported unchecked.
    default:
        return std::make_unique<NoFirmwareUploadStrategy>();
    }
}

}  // namespace StrategySelection
}  // namespace KvCom
