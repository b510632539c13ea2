// The host loads and frees the library over and over, each time leaving
// reminder threads waiting out their delays: nothing may stay behind.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/ServiceBytesRecord.h"

using KvCom::ServiceBytesRecord;

namespace {

using PortAccess = int(WINAPI*)(const wchar_t*, int, DWORD);
using Initialize = int(WINAPI*)(const wchar_t*, PortAccess, DWORD);
using ProcessServiceBytes = int(WINAPI*)(const wchar_t*, ServiceBytesRecord*, DWORD);
using SetDelayedView = int(WINAPI*)(const wchar_t*, int);

int WINAPI grantPort(const wchar_t*, int, DWORD)
{
    return 1;
}

std::wstring twinPath()
{
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    dir.resize(dir.find_last_of(L"\\/") + 1);
    return dir + L"ServiceBytesFakeDisplay.dll";
}

DWORD threadCount()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    DWORD count = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == self;
    CloseHandle(snapshot);
    return count;
}

DWORD handleCount()
{
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

bool twinMapped()
{
    return GetModuleHandleW(L"ServiceBytesFakeDisplay.dll") != nullptr;
}

// Waits until the library is gone; a reminder thread the pool had not started
// yet when the library was freed keeps it until that thread has run.
bool twinUnmapped()
{
    for (int waited = 0; waited < 30000 && twinMapped(); waited += 50)
        Sleep(50);
    return !twinMapped();
}

// One load of the library with three reminders pending; false when the
// library could not be used.
bool cycle()
{
    HMODULE module = LoadLibraryW(twinPath().c_str());
    if (!module)
        return false;
    auto get = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    auto initialize = reinterpret_cast<Initialize>(get("initialize"));
    auto setDelayedView = reinterpret_cast<SetDelayedView>(get("setDelayedView"));
    auto processServiceBytes = reinterpret_cast<ProcessServiceBytes>(get("processServiceBytes"));
    bool used = initialize && setDelayedView && processServiceBytes && initialize(nullptr, grantPort, 0) != 0;
    if (used) {
        ServiceBytesRecord record;
        std::memset(&record, 0, sizeof record);
        setDelayedView(L"COM5", 600000);
        setDelayedView(L"COM6", 600000);
        used = processServiceBytes(L"COM5", &record, 0x0409) == 1 && processServiceBytes(L"COM5", &record, 0x0409) == 1 &&
               processServiceBytes(L"COM6", &record, 0x0409) == 1;
    }
    FreeLibrary(module);
    return used;
}

// Pool threads are the system's: they leave on their own once idle.
DWORD settledThreadCount(DWORD atMost)
{
    DWORD count = threadCount();
    for (int waited = 0; waited < 30000 && count > atMost; waited += 100) {
        Sleep(100);
        count = threadCount();
    }
    return count;
}

TEST(LoadUnloadStress, AThousandUnloadsWithWaitingRemindersLeaveNoThreadsOrHandles)
{
    // The first loads bring in the system libraries and the thread pool.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(cycle()) << i;
    ASSERT_TRUE(twinUnmapped());
    const DWORD threadsBefore = settledThreadCount(1);
    const DWORD handlesBefore = handleCount();

    int failed = 0;
    for (int i = 0; i < 1000; ++i)
        failed += !cycle();
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(twinUnmapped());

    // A leak of one thread or handle per load would show as a thousand; the
    // margin is for what the system itself keeps around between calls.
    EXPECT_LE(settledThreadCount(threadsBefore), threadsBefore + 4);
    EXPECT_LE(handleCount(), handlesBefore + 16);
}

}  // namespace
