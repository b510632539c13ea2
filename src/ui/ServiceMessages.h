// What a reminder thread shows: the maintenance reminder (dialog 105), the
// age notice (dialog 107) and the notice that no maintenance information
// exists (a message box), all in the language it is made with (through the
// resource loader's fallback). The dialogs return the months chosen under
// "Remind again".
#ifndef KV_UI_SERVICEMESSAGES_H
#define KV_UI_SERVICEMESSAGES_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Text.h"
#include "serviceinfo/Dealer.h"
#include "serviceinfo/MonthYear.h"
#include "ui/ReminderMessages.h"
#include "ui/TextSource.h"

namespace KvCom {

class ServiceMessages : public ReminderMessages {
public:
    // Every text, template and month name comes in that language; the
    // resource loader's current language plays no part. The texts come from
    // the source given, which must outlive the object.
    explicit ServiceMessages(std::uint16_t language, TextSource& texts = platformTexts());
    ~ServiceMessages() override;
    ServiceMessages(const ServiceMessages&) = delete;
    ServiceMessages& operator=(const ServiceMessages&) = delete;

    void setDeviceType(std::uint8_t type) override;
    // Keeps a copy of its own.
    void setDealer(const Dealer& dealer) override;

    // Each returns the months chosen: 0, 1 or 12; 0 also when the dialog
    // could not be shown or was dismissed.
    int showMaintenanceReminder(const MonthYear& date) override;
    int showAgeNotice(const MonthYear& date, bool monthKnown) override;
    void showNoInformationNotice() override;

    // From any thread: the dialog or message box that is up goes away at
    // once without a choice, and one that is about to come up does not stay.
    void dismiss() override;

    // The texts the dialogs show, for the dialog procedure.
    KvString maintenanceText();
    KvString ageText();
    KvString dealerBoxText();

private:
    struct Showing;
    int runDialog(unsigned templateId);

    std::unique_ptr<Dealer> dealer;
    std::uint8_t deviceType = 0;
    std::uint16_t language;
    std::unique_ptr<MonthYear> date;
    int age = 0;
    TextSource& texts;

    std::atomic<bool> dismissed{false};
    // Thread that is showing a dialog or message box, 0 when none.
    std::atomic<unsigned long> showingThread{0};
};

}  // namespace KvCom

#endif
