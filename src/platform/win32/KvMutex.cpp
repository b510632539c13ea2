/*
 * Backs a lock with a critical section and a waitable flag with a manual-reset event, each kept
 * behind an untyped pointer that the small cast helpers turn back.
 */
#include "platform/KvMutex.h"

#include <windows.h>

#include <pthread.h>

namespace KvCom {

namespace {
CRITICAL_SECTION* section(void* impl) { return static_cast<CRITICAL_SECTION*>(impl); }
HANDLE event(void* impl) { return static_cast<HANDLE>(impl); }
}  // namespace

KvWinMutex::KvWinMutex() : impl(new CRITICAL_SECTION)
{
    InitializeCriticalSection(section(impl));
}

KvWinMutex::~KvWinMutex()
{
    DeleteCriticalSection(section(impl));
    delete section(impl);
}

void KvWinMutex::lock()
{
    EnterCriticalSection(section(impl));
}

void KvWinMutex::unlock()
{
    LeaveCriticalSection(section(impl));
}

// Manual reset and unset at first: set() frees every waiter, and later waits return at once until
// reset().
KvWinEvent::KvWinEvent() : impl(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

KvWinEvent::~KvWinEvent()
{
    if (impl)
        CloseHandle(event(impl));
}

int KvWinEvent::reset()
{
    return ResetEvent(event(impl));
}

int KvWinEvent::set()
{
    return SetEvent(event(impl));
}

// Success is 0 (WAIT_OBJECT_0) here, while set() and reset() return non-zero for success.
int KvWinEvent::wait()
{
    return static_cast<int>(WaitForSingleObject(event(impl), INFINITE));
}

bool KvWinEvent::waitFor(std::uint32_t milliseconds)
{
    return WaitForSingleObject(event(impl), milliseconds) == WAIT_OBJECT_0;
}

KvStdMutex::~KvStdMutex()
{
    pthread_mutex_destroy(native_handle());
}

}  // namespace KvCom
