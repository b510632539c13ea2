/*
 * Passes text lines to the Windows debugger through one object that is created on first use.
 */
#include "firmware/DebugOutput.h"

#include <windows.h>

namespace KvCom {

namespace {

class DebuggerOutput final : public DebugOutput {
public:
    void write(KvStringView line) override
    {
        // The copy supplies the terminating null, which a view need not have.
        KvString text(line);
        OutputDebugStringW(reinterpret_cast<const wchar_t*>(text.c_str()));
    }
};

}  // namespace

DebugOutput& platformDebugOutput()
{
    static DebuggerOutput output;
    return output;
}

}  // namespace KvCom
