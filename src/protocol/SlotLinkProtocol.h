// The link protocol of the slot-addressed displays (the 2000 generation and
// its successors): single command bytes, each confirmed by the display with
// ACK + the command or refused with NAK + an error code, and the file image
// sequence that carries braille tables and whole files. Used by the
// maintenance and the file transfer strategies of that family alike.
#ifndef KV_PROTOCOL_SLOTLINKPROTOCOL_H
#define KV_PROTOCOL_SLOTLINKPROTOCOL_H

#include <cstddef>
#include <cstdint>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

namespace SlotLink {

constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
// Closes every frame the computer sends; the display confirms a frame with ACK + SYNC.
constexpr std::uint8_t kSync = 0x16;
constexpr std::uint8_t kDataBlock = 0x03;
constexpr std::uint8_t kEndOfFile = 0x04;
constexpr std::uint8_t kBeginOfFile = 0x1C;
constexpr std::uint8_t kAttributeMarker = 0x05;
constexpr std::uint8_t kStartOfData = 0x0F;
// The display's receive buffer takes at most this many data bytes a packet.
constexpr std::size_t kMaxPacketSize = 78;

}  // namespace SlotLink

// Which error code table decodes a NAK: the maintenance strategies know no
// folders, so only the file transfer strategies decode the folder error.
enum class DeviceErrorCodes { Maintenance, FileTransfer };

// Throws the exception the display's error code stands for; the message is
// tag + the code's text.
[[noreturn]] void throwDeviceError(std::uint8_t code, KvStringView tag,
                                   DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);

// Reads the display's confirmation of command (or of a frame, with SlotLink::kSync).
// No retry: a missing byte ends it with the port's CannotReadFromPortException.
void expectAck(SerialPort& port, std::uint8_t command, KvStringView tag,
               DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);

// The header of a file image: name bytes in the display's code page (may be
// empty), the attribute byte and, for the displays whose files carry a date,
// the seven-byte date and time field (null for the displays without).
struct FileImageHeader {
    const std::uint8_t* name = nullptr;
    std::size_t nameLength = 0;
    std::uint8_t attribute = 0;
    const std::uint8_t* dateTime = nullptr;
};

// Command 0x03 and the header frame, each confirmed.
void sendFileImageHeader(SerialPort& port, const FileImageHeader& header, KvStringView tag,
                         DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);
// Command 0x03 and one data frame of at most SlotLink::kMaxPacketSize bytes, each confirmed.
void sendFileImagePacket(SerialPort& port, const std::uint8_t* data, std::size_t count, KvStringView tag,
                         DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);
// The same for the displays whose receive buffer takes packets of up to limit bytes.
void sendFileImagePacket(SerialPort& port, const std::uint8_t* data, std::size_t count, std::size_t limit,
                         KvStringView tag, DeviceErrorCodes codes);
// Command 0x04 (end of file), confirmed.
void sendFileImageEnd(SerialPort& port, KvStringView tag, DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);

// Header and the data in packets of SlotLink::kMaxPacketSize bytes; the end
// command is left to the caller, whose closing differs.
void sendFileImage(SerialPort& port, const FileImageHeader& header, const std::uint8_t* data,
                   std::size_t length, KvStringView tag, DeviceErrorCodes codes = DeviceErrorCodes::Maintenance);

}  // namespace KvCom

#endif
