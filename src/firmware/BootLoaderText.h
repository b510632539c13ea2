// The older displays' boot loader speaks in short ASCII commands and
// answers ("INFO ", "INFOI", "FLASHUmschaltung "...).
#ifndef KV_FIRMWARE_BOOTLOADERTEXT_H
#define KV_FIRMWARE_BOOTLOADERTEXT_H

#include <cstddef>
#include <cstdint>

#include "platform/SerialPort.h"

namespace KvCom {

inline void writeText(SerialPort& port, const char* text, std::size_t length)
{
    port.writeBuffer(reinterpret_cast<const std::uint8_t*>(text), static_cast<unsigned>(length));
}

// Reads length bytes one at a time; false at the first one that differs.
inline bool readsText(SerialPort& port, const char* expected, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        if (port.readByte() != static_cast<std::uint8_t>(expected[i]))
            return false;
    return true;
}

}  // namespace KvCom

#endif
