// Line-rate arithmetic of an asynchronous serial line: every byte travels as
// a start bit, its data bits, an optional parity bit and its stop bits.
#ifndef KV_SIM_SIMLINE_H
#define KV_SIM_SIMLINE_H

#include <cstdint>

namespace KvSim {

// The displays' framing: one start bit, 8 data bits, odd parity, one stop bit.
constexpr unsigned kFrameBits8O1 = 11;

// Bits on the line per byte for a framing.
constexpr unsigned frameBits(unsigned dataBits, bool parity, unsigned stopBits)
{
    return 1 + dataBits + (parity ? 1 : 0) + stopBits;
}

// Whole bytes per second at this rate (19200 baud 8O1: 1745).
constexpr std::uint32_t bytesPerSecond(int baud, unsigned bitsPerByte = kFrameBits8O1)
{
    return baud > 0 && bitsPerByte > 0 ? static_cast<std::uint32_t>(baud) / bitsPerByte : 0;
}

// Time one byte occupies the line, in nanoseconds (19200 baud 8O1: 572916).
constexpr std::uint64_t byteTimeNs(int baud, unsigned bitsPerByte = kFrameBits8O1)
{
    return baud > 0 ? std::uint64_t{bitsPerByte} * 1000000000ull / static_cast<std::uint64_t>(baud) : 0;
}

// Time n bytes occupy the line, in nanoseconds, without rounding each byte.
constexpr std::uint64_t transferTimeNs(std::uint64_t bytes, int baud, unsigned bitsPerByte = kFrameBits8O1)
{
    return baud > 0 ? bytes * bitsPerByte * 1000000000ull / static_cast<std::uint64_t>(baud) : 0;
}

}  // namespace KvSim

#endif
