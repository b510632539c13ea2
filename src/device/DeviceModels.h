// The models by their one-byte type code (protocol/DeviceTypes.h): names and
// cell counts, and the groups the strategy choice speaks of.
#ifndef KV_DEVICE_DEVICEMODELS_H
#define KV_DEVICE_DEVICEMODELS_H

#include <cstdint>

#include "protocol/DeviceTypes.h"

namespace KvCom {
namespace DeviceModels {

// Null for a code without a name of its own (the name is then empty).
const char16_t* modelName(std::uint8_t type);
int numberOfCells(std::uint8_t type);

// Sindra, Tobric, Pellin 40 and 80.
bool isBrailleSystemGroup(std::uint8_t type);
// The Dunmere models.
bool isDunmereGroup(std::uint8_t type);

}  // namespace DeviceModels
}  // namespace KvCom

#endif
