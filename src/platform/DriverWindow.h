// Port sharing with the resident display driver. The driver holds the
// display's port between our transactions; when an open is refused because
// the port is in use, the ports ask the driver's window to let it go and hand
// it back when they close it. The window state is process-wide.
#ifndef KV_PLATFORM_DRIVERWINDOW_H
#define KV_PLATFORM_DRIVERWINDOW_H

#include <cstdint>

#include "platform/Seam.h"

namespace KvCom {

enum DriverWindowKind : int { ServerDriverWindow = 0, OlderDriverWindow = 1 };

// The few window-system calls the driver protocol needs; the Windows build
// uses the real window manager, tests install a fake.
class DriverWindowSystem {
public:
    virtual ~DriverWindowSystem() = default;
    // 0 when no such top-level window exists.
    virtual std::uintptr_t findWindow(const char16_t* className, const char16_t* title) = 0;
    // The message number registered for the text; 0 on failure.
    virtual unsigned registerMessage(const char16_t* text) = 0;
    // Synchronous: returns when the window has handled the message.
    virtual std::intptr_t sendMessage(std::uintptr_t window, unsigned message, std::uintptr_t first,
                                      std::intptr_t second) = 0;
};

// The platform's window system (none in the native build).
DriverWindowSystem& platformDriverWindowSystem();
using ScopedDriverWindowSystem = InstalledSeam<DriverWindowSystem>;
// The one in force: the platform's unless a test installed another.
inline DriverWindowSystem& driverWindowSystem()
{
    return ScopedDriverWindowSystem::current(platformDriverWindowSystem());
}

// Window classes, titles and message numbers the resident driver answers to.
constexpr const char16_t* kServerWindowClass = u"Morvane_Server";
constexpr const char16_t* kServerWindowTitle = u"Morvane Server";
constexpr const char16_t* kServerMessageName = u"Morvane_Server";
constexpr const char16_t* kOlderWindowClass = u"VELTASK32";
constexpr const char16_t* kOlderWindowTitle = u"VELTASK32";
constexpr unsigned kOlderReleaseMessage = 0x471;
constexpr unsigned kOlderReturnMessage = 0x472;
// First parameters of the server message.
constexpr std::uintptr_t kServerPortCommand = 100;
constexpr std::uintptr_t kServerQueryCommand = 1;

// Looks for the server window, then the older one, and remembers what it found.
bool findDriverWindow();
void requestPortRelease();
std::intptr_t returnPortToDriver();
// The port the driver holds (a COM number, or 0); -1 for an unknown window kind.
int queryDriverPort();

// The state of the last search (for diagnostics and tests).
DriverWindowKind driverWindowKind();
std::uintptr_t driverWindowHandle();
unsigned driverServerMessage();

// Waits of the port-sharing protocol, in milliseconds.
constexpr std::uint32_t kComReleaseWaitMs = 750;
constexpr std::uint32_t kHidReleaseWaitMs = 1500;
constexpr std::uint32_t kHandBackWaitMs = 750;
constexpr int kDriverOpenAttempts = 10;

}  // namespace KvCom

#endif
