// The DLL's choice of the real part behind each seam of the host interface.
#ifndef KV_HOST_WIN32_HOSTSERVICES_H
#define KV_HOST_WIN32_HOSTSERVICES_H

#include <windows.h>

#include <memory>

#include "host/HostSeams.h"

namespace KvCom {

// A lock over the system's slim reader/writer lock, for std::lock_guard and
// std::unique_lock. The threads library's mutex makes a kernel event the
// first time two threads meet on it and never gives it back (a C++ mutex is
// never destroyed there), so a module loaded and freed again and again would
// leave one behind each time; this one holds no kernel object at all.
class SlimLock {
public:
    constexpr SlimLock() = default;
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;
    void lock() { AcquireSRWLockExclusive(&slim); }
    bool try_lock() { return TryAcquireSRWLockExclusive(&slim) != FALSE; }
    void unlock() { ReleaseSRWLockExclusive(&slim); }

private:
    SRWLOCK slim = SRWLOCK_INIT;
};

// Called once at process attach with the library's own module.
HostServices makeHostServices(HMODULE module);

// Wraps the reminder UI so that a dialog or message box shown on a reminder
// thread can be ended from another thread through its window, without
// ending the thread: the thread then returns normally and stores nothing.
std::shared_ptr<ReminderUi> dismissableUi(std::shared_ptr<ReminderUi> inner);

// For an unload that finds reminder threads still inside the library: each
// running one is given a reference to the module, released by the thread pool
// once the thread's code has returned, so that the code stays mapped under
// it. Returns the number of such threads.
int keepModuleForRunningWork(HMODULE module);

// Called by each thread that gives back a reference to the module taken by
// keepModuleForRunningWork, as the last thing it does in the module; no code
// of the module's runtime may run on that thread after it.
void setKeptModuleRelease(void (*lastThing)());
// For that call, with the loader held: true for the last reference given back
// of all that were taken.
bool lastKeptModuleRelease();
// With the loader held: some of those references are still to be given back.
bool keptModuleReleasePending();

// Gives back what this module's runtime keeps for the calling thread, as if
// the thread ended; for a thread that is done with the module but lives on.
void releaseThreadRuntime();

// The TLS index that the threads library of this module keeps each thread's
// state under and never frees; TLS_OUT_OF_INDEXES when it cannot be told.
// Gives back the calling thread's state. The index is for the module's last
// unload to free once its runtime is down: no code of the module may use the
// library after that.
DWORD threadRuntimeTlsIndex();

}  // namespace KvCom

#endif
