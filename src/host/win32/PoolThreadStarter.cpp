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

int keepModuleForRunningWork(HMODULE module)
{
    int running = 0;
    // Runs with the loader held: a thread that holds the lock and waits for
    // the loader would never let go, so the lock is only tried. Without it,
    // nothing can be told about the threads, and the module stays for good.
    std::unique_lock<std::mutex> hold(trackedLock(), std::defer_lock);
    for (int tries = 0; !hold.try_lock(); ++tries) {
        if (tries >= 100) {
            HMODULE pinned = nullptr;
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(module), &pinned);
            return 1;
        }
        Sleep(1);
    }
    auto& items = tracked();
    for (auto it = items.begin(); it != items.end();) {
        Tracked& t = **it;
        // An item that is leaving has only its return left, which needs
        // nothing of the loader: it is given a moment rather than a reference.
        if (hasFinished(t) || (t.leaving && WaitForSingleObject(t.finished, 100) == WAIT_OBJECT_0)) {
            it = items.erase(it);
            continue;
        }
        ++running;
        HMODULE reference = nullptr;
        if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module),
                               &reference)) {
            // An item that has read its reference for the last time keeps this
            // one for good: the module then stays for the rest of the process.
            if (!t.leaving && !t.heldModule)
                t.heldModule = reference;
        } else {
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(module), &reference);
        }
        ++it;
    }
    return running;
}

}  // namespace KvCom
