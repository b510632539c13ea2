/*
 * Answers window searches and queries from fields the test sets, and logs the messages sent. A
 * search finds a window only if its flag is set and class and title both match; sendMessage goes
 * by the handle alone and does not look at the flags.
 */
#include "support/FakeDriverWindow.h"

#include "platform/Text.h"

namespace KvTest {

std::uintptr_t FakeDriverWindowSystem::findWindow(const char16_t* className, const char16_t* title)
{
    KvCom::KvStringView c(className), t(title);
    if (serverWindow && c == u"Morvane_Server" && t == u"Morvane Server")
        return kServerWindow;
    if (olderWindow && c == u"VELTASK32" && t == u"VELTASK32")
        return kOlderWindow;
    return 0;
}

unsigned FakeDriverWindowSystem::registerMessage(const char16_t* text)
{
    return KvCom::KvStringView(text) == u"Morvane_Server" ? registeredMessage : 0;
}

std::intptr_t FakeDriverWindowSystem::sendMessage(std::uintptr_t window, unsigned message, std::uintptr_t first,
                                                  std::intptr_t second)
{
    std::lock_guard<std::mutex> g(lock);
    sent.push_back({window, message, first, second});
    // The server query needs exactly 1 and 2, the older one 0x472 with any parameters; other
    // messages are logged too but get 0.
    bool serverQuery = window == kServerWindow && message == registeredMessage && first == 1 && second == 2;
    bool olderQuery = window == kOlderWindow && message == 0x472;
    return serverQuery || olderQuery ? queryAnswer : 0;
}

std::vector<DriverMessage> FakeDriverWindowSystem::messages() const
{
    std::lock_guard<std::mutex> g(lock);
    return sent;
}

void FakeDriverWindowSystem::clearMessages()
{
    std::lock_guard<std::mutex> g(lock);
    sent.clear();
}

}  // namespace KvTest
