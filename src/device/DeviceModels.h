// The models by their one-byte type code: names and cell counts, and the
// groups the strategy choice speaks of.
#ifndef KV_DEVICE_DEVICEMODELS_H
#define KV_DEVICE_DEVICEMODELS_H

#include <cstdint>

namespace KvCom {
namespace DeviceModels {

// The Quenby model names itself through a DeviceNameSource.
constexpr std::uint8_t kQuenby = 144;
constexpr std::uint8_t kKvBrlOs = 84;

// Null for a code without a name of its own (the name is then empty).
const char16_t* modelName(std::uint8_t type);
int numberOfCells(std::uint8_t type);

// 5, 114, 116, 120.
bool isBrailleSystemGroup(std::uint8_t type);
// 129 to 132, 134, 135, 138, 139.
bool isDunmereGroup(std::uint8_t type);

}  // namespace DeviceModels
}  // namespace KvCom

#endif
