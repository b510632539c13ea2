// Lock and event of the native build over the standard library; results
// follow the Windows calls: non-zero for a done reset or set, 0 for a wait
// that saw the event signalled.
#include "platform/KvMutex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace KvCom {

namespace {

struct EventState {
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;
};

std::recursive_mutex* mutexOf(void* impl) { return static_cast<std::recursive_mutex*>(impl); }
EventState* eventOf(void* impl) { return static_cast<EventState*>(impl); }

}  // namespace

KvWinMutex::KvWinMutex() : impl(new std::recursive_mutex)
{
}

KvWinMutex::~KvWinMutex()
{
    delete mutexOf(impl);
}

void KvWinMutex::lock()
{
    mutexOf(impl)->lock();
}

void KvWinMutex::unlock()
{
    mutexOf(impl)->unlock();
}

KvWinEvent::KvWinEvent() : impl(new EventState)
{
}

KvWinEvent::~KvWinEvent()
{
    delete eventOf(impl);
}

int KvWinEvent::reset()
{
    EventState* e = eventOf(impl);
    std::lock_guard<std::mutex> hold(e->lock);
    e->signalled = false;
    return 1;
}

int KvWinEvent::set()
{
    EventState* e = eventOf(impl);
    {
        std::lock_guard<std::mutex> hold(e->lock);
        e->signalled = true;
    }
    e->changed.notify_all();
    return 1;
}

int KvWinEvent::wait()
{
    EventState* e = eventOf(impl);
    std::unique_lock<std::mutex> hold(e->lock);
    e->changed.wait(hold, [e] { return e->signalled; });
    return 0;
}

bool KvWinEvent::waitFor(std::uint32_t milliseconds)
{
    EventState* e = eventOf(impl);
    std::unique_lock<std::mutex> hold(e->lock);
    return e->changed.wait_for(hold, std::chrono::milliseconds(milliseconds), [e] { return e->signalled; });
}

// The system's mutex here needs nothing given back.
KvStdMutex::~KvStdMutex() = default;

}  // namespace KvCom
