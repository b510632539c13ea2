// The models by their one-byte type code: names and cell counts, and the
// groups the strategy choice speaks of.
#ifndef KV_DEVICE_DEVICEMODELS_H
#define KV_DEVICE_DEVICEMODELS_H

#include <cstdint>

namespace KvCom {
namespace DeviceModels {

// The type codes the library tells apart, by model.
enum DeviceType : std::uint8_t {
    kJnr = 4,
    kSindra = 5,
    kVelkor = 50,
    kKestrin = 53,
    kLintra64 = 54,
    kLintra88 = 56,
    kMirlo = 68,
    // The Falora, the newest family (its own operating system).
    kKvBrlOs = 84,
    // The Dastrel: the reminder texts name it, the model table gives it no
    // name of its own.
    kDastrel = 100,
    kTobric = 114,
    kPellin40 = 116,
    kPellin80 = 120,
    // The Corvel models by their number of cells.
    kCorvel20 = 128,
    kDunmere16 = 129,
    kDunmere20 = 130,
    kDunmere32 = 131,
    kDunmere40 = 132,
    kDunmere64 = 134,
    kDunmere80 = 135,
    kCorvel80 = 136,
    kCorvel40 = 137,
    kDunmere48 = 138,
    kDunmere160 = 139,
    // The Quenby model names itself through a DeviceNameSource.
    kQuenby = 144,
};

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
