// The COM lines of the native build: Linux serial devices (/dev/ttyUSB0,
// /dev/ttyS0, a pty) over termios, beneath the same WinSerialPort as on
// Windows. A COM number stands for the device file assigned to it; a number
// without one opens nothing.
#ifndef KV_PLATFORM_PORTABLE_TERMIOSCOMLINE_H
#define KV_PLATFORM_PORTABLE_TERMIOSCOMLINE_H

#include <cstdint>
#include <string>

namespace KvCom {

// A device another program holds is asked for this often, with a pause
// between the attempts.
constexpr int kTermiosOpenAttempts = 10;
constexpr std::uint32_t kTermiosBusyRetryMs = 750;

// From now on COM n is the device file; an empty path takes the assignment back.
void assignComPortDevice(int portNumber, const std::string& devicePath);

}  // namespace KvCom

#endif
