// Pieces the file operations of the slot-addressed displays share: names in
// the display's code page, the name frames of the file commands and the data
// blocks the display sends.
#ifndef KV_FILETRANSFER_SLOTFILETRANSFER_H
#define KV_FILETRANSFER_SLOTFILETRANSFER_H

#include <cstddef>
#include <cstdint>

#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {
namespace SlotFileTransfer {

// The name in the ANSI code page into out (maxBytes and a terminator); false
// when it needs more room. length: the bytes without the terminator.
bool toDisplayName(const char16_t* name, std::uint8_t* out, std::size_t maxBytes, std::size_t& length);

// 16-bit little-endian length + 1, the name bytes, the command byte and,
// when closed, SYNC.
void writeNameFrame(SerialPort& port, const std::uint8_t* name, std::size_t length, std::uint8_t command, bool closed);

// One readBuffer of count bytes (with the port's one retry for a short first
// read); returns how many came, 0 when nothing did.
std::size_t readUpTo(SerialPort& port, std::uint8_t* buffer, std::size_t count);

// One data block of the display after its 0x03 was answered: the count, at
// most limit bytes of data, SYNC. Returns the count.
std::size_t readBlock(SerialPort& port, std::uint8_t* buffer, std::size_t limit, KvStringView tag);

}  // namespace SlotFileTransfer
}  // namespace KvCom

#endif
