// Services of the twin DLL: every COM port has a display whose maintenance
// reminder is due, and each reminder is a real message box, so that a test
// host can unload the library while reminders wait or are on screen.
#include <windows.h>

#include "host/win32/HostServices.h"

namespace KvCom {

namespace {

class ScriptedDisplay : public HostDevice {
public:
    void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serial) override
    {
        serial = u"FK-05-0001";
        ServiceInfo due;
        due.setRecordVersion(1);
        due.setDealerId(1);
        due.setDeliveryDate(MonthYear(3, 2005));
        due.setHasReminderDate(true);
        due.setMaintenanceReminderDate(MonthYear(1, 2000));
        std::vector<std::uint8_t> bytes = due.writeObject();
        info.readObject(bytes.data(), bytes.size());
    }
    void receiveServiceInformation(const ServiceInfo&) override {}
    std::uint8_t getDeviceType() override { return 0x89; }
    KvString getSerialNumber() override { return u"FK-05-0001"; }
    int getDeliveryYear() override { return 5; }
};

// The box's caption names the port's reminder, so that the test host finds it.
class BoxMessages : public ReminderMessages {
public:
    void setDeviceType(std::uint8_t) override {}
    void setDealer(const Dealer&) override {}
    int showMaintenanceReminder(const MonthYear&) override
    {
        MessageBoxW(nullptr, L"Maintenance is due.", L"Fake reminder", MB_OK);
        // What "Next month" would answer: a choice that must not be stored
        // when the box was closed from outside.
        return 1;
    }
    int showAgeNotice(const MonthYear&, bool) override { return showMaintenanceReminder(MonthYear()); }
    void showNoInformationNotice() override { showMaintenanceReminder(MonthYear()); }
    void dismiss() override {}
};

// The boxes go to the test host's own desktop: the prefix's default desktop
// may belong to a Wine process that started without an X display, and then
// no window could be made on it.
void useTestHostDesktop()
{
    static HDESK desktop = [] {
        wchar_t name[64];
        wsprintfW(name, L"kvhostdll-%lu", GetCurrentProcessId());
        return OpenDesktopW(name, 0, FALSE, GENERIC_ALL);
    }();
    if (desktop)
        SetThreadDesktop(desktop);
}

class BoxUi : public ReminderUi {
public:
    std::unique_ptr<ReminderMessages> create(std::uint16_t) override
    {
        useTestHostDesktop();
        return std::make_unique<BoxMessages>();
    }
};

class EnglishText : public ResourceText, public LocaleText {
public:
    void setLanguage(std::uint16_t) override {}
    std::uint16_t getLanguage() override { return 0x0409; }
    KvString loadString(int id) override { return id == 1 ? u"Phone: %s" : KvString(); }
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override { return toDecimal(date.getYear()); }
    KvString localizedCountryName(const KvString& name) override { return name; }
};

}  // namespace

HostServices makeHostServices(HMODULE)
{
    HostServices services;
    services.openDevice = [](int key, const KvString&) -> std::unique_ptr<HostDevice> {
        if (key == 0)
            return nullptr;
        return std::make_unique<ScriptedDisplay>();
    };
    services.reminderUi = dismissableUi(std::make_shared<BoxUi>());
    auto text = std::make_shared<EnglishText>();
    services.resources = text;
    services.locale = text;
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
