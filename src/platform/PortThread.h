// The reader thread of a port and the locks it shares with the port's
// users. On Windows the library may be loaded and freed again and again by
// its host, so neither may leave anything of the process behind: the thread
// is one the system makes, joined through its handle, and each lock gives
// back what the threads library made for it (a kernel event, the first time
// two threads meet on it) when it goes, which the C++ mutex there never does.
#ifndef KV_PLATFORM_PORTTHREAD_H
#define KV_PLATFORM_PORTTHREAD_H

#include <functional>
#include <mutex>

namespace KvCom {

class PortThread {
public:
    PortThread() = default;
    PortThread(const PortThread&) = delete;
    PortThread& operator=(const PortThread&) = delete;
    // Joins a thread still running.
    ~PortThread();

    // False when no thread could be made; the body is then not run.
    bool start(std::function<void()> body);
    bool joinable() const { return running != nullptr; }
    void join();

private:
    void* running = nullptr;
};

class PortMutex : public std::mutex {
public:
    PortMutex() = default;
    PortMutex(const PortMutex&) = delete;
    PortMutex& operator=(const PortMutex&) = delete;
    ~PortMutex();
};

}  // namespace KvCom

#endif
