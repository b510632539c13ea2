// The Quenby display's link protocol: two-byte commands (0x05 + code), a bare
// ACK as confirmation, its own error codes, and a recovery read for garbled
// answers. Shared by the Quenby maintenance and file transfer strategies.
#ifndef KV_PROTOCOL_QUENBYLINKPROTOCOL_H
#define KV_PROTOCOL_QUENBYLINKPROTOCOL_H

#include <cstddef>
#include <cstdint>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

namespace QuenbyLink {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kCommandPrefix = 0x05;
constexpr std::uint8_t kEraseFlash = 0x03;
constexpr std::uint8_t kBrailleTableFollows = 0x04;
constexpr std::uint8_t kFactoryReset = 0x0F;
constexpr std::uint8_t kAbort = 0xFF;
// How many bytes of a garbled answer are read before its end is judged.
constexpr std::size_t kRecoveryReadLimit = 400;

// Writes 0x05 and the command code.
void writeCommand(SerialPort& port, std::uint8_t code);

}  // namespace QuenbyLink

// Waits for the display's ACK. After a garbled first byte the rest of the
// answer is read until the line falls silent (or kRecoveryReadLimit bytes
// came) and judged by its last bytes.
void awaitAck(SerialPort& port, KvStringView tag);

// Some errors need an answer from the computer before the display goes on;
// it is written here, then the code's exception is thrown.
[[noreturn]] void throwQuenbyDeviceError(SerialPort& port, std::uint8_t code, KvStringView tag);

}  // namespace KvCom

#endif
