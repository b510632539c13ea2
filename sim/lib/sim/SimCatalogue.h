// The complete simulated display: the two handshakes plus the protocol of
// every display family the simulator knows. Each family adds its handlers in
// installFamilies; a handler decides from the display's type and version
// whether a command is its own.
#ifndef KV_SIM_SIMCATALOGUE_H
#define KV_SIM_SIMCATALOGUE_H

#include <memory>

#include "sim/SimDisplay.h"

namespace KvSim {

void installFamilies(SimDisplay& display);

std::unique_ptr<SimDisplay> makeDisplay(std::uint8_t deviceType, int protocolVersion);

}  // namespace KvSim

#endif
