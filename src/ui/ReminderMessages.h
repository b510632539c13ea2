// What a reminder thread shows, as the controllers see it: the dialogs of
// this build, or a fake in tests.
#ifndef KV_UI_REMINDERMESSAGES_H
#define KV_UI_REMINDERMESSAGES_H

#include <cstdint>
#include <memory>

#include "serviceinfo/Dealer.h"
#include "serviceinfo/MonthYear.h"

namespace KvCom {

// What one reminder thread shows. Made on that thread, used for at most one
// dialog or message box, then destroyed there.
class ReminderMessages {
public:
    virtual ~ReminderMessages() = default;
    virtual void setDeviceType(std::uint8_t deviceType) = 0;
    virtual void setDealer(const Dealer& dealer) = 0;
    // The months chosen under "Remind again": 0, 1 or 12.
    virtual int showMaintenanceReminder(const MonthYear& date) = 0;
    virtual int showAgeNotice(const MonthYear& date, bool monthKnown) = 0;
    virtual void showNoInformationNotice() = 0;
    // Called from another thread: the dialog or message box that is up, or
    // that is about to come up, goes away at once and its show operation
    // returns 0. Any number of calls, at any time while the object lives.
    virtual void dismiss() = 0;
};

class ReminderUi {
public:
    virtual ~ReminderUi() = default;
    virtual std::unique_ptr<ReminderMessages> create(std::uint16_t language) = 0;
};

}  // namespace KvCom

#endif
