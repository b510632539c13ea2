// Reminder threads of the DLL: work items of the process's thread pool.
// The pool signals the end of a work item only after the item's code has
// returned into the system, so that the library can be unloaded as soon as
// it sees the signal: no code of the library runs on that thread any more.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "host/win32/HostServices.h"

namespace KvCom {

namespace {

// One work item as the unloading code sees it. `finished` is set by the pool
// once the item's code has returned.
struct Tracked {
    explicit Tracked(HANDLE e) : finished(e) {}
    ~Tracked() { CloseHandle(finished); }
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;

    HANDLE finished;
    // A reference to the module that an unload took for this item; the pool
    // gives it back when the item's code has returned.
    HMODULE heldModule = nullptr;
    // The item has read heldModule for the last time.
    bool leaving = false;
};

std::mutex& trackedLock()
{
    static std::mutex lock;
    return lock;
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
    HMODULE release;
    {
        std::lock_guard<std::mutex> hold(trackedLock());
        item->state->leaving = true;
        release = item->state->heldModule;
    }
    SetEventWhenCallbackReturns(instance, item->state->finished);
    if (release)
        FreeLibraryWhenCallbackReturns(instance, release);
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
                std::lock_guard<std::mutex> hold(trackedLock());
                auto& items = tracked();
                items.erase(std::remove_if(items.begin(), items.end(),
                                           [](const std::shared_ptr<Tracked>& t) { return hasFinished(*t); }),
                            items.end());
                items.push_back(state);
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

// A reference to the module that no work item can take over any longer: it
// is given back by a work item of its own once the items it waits for have
// ended. Runs outside the loader lock, so it may take the lock and wait.
struct LateRelease {
    HMODULE reference;
    // Empty: every item tracked once the lock could be taken.
    std::vector<std::shared_ptr<Tracked>> items;
};

void CALLBACK releaseWhenFinished(PTP_CALLBACK_INSTANCE instance, void* context)
{
    std::unique_ptr<LateRelease> late(static_cast<LateRelease*>(context));
    if (late->items.empty()) {
        std::lock_guard<std::mutex> hold(trackedLock());
        late->items = tracked();
    }
    for (const std::shared_ptr<Tracked>& t : late->items)
        WaitForSingleObject(t->finished, INFINITE);
    HMODULE reference = late->reference;
    late.reset();
    FreeLibraryWhenCallbackReturns(instance, reference);
    releaseThreadRuntime();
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
            if (TrySubmitThreadpoolCallback(releaseWhenFinished, late.get(), nullptr)) {
                late.release();
                return;
            }
        } catch (...) {
        }
    }
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(module), &reference);
}

}  // namespace

int keepModuleForRunningWork(HMODULE module)
{
    int running = 0;
    // Runs with the loader held: a thread that holds the lock and waits for
    // the loader would never let go, so the lock is only tried. Without it,
    // nothing can be told about the threads here; a releaser looks at them
    // once the loader is free.
    std::unique_lock<std::mutex> hold(trackedLock(), std::defer_lock);
    for (int tries = 0; !hold.try_lock(); ++tries) {
        if (tries >= 100) {
            releaseLater(module, {});
            return 1;
        }
        Sleep(1);
    }
    std::vector<std::shared_ptr<Tracked>> leaving;
    auto& items = tracked();
    for (auto it = items.begin(); it != items.end();) {
        Tracked& t = **it;
        // An item that is leaving has only its return left, which needs
        // nothing of the loader: it is given a moment first.
        if (hasFinished(t) || (t.leaving && WaitForSingleObject(t.finished, 100) == WAIT_OBJECT_0)) {
            it = items.erase(it);
            continue;
        }
        ++running;
        if (t.leaving) {
            // It has read its reference for the last time; only its return is
            // left, which a loaded machine may still take a while to get to.
            leaving.push_back(*it);
        } else if (!t.heldModule) {
            HMODULE reference = nullptr;
            if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module),
                                   &reference))
                t.heldModule = reference;
            else
                leaving.push_back(*it);
        }
        ++it;
    }
    hold.unlock();
    if (!leaving.empty())
        releaseLater(module, std::move(leaving));
    return running;
}

}  // namespace KvCom
