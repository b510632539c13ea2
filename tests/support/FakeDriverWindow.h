// The resident driver's windows as unit tests see them: which windows exist,
// what the driver answers to a query, and every message it was sent.
#ifndef KV_TESTS_FAKEDRIVERWINDOW_H
#define KV_TESTS_FAKEDRIVERWINDOW_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/DriverWindow.h"

namespace KvTest {

struct DriverMessage {
    std::uintptr_t window;
    unsigned message;
    std::uintptr_t first;
    std::intptr_t second;
    bool operator==(const DriverMessage& o) const
    {
        return window == o.window && message == o.message && first == o.first && second == o.second;
    }
};

class FakeDriverWindowSystem : public KvCom::DriverWindowSystem {
public:
    static constexpr std::uintptr_t kServerWindow = 0x1234;
    static constexpr std::uintptr_t kOlderWindow = 0x5678;
    static constexpr unsigned kServerMessage = 0xC123;

    bool serverWindow = false;
    bool olderWindow = false;
    unsigned registeredMessage = kServerMessage;
    // Answer to the query (server: as is; older: the whole message result).
    std::intptr_t queryAnswer = 0;

    std::uintptr_t findWindow(const char16_t* className, const char16_t* title) override;
    unsigned registerMessage(const char16_t* text) override;
    std::intptr_t sendMessage(std::uintptr_t window, unsigned message, std::uintptr_t first,
                              std::intptr_t second) override;

    std::vector<DriverMessage> messages() const;
    void clearMessages();

private:
    mutable std::mutex lock;
    std::vector<DriverMessage> sent;
};

// Installs the fake and forgets any window an earlier search found, so that
// each test starts from a process that has not met the driver yet.
class FakeDriverWindowScope {
public:
    FakeDriverWindowScope() : scope(system) { KvCom::findDriverWindow(); }
    FakeDriverWindowSystem system;

private:
    KvCom::ScopedDriverWindowSystem scope;
};

}  // namespace KvTest

#endif
