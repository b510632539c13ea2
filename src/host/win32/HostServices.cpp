// The DLL's choice of the real part behind each seam. Each part is plugged
// in here when it lands; until then a stand-in keeps the host interface
// working as for a port where no display answers.
#include "host/win32/HostServices.h"

#include <atomic>

namespace KvCom {

namespace {

// Stand-in until the device object is plugged in: no display answers.
std::unique_ptr<HostDevice> openNoDevice(int, const KvString&)
{
    return nullptr;
}

// Stand-in until the reminder dialogs are plugged in. Unreachable while no
// display answers (no reminder thread starts without a device).
class SilentMessages : public ReminderMessages {
public:
    void setDeviceType(std::uint8_t) override {}
    void setDealer(const Dealer&) override {}
    int showMaintenanceReminder(const MonthYear&) override { return 0; }
    int showAgeNotice(const MonthYear&, bool) override { return 0; }
    void showNoInformationNotice() override {}
    void dismiss() override {}
};

class SilentUi : public ReminderUi {
public:
    std::unique_ptr<ReminderMessages> create(std::uint16_t) override { return std::make_unique<SilentMessages>(); }
};

// Stand-in until the registry store is plugged in.
class NoPostponements : public PostponementStore {
public:
    bool isOldDeviceNoticeDue(const KvString&, std::uint8_t, DeliveryYearSource&) override { return false; }
    void storeAgeNoticePostponement(const KvString&, std::uint8_t, int) override {}
};

// Stand-in until the resource loader is plugged in: the English texts the
// host records need.
class EnglishResources : public ResourceText {
public:
    void setLanguage(std::uint16_t l) override { language = l; }
    std::uint16_t getLanguage() override { return language; }
    KvString loadString(int id) override
    {
        switch (id) {
        case 1: return u"Phone: %s";
        case 3: return u"E-mail: %s";
        case 4: return u"Homepage: %s";
        default: return KvString();
        }
    }

private:
    std::atomic<std::uint16_t> language{0x0409};
};

// Stand-in until the locale formatting is plugged in.
class EnglishLocale : public LocaleText {
public:
    KvString formatMonthYear(const MonthYear& date, std::uint16_t) override
    {
        static const char16_t* const names[] = {u"January", u"February", u"March", u"April",
                                                u"May", u"June", u"July", u"August",
                                                u"September", u"October", u"November", u"December"};
        KvString out = names[(date.getMonth() - 1) % 12];
        out += u' ';
        out += toDecimal(date.getYear());
        return out;
    }
    KvString localizedCountryName(const KvString& englishName) override { return englishName; }
};

}  // namespace

HostServices makeHostServices(HMODULE)
{
    HostServices services;
    services.openDevice = openNoDevice;                               // device: plug in here
    services.reminderUi = dismissableUi(std::make_shared<SilentUi>());  // dialogs: plug in here (keep the wrapper)
    services.postponements = std::make_shared<NoPostponements>();     // registry store: plug in here
    services.resources = std::make_shared<EnglishResources>();        // resource loader: plug in here
    services.locale = std::make_shared<EnglishLocale>();              // locale text: plug in here
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
