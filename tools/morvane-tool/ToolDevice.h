// The device object as the tool uses it: everything MorvaneDevice offers,
// and the folder operations of the newest family, which the device object
// keeps to its file transfer strategy.
#ifndef KV_TOOL_TOOLDEVICE_H
#define KV_TOOL_TOOLDEVICE_H

#include "device/MorvaneDevice.h"

namespace KvTool {

// How a display takes new firmware: not at all, through the boot loader of
// the older displays (main firmware over the serial line), or the newest
// family's way (main firmware over USB HID, and its braille and USB
// controllers' firmware through its file system).
enum class FirmwareFamily { None, BootLoader, Iap };

class ToolDevice final : public KvCom::MorvaneDevice {
public:
    using KvCom::MorvaneDevice::MorvaneDevice;

    FirmwareFamily firmwareFamily() const;

    // Makes the folder the one the display stands in and the one its file
    // list is named from.
    void changeFolder(const char16_t* folder);
    // One folder, or with parents every missing level of the path.
    void makeFolder(const char16_t* path, bool parents);

private:
    template <class Body>
    void onOwnPort(Body&& body);
};

}  // namespace KvTool

#endif
