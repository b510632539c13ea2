// Trace lines for a developer watching with a debugger: on Windows they go
// to the debugger output and nowhere else; the native build drops them.
// Tests install a writer of their own to see them.
#ifndef KV_FIRMWARE_DEBUGOUTPUT_H
#define KV_FIRMWARE_DEBUGOUTPUT_H

#include "platform/Seam.h"
#include "platform/Text.h"

namespace KvCom {

class DebugOutput {
public:
    virtual ~DebugOutput() = default;
    virtual void write(KvStringView line) = 0;
};

DebugOutput& platformDebugOutput();
using ScopedDebugOutput = InstalledSeam<DebugOutput>;
inline DebugOutput& debugOutput() { return ScopedDebugOutput::current(platformDebugOutput()); }

inline void writeDebugLine(KvStringView line) { debugOutput().write(line); }

}  // namespace KvCom

#endif
