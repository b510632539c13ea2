/*
 * Runs one std::thread behind an untyped pointer. start() returns false until join() has cleared
 * the previous thread, even a finished one, or when the system cannot create one.
 */
#include "platform/PortThread.h"

#include <system_error>
#include <thread>

namespace KvCom {

PortThread::~PortThread()
{
    join();
}

bool PortThread::start(std::function<void()> body)
{
    if (running)
        return false;
    try {
        running = new std::thread(std::move(body));
    } catch (const std::system_error&) {
        running = nullptr;
    }
    return running != nullptr;
}

void PortThread::join()
{
    auto* thread = static_cast<std::thread*>(running);
    if (!thread)
        return;
    thread->join();
    delete thread;
    running = nullptr;
}

}  // namespace KvCom
