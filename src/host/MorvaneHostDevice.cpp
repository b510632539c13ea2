/*
 * Adapts the display's device object to the interface the controllers use, forwarding each call to
 * it. openMorvaneDevice picks the constructor by the port key and wraps the result.
 */
#include "host/MorvaneHostDevice.h"

namespace KvCom {

MorvaneHostDevice::MorvaneHostDevice(std::unique_ptr<MorvaneDevice> device) : morvane(std::move(device)) {}

void MorvaneHostDevice::getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serialNumber)
{
    // Zeroed, so that a failure before the serial number is stored gives an empty string.
    char16_t serial[MorvaneDevice::kSerialNumberBufferSize] = {};
    try {
        morvane->getServiceInformationAndSerialNumber(info, serial);
    } catch (...) {
        // The serial number may have been read before the failure, so it is handed over before the
        // exception goes on to the caller.
        serialNumber = serial;
        throw;
    }
    serialNumber = serial;
}

void MorvaneHostDevice::receiveServiceInformation(const ServiceInfo& info)
{
    morvane->receiveServiceInformation(info);
}

std::uint8_t MorvaneHostDevice::getDeviceType()
{
    return morvane->getDeviceType();
}

KvString MorvaneHostDevice::getSerialNumber()
{
    return morvane->getSerialNumber();
}

int MorvaneHostDevice::getDeliveryYear()
{
    return morvane->getDeliveryYear();
}

std::unique_ptr<HostDevice> openMorvaneDevice(int portKey, const KvString& portName)
{
    std::unique_ptr<MorvaneDevice> device;
    if (portKey != 0)
        device = std::make_unique<MorvaneDevice>(static_cast<unsigned>(portKey));
    else
        device = std::make_unique<MorvaneDevice>(portName.c_str());
    return std::make_unique<MorvaneHostDevice>(std::move(device));
}

}  // namespace KvCom
