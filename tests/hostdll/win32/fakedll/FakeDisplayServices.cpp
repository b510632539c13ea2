// Services of the twin DLL: every COM port has a display whose maintenance
// reminder is due, and each reminder is a real message box, so that a test
// host can unload the library while reminders wait or are on screen. A HID
// device path gives a display on a bus of the twin's own whose reminder is
// answered "Next month" at once: the answer is written back through a HID
// port, which is then open while the host goes on.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/win32/HostServices.h"
#include "platform/HidPort.h"
#include "platform/KvMutex.h"

namespace KvCom {

namespace {

ServiceInfo dueRecord()
{
    ServiceInfo due;
    due.setRecordVersion(1);
    due.setDealerId(1);
    due.setDeliveryDate(MonthYear(3, 2005));
    due.setHasReminderDate(true);
    due.setMaintenanceReminderDate(MonthYear(1, 2000));
    return due;
}

class ScriptedDisplay : public HostDevice {
public:
    void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serial) override
    {
        serial = u"FK-05-0001";
        std::vector<std::uint8_t> bytes = dueRecord().writeObject();
        info.readObject(bytes.data(), bytes.size());
    }
    void receiveServiceInformation(const ServiceInfo&) override {}
    std::uint8_t getDeviceType() override { return 0x89; }
    KvString getSerialNumber() override { return u"FK-05-0001"; }
    int getDeliveryYear() override { return 5; }
};

// The display's side of a HID port: it takes every report and sends none,
// so the port's reader thread waits until the port closes.
class QuietHidDevice : public HidDevice {
public:
    bool getCapabilities(HidCapabilities& capabilities) override
    {
        capabilities.inputReportLength = 65;
        capabilities.outputReportLength = 65;
        return true;
    }
    void setInputBufferCount(unsigned) override {}
    HidWriteOutcome writeReport(const std::uint8_t*, unsigned length, std::uint32_t, unsigned& written) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (stopped)
            return HidWriteOutcome::Stopped;
        written = length;
        return HidWriteOutcome::Completed;
    }
    HidReadOutcome readReport(std::uint8_t*, unsigned, std::uint32_t timeoutMs, unsigned& count) override
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return stopped; });
        count = 0;
        return stopped ? HidReadOutcome::Stopped : HidReadOutcome::Nothing;
    }
    bool setOutputReport(const std::uint8_t*, unsigned) override { return true; }
    void flushInput() override {}
    void cancelIo() override {}
    void stop() override
    {
        std::lock_guard<std::mutex> hold(lock);
        stopped = true;
        changed.notify_all();
    }

private:
    KvStdMutex lock;
    std::condition_variable changed;
    bool stopped = false;
};

class QuietHidBus : public HidBus {
public:
    std::unique_ptr<HidDevice> open(const char16_t*, HidOpenError& error) override
    {
        error = HidOpenError::None;
        return std::make_unique<QuietHidDevice>();
    }
    std::vector<KvString> interfacePaths() override { return {}; }
};

// Marks the display whose reminders are answered without a box.
constexpr std::uint8_t kHidDisplayType = 0x54;

class HidDisplay : public HostDevice {
public:
    explicit HidDisplay(KvString p) : path(std::move(p)) {}
    void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serial) override
    {
        serial = u"FK-05-0002";
        std::vector<std::uint8_t> bytes = dueRecord().writeObject();
        info.readObject(bytes.data(), bytes.size());
    }
    // The record goes out through a port of its own, as a display's
    // operation takes and gives back its port.
    void receiveServiceInformation(const ServiceInfo& info) override
    {
        static QuietHidBus bus;
        HidPort port(bus, path.c_str());
        std::vector<std::uint8_t> bytes = info.writeObject();
        port.writeBuffer(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    std::uint8_t getDeviceType() override { return kHidDisplayType; }
    KvString getSerialNumber() override { return u"FK-05-0002"; }
    int getDeliveryYear() override { return 5; }

private:
    KvString path;
};

// The boxes go to the test host's own desktop: the prefix's default desktop
// may belong to a Wine process that started without an X display, and then
// no window could be made on it. The reminder's thread gets its own desktop
// back, and the handle is closed, when the reminder is over: the thread is
// the system pool's and outlives this library, which the stress test loads
// and frees a thousand times.
class TestHostDesktop {
public:
    TestHostDesktop()
    {
        wchar_t name[64];
        wsprintfW(name, L"kvhostdll-%lu", GetCurrentProcessId());
        previous = GetThreadDesktop(GetCurrentThreadId());
        desktop = OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
        if (desktop && !SetThreadDesktop(desktop)) {
            CloseDesktop(desktop);
            desktop = nullptr;
        }
    }
    ~TestHostDesktop()
    {
        if (!desktop)
            return;
        if (previous)
            SetThreadDesktop(previous);
        CloseDesktop(desktop);
    }
    TestHostDesktop(const TestHostDesktop&) = delete;
    TestHostDesktop& operator=(const TestHostDesktop&) = delete;

private:
    HDESK previous = nullptr;
    HDESK desktop = nullptr;
};

// The box's caption names the port's reminder, so that the test host finds it.
class BoxMessages : public ReminderMessages {
public:
    void setDeviceType(std::uint8_t type) override { answersAtOnce = type == kHidDisplayType; }
    void setDealer(const Dealer&) override {}
    int showMaintenanceReminder(const MonthYear&) override
    {
        if (answersAtOnce)
            return 1;
        MessageBoxW(nullptr, L"Maintenance is due.", L"Fake reminder", MB_OK);
        // What "Next month" would answer: a choice that must not be stored
        // when the box was closed from outside.
        return 1;
    }
    int showAgeNotice(const MonthYear&, bool) override { return showMaintenanceReminder(MonthYear()); }
    void showNoInformationNotice() override { showMaintenanceReminder(MonthYear()); }
    void dismiss() override {}

private:
    // Made on the reminder's thread, which also lets go of the messages.
    TestHostDesktop desktop;
    bool answersAtOnce = false;
};

class BoxUi : public ReminderUi {
public:
    std::unique_ptr<ReminderMessages> create(std::uint16_t) override
    {
        return std::make_unique<BoxMessages>();
    }
};

class EnglishText : public TextSource {
public:
    KvString loadString(unsigned id, std::size_t, std::uint16_t) override
    {
        return id == 1 ? u"Phone: %s" : KvString();
    }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override { return toDecimal(date.getYear()); }
    KvString localizedCountryName(const KvString& name, std::size_t capacity) override
    {
        return name.substr(0, capacity - 1);
    }
};

}  // namespace

HostServices makeHostServices(HMODULE)
{
    HostServices services;
    services.openDevice = [](int key, const KvString& name) -> std::unique_ptr<HostDevice> {
        if (key == 0) {
            if (name.rfind(u"\\\\?\\hid#", 0) != 0)
                return nullptr;
            return std::make_unique<HidDisplay>(name);
        }
        return std::make_unique<ScriptedDisplay>();
    };
    services.reminderUi = dismissableUi(std::make_shared<BoxUi>());
    services.texts = std::make_shared<EnglishText>();
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
