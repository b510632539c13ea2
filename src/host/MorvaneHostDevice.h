// The device object behind the controllers' device seam.
#ifndef KV_HOST_MORVANEHOSTDEVICE_H
#define KV_HOST_MORVANEHOSTDEVICE_H

#include <memory>

#include "device/MorvaneDevice.h"
#include "host/HostSeams.h"

namespace KvCom {

class MorvaneHostDevice : public HostDevice {
public:
    explicit MorvaneHostDevice(std::unique_ptr<MorvaneDevice> device);

    void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serialNumber) override;
    void receiveServiceInformation(const ServiceInfo& info) override;
    std::uint8_t getDeviceType() override;
    KvString getSerialNumber() override;
    int getDeliveryYear() override;

    MorvaneDevice& device() { return *morvane; }

private:
    std::unique_ptr<MorvaneDevice> morvane;
};

// The device of a port: on the COM port with the key's number, or on the
// HID device path named when the key is 0. Throws when no display answers.
std::unique_ptr<HostDevice> openMorvaneDevice(int portKey, const KvString& portName);

}  // namespace KvCom

#endif
