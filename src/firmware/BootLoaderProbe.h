// Is a display that answered the identification sitting in its boot loader?
// An upload that broke off (a cut line, a cancel, a power cut) leaves it
// there: it answers the reset with 0xFE and its type as its firmware does,
// but nothing else of the firmware's protocols.
//
// A display that identified itself fully (a protocol version, a serial
// number) runs its firmware and is not asked: the probes send bytes that
// only a boot loader defines. They are for the displays that leave doubt.
//
// The older displays' boot loader answers the INFO handshake without the
// serial number request that follows it in the firmware; its probe ends with
// the reset byte and a purge, as the serial number request of those displays
// does. The newest family's boot loader (IAP mode) acknowledges the flash
// lock, which its firmware does not know.
#ifndef KV_FIRMWARE_BOOTLOADERPROBE_H
#define KV_FIRMWARE_BOOTLOADERPROBE_H

#include <cstdint>

#include "platform/SerialPort.h"

namespace KvCom {

// Only a display that gave no protocol version and whose serial number
// request found no number may be in its boot loader.
bool identificationLeavesDoubt(int protocolVersion, bool hasSerialNumber);

// The boot loader a display's family has, and the one a display was found in.
enum class BootLoader { None, Eprom, Iap };

// Which boot loader the display is in: None for a display that identified
// itself (nothing is sent) or that a probe finds in its firmware; otherwise
// one probe of its family's boot loader. Never throws.
BootLoader findBootLoader(SerialPort& port, BootLoader family, std::uint8_t deviceType, int protocolVersion,
                          bool hasSerialNumber);

// Sends 0xAE and "INFO ", true when "O" and "INFOI" come back; then 0xFF and
// a purge. Never throws.
bool answersAsEpromBootLoader(SerialPort& port);

// Sends the flash lock frame (lock), true when it is acknowledged. Locking
// is what an upload ends with; a boot loader left unlocked by one that broke
// off is unlocked again by the next. Never throws.
bool answersAsIapBootLoader(SerialPort& port, std::uint8_t deviceType);

// Back from the boot loader into the firmware the display holds, for a
// display whose firmware is intact (an upload stopped before the erase):
// the older displays' switch to flash mode, the newest family's restart
// into its firmware. False when the display refuses or does not answer.
// Never throws.
bool leaveEpromBootLoader(SerialPort& port);
bool restartIapIntoFirmware(SerialPort& port, std::uint8_t deviceType);

}  // namespace KvCom

#endif
