#include "platform/HidIo.h"

namespace KvCom {

namespace {

// The native build reaches no HID devices.
class NoHidBus final : public HidBus {
public:
    std::unique_ptr<HidDevice> open(const char16_t*, HidOpenError& error) override
    {
        error = HidOpenError::Other;
        return nullptr;
    }
    std::vector<KvString> interfacePaths() override { return {}; }
};

}  // namespace

HidBus& platformHidBus()
{
    static NoHidBus instance;
    return instance;
}

}  // namespace KvCom
