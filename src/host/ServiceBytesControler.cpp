/*
 * Reads a display's service information on first demand, fills the host's record from it, decides
 * which reminder is due and lets a background thread show it. The controller is a thin shell
 * around a shared Core, which holds the device, the data and both locks; a Run carries the close
 * request to one thread. processServiceBytes() reads and decides before it starts the thread,
 * since the thread acts on those results. The user's answer goes back into the service information
 * and the display, or into the postponement store when the information or the serial number is
 * missing.
 */
#include "host/ServiceBytesControler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "host/DealerBlock.h"
#include "platform/Clock.h"
#include "platform/KvException.h"
#include "platform/KvMutex.h"

namespace KvCom {

namespace {

MonthYear now()
{
    MonthYear m;
    m.setToNow();
    return m;
}

KvString firstCharacters(const KvString& text, std::size_t count)
{
    return text.size() > count ? text.substr(0, count) : text;
}

// Announces port work to the host, and always says when it is over.
class PortAnnouncement {
public:
    PortAnnouncement(std::shared_ptr<PortAccessCallback> c, const KvString& name) : callback(std::move(c)), port(name)
    {
        if (callback)
            callback->acquirePort(port);
    }
    ~PortAnnouncement()
    {
        if (callback)
            callback->releasePort(port);
    }
    PortAnnouncement(const PortAnnouncement&) = delete;
    PortAnnouncement& operator=(const PortAnnouncement&) = delete;

private:
    std::shared_ptr<PortAccessCallback> callback;
    // Only a reference, so the name must outlive the announcement; the code here passes Core's
    // constant portName.
    const KvString& port;
};

}  // namespace

// The part of a controller that its reminder threads share. The device lock
// is held for every call into the device and always taken before the data
// lock; the data lock guards the fields below it and is never held while the
// display or the user is waited for.
struct ServiceBytesControler::Core {
    Core(std::unique_ptr<HostDevice> d, KvString name, std::shared_ptr<HostContext> c)
        : context(std::move(c)), portName(std::move(name)), device(std::move(d))
    {
    }

    std::shared_ptr<HostContext> context;
    const KvString portName;

    KvStdMutex deviceLock;
    const std::unique_ptr<HostDevice> device;

    mutable KvStdMutex dataLock;
    // Null until the first read. After it there is a record even if the read failed, because a
    // reset one takes its place.
    std::unique_ptr<ServiceInfo> info;
    KvString serialNumber;
    int state = NotRead;
    bool maintenanceDue = false;
    bool deviceOld = false;
    // Each reminder thread copies this once near its start, so a later change does not affect a
    // wait already begun.
    int delayMs = 0;

    int currentState() const
    {
        std::lock_guard<std::mutex> hold(dataLock);
        return state;
    }

    // Gives 0 both without a device and when the device throws. It takes the device lock itself,
    // so a caller that already holds that lock would block itself.
    std::uint8_t deviceType()
    {
        std::lock_guard<std::mutex> hold(deviceLock);
        try {
            return device ? device->getDeviceType() : 0;
        } catch (...) {
            return 0;
        }
    }

    void readServiceInformation();
    bool writeBack(bool announce);
    // The caller must hold the device lock and must have checked that there is a device;
    // writeBack() does both before it calls this.
    bool writeBackHeld(bool announce);
    void getServiceBytes(ServiceBytesRecord& record, std::uint16_t language);
    void decide();
    int resultCode() const;
    void reminderThread(Run& run, std::uint16_t language);
    void postpone(bool maintenance, int months);
};

// One reminder thread's own state. `closed` is the close event: set once,
// never reset, and it also stands for "store nothing".
struct ServiceBytesControler::Run {
    KvStdMutex lock;
    // Read without the lock: closing may happen while the library is being
    // unloaded, where waiting for a thread that waits for the loader would
    // never end, so close() only tries the lock for a short time.
    std::atomic<bool> closed{false};
    // Set together with `closed`. Setting it takes no lock, so a thread
    // waiting out the host's delay is woken even by a close that cannot
    // take the lock, and the waiting costs nothing until then.
    KvWinEvent closeSignal;
    // Borrowed from the reminder thread and guarded by the lock; null before attach() and after
    // detach().
    ReminderMessages* messages = nullptr;

