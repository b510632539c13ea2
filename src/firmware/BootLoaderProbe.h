// Is a display that answered the identification sitting in the boot loader
// of the older displays? An upload that broke off (a cut line, a cancel, a
// power cut) leaves it there: it answers the reset with 0xFE and its type as
// its firmware does, but nothing else of the firmware's protocols. Only the
// boot loader answers the INFO handshake without the serial number request
// that follows it in the firmware; the probe ends with the reset byte and a
// purge, as the serial number request of those displays does.
#ifndef KV_FIRMWARE_BOOTLOADERPROBE_H
#define KV_FIRMWARE_BOOTLOADERPROBE_H

#include "platform/SerialPort.h"

namespace KvCom {

// Sends 0xAE and "INFO ", true when "O" and "INFOI" come back; never throws.
bool answersAsEpromBootLoader(SerialPort& port);

}  // namespace KvCom

#endif
