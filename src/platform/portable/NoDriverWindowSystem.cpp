#include "platform/DriverWindow.h"

namespace KvCom {

namespace {

// No resident driver runs beside the native build.
class NoDriverWindowSystem final : public DriverWindowSystem {
public:
    std::uintptr_t findWindow(const char16_t*, const char16_t*) override { return 0; }
    unsigned registerMessage(const char16_t*) override { return 0; }
    std::intptr_t sendMessage(std::uintptr_t, unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
};

}  // namespace

DriverWindowSystem& platformDriverWindowSystem()
{
    static NoDriverWindowSystem instance;
    return instance;
}

}  // namespace KvCom
