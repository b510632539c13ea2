// Lock and event used by the device object, the monitor mode and the
// reminder threads.
#ifndef KV_PLATFORM_KVMUTEX_H
#define KV_PLATFORM_KVMUTEX_H

#include <cstdint>
#include <mutex>

namespace KvCom {

class KvMutex {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual ~KvMutex() = default;
};

// Re-entrant: the holding thread may lock again; every lock needs its unlock.
class KvWinMutex : public KvMutex {
public:
    KvWinMutex();
    KvWinMutex(const KvWinMutex&) = delete;
    KvWinMutex& operator=(const KvWinMutex&) = delete;
    void lock() override;
    void unlock() override;
    ~KvWinMutex() override;

private:
    void* impl;
};

class KvEvent {
public:
    virtual int reset() = 0;
    virtual int set() = 0;
    virtual int wait() = 0;
    // True once signalled, false when the time ran out first.
    virtual bool waitFor(std::uint32_t milliseconds) = 0;
    virtual ~KvEvent() = default;
};

// Manual-reset event, created not signalled. reset and set return non-zero on
// success; wait blocks without time limit and returns 0 once signalled.
// Setting it needs no lock the waiter might hold, so it can always be set.
class KvWinEvent : public KvEvent {
public:
    KvWinEvent();
    KvWinEvent(const KvWinEvent&) = delete;
    KvWinEvent& operator=(const KvWinEvent&) = delete;
    int reset() override;
    int set() override;
    int wait() override;
    bool waitFor(std::uint32_t milliseconds) override;
    ~KvWinEvent() override;

private:
    void* impl;
};

// A std::mutex that gives back, when it goes, what the Windows build's threads
// library made for it: a little memory at its first lock and a kernel event
// the first time two threads meet on it, which the C++ mutex there never
// does. The library lives in its host for days and may be loaded and freed
// again and again, so its objects that lock use this one.
class KvStdMutex : public std::mutex {
public:
    KvStdMutex() = default;
    KvStdMutex(const KvStdMutex&) = delete;
    KvStdMutex& operator=(const KvStdMutex&) = delete;
    ~KvStdMutex();
};

// Holds a KvMutex for a scope.
class KvLock {
public:
    explicit KvLock(KvMutex& m) : mutex(m) { mutex.lock(); }
    ~KvLock() { mutex.unlock(); }
    KvLock(const KvLock&) = delete;
    KvLock& operator=(const KvLock&) = delete;

private:
    KvMutex& mutex;
};

}  // namespace KvCom

#endif
