// What a firmware upload asks of the device object that owns the strategy:
// besides the type, the number of cells (for the text shown during the
// upload), the port's name and a way to open the port again once the
// display has come back under a new HID path. The device implements it.
#ifndef KV_FIRMWARE_UPLOADDEVICE_H
#define KV_FIRMWARE_UPLOADDEVICE_H

#include "filetransfer/TransferDevice.h"
#include "platform/SerialPort.h"
#include "platform/Text.h"

namespace KvCom {

class UploadDevice : public TransferDevice {
public:
    using TransferDevice::TransferDevice;

    virtual int getNumberOfCells() const = 0;
    // The HID path the device opened (or last reopened); empty on a COM port.
    virtual const KvString& getPortName() const = 0;
    // Replaces the device's open port by one on path and hands it out through
    // newPort; the old port object is gone afterwards.
    virtual void reopenPort(SerialPort*& newPort, const char16_t* path) = 0;
};

}  // namespace KvCom

#endif
