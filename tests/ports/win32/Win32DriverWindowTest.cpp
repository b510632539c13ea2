// The driver-window protocol against real windows: a thread of this program
// plays the resident driver with a window of its class and title, answers the
// query with the port it holds and records what it is sent. Wine never
// refuses a second exclusive open of a COM port, so the refusal comes from a
// scripted open; everything else is the real window system.
#include "platform/DriverWindow.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/KvException.h"
#include "platform/WinSerialPort.h"
#include "support/FakeClock.h"

using namespace KvCom;

namespace {

enum class Event { Query, Release, HandBack };

// Windows of this program live on a desktop of its own: the prefix's default
// desktop may belong to a Wine process that started without an X display,
// and then no window could be created on it.
HDESK ownDesktop()
{
    static HDESK desktop = [] {
        wchar_t name[64];
        wsprintfW(name, L"kvports-%lu", GetCurrentProcessId());
        return CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    return desktop;
}

void useOwnDesktop()
{
    if (HDESK desktop = ownDesktop())
        SetThreadDesktop(desktop);
}

class ResidentDriver {
public:
    ResidentDriver(bool serverWindow, int heldPort) : server(serverWindow), port(heldPort)
    {
        useOwnDesktop();  // the searching thread must look on the same desktop
        thread = std::thread([this] { run(); });
        std::unique_lock<std::mutex> g(lock);
        readyChanged.wait(g, [this] { return ready; });
    }

    ~ResidentDriver()
    {
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        thread.join();
    }

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> g(lock);
        return received;
    }
    bool portReleased() const { return released; }
    HWND window() const { return handle; }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM first, LPARAM second)
    {
        auto* self = reinterpret_cast<ResidentDriver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            LRESULT answer = 0;
            if (self->answer(message, first, second, answer))
                return answer;
        }
        return DefWindowProcW(hwnd, message, first, second);
    }

    bool answer(UINT message, WPARAM first, LPARAM second, LRESULT& result)
    {
        std::lock_guard<std::mutex> g(lock);
        if (server && message == serverMessage) {
            if (first == 1 && second == 2) {
                received.push_back(Event::Query);
                result = port;
            } else if (first == 100 && second == 1) {
                received.push_back(Event::Release);
                released = true;
            } else if (first == 100 && second == 0) {
                received.push_back(Event::HandBack);
                released = false;
            }
            return true;
        }
        if (!server && message == 0x471) {
            received.push_back(Event::Release);
            released = true;
            return true;
        }
        if (!server && message == 0x472) {
            // Query and hand-back are one message here; the answer carries the
            // port in its second byte.
            received.push_back(Event::HandBack);
            released = false;
            result = static_cast<LRESULT>(port) << 8;
            return true;
        }
        return false;
    }

    void run()
    {
        useOwnDesktop();
        const wchar_t* className = server ? L"Morvane_Server" : L"VELTASK32";
        const wchar_t* title = server ? L"Morvane Server" : L"VELTASK32";
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass);
        serverMessage = RegisterWindowMessageW(L"Morvane_Server");
        handle = CreateWindowExW(0, className, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        threadId = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
        {
            std::lock_guard<std::mutex> g(lock);
            ready = true;
        }
        readyChanged.notify_all();
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
        DestroyWindow(handle);
        UnregisterClassW(className, windowClass.hInstance);
    }

    bool server;
    int port;
    std::thread thread;
    std::mutex lock;
    std::condition_variable readyChanged;
    bool ready = false;
    DWORD threadId = 0;
    HWND handle = nullptr;
    UINT serverMessage = 0;
    std::vector<Event> received;
    std::atomic<bool> released{false};
};

// Opens that are refused while the driver holds the port, as a real COM
// port held by another program is refused on Windows.
class DriverHeldPorts : public ComPortSystem {
public:
    explicit DriverHeldPorts(ResidentDriver* holder) : driver(holder) {}
    int opens = 0;

