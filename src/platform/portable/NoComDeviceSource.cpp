#include "platform/ComPortType.h"

namespace KvCom {

namespace {

// The native build has no device installation database: every COM port is Other.
class NoComDeviceSource final : public ComDeviceSource {
public:
    bool isNtPlatform() override { return true; }
    std::unique_ptr<ComDeviceSet> presentComPorts() override { return nullptr; }
};

}  // namespace

ComDeviceSource& platformComDeviceSource()
{
    static NoComDeviceSource instance;
    return instance;
}

}  // namespace KvCom
