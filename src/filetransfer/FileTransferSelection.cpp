// The file transfer rows of the strategy choice.
#include "device/StrategySelection.h"
#include "filetransfer/FileTransferStrategy.h"

namespace KvCom {
namespace StrategySelection {

std::unique_ptr<FileTransferStrategy> fileTransferStrategy(std::uint8_t, int)
{
    // The BrailleSystem generations, KvBrlOs and Quenby come with their strategies.
    return std::make_unique<NoFileTransferStrategy>();
}

}  // namespace StrategySelection
}  // namespace KvCom