    std::unique_ptr<ComLine> open(const char16_t*, ComOpenError& error) override
    {
        ++opens;
        if (driver && !driver->portReleased()) {
            error = ComOpenError::AccessDenied;
            return nullptr;
        }
        error = ComOpenError::None;
        return std::make_unique<Line>();
    }

private:
    struct Line : ComLine {
        ComSetupResult setLineSettings(int, int, int, int) override { return ComSetupResult::Done; }
        ComSetupResult setTimeouts(const ComTimeouts&) override { return ComSetupResult::Done; }
        ComSetupResult setBaudRate(int) override { return ComSetupResult::Done; }
        bool write(const std::uint8_t*, unsigned length, unsigned& written) override
        {
            written = length;
            return true;
        }
        bool read(std::uint8_t*, unsigned, unsigned& got) override
        {
            got = 0;
            return true;
        }
        bool takeErrors(std::uint32_t& mask) override
        {
            mask = 0;
            return true;
        }
        void purge() override {}
    };
    ResidentDriver* driver;
};

using ::testing::ElementsAre;

TEST(Win32DriverWindow, ServerWindowIsFoundAndAnswers)
{
    ResidentDriver driver(true, 3);
    ASSERT_TRUE(findDriverWindow());
    EXPECT_EQ(driverWindowKind(), ServerDriverWindow);
    EXPECT_EQ(driverWindowHandle(), reinterpret_cast<std::uintptr_t>(driver.window()));
    EXPECT_EQ(driverServerMessage(), RegisterWindowMessageW(L"Morvane_Server"));
    EXPECT_EQ(queryDriverPort(), 3);
}

TEST(Win32DriverWindow, DriverHoldingTheComPortLetsItGoAndGetsItBack)
{
    KvTest::FakeClockScope time;
    ResidentDriver driver(true, 3);
    DriverHeldPorts ports(&driver);
    {
        WinSerialPort port(ports, 3);
        EXPECT_EQ(ports.opens, 2);
        EXPECT_THAT(driver.events(), ElementsAre(Event::Query, Event::Release));
        EXPECT_EQ(time.clock.sleeps().at(0), 750u);
    }
    EXPECT_THAT(driver.events(), ElementsAre(Event::Query, Event::Release, Event::HandBack));
    EXPECT_EQ(time.clock.sleeps().back(), 750u);
}

TEST(Win32DriverWindow, DriverOnAnotherPortIsNotAsked)
{
    KvTest::FakeClockScope time;
    ResidentDriver driver(true, 5);
    DriverHeldPorts ports(&driver);
    EXPECT_THROW(WinSerialPort(ports, 3), UnableToOpenPortException);
    EXPECT_EQ(ports.opens, 11);
    std::vector<Event> expected;
    for (int i = 0; i < 10; ++i) {
        expected.push_back(Event::Query);
        expected.push_back(Event::HandBack);
    }
    EXPECT_EQ(driver.events(), expected);
}

TEST(Win32DriverWindow, OlderWindowOnly)
{
    KvTest::FakeClockScope time;
    ResidentDriver driver(false, 3);
    DriverHeldPorts ports(&driver);
    {
        WinSerialPort port(ports, 3);
        EXPECT_EQ(driverWindowKind(), OlderDriverWindow);
        // The query is the hand-back message; then the release.
        EXPECT_THAT(driver.events(), ElementsAre(Event::HandBack, Event::Release));
    }
    EXPECT_THAT(driver.events(), ElementsAre(Event::HandBack, Event::Release, Event::HandBack));
}

TEST(Win32DriverWindow, PortOpenedAtOnceSendsNothing)
{
    KvTest::FakeClockScope time;
    ResidentDriver driver(true, 3);
    DriverHeldPorts freePorts(nullptr);
    {
        WinSerialPort port(freePorts, 3);
        EXPECT_EQ(freePorts.opens, 1);
    }
    EXPECT_TRUE(driver.events().empty());
}

}  // namespace
