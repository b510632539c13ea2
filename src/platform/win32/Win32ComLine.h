// The COM line of the Windows build; the settings helper is shared with its tests.
#ifndef KV_PLATFORM_WIN32_WIN32COMLINE_H
#define KV_PLATFORM_WIN32_WIN32COMLINE_H

#include <windows.h>

namespace KvCom {

// Sets what a display line needs and keeps every other field of the block.
void fillLineSettings(DCB& settings, int baudRate, int parityCode, int dataBits, int stopBitCode);

}  // namespace KvCom

#endif
