#include "firmware/DebugOutput.h"

namespace KvCom {

namespace {

// No debugger output to write to.
class DroppedOutput final : public DebugOutput {
public:
    void write(KvStringView) override {}
};

}  // namespace

DebugOutput& platformDebugOutput()
{
    static DroppedOutput output;
    return output;
}

}  // namespace KvCom
