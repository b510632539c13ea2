/*
 * Finds the resident driver's window and sends it the messages that release, return or query a
 * port. findDriverWindow has to run first, because the other functions work from the window, kind
 * and message number it stored. The kind chooses between the server's registered message and the
 * fixed numbers of the older driver.
 */
#include "platform/DriverWindow.h"

#include <atomic>

namespace KvCom {

namespace {

// Written without a lock by whichever thread opens a port; threads that find
// the same windows write the same values. Atomics keep that well defined.
std::atomic<std::uintptr_t> window{0};
std::atomic<int> kind{ServerDriverWindow};
std::atomic<unsigned> serverMessage{0};

std::intptr_t send(unsigned message, std::uintptr_t first, std::intptr_t second)
{
    // With no window stored nothing is sent, and the result 0 looks the same as a window's own
    // answer of 0.
    std::uintptr_t target = window.load();
    if (!target)
        return 0;
    return driverWindowSystem().sendMessage(target, message, first, second);
}

}  // namespace

bool findDriverWindow()
{
    DriverWindowSystem& system = driverWindowSystem();
    std::uintptr_t found = system.findWindow(kServerWindowClass, kServerWindowTitle);
    if (found) {
        window = found;
        kind = ServerDriverWindow;
        unsigned message = system.registerMessage(kServerMessageName);
        serverMessage = message;
        // Without a message number the server cannot be addressed, so the search reports failure
        // and does not try the older window.
        return message != 0;
    }
    found = system.findWindow(kOlderWindowClass, kOlderWindowTitle);
    // Stored even when zero, so a window from an earlier search is forgotten.
    window = found;
    if (found) {
        kind = OlderDriverWindow;
        return true;
    }
    return false;
}

void requestPortRelease()
{
    // The last parameter gives the direction: 1 asks for the port, 0 in returnPortToDriver hands
    // it back.
    if (kind == ServerDriverWindow)
        send(serverMessage, kServerPortCommand, 1);
    else
        send(kOlderReleaseMessage, 0, 0);
}

std::intptr_t returnPortToDriver()
{
    if (kind == ServerDriverWindow)
        return send(serverMessage, kServerPortCommand, 0);
    return send(kOlderReturnMessage, 0, 0);
}

int queryDriverPort()
{
    switch (kind.load()) {
    case ServerDriverWindow:
        return static_cast<int>(send(serverMessage, kServerQueryCommand, 2));
    case OlderDriverWindow:
        // The older driver is asked with its return message, and the port is in bits 8 to 15 of
        // the answer: 0x0300 gives 3.
        return static_cast<int>((static_cast<std::uintptr_t>(send(kOlderReturnMessage, 0, 0)) >> 8) & 0xFF);
    default:
        return -1;
    }
}

DriverWindowKind driverWindowKind() { return static_cast<DriverWindowKind>(kind.load()); }
std::uintptr_t driverWindowHandle() { return window.load(); }
unsigned driverServerMessage() { return serverMessage.load(); }

}  // namespace KvCom
