#include "platform/PortThread.h"

#include <windows.h>

#include <memory>

#include "platform/win32/WindowsRuntime.h"

namespace KvCom {

namespace {

DWORD WINAPI runBody(void* context)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(context));
    try {
        (*body)();
    } catch (...) {
    }
    body.reset();
    // The module asks not to be told of threads that end, and this one may
    // have used the C++ runtime's threads, locks or condition variables.
    releaseThreadRuntime();
    return 0;
}

}  // namespace

PortThread::~PortThread()
{
    join();
}

bool PortThread::start(std::function<void()> body)
{
    if (running)
        return false;
    std::unique_ptr<std::function<void()>> owned;
    try {
        owned = std::make_unique<std::function<void()>>(std::move(body));
    } catch (...) {
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, runBody, owned.get(), 0, nullptr);
    if (!thread)
        return false;
    owned.release();
    running = thread;
    return true;
}

void PortThread::join()
{
    if (!running)
        return;
    WaitForSingleObject(static_cast<HANDLE>(running), INFINITE);
    CloseHandle(static_cast<HANDLE>(running));
    running = nullptr;
}

}  // namespace KvCom
