// The one-byte type codes a display answers the identification with and
// that the extended frames carry: the strategies, the device, the texts and
// the stored choices all compare them, so they sit this low. Names, cell
// counts and the groups of the strategy choice are in device/DeviceModels.h.
#ifndef KV_PROTOCOL_DEVICETYPES_H
#define KV_PROTOCOL_DEVICETYPES_H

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

}  // namespace DeviceModels
}  // namespace KvCom

#endif
