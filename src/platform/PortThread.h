// The reader thread of a port. On Windows the library may be loaded and
// freed again and again by its host, so the thread may leave nothing of the
// process behind: it is one the system makes, joined through its handle.
#ifndef KV_PLATFORM_PORTTHREAD_H
#define KV_PLATFORM_PORTTHREAD_H

#include <functional>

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


}  // namespace KvCom

#endif
