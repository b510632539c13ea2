// Gives the model name of a display that cannot be named from its type code.
#ifndef KV_DEVICE_DEVICENAMESOURCE_H
#define KV_DEVICE_DEVICENAMESOURCE_H

#include "platform/Text.h"

namespace KvCom {

class DeviceNameSource {
public:
    virtual KvString getDeviceName() = 0;
    virtual ~DeviceNameSource() = default;
};

}  // namespace KvCom

#endif
