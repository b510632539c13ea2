// A file image as the computer sends it to a slot-addressed display, braille
// tables and files alike: a header frame (length, 0x1C, name, 0x05, [seven
// date bytes,] attribute, 0x0F, 0x16), packets (0x03, then length, data,
// 0x16) and 0x04 at the end. The maintenance and the file handlers share the
// frames and the display's answers to them.
#ifndef KV_SIM_SLOTIMAGE_H
#define KV_SIM_SLOTIMAGE_H

#include <cstddef>
#include <cstdint>

#include "sim/SimHandler.h"
#include "sim/SimTrace.h"

namespace KvSim {

class SimDisplay;

// Whether the header carries the seven date bytes (the model decides).
enum class ImageDate { None, Required };

struct ImageHeader {
    Bytes name;
    Bytes dateTime;  // empty when the header is not dated
    std::uint8_t attribute = 0;
};

// One whole frame answers ACK 0x16 and sets accepted, or NAK with the
// display's error code; anything shorter is incomplete.
SimMatch receiveImageHeader(SimDisplay& display, const std::uint8_t* data, std::size_t size, ImageDate date,
                            ImageHeader& header, bool& accepted);
// The frame after a 0x03: its data is appended to into when accepted.
SimMatch receiveImagePacket(SimDisplay& display, const std::uint8_t* data, std::size_t size, std::size_t maxCount,
                            Bytes& into, bool& accepted);

}  // namespace KvSim

#endif
