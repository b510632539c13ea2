// The file transfer rows of the strategy choice.
#include "device/DeviceModels.h"
#include "device/StrategySelection.h"
#include "filetransfer/BrailleSystemVersion2005FileTransferStrategy.h"
#include "filetransfer/FileTransferStrategy.h"
#include "filetransfer/KvBrlOsFileTransferStrategy.h"
#include "filetransfer/QuenbyFileTransferStrategy.h"

namespace KvCom {
namespace StrategySelection {

// The pointer is never null: a display without file transfer gets a NoFileTransferStrategy, so
// MorvaneDevice can call it unchecked.
std::unique_ptr<FileTransferStrategy> fileTransferStrategy(std::uint8_t type, int version)
{
    if (DeviceModels::isBrailleSystemGroup(type)) {
        switch (version) {
        case 1:
            return std::make_unique<BrailleSystemVersion2005FileTransferStrategy>();
        case 2:
            return std::make_unique<BrailleSystemVersion20010FileTransferStrategy>();
        // Version 0, left when the display gave no version, lands here, and so does any other
        // unlisted one such as 3.
        default:
            return std::make_unique<BrailleSystemVersion2000FileTransferStrategy>();
        }
    }
    if (type == DeviceModels::kKvBrlOs) {
        // Tested from the top down: 257 (answer bytes 1 and 1) takes the first row, 256 and 1 the
        // second, 0 and negative versions the last.
        if (version > 256)
            return std::make_unique<KvBrlOsFileTransferStrategy>();
        if (version >= 1)
            return std::make_unique<BrailleSystemVersion20010FileTransferStrategy>();
        return std::make_unique<NoFileTransferStrategy>();
    }
    if (type == DeviceModels::kQuenby)
        return std::make_unique<QuenbyFileTransferStrategy>();
    return std::make_unique<NoFileTransferStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
