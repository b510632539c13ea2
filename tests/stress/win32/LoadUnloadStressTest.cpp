// The host loads and frees the library over and over, each time leaving
// something of the library running: reminder threads waiting out their
// delays, a reminder box on screen, a write-back through a HID port. No load
// may fail, and no thread, handle or TLS index may stay behind.
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/ServiceBytesRecord.h"
#include "support/win32/ProgramFolder.h"

using KvCom::ServiceBytesRecord;

namespace {

using PortAccess = int(WINAPI*)(const wchar_t*, int, DWORD);
using Initialize = int(WINAPI*)(const wchar_t*, PortAccess, DWORD);
using ProcessServiceBytes = int(WINAPI*)(const wchar_t*, ServiceBytesRecord*, DWORD);
using SetDelayedView = int(WINAPI*)(const wchar_t*, int);

// KV_STRESS_CYCLES=<n> makes a quick run of it.
const int kCycles = [] {
    const char* value = std::getenv("KV_STRESS_CYCLES");
    const int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : 1000;
}();
// The first loads bring in the system libraries and the thread pool.
constexpr int kWarmUpCycles = 20;

const wchar_t kHidPath[] = L"\\\\?\\hid#vid_1fe4&pid_0054#7&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

LONG portAcquisitions = 0;

int WINAPI grantPort(const wchar_t*, int flag, DWORD)
{
    if (flag == 1)
        InterlockedIncrement(&portAcquisitions);
    return 1;
}

std::wstring twinPath()
{
    return KvTest::besideTestProgram(L"ServiceBytesFakeDisplay.dll");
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

// TLS indexes the process has left (1088 in all): a library that takes one
// per load and never frees it ends the host once they are gone.
int freeTlsIndexes()
{
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(index);
    for (DWORD index : taken)
        TlsFree(index);
    return static_cast<int>(taken.size());
}

// The system's list of every open handle, as far as it goes; Wine's
// GetProcessHandleCount reports 0.
struct HandleEntry {
    ULONG ownerProcess;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

DWORD handleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0)
        return count;
    auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return 0;
    const ULONG kSystemHandleInformation = 16;
    const LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 16);
    LONG status;
    ULONG needed = 0;
    while ((status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           kLengthMismatch)
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 4096));
    if (status < 0)
        return 0;
    ULONG entries;
    std::memcpy(&entries, buffer.data(), sizeof entries);
    const auto* entry = reinterpret_cast<const HandleEntry*>(buffer.data() + sizeof(PVOID));
    const DWORD self = GetCurrentProcessId();
    count = 0;
    for (ULONG i = 0; i < entries; ++i)
        count += entry[i].ownerProcess == self;
    return count;
}

// The process's handles by object type, so that a growth says what grew.
using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
std::map<std::wstring, int> handleTypes()
{
    std::map<std::wstring, int> types;
    auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (!query)
        return types;
    const ULONG kObjectTypeInformation = 2;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        alignas(8) unsigned char buffer[1024];
        ULONG length = 0;
        if (query(reinterpret_cast<HANDLE>(value), kObjectTypeInformation, buffer, sizeof buffer, &length) >= 0) {
            auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
            types[std::wstring(name->Buffer, name->Length / sizeof(wchar_t))]++;
        }
    }
    return types;
}

std::string typeGrowth(const std::map<std::wstring, int>& before, const std::map<std::wstring, int>& after)
{
    std::string out;
    for (const auto& [type, count] : after) {
        auto found = before.find(type);
        const int grown = count - (found == before.end() ? 0 : found->second);
        if (grown != 0)
            out += " " + std::string(type.begin(), type.end()) + (grown > 0 ? "+" : "") + std::to_string(grown);
    }
    return out.empty() ? " none" : out;
}

bool twinMapped()
{
    return GetModuleHandleW(L"ServiceBytesFakeDisplay.dll") != nullptr;
}

