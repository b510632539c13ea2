// The device object as the tool uses it: everything MorvaneDevice offers,
// and the folder operations of the newest family, which the device object
// keeps to its file transfer strategy.
#ifndef KV_TOOL_TOOLDEVICE_H
#define KV_TOOL_TOOLDEVICE_H

#include "device/MorvaneDevice.h"

namespace KvTool {

class ToolDevice final : public KvCom::MorvaneDevice {
public:
    using KvCom::MorvaneDevice::MorvaneDevice;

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
