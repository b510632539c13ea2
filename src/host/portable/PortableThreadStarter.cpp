// Reminder threads of the native build: plain threads that report when
// their work has returned.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/HostSeams.h"

namespace KvCom {

namespace {

// Shared by the running thread and its handle, so either may go first without leaving the other a
// dead mutex.
struct Finish {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

class PortableThread : public ReminderThread {
public:
    explicit PortableThread(std::shared_ptr<Finish> f) : finish(std::move(f)) {}
    bool waitFinished(std::uint32_t milliseconds) override
    {
        std::unique_lock<std::mutex> hold(finish->lock);
        // The predicate guards against spurious wake-ups and against a finish that came before the
        // wait. With 0 milliseconds this is a mere poll.
        return finish->done.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return finish->finished; });
    }

private:
    std::shared_ptr<Finish> finish;
};

class PortableThreadStarter : public ThreadStarter {
public:
    std::unique_ptr<ReminderThread> start(std::function<void()> work) override
    {
        auto finish = std::make_shared<Finish>();
        try {
            std::thread([finish, work = std::move(work)]() mutable {
                try {
                    // An exception that left the thread's function would terminate the whole
                    // process, so it ends here and the thread still reports as finished.
                    work();
                } catch (...) {
                }
                // What the work captured is released before it counts as finished.
                work = nullptr;
                std::lock_guard<std::mutex> hold(finish->lock);
                finish->finished = true;
                finish->done.notify_all();
            }).detach();
        } catch (...) {
            // A thread that could not be created yields null, which processServiceBytes() takes as
            // no reminder running.
            return nullptr;
        }
        return std::make_unique<PortableThread>(finish);
    }
};

}  // namespace

ThreadStarter& platformThreadStarter()
{
    static PortableThreadStarter starter;
    return starter;
}

}  // namespace KvCom
