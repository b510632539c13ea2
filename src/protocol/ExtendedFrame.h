// The framed command format of the newer displays, in both directions:
//   0x79, device type, n, command, n - 1 data bytes, 0x16
// where n counts the command and the data. A write is acknowledged with the
// frame 0x79, type, 0x02, 0x07, 0x7E, 0x16. Every exchange that speaks this
// format builds and checks its frames here.
#ifndef KV_PROTOCOL_EXTENDEDFRAME_H
#define KV_PROTOCOL_EXTENDEDFRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Text.h"

namespace KvCom {
namespace ExtendedFrame {

constexpr std::uint8_t kStart = 0x79;
constexpr std::uint8_t kEnd = 0x16;
constexpr std::uint8_t kAckCommand = 0x07;
constexpr std::uint8_t kAckCode = 0x7E;
// Start, type, length and command.
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kAckSize = 6;
// A request without data: start, type, 0x01, command, end.
constexpr std::size_t kRequestSize = 5;
// The length byte counts the command too, so one frame carries at most this.
constexpr std::size_t kMaxData = 254;

// The whole frame; data beyond kMaxData bytes is cut.
std::vector<std::uint8_t> build(std::uint8_t type, std::uint8_t command, const std::uint8_t* data = nullptr,
                                std::size_t count = 0);
inline std::vector<std::uint8_t> build(std::uint8_t type, std::uint8_t command, const std::vector<std::uint8_t>& data)
{
    return build(type, command, data.data(), data.size());
}

// The check byte that makes the text bytes and itself add up to 0 modulo 256.
std::uint8_t checkByte(const std::uint8_t* text, std::size_t count);

// A text command (the serial number and PIN writes): check byte first, then
// the low byte of each character. The text is cut to maxCharacters.
std::vector<std::uint8_t> buildText(std::uint8_t type, std::uint8_t command, KvStringView text,
                                    std::size_t maxCharacters);

// The six bytes a display sends for an accepted write.
std::vector<std::uint8_t> acknowledgement(std::uint8_t type);

// Every byte of the acknowledgement, the type included.
bool isExactAcknowledgement(const std::uint8_t* bytes, std::size_t count, std::uint8_t type);
// The lenient check most readers make: byte 3 is 0x07 and byte 4 is 0x7E.
// Bytes that did not arrive must be zero in the buffer.
bool acknowledges(const std::uint8_t* bytes);

// Start byte, type and command of a received header.
bool isHeader(const std::uint8_t* header, std::uint8_t type, std::uint8_t command);

}  // namespace ExtendedFrame
}  // namespace KvCom

#endif
