// Reminder threads of the DLL: work items of the process's thread pool.
// The pool signals the end of a work item only after the item's code has
// returned into the system, so that the library can be unloaded as soon as
// it sees the signal: no code of the library runs on that thread any more.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "host/win32/HostServices.h"

namespace KvCom {

namespace {

// One work item as the unloading code sees it. `finished` is set by the pool
// once the item's code has returned; it is closed when the last of the
// item's watchers lets go, which is never the item itself.
struct Tracked {
    explicit Tracked(HANDLE e) : finished(e) {}
    ~Tracked() { CloseHandle(finished); }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    HANDLE finished;
    // The item's work is done; only its return is left.
    bool leaving = false;
};

SlimLock trackedLockObject;

SlimLock& trackedLock()
{
    return trackedLockObject;
}

// Every item whose end nobody has seen yet.
std::vector<std::shared_ptr<Tracked>>& tracked()
{
    static std::vector<std::shared_ptr<Tracked>> items;
    return items;
}

bool hasFinished(const Tracked& t)
{
    return WaitForSingleObject(t.finished, 0) == WAIT_OBJECT_0;
}

// With trackedLock held.
void forgetFinished()
{
    auto& items = tracked();
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const std::shared_ptr<Tracked>& t) { return hasFinished(*t); }),
                items.end());
}

struct WorkItem {
    std::function<void()> work;
    std::shared_ptr<Tracked> state;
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
    item->work = nullptr;
    {
        std::lock_guard<SlimLock> hold(trackedLock());
        item->state->leaving = true;
    }
    SetEventWhenCallbackReturns(instance, item->state->finished);
    delete item;
    // The pool keeps the thread after the module has gone.
    releaseThreadRuntime();
}

class PoolThread : public ReminderThread {
public:
    explicit PoolThread(std::shared_ptr<Tracked> t) : state(std::move(t)) {}
    bool waitFinished(std::uint32_t milliseconds) override
    {
        return WaitForSingleObject(state->finished, milliseconds) == WAIT_OBJECT_0;
    }

private:
    std::shared_ptr<Tracked> state;
};

class PoolThreadStarter : public ThreadStarter {
public:
    std::unique_ptr<ReminderThread> start(std::function<void()> work) override
    {
        HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!finished)
            return nullptr;
        try {
            auto state = std::make_shared<Tracked>(finished);
            auto thread = std::make_unique<PoolThread>(state);
            auto item = std::make_unique<WorkItem>(WorkItem{std::move(work), state});
            {
                std::lock_guard<SlimLock> hold(trackedLock());
                forgetFinished();
                tracked().push_back(state);
            }
            if (!TrySubmitThreadpoolCallback(runWorkItem, item.get(), nullptr)) {
                SetEvent(finished);
                return nullptr;
            }
            item.release();
            return thread;
        } catch (...) {
            return nullptr;
        }
    }
};

}  // namespace

ThreadStarter& platformThreadStarter()
{
    static PoolThreadStarter starter;
    return starter;
}

namespace {

// The reference to the module that an unload takes for the work items still
// running: it is given back by a work item of its own once the items it
// waits for have ended. An item cannot give it back itself: the event that
// tells of its end is set only once its code has returned, and someone must
// close that event afterwards, which a module that is then unmapped without
// its runtime ever being torn down would not do. Runs outside the loader
// lock, so it may take the lock and wait.
struct LateRelease {
    HMODULE reference;
    // Empty: every item tracked once the lock could be taken.
    std::vector<std::shared_ptr<Tracked>> items;
};

void (*keptModuleRelease)() = nullptr;
// Releasers started and not yet at their end.
LONG releasersRunning = 0;

void CALLBACK releaseWhenFinished(PTP_CALLBACK_INSTANCE instance, void* context)
{
    std::unique_ptr<LateRelease> late(static_cast<LateRelease*>(context));
    if (late->items.empty()) {
        std::lock_guard<SlimLock> hold(trackedLock());
        late->items = tracked();
    }
    for (const std::shared_ptr<Tracked>& t : late->items)
        WaitForSingleObject(t->finished, INFINITE);
    HMODULE reference = late->reference;
    {
        // Their events go with the last watcher, which this may be.
        std::lock_guard<SlimLock> hold(trackedLock());
        forgetFinished();
        late.reset();
    }
    FreeLibraryWhenCallbackReturns(instance, reference);
    releaseThreadRuntime();
    if (keptModuleRelease)
        keptModuleRelease();
    else
        lastKeptModuleRelease();
}

// Takes a reference to the module for the items and hands it to a releaser.
// Only when no releaser can be started does the module stay for good.
void releaseLater(HMODULE module, std::vector<std::shared_ptr<Tracked>> items)
{
    HMODULE reference = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module), &reference))
        reference = nullptr;
    if (reference) {
        try {
            auto late = std::make_unique<LateRelease>(LateRelease{reference, std::move(items)});
            InterlockedIncrement(&releasersRunning);
            if (TrySubmitThreadpoolCallback(releaseWhenFinished, late.get(), nullptr)) {
                late.release();
                return;
            }
            InterlockedDecrement(&releasersRunning);
        } catch (...) {
        }
    }
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(module), &reference);
}

}  // namespace

void setKeptModuleRelease(void (*lastThing)())
{
    keptModuleRelease = lastThing;
}

bool lastKeptModuleRelease()
{
    return InterlockedDecrement(&releasersRunning) == 0;
}

bool keptModuleReleasePending()
{
    return InterlockedCompareExchange(&releasersRunning, 0, 0) > 0;
}

int keepModuleForRunningWork(HMODULE module)
{
    int running = 0;
    // Runs with the loader held: a thread that holds the lock and waits for
    // the loader would never let go, so the lock is only tried. Without it,
    // nothing can be told about the threads here; a releaser looks at them
    // once the loader is free.
    std::unique_lock<SlimLock> hold(trackedLock(), std::defer_lock);
    for (int tries = 0; !hold.try_lock(); ++tries) {
        if (tries >= 100) {
            releaseLater(module, {});
            return 1;
        }
        Sleep(1);
    }
    std::vector<std::shared_ptr<Tracked>> stillRunning;
    auto& items = tracked();
    for (auto it = items.begin(); it != items.end();) {
        Tracked& t = **it;
        // An item that is leaving has only its return left, which needs
        // nothing of the loader: it is given a moment first.
        if (hasFinished(t) || (t.leaving && WaitForSingleObject(t.finished, 100) == WAIT_OBJECT_0)) {
            it = items.erase(it);
            continue;
        }
        stillRunning.push_back(*it);
        ++it;
    }
    hold.unlock();
    running = static_cast<int>(stillRunning.size());
    if (running > 0)
        releaseLater(module, std::move(stillRunning));
    return running;
}

}  // namespace KvCom
