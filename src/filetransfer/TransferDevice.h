// What a file transfer asks of the device object that runs it: the type code
// its frames are addressed with, and the device itself, which the progress
// receivers are given. The device implements it; the strategies know the
// device through nothing else.
#ifndef KV_FILETRANSFER_TRANSFERDEVICE_H
#define KV_FILETRANSFER_TRANSFERDEVICE_H

#include <cstdint>

namespace KvCom {

class MorvaneDevice;

class TransferDevice {
public:
    virtual std::uint8_t getDeviceType() const = 0;
    // The device object as FileTransferSink::progress (and the firmware
    // receivers) are handed it.
    MorvaneDevice* progressDevice() const { return self; }

    virtual ~TransferDevice() = default;
    TransferDevice(const TransferDevice&) = delete;
    TransferDevice& operator=(const TransferDevice&) = delete;

protected:
    explicit TransferDevice(MorvaneDevice* device) : self(device) {}

private:
    MorvaneDevice* const self;
};

// The device the progress receivers are given: none for a transfer run
// without a device object.
inline MorvaneDevice* progressDeviceOf(const TransferDevice* device)
{
    return device ? device->progressDevice() : nullptr;
}

}  // namespace KvCom

#endif
