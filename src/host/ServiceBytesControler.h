// The controller of one port: it owns the display's device object and its
// service information, reads that information once, fills the host's
// records, decides which reminder is due and runs the threads that show it
// and store the user's "Remind again" choice.
#ifndef KV_HOST_SERVICEBYTESCONTROLER_H
#define KV_HOST_SERVICEBYTESCONTROLER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/HostContext.h"
#include "host/ServiceBytesRecord.h"
#include "platform/KvMutex.h"

namespace KvCom {

class ServiceBytesControler {
public:
    enum State : int {
        NotRead = 0,
        Read = 1,
        WrittenBack = 2,
        Corrupted = 3,
        NoInformation = 4,
    };

    static constexpr std::size_t kSerialNumberLength = 29;
    // Gives a display whose service information failed to read time to
    // settle before the host takes the port back.
    static constexpr std::uint32_t kReadFailurePauseMs = 300;
    static constexpr std::uint32_t kThreadEndWaitMs = 200;
    // Without a delivery year the age notice assumes a display just past
    // the age limit of seven years.
    static constexpr int kFallbackAgeYears = 8;

    // A null device stands for a port where no display answered.
    ServiceBytesControler(std::unique_ptr<HostDevice> device, KvString portName,
                          std::shared_ptr<HostContext> context);
    ServiceBytesControler(const ServiceBytesControler&) = delete;
    ServiceBytesControler& operator=(const ServiceBytesControler&) = delete;
    // Ends every reminder thread first; nothing a thread still uses is
    // released under it.
    virtual ~ServiceBytesControler();

    void getServiceBytes(ServiceBytesRecord& record, std::uint16_t language);
    // 3 corrupted record set up anew, 1 maintenance due, 2 age notice due, 0 nothing.
    int processServiceBytes(ServiceBytesRecord& record, std::uint16_t language);
    int setDelay(int milliseconds);
    // True when the remembered reminder thread was still running and has been
    // ended: its dialog went away and nothing was stored.
    bool endReminderThread();

    // Asks every reminder thread to end at once, without a choice.
    void cancelReminderThreads();
    // True when no reminder thread of this controller runs any longer.
    bool waitForReminderThreads(std::uint32_t milliseconds);
    // Forgets every reminder thread without waiting: once they have been
    // asked to end and waited for, destruction need not wait again. A thread
    // that still runs keeps what it uses alive itself.
    void forgetReminderThreads();

    bool hasDevice() const;
    int getState() const;
    const KvString& getPortName() const { return portName; }

private:
    struct Core;
    struct Run;
    struct Started {
        std::shared_ptr<Run> run;
        std::shared_ptr<ReminderThread> thread;
    };

    // With threadsLock held.
    void forgetFinishedThreads();
    std::vector<Started> startedThreads() const;

    KvString portName;
    std::shared_ptr<Core> core;
    // The host may close a reminder from another thread than the one that
    // starts them. Never held while a thread is waited for.
    mutable KvStdMutex threadsLock;
    std::vector<Started> threads;
    // The latest thread that processServiceBytes started, while it is known.
    Run* remembered = nullptr;
};

}  // namespace KvCom

#endif
