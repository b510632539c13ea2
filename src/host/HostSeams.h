// What the host interface needs from the rest of the library, each behind a
// small interface so that the controllers can be driven with fakes and so
// that each part is plugged in where it is built (see host/win32/HostServices.cpp).
// The texts are the library's one text source (ui/TextSource.h), which the
// reminder dialogs read too.
#ifndef KV_HOST_HOSTSEAMS_H
#define KV_HOST_HOSTSEAMS_H

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Text.h"
#include "serviceinfo/Dealer.h"
#include "serviceinfo/DealerDirectory.h"
#include "serviceinfo/MonthYear.h"
#include "serviceinfo/ServiceInfo.h"
#include "ui/ReminderMessages.h"
#include "ui/TextSource.h"

namespace KvCom {

// The display on one port, as a controller uses it. Every operation takes and
// releases the port itself.
class HostDevice : public DeliveryYearSource {
public:
    virtual ~HostDevice() = default;
    // Stores the serial number (empty when the display gives none) and then
    // reads the service information into info. Throws ServiceInfoCorrupted
    // when the record read is damaged, another KvException on any other
    // failure; the serial number is stored before either.
    virtual void getServiceInformationAndSerialNumber(ServiceInfo& info, KvString& serialNumber) = 0;
    // Writes the service information into the display; throws on failure.
    virtual void receiveServiceInformation(const ServiceInfo& info) = 0;
    virtual std::uint8_t getDeviceType() = 0;
    // At most 40 characters; may throw.
    virtual KvString getSerialNumber() = 0;
    // Two-digit year; throws DeliveryYearNotAvailable or the not-supported error.
    int getDeliveryYear() override = 0;
};

// Builds the device of a port: from the COM port number when the key is not
// 0, from the full port name (a HID device path) when it is. Null, or an
// exception, means that no display answers there.
using DeviceOpener = std::function<std::unique_ptr<HostDevice>(int portKey, const KvString& portName)>;

// Age-notice postponements of displays that keep no service information.
class PostponementStore {
public:
    virtual ~PostponementStore() = default;
    virtual bool isOldDeviceNoticeDue(const KvString& serialNumber, std::uint8_t deviceType,
                                      DeliveryYearSource& device) = 0;
    virtual void storeAgeNoticePostponement(const KvString& serialNumber, std::uint8_t deviceType,
                                            int months) = 0;
};

// One started reminder thread.
class ReminderThread {
public:
    virtual ~ReminderThread() = default;
    // True once the work has returned and no code of the library runs on
    // the thread any longer.
    virtual bool waitFinished(std::uint32_t milliseconds) = 0;
};

class ThreadStarter {
public:
    virtual ~ThreadStarter() = default;
    // Null when no thread could be started; the work then never runs.
    virtual std::unique_ptr<ReminderThread> start(std::function<void()> work) = 0;
};

// The threads of this build: the thread pool on Windows, std::thread elsewhere.
ThreadStarter& platformThreadStarter();

// Everything a controller reaches outside itself. Shared by the library, its
// controllers and their reminder threads, and released by the last of them.
struct HostServices {
    DeviceOpener openDevice;
    std::shared_ptr<ReminderUi> reminderUi;
    std::shared_ptr<PostponementStore> postponements;
    // The library's strings, month texts and country names, and the
    // process-wide language that the exports set on each call that fills a
    // record; the same source as the reminder dialogs'. Without one the
    // record gets no month text, the English country name and no contact
    // lines.
    std::shared_ptr<TextSource> texts;
    ThreadStarter* threads = nullptr;
};

}  // namespace KvCom

#endif
