// The DLL's choice of the real part behind each seam. Each part is plugged
// in here when it lands; until then a stand-in keeps the host interface
// working as for a port where no display answers.
#include "host/win32/HostServices.h"

#include "host/MorvaneHostDevice.h"
#include "host/ServiceBytesRecord.h"
#include "host/win32/RegistryPostponementStore.h"
#include "ui/LocaleText.h"
#include "ui/ResourceLoader.h"

namespace KvCom {

namespace {

// Stand-in until the reminder dialogs are plugged in: shows nothing and
// stores no choice.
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

class RegistryPostponements : public PostponementStore {
public:
    bool isOldDeviceNoticeDue(const KvString& serial, std::uint8_t type, DeliveryYearSource& device) override
    {
        return store.isOldDeviceNoticeDue(serial, type, device);
    }
    void storeAgeNoticePostponement(const KvString& serial, std::uint8_t type, int months) override
    {
        store.storeAgeNoticePostponement(serial, type, months);
    }

private:
    RegistryPostponementStore store;
};

class LoaderResources : public ResourceText {
public:
    void setLanguage(std::uint16_t language) override { ResourceLoader::instance().setLanguage(language); }
    std::uint16_t getLanguage() override { return ResourceLoader::instance().getLanguage(); }
    // The contact lines are read into buffers of 200 characters.
    KvString loadString(int id) override { return ResourceLoader::instance().loadString(static_cast<unsigned>(id), 200); }
};

class PlatformLocale : public LocaleText {
public:
    KvString formatMonthYear(const MonthYear& date, std::uint16_t language) override
    {
        char16_t buffer[ServiceBytesRecord::kTextLength] = {};
        std::size_t n = KvCom::formatMonthYear(date, buffer, ServiceBytesRecord::kTextLength, language);
        return KvString(buffer, n);
    }
    KvString localizedCountryName(const KvString& englishName) override
    {
        char16_t buffer[DealerContactBlock::kFieldLength] = {};
        std::size_t n = KvCom::localizedCountryName(englishName, buffer, DealerContactBlock::kFieldLength);
        return KvString(buffer, n);
    }
};

}  // namespace

HostServices makeHostServices(HMODULE module)
{
    ResourceLoader::instance().setModule(module);
    HostServices services;
    services.openDevice = openMorvaneDevice;
    services.reminderUi = dismissableUi(std::make_shared<SilentUi>());  // dialogs: plug in here (keep the wrapper)
    services.postponements = std::make_shared<RegistryPostponements>();
    services.resources = std::make_shared<LoaderResources>();
    services.locale = std::make_shared<PlatformLocale>();
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
