#include "platform/ComLine.h"

namespace KvCom {

namespace {

// The native build has no COM ports yet: every open is refused.
class NoComPortSystem final : public ComPortSystem {
public:
    std::unique_ptr<ComLine> open(const char16_t*, ComOpenError& error) override
    {
        error = ComOpenError::Unsupported;
        return nullptr;
    }
};

}  // namespace

ComPortSystem& platformComPortSystem()
{
    static NoComPortSystem instance;
    return instance;
}

}  // namespace KvCom
