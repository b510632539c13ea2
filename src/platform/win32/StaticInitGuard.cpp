// First-use initialisation of function-local statics, for every object of
// the module and of the C++ runtime linked into it.
//
// The runtime's own version keeps one mutex and one condition variable for
// the whole process, made on first use and never destroyed: in a module that
// the host loads and frees again and again, every load leaves two kernel
// semaphores behind. A slim reader/writer lock and a condition variable of
// the system hold no kernel object and need no clean-up, so nothing is left
// when the module goes.
//
// The guard is the 64-bit object the compiler places beside each static: its
// first byte, read by the compiler's inline check, says "initialised"; the
// second says that a thread is initialising it now.
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardChanged = CONDITION_VARIABLE_INIT;

unsigned char* doneFlag(std::uint64_t* guard)
{
    return reinterpret_cast<unsigned char*>(guard);
}

unsigned char* busyFlag(std::uint64_t* guard)
{
    return reinterpret_cast<unsigned char*>(guard) + 1;
}

}  // namespace

// Returns 1 when the caller is to run the initialisation and then release the
// guard (or abort it if the initialisation throws), 0 when it has been done.
extern "C" int __cxa_guard_acquire(std::uint64_t* guard)
{
    if (__atomic_load_n(doneFlag(guard), __ATOMIC_ACQUIRE))
        return 0;
    AcquireSRWLockExclusive(&guardLock);
    // Another thread is initialising: its result is waited for. The lock is
    // not held meanwhile, so the initialisation may itself use other statics.
    while (*busyFlag(guard))
        SleepConditionVariableSRW(&guardChanged, &guardLock, INFINITE, 0);
    const bool done = __atomic_load_n(doneFlag(guard), __ATOMIC_RELAXED) != 0;
    if (!done)
        *busyFlag(guard) = 1;
    ReleaseSRWLockExclusive(&guardLock);
    return done ? 0 : 1;
}

extern "C" void __cxa_guard_release(std::uint64_t* guard)
{
    AcquireSRWLockExclusive(&guardLock);
    *busyFlag(guard) = 0;
    __atomic_store_n(doneFlag(guard), 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardChanged);
}

// The initialisation threw: the next use tries again.
extern "C" void __cxa_guard_abort(std::uint64_t* guard)
{
    AcquireSRWLockExclusive(&guardLock);
    *busyFlag(guard) = 0;
    ReleaseSRWLockExclusive(&guardLock);
    WakeAllConditionVariable(&guardChanged);
}
