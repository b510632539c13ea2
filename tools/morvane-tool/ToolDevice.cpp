#include "ToolDevice.h"

#include "platform/PortFactory.h"
#include "protocol/ServiceNumbers.h"

namespace KvTool {

// The device closes its port after each of its operations, and the tool runs
// one operation at a time, so the port is free here; it is opened the way
// the device opens it and held only for this call.
template <class Body>
void ToolDevice::onOwnPort(Body&& body)
{
    std::unique_ptr<KvCom::SerialPort> own =
        isHidDevice() ? KvCom::openHidPort(getPortName().c_str()) : KvCom::openComPort(static_cast<int>(getComPortNumber()));
    body(*own);
}

FirmwareFamily ToolDevice::firmwareFamily() const
{
    // The newest family's strategy alone installs the secondary controllers.
    if (firmwareUploadStrategy->isServiceSupported(KvCom::kServiceBrailleControllerFirmware))
        return FirmwareFamily::Iap;
    if (firmwareUploadStrategy->isServiceSupported(KvCom::kServiceFirmware))
        return FirmwareFamily::BootLoader;
    return FirmwareFamily::None;
}

void ToolDevice::changeFolder(const char16_t* folder)
{
    onOwnPort([&](KvCom::SerialPort& line) { fileTransferStrategy->changeDirectory(line, folder); });
}

void ToolDevice::makeFolder(const char16_t* path, bool parents)
{
    onOwnPort([&](KvCom::SerialPort& line) {
        if (parents)
            fileTransferStrategy->makePath(line, path);
        else
            fileTransferStrategy->makeDirectory(line, path);
    });
}

}  // namespace KvTool