    void close()
    {
        // The flag is set before the lock is tried. An attach() that comes later therefore sees it
        // and refuses, while an earlier one has left its messages here to be dismissed once the
        // lock is obtained.
        closed = true;
        closeSignal.set();
        std::unique_lock<std::mutex> hold(lock, std::defer_lock);
        for (int tries = 0; !hold.try_lock(); ++tries) {
            // The thread sees the flag when its dialog returns.
            if (tries >= kCloseLockTries)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Dismissing under the lock keeps the object alive meanwhile: the thread must pass through
        // detach(), which needs the same lock, before it destroys its messages.
        if (messages)
            messages->dismiss();
    }

    bool isClosed() const { return closed; }

    // False when the run was closed before the messages could be shown.
    bool attach(ReminderMessages* m)
    {
        std::lock_guard<std::mutex> hold(lock);
        if (closed)
            return false;
        messages = m;
        return true;
    }

    // True when the user's answer counts: the run was not closed meanwhile.
    bool detach()
    {
        // May be called twice for one run, first for the answer and again on scope exit. The
        // answer and the closed flag are settled under one lock, so a close() that comes
        // afterwards finds no messages to dismiss.
        std::lock_guard<std::mutex> hold(lock);
        messages = nullptr;
        return !closed;
    }

    // True when the delay ran out, false when the run was closed first.
    bool waitOutDelay(std::uint32_t milliseconds)
    {
        const Deadline deadline(milliseconds, platformClock());
        for (;;) {
            // The remaining time is worked out anew on every pass, so a wait that returns early
            // without the signal neither shortens nor restarts the delay.
            const std::uint32_t left = deadline.remainingMs();
            if (left == 0)
                return !closed;
            if (closeSignal.waitFor(left))
                return false;
        }
    }

    static constexpr int kCloseLockTries = 100;
};

// Builds the new record apart from the shared one and swaps it in under the data lock, so readers
// never meet a half-filled record. Failures end up in the state, not in an exception from the
// device read.
void ServiceBytesControler::Core::readServiceInformation()
{
    auto fresh = std::make_unique<ServiceInfo>();
    if (!device) {
        std::lock_guard<std::mutex> hold(dataLock);
        info = std::move(fresh);
        state = NoInformation;
        return;
    }

    int result = NoInformation;
    KvString serial;
    bool corrupted = false;
    {
        std::lock_guard<std::mutex> hold(deviceLock);
        PortAnnouncement announced(context->portAccess(), portName);
        try {
            device->getServiceInformationAndSerialNumber(*fresh, serial);
            result = Read;
        } catch (const ServiceInfoCorrupted&) {
            corrupted = true;
        } catch (...) {
            // After a general failure the serial number is asked for separately, because the
            // old-display notice uses it as its key even without service information.
            try {
                serial = device->getSerialNumber();
            } catch (...) {
                // Keeps what the read delivered before it failed.
            }
            // The pause lies inside the scope of the announcement and of the device lock, so the
            // host gets the port back only after it.
            sleepMs(kReadFailurePauseMs);
        }
        // Both kinds of failure replace whatever was partly read by a reset record. Only the
        // corrupted one is then written back to the display; after a general failure it stays in
        // memory.
        if (result != Read)
            fresh->resetForDevice(device.get(), true);
        {
            std::lock_guard<std::mutex> data(dataLock);
            info = std::move(fresh);
            serialNumber = firstCharacters(serial, kSerialNumberLength);
            // A corrupted read leaves result at NoInformation, so the flag has to be asked first.
            state = corrupted ? Corrupted : result;
        }
        if (corrupted) {
            // The fresh record goes back under the announcement already made;
            // whatever the display says, the state stays at corrupted.
            writeBackHeld(false);
            std::lock_guard<std::mutex> data(dataLock);
            state = Corrupted;
        }
    }
}

bool ServiceBytesControler::Core::writeBack(bool announce)
{
    if (!device)
        return false;
    std::lock_guard<std::mutex> hold(deviceLock);
    return writeBackHeld(announce);
}

// The snapshot is taken under the device lock, so that the display always
// ends up with the latest of several postponements.
bool ServiceBytesControler::Core::writeBackHeld(bool announce)
{
    // Copying the record lets the data lock go before the slow transfer, during which other
    // threads can still read the state.
    std::optional<ServiceInfo> snapshot;
    {
        std::lock_guard<std::mutex> data(dataLock);
        if (info)
            snapshot.emplace(*info);
    }
    if (!snapshot)
        return false;
    // An optional, so that the announcement is made only on request yet still ends on every return
    // path. readServiceInformation() passes false because its own announcement is active.
    std::optional<PortAnnouncement> announced;
    if (announce)
        announced.emplace(context->portAccess(), portName);
    try {
        device->receiveServiceInformation(*snapshot);
    } catch (...) {
        // On failure the state stays as it was, and the record in memory keeps its changes.
        return false;
    }
    std::lock_guard<std::mutex> data(dataLock);
    state = WrittenBack;
    return true;
}

void ServiceBytesControler::Core::getServiceBytes(ServiceBytesRecord& record, std::uint16_t language)
{
    if (currentState() == NotRead)
        readServiceInformation();
    const HostServices& services = context->services();
    if (services.texts)
        services.texts->setLanguage(language);

    int s;
    KvString serial;
    MonthYear next;
    std::int32_t dealerId = 0;
    {
        std::lock_guard<std::mutex> data(dataLock);
        s = state;
        serial = serialNumber;
        // The range covers Read, WrittenBack and Corrupted, 1 to 3, and leaves out NotRead (0) and
        // NoInformation (4). A corrupted record counts because it has been replaced by a reset
        // one.
        if (info && s >= Read && s <= Corrupted) {
            next = info->nextMaintenance();
            dealerId = info->getDealerId();
        }
    }
    const bool haveInformation = s >= Read && s <= Corrupted;

    record.hasSerialNumber = 0;
    if (!serial.empty()) {
        record.hasSerialNumber = 1;
        copyText(record.serialNumber, ServiceBytesRecord::kTextLength, serial);
    }
    if (haveInformation) {
        record.hasNextMaintenance = 1;
        KvString text = services.texts ? services.texts->formatMonthYear(next, language) : KvString();
        copyText(record.nextMaintenanceText, ServiceBytesRecord::kTextLength, text);
        // A date equal to today is not overdue yet, whereas decide() already takes a reminder date
        // equal to today as due.
        if (now().compare(next) > 0)
            record.maintenanceOverdue = 1;
    }
    record.hasDealer = 1;
    // The dealer block is filled in every case; without service information there is no usable
    // dealer number, so the default dealer stands in.
    Dealer dealer = haveInformation ? context->dealerFor(dealerId) : defaultDealer();
    fillDealerContactBlock(record.dealer, dealer, language, services.texts.get());
}

// Sets the flags that resultCode() and the reminder thread read, and so must run after the first
// read. Without service information only the age notice can become due, and the postponement store
// decides it; otherwise the dates in the record do.
void ServiceBytesControler::Core::decide()
{
    if (currentState() == NoInformation) {
        if (!device)
            return;
        KvString serial;
        {
            std::lock_guard<std::mutex> data(dataLock);
            serial = serialNumber;
        }
        // Asked before the device lock is taken below, as deviceType() takes that lock too.
        std::uint8_t type = deviceType();
        bool due = false;
        PostponementStore* store = context->services().postponements.get();
        if (store) {
            // The store is handed the device and may talk to it, hence the device lock; a store
            // that throws counts as no notice due.
            std::lock_guard<std::mutex> hold(deviceLock);
            try {
                due = store->isOldDeviceNoticeDue(serial, type, *device);
            } catch (...) {
                due = false;
            }
        }
        std::lock_guard<std::mutex> data(dataLock);
        deviceOld = due;
        return;
    }
    const MonthYear today = now();
    std::lock_guard<std::mutex> data(dataLock);
    if (!info)
        return;
    if (info->getHasReminderDate())
        maintenanceDue = today.compare(info->getMaintenanceReminderDate()) >= 0;
    if (info->getHasAgeNoticeDate())
        deviceOld = today.compare(info->getAgeNoticeDate()) >= 0;
}

// One code is returned even if several conditions hold: corrupted, then maintenance, then age.
// reminderThread() tests in the same order, so code and dialog agree; with maintenance and age
// both due, the result is 1.
int ServiceBytesControler::Core::resultCode() const
{
    std::lock_guard<std::mutex> data(dataLock);
    if (state == Corrupted)
        return 3;
    if (maintenanceDue)
        return 1;
    if (deviceOld)
        return 2;
    return 0;
}

void ServiceBytesControler::Core::postpone(bool maintenance, int months)
{
    {
        std::lock_guard<std::mutex> data(dataLock);
        if (!info)
            return;
        // The new date counts from today, not from the reminder date that has passed, so a long
        // overdue reminder does not come back at once.
        MonthYear due = now();
        due.addMonths(months);
        if (maintenance) {
            info->setMaintenanceReminderDate(due);
            info->setHasReminderDate(true);
        } else {
            info->setAgeNoticeDate(due);
            info->setHasAgeNoticeDate(true);
        }
    }
    // Called after the data lock is released: writing back takes the device lock first and then
    // the data lock, and holding the data lock here would reverse that order.
    writeBack(true);
}

// In the language of the call that started the thread.
void ServiceBytesControler::Core::reminderThread(Run& run, std::uint16_t language)
{
    const HostServices& services = context->services();
    if (!services.reminderUi)
        return;
    std::unique_ptr<ReminderMessages> messages = services.reminderUi->create(language);
    if (!messages)
        return;
    std::int32_t dealerId = 0;
    std::uint32_t delay;
    {
        std::lock_guard<std::mutex> data(dataLock);
        dealerId = info ? info->getDealerId() : 0;
        // The host's delay is taken as the platform's unsigned milliseconds.
        delay = static_cast<std::uint32_t>(delayMs);
    }
    const std::uint8_t type = deviceType();
    messages->setDeviceType(type);
    messages->setDealer(context->dealerFor(dealerId));
    // From here on close() can reach the messages; a run closed earlier ends without showing
    // anything.
    if (!run.attach(messages.get()))
        return;
    // Declared after the messages and so destroyed before them: every return path clears the run's
    // pointer while the object still exists.
    struct Detach {
        Run& run;
        ~Detach() { run.detach(); }
    } detachOnExit{run};

    if (delay != 0 && !run.waitOutDelay(delay))
        return;
    if (run.isClosed())
        return;

    // The data are copied only after the delay, so that the dialog reflects what happened during
    // the wait, and the lock is free while the user is thinking.
    int s;
    bool maintenance, old;
    KvString serial;
    MonthYear shownDate, delivery;
    {
        std::lock_guard<std::mutex> data(dataLock);
        s = state;
        maintenance = maintenanceDue;
        old = deviceOld;
        serial = serialNumber;
        if (info) {
            // Without a recorded last maintenance, the reminder shows the delivery date instead.
            shownDate = info->getHasLastMaintenance() ? info->getLastMaintenance() : info->getDeliveryDate();
            delivery = info->getDeliveryDate();
        }
    }

    if (s == Corrupted) {
        messages->showNoInformationNotice();
        return;
    }
    if (maintenance) {
        int months = messages->showMaintenanceReminder(shownDate);
        // detach() comes first because it tells whether the run was closed meanwhile; if so, the
        // answer is dropped. An answer of 0 months postpones nothing.
        if (run.detach() && months != 0)
            postpone(true, months);
        return;
    }
    if (!old)
        return;
    // With information and a serial number the postponement is kept in the display's own record.
    // If either is missing, the code below estimates the date and uses the postponement store.
    if (s != NoInformation && !serial.empty()) {
        int months = messages->showAgeNotice(delivery, true);
        if (run.detach() && months != 0)
            postpone(false, months);
        return;
    }
    // Starts from today and replaces the year by the device's delivery year; the false given to
    // showAgeNotice() says that the month is not known. If the device is missing or throws, the
    // year becomes today's less 8, such as 2017 in 2025.
    MonthYear assumed = now();
    bool haveYear = false;
    {
        std::lock_guard<std::mutex> hold(deviceLock);
        try {
            if (device) {
                assumed.setTwoDigitYear(device->getDeliveryYear());
                haveYear = true;
            }
        } catch (...) {
        }
    }
    if (!haveYear)
        assumed.addYears(-kFallbackAgeYears);
    int months = messages->showAgeNotice(assumed, false);
    if (run.detach() && months != 0 && services.postponements)
        services.postponements->storeAgeNoticePostponement(serial, type, months);
}

// The name is copied into portName before it is moved into the Core. This relies on portName being
// declared before core in the class, since members are initialized in declaration order.
ServiceBytesControler::ServiceBytesControler(std::unique_ptr<HostDevice> device, KvString name,
                                             std::shared_ptr<HostContext> context)
    : portName(name), core(std::make_shared<Core>(std::move(device), std::move(name), std::move(context)))
{
}

// The wait is bounded, so a thread may outlive the controller. It then works on its own shared
// references to the Core and its Run, not on the controller.
ServiceBytesControler::~ServiceBytesControler()
{
    cancelReminderThreads();
    waitForReminderThreads(kThreadEndWaitMs);
}

bool ServiceBytesControler::hasDevice() const
{
    return core->device != nullptr;
}

int ServiceBytesControler::getState() const
{
    return core->currentState();
}

void ServiceBytesControler::getServiceBytes(ServiceBytesRecord& record, std::uint16_t language)
{
    core->getServiceBytes(record, language);
}

int ServiceBytesControler::processServiceBytes(ServiceBytesRecord& record, std::uint16_t language)
{
    // Without a device the record is left untouched and no thread starts; getServiceBytes() still
    // fills a record in that case.
    if (!core->device)
        return 0;
    core->getServiceBytes(record, language);
    core->decide();

    {
        std::lock_guard<std::mutex> hold(threadsLock);
        forgetFinishedThreads();
        // Cleared before the start, so that a missing starter or a failed start leaves no older
        // thread for endReminderThread() to end.
        remembered = nullptr;
        ThreadStarter* starter = core->context->services().threads;
        if (starter) {
            auto run = std::make_shared<Run>();
            std::shared_ptr<Core> shared = core;
            // The lambda captures the Core and the Run by shared pointer and never this, which
            // lets the thread outlast the controller.
            std::shared_ptr<ReminderThread> thread =
                starter->start([shared, run, language] { shared->reminderThread(*run, language); });
            if (thread) {
                // The raw pointer must be taken before run is moved into the list on the next
                // line.
                remembered = run.get();
                threads.push_back(Started{std::move(run), std::move(thread)});
            }
        }
    }
    return core->resultCode();
}

int ServiceBytesControler::setDelay(int milliseconds)
{
    std::lock_guard<std::mutex> data(core->dataLock);
    core->delayMs = milliseconds;
    return milliseconds;
}

// Works once per started thread, because the remembered pointer is cleared on the first call. The
// entry is copied under the lock and then closed and waited for without it. A thread that had
// already finished by itself gives false.
bool ServiceBytesControler::endReminderThread()
{
    Started target;
    {
        std::lock_guard<std::mutex> hold(threadsLock);
        Run* latest = std::exchange(remembered, nullptr);
        if (!latest)
            return false;
        for (const Started& s : threads) {
            if (s.run.get() == latest) {
                target = s;
                break;
            }
        }
    }
    if (!target.run || target.thread->waitFinished(0))
        return false;
    target.run->close();
    target.thread->waitFinished(kThreadEndWaitMs);
    return true;
}

// Returns a copy, whose shared pointers keep the runs and threads alive while callers close or
// wait without the lock.
std::vector<ServiceBytesControler::Started> ServiceBytesControler::startedThreads() const
{
    std::lock_guard<std::mutex> hold(threadsLock);
    return threads;
}

void ServiceBytesControler::cancelReminderThreads()
{
    for (Started& s : startedThreads())
        s.run->close();
}

bool ServiceBytesControler::waitForReminderThreads(std::uint32_t milliseconds)
{
    // Real time, not the clock seam: this waits for threads, not for a display.
    const Deadline deadline(milliseconds, platformClock());
    bool all = true;
    for (Started& s : startedThreads())
        all = s.thread->waitFinished(deadline.remainingMs()) && all;
    return all;
}

void ServiceBytesControler::forgetReminderThreads()
{
    // Declared before the lock guard and so destroyed after it: the last references are released
    // once threadsLock is free.
    std::vector<Started> forgotten;
    std::lock_guard<std::mutex> hold(threadsLock);
    remembered = nullptr;
    forgotten.swap(threads);
}

void ServiceBytesControler::forgetFinishedThreads()
{
    std::vector<Started> running;
    for (Started& s : threads) {
        if (s.thread->waitFinished(0)) {
            // The entry may hold the last reference to its Run, so the remembered pointer is
            // cleared before it could dangle.
            if (s.run.get() == remembered)
                remembered = nullptr;
        } else {
            running.push_back(std::move(s));
        }
    }
    threads = std::move(running);
}

}  // namespace KvCom
