// Reminder threads of the DLL: work items of the process's thread pool.
// The pool signals the end of a work item only after the item's code has
// returned into the system, so that the library can be unloaded as soon as
// it sees the signal: no code of the library runs on that thread any more.
#include <windows.h>

#include "host/HostSeams.h"

namespace KvCom {

namespace {

struct WorkItem {
    std::function<void()> work;
    HANDLE finished;
};

void CALLBACK runWorkItem(PTP_CALLBACK_INSTANCE instance, void* context)
{
    auto* item = static_cast<WorkItem*>(context);
    // A dialog may stay up for a long time; the pool may add threads meanwhile.
    CallbackMayRunLong(instance);
    try {
        item->work();
    } catch (...) {
    }
    SetEventWhenCallbackReturns(instance, item->finished);
    delete item;
}

class PoolThread : public ReminderThread {
public:
    explicit PoolThread(HANDLE e) : finished(e) {}
    ~PoolThread() override
    {
        // An event the pool may still signal must stay open; it is left to
        // the process rather than closed under the pool.
        if (WaitForSingleObject(finished, 0) == WAIT_OBJECT_0)
            CloseHandle(finished);
    }
    bool waitFinished(std::uint32_t milliseconds) override
    {
        return WaitForSingleObject(finished, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE finished;
};

class PoolThreadStarter : public ThreadStarter {
public:
    std::unique_ptr<ReminderThread> start(std::function<void()> work) override
    {
        HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!finished)
            return nullptr;
        WorkItem* item = nullptr;
        std::unique_ptr<ReminderThread> thread;
        try {
            thread = std::make_unique<PoolThread>(finished);
            item = new WorkItem{std::move(work), finished};
        } catch (...) {
            if (thread)
                SetEvent(finished);
            else
                CloseHandle(finished);
            return nullptr;
        }
        if (!TrySubmitThreadpoolCallback(runWorkItem, item, nullptr)) {
            delete item;
            SetEvent(finished);
            return nullptr;
        }
        return thread;
    }
};

}  // namespace

ThreadStarter& platformThreadStarter()
{
    static PoolThreadStarter starter;
    return starter;
}

}  // namespace KvCom
