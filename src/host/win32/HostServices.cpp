// The DLL's choice of the real part behind each seam. Each part is plugged
// in here when it lands; until then a stand-in keeps the host interface
// working as for a port where no display answers.
#include "host/win32/HostServices.h"

#include "host/MorvaneHostDevice.h"
#include "host/ServiceBytesRecord.h"
#include "host/win32/RegistryPostponementStore.h"
#include "ui/ReminderText.h"
#include "ui/ResourceLoader.h"
#include "ui/ServiceMessages.h"
#include "ui/TextSource.h"

namespace KvCom {

namespace {

static_assert(ServiceBytesRecord::kTextLength == kMonthYearCapacity, "the record's month text field");

// The reminder dialogs, over the texts that fill the records.
class DialogUi : public ReminderUi {
public:
    explicit DialogUi(std::shared_ptr<TextSource> source) : texts(std::move(source)) {}
    std::unique_ptr<ReminderMessages> create(std::uint16_t language) override
    {
        return std::make_unique<ServiceMessages>(language, *texts);
    }

private:
    const std::shared_ptr<TextSource> texts;
};

}  // namespace

HostServices makeHostServices(HMODULE module)
{
    ResourceLoader::instance().setModule(module);
    HostServices services;
    services.openDevice = openMorvaneDevice;
    // The platform's texts last as long as the module; the bundle only
    // hands them on.
    services.texts = std::shared_ptr<TextSource>(&platformTexts(), [](TextSource*) {});
    services.reminderUi = dismissableUi(std::make_shared<DialogUi>(services.texts));
    services.postponements = std::make_shared<RegistryPostponementStore>();
    services.threads = &platformThreadStarter();
    return services;
}

}  // namespace KvCom
