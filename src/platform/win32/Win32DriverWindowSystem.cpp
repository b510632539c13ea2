/*
 * Finds another program's window and talks to it by window messages, through one shared object
 * without state.
 */
#include "platform/DriverWindow.h"

#include <windows.h>

namespace KvCom {

namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

class Win32DriverWindowSystem final : public DriverWindowSystem {
public:
    std::uintptr_t findWindow(const char16_t* className, const char16_t* title) override
    {
        // A null class or title matches any; 0 means no window was found.
        return reinterpret_cast<std::uintptr_t>(FindWindowW(wide(className), wide(title)));
    }
    // The same text gives the same number in every program of the session.
    unsigned registerMessage(const char16_t* text) override { return RegisterWindowMessageW(wide(text)); }
    std::intptr_t sendMessage(std::uintptr_t window, unsigned message, std::uintptr_t first,
                              std::intptr_t second) override
    {
        // Returns only when the window has handled the message.
        return SendMessageW(reinterpret_cast<HWND>(window), message, first, second);
    }
};

}  // namespace

DriverWindowSystem& platformDriverWindowSystem()
{
    static Win32DriverWindowSystem instance;
    return instance;
}

}  // namespace KvCom
