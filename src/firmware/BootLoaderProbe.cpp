/*
 * Tells a display waiting in its boot loader from one running its firmware by trying the INFO
 * handshake, and takes a failed read or write as a no.
 */
#include "firmware/BootLoaderProbe.h"

#include "platform/KvException.h"

namespace KvCom {

namespace {

constexpr std::uint8_t kStartCommand = 0xAE;
constexpr std::uint8_t kCommandReady = 'O';
constexpr std::uint8_t kReset = 0xFF;
const char kInfoCommand[] = "INFO ";
const char kInfoAnswer[] = "INFOI";

}  // namespace

bool answersAsEpromBootLoader(SerialPort& port)
{
    bool bootLoader = false;
    try {
        port.purge();
        port.writeByte(kStartCommand);
        if (port.readByte() == kCommandReady) {
            port.writeBuffer(reinterpret_cast<const std::uint8_t*>(kInfoCommand), sizeof kInfoCommand - 1);
            bootLoader = true;
            for (std::size_t i = 0; i + 1 < sizeof kInfoAnswer && bootLoader; ++i)
                bootLoader = port.readByte() == static_cast<std::uint8_t>(kInfoAnswer[i]);
        }
    } catch (const KvException&) {
        bootLoader = false;
    }
    // Runs after a failed handshake as well, with its own try, so an error here leaves the result
    // already found unchanged.
    try {
        port.writeByte(kReset);
        port.purge();
    } catch (const KvException&) {
    }
    return bootLoader;
}

}  // namespace KvCom
