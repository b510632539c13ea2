// The DLL's choice of the real part behind each seam. Each part is plugged
// in here when it lands; until then a stand-in keeps the host interface
// working as for a port where no display answers.
#include "host/win32/HostServices.h"

#include "host/MorvaneHostDevice.h"
#include "host/ServiceBytesRecord.h"
#include "host/win32/RegistryPostponementStore.h"
#include "ui/LocaleText.h"
#include "ui/ReminderText.h"
#include "ui/ResourceLoader.h"
#include "ui/ServiceMessages.h"

namespace KvCom {

namespace {

// The reminder dialogs, with the platform's month and country names.
class DialogUi : public ReminderUi {
public:
    std::unique_ptr<ReminderMessages> create(std::uint16_t language) override
    {
        return std::make_unique<ServiceMessages>(language);
    }
};

class LoaderResources : public ResourceText {
public:
    void setLanguage(std::uint16_t language) override { ResourceLoader::instance().setLanguage(language); }
    // The contact lines are read into buffers of 200 characters.
    KvString loadString(int id, std::uint16_t language) override
    {
        return ResourceLoader::instance().loadString(static_cast<unsigned>(id), 200, language);
    }
};

class PlatformLocale : public LocaleText {
public:
    KvString formatMonthYear(const MonthYear& date, std::uint16_t language) override
    {
        static_assert(ServiceBytesRecord::kTextLength == kMonthYearCapacity, "the record's month text field");
        return monthYearText(date, language, ResourceLoader::instance());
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
    services.reminderUi = dismissableUi(std::make_shared<DialogUi>());
    services.postponements = std::make_shared<RegistryPostponementStore>();
    services.resources = std::make_shared<LoaderResources>();
    services.locale = std::make_shared<PlatformLocale>();
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
