// What this module puts in place of the C++ runtime's own thread pieces, so
// that a module the host loads and frees again and again leaves nothing
// behind: a lock that holds no kernel object, the release of the runtime's
// per-thread state, and the TLS index its threads library keeps. Beside them
// in this folder, without declarations of their own, the module's guard of
// function-local statics (StaticInitGuard.cpp, the runtime's
// __cxa_guard_acquire/release/abort) and its storage of thread_local
// variables (ThreadLocalStorage.cpp, __emutls_get_address), which every
// program and library linked with the backend uses in place of the runtime's.
#ifndef KV_PLATFORM_WIN32_WINDOWSRUNTIME_H
#define KV_PLATFORM_WIN32_WINDOWSRUNTIME_H

#include <windows.h>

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