// Waits until the library is gone; a reminder thread still inside it when it
// was freed keeps it until that thread has left.
bool twinUnmapped(int milliseconds = 30000)
{
    for (int waited = 0; waited < milliseconds && twinMapped(); waited += 10)
        Sleep(10);
    return !twinMapped();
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

// The twin's boxes appear on a desktop of this program's own (the twin opens
// it by name); this thread looks for them there.
bool useOwnDesktop()
{
    static HDESK desktop = [] {
        wchar_t name[64];
        wsprintfW(name, L"kvhostdll-%lu", GetCurrentProcessId());
        return CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    return desktop && SetThreadDesktop(desktop);
}

bool boxShown()
{
    return FindWindowW(L"#32770", L"Fake reminder") != nullptr;
}

bool waitForBox(bool shown, int milliseconds)
{
    for (int waited = 0; waited < milliseconds && boxShown() != shown; waited += 5)
        Sleep(5);
    return boxShown() == shown;
}

// One load of the library: what the host does with it while it is loaded.
// False when the library could not be used as expected.
bool cycle(const std::function<bool(const std::function<void*(const char*)>&)>& use)
{
    HMODULE module = LoadLibraryW(twinPath().c_str());
    if (!module)
        return false;
    auto get = [module](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    auto initialize = reinterpret_cast<Initialize>(get("initialize"));
    bool used = initialize && initialize(nullptr, grantPort, 0) != 0 && use(get);
    FreeLibrary(module);
    return used;
}

// Three reminders wait out a long delay, two of them on one port.
bool remindersWaiting(const std::function<void*(const char*)>& get)
{
    auto setDelayedView = reinterpret_cast<SetDelayedView>(get("setDelayedView"));
    auto processServiceBytes = reinterpret_cast<ProcessServiceBytes>(get("processServiceBytes"));
    if (!setDelayedView || !processServiceBytes)
        return false;
    ServiceBytesRecord record;
    std::memset(&record, 0, sizeof record);
    setDelayedView(L"COM5", 600000);
    setDelayedView(L"COM6", 600000);
    return processServiceBytes(L"COM5", &record, 0x0409) == 1 && processServiceBytes(L"COM5", &record, 0x0409) == 1 &&
           processServiceBytes(L"COM6", &record, 0x0409) == 1;
}

// A reminder box is on screen when the host frees the library.
bool boxUp(const std::function<void*(const char*)>& get)
{
    auto processServiceBytes = reinterpret_cast<ProcessServiceBytes>(get("processServiceBytes"));
    if (!processServiceBytes)
        return false;
    ServiceBytesRecord record;
    std::memset(&record, 0, sizeof record);
    return processServiceBytes(L"COM8", &record, 0x0409) == 1 && waitForBox(true, 10000);
}

// The HID display's reminder is answered at once and its write-back opens a
// HID port (with its reader thread) while the host frees the library.
bool hidWriteBack(const std::function<void*(const char*)>& get)
{
    auto processServiceBytes = reinterpret_cast<ProcessServiceBytes>(get("processServiceBytes"));
    if (!processServiceBytes)
        return false;
    ServiceBytesRecord record;
    std::memset(&record, 0, sizeof record);
    InterlockedExchange(&portAcquisitions, 0);
    if (processServiceBytes(kHidPath, &record, 0x0409) != 1)
        return false;
    // The read took the port once; the write-back announces it a second time
    // just before it opens the HID port.
    for (int waited = 0; waited < 10000 && InterlockedCompareExchange(&portAcquisitions, 0, 0) < 2; ++waited)
        Sleep(1);
    return InterlockedCompareExchange(&portAcquisitions, 0, 0) == 2;
}

struct Figures {
    DWORD threadsBefore, threadsAfter, handlesBefore, handlesAfter;
    int tlsBefore, tlsAfter;
    int failed;
    double seconds;
};

// Warms up, counts, runs the cycles, counts again. With `settle`, each cycle
// waits until the library is gone before the next load.
Figures stress(const char* name, const std::function<bool(const std::function<void*(const char*)>&)>& use,
               bool settle, const std::function<bool()>& gone = [] { return true; })
{
    for (int i = 0; i < kWarmUpCycles; ++i) {
        EXPECT_TRUE(cycle(use)) << i;
        EXPECT_TRUE(gone() && (!settle || twinUnmapped())) << i;
    }
    EXPECT_TRUE(twinUnmapped());
    Figures f{};
    f.threadsBefore = settledThreadCount(1);
    f.handlesBefore = handleCount();
    f.tlsBefore = freeTlsIndexes();
    const auto typesBefore = handleTypes();
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < kCycles; ++i) {
        bool ok = cycle(use);
        ok = gone() && ok;
        if (settle)
            ok = twinUnmapped() && ok;
        f.failed += !ok;
    }
    EXPECT_TRUE(twinUnmapped());
    f.seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    f.threadsAfter = settledThreadCount(f.threadsBefore);
    f.handlesAfter = handleCount();
    f.tlsAfter = freeTlsIndexes();
    const std::string grown = typeGrowth(typesBefore, handleTypes());
    std::printf("%s: %d cycles in %.1f s, %d failed; threads %lu -> %lu, handles %lu -> %lu (by type:%s), "
                "free TLS indexes %d -> %d\n",
                name, kCycles, f.seconds, f.failed, f.threadsBefore, f.threadsAfter, f.handlesBefore, f.handlesAfter,
                grown.c_str(), f.tlsBefore, f.tlsAfter);
    std::fflush(stdout);
    ::testing::Test::RecordProperty("seconds", std::to_string(f.seconds));
    ::testing::Test::RecordProperty("threads", std::to_string(f.threadsBefore) + " -> " + std::to_string(f.threadsAfter));
    ::testing::Test::RecordProperty("handles", std::to_string(f.handlesBefore) + " -> " + std::to_string(f.handlesAfter));
    return f;
}

// A leak of one thread or handle per load would show as a thousand; the
// margin is for what the system itself keeps around between calls.
void expectNoGrowth(const Figures& f)
{
    EXPECT_EQ(f.failed, 0);
    EXPECT_LE(f.threadsAfter, f.threadsBefore + 4);
    EXPECT_LE(f.handlesAfter, f.handlesBefore + 16);
    EXPECT_GE(f.tlsAfter, f.tlsBefore - 4);
}

TEST(LoadUnloadStress, AThousandUnloadsWithWaitingRemindersLeaveNoThreadsOrHandles)
{
    expectNoGrowth(stress("reminders waiting", remindersWaiting, false));
}

// The box may need the loader to close, which the unloading thread holds:
// the library stays until the box's thread has left it, then goes.
TEST(LoadUnloadStress, AThousandUnloadsWithABoxUpCloseItAndLeaveNoThreadsOrHandles)
{
    ASSERT_TRUE(useOwnDesktop());
    expectNoGrowth(stress("box on screen", boxUp, true, [] { return waitForBox(false, 10000); }));
}

// Each load waits for the last one to be gone: a library kept for a late
// thread and loaded again is the same library, which holds the postponed
// date and has no reminder due.
TEST(LoadUnloadStress, AThousandUnloadsDuringAHidWriteBackLeaveNoThreadsOrHandles)
{
    expectNoGrowth(stress("HID port open", hidWriteBack, true));
}

}  // namespace
