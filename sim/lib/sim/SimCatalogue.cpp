#include "sim/SimCatalogue.h"

#include "sim/FileSystemHandlers.h"
#include "sim/FirmwareHandlers.h"
#include "sim/MaintenanceHandlers.h"
#include "sim/MonitorHandlers.h"
#include "sim/SerialNumberHandlers.h"
#include "sim/ServiceInformationHandler.h"

namespace KvSim {

void installFamilies(SimDisplay& display)
{
    // One line per family protocol, e.g.
    // display.addHandler(std::make_unique<ServiceInformationHandler>());
    // The boot loaders go first: in their modes every byte is theirs.
    display.addHandler(std::make_unique<EpromBootLoaderHandler>());
    display.addHandler(std::make_unique<IapHandler>());
    display.addHandler(std::make_unique<ServiceInformationHandler>());
    display.addHandler(std::make_unique<InfoModeSerialNumberHandler>());
    display.addHandler(std::make_unique<FramedSerialNumberHandler>());
    display.addHandler(std::make_unique<QuenbySerialNumberHandler>());
    // Before the maintenance handlers: a file image and a braille table both begin with 0x03.
    display.addHandler(std::make_unique<SlotFileSystemHandler>());
    display.addHandler(std::make_unique<QuenbyFileHandler>());
    display.addHandler(std::make_unique<SlotMaintenanceHandler>());
    display.addHandler(std::make_unique<ExtendedMaintenanceHandler>());
    display.addHandler(std::make_unique<QuenbyMaintenanceHandler>());
    display.addHandler(std::make_unique<QuenbyMonitorHandler>());
    display.addHandler(std::make_unique<PivraMonitorHandler>());
    display.addHandler(std::make_unique<KvBrlOsMonitorHandler>());
}

std::unique_ptr<SimDisplay> makeDisplay(std::uint8_t deviceType, int protocolVersion)
{
    auto display = std::make_unique<SimDisplay>(deviceType, protocolVersion);
    installFamilies(*display);
    return display;
}

}  // namespace KvSim
