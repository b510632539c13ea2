// The DLL's entry point and its exported calls. Every export hands over to
// the one HostLibrary of the process; none lets an exception out.
#include <windows.h>

#include <mutex>

#include "host/HostLibrary.h"
#include "host/win32/HostServices.h"
#include "ui/ResourceLoader.h"

using KvCom::DealerContactBlock;
using KvCom::HostLibrary;
using KvCom::PortAccessFunction;
using KvCom::ServiceBytesRecord;

namespace {

HMODULE self = nullptr;
HostLibrary* library = nullptr;
// Set when an unload had to leave the module in memory for a late thread; the
// C++ runtime of the module then stays up with it (see KvServiceBytesEntry).
bool keptLoaded = false;
bool runtimeUp = false;

// How long unloading waits for reminder threads to leave the library's code.
// A thread that waits out its delay leaves within milliseconds; one that shows
// a dialog may need the loader, which the unloading thread holds, and then
// cannot leave before the wait is over.
constexpr std::uint32_t kUnloadWaitMs = 500;

const char16_t* text(const wchar_t* s)
{
    return reinterpret_cast<const char16_t*>(s);
}

void pinImportedModules(HMODULE module);

// Guards the making of the library: closeDialog may come from another thread
// than the host's other calls. A slim lock holds no kernel object.
KvCom::SlimLock making;

// Made by the first export that is called after a load, outside the loader:
// the attach does no more than hand the module to the resource loader.
HostLibrary* current()
{
    std::lock_guard<KvCom::SlimLock> hold(making);
    if (!library && self) {
        try {
            pinImportedModules(self);
            library = new HostLibrary(KvCom::makeHostServices(self));
        } catch (...) {
            library = nullptr;
        }
    }
    return library;
}

void detach()
{
    HostLibrary* ending = library;
    library = nullptr;
    if (!ending)
        return;
    // Every thread is asked to end without a choice; what a late one still
    // uses is shared with it and goes when it ends.
    ending->shutdown(kUnloadWaitMs);
    delete ending;
}

// An unload that has to keep this module for a late thread happens inside the
// loader, after it has already let go of the modules this one imports: those
// would be unmapped under the kept code (and under a later load of it, which
// reuses the kept image and its resolved imports). Pinned when the library is
// first made, before any thread of it can run, they stay for the life of the
// process, as system libraries mostly do.
void pinImportedModules(HMODULE module)
{
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0)
        return;
    auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; entry->Name != 0; ++entry) {
        HMODULE imported = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, reinterpret_cast<const char*>(base + entry->Name),
                           &imported);
    }
}

}  // namespace

extern "C" {
BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
}

namespace {

// Runs the runtime's own teardown (static objects, the thread_local storage)
// and frees the TLS index the threads library took for this load; with the
// loader held, as the module is unloaded.
BOOL tearDownRuntime()
{
    const DWORD runtimeIndex = KvCom::threadRuntimeTlsIndex();
    runtimeUp = false;
    keptLoaded = false;
    const BOOL down = DllMainCRTStartup(self, DLL_PROCESS_DETACH, nullptr);
    if (runtimeIndex != TLS_OUT_OF_INDEXES)
        TlsFree(runtimeIndex);
    return down;
}

// A module kept for late threads is unmapped later, when the thread pool
// gives back the last reference to it, without being told: the loader has
// told it of its unload already. Without a teardown of its own, each kept
// load would leave the runtime's TLS indexes (a process has 1088), its
// kernel objects and its memory behind. The thread that gives back the last
// reference tears the runtime down just before, with the loader held, so
// that no load of the module can take it up meanwhile; a load that comes
// after that, in the moment before the module is unmapped, fails.
bool runtimeSpent = false;

using LockLoader = LONG(NTAPI*)(ULONG flags, ULONG* state, ULONG_PTR* cookie);
using UnlockLoader = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);

FARPROC loaderFunction(const char* name)
{
    HMODULE loader = GetModuleHandleW(L"ntdll.dll");
    return loader ? GetProcAddress(loader, name) : nullptr;
}

void releaseKeptRuntime()
{
    auto lockLoader = reinterpret_cast<LockLoader>(reinterpret_cast<void*>(loaderFunction("LdrLockLoaderLock")));
    auto unlockLoader =
        reinterpret_cast<UnlockLoader>(reinterpret_cast<void*>(loaderFunction("LdrUnlockLoaderLock")));
    ULONG_PTR cookie = 0;
    if (!lockLoader || !unlockLoader || lockLoader(0, nullptr, &cookie) < 0) {
        // Without the loader the runtime is left as it is, as before.
        KvCom::lastKeptModuleRelease();
        return;
    }
    // Only the last of the threads giving back a kept reference: the others'
    // threads may still be running.
    if (KvCom::lastKeptModuleRelease() && keptLoaded && runtimeUp) {
        tearDownRuntime();
        runtimeSpent = true;
    }
    unlockLoader(0, cookie);
}

}  // namespace

extern "C" {

// The compiler runtime's own entry point: it sets up and tears down the
// module's static objects around DllMain.
BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The module's entry point (the link names it). When an unload had to keep
// the module in memory, the runtime is not torn down: the late thread and a
// later load of the same module go on using the static objects.
BOOL WINAPI KvServiceBytesEntry(HANDLE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        if (runtimeSpent)
            return FALSE;
        if (runtimeUp) {
            // Taken up again while kept: the next unload tears it down.
            keptLoaded = false;
            return DllMain(static_cast<HINSTANCE>(instance), reason, reserved);
        }
        runtimeUp = DllMainCRTStartup(instance, reason, reserved) != FALSE;
        return runtimeUp ? TRUE : FALSE;
    }
    if (reason == DLL_PROCESS_DETACH) {
        if (reserved == nullptr) {
            detach();
            // A reminder thread still inside the library, most likely waiting
            // for the loader (held here) to close its dialog: unmapping the
            // code under it would crash the host. It keeps the module, and
            // the runtime with it, until it has returned, storing nothing.
            keptLoaded = KvCom::keepModuleForRunningWork(self) > 0;
            // A reference given back later still runs the runtime's code.
            keptLoaded = KvCom::keptModuleReleasePending() || keptLoaded;
            // The host's thread goes on without this module.
            KvCom::releaseThreadRuntime();
            if (keptLoaded)
                return TRUE;
            return tearDownRuntime();
        }
        runtimeUp = false;
    }
    return DllMainCRTStartup(instance, reason, reserved);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The loader's lock is held: nothing here may reach the registry,
        // load a library or wait for another thread.
        DisableThreadLibraryCalls(instance);
        self = instance;
        KvCom::ResourceLoader::instance().setModule(instance);
        KvCom::setKeptModuleRelease(releaseKeptRuntime);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Only on FreeLibrary: when the process ends, its other threads are
        // gone already and the system reclaims everything.
        detach();
    }
    return TRUE;
}

int WINAPI initialize(const wchar_t* dealerFile, PortAccessFunction function, DWORD userData)
{
    HostLibrary* l = current();
    return l ? l->initialize(text(dealerFile), function, userData) : 0;
}

int WINAPI processServiceBytes(const wchar_t* portName, ServiceBytesRecord* record, DWORD language)
{
    HostLibrary* l = current();
    return l ? l->processServiceBytes(text(portName), record, language) : 0;
}

int WINAPI getServiceBytes(const wchar_t* portName, ServiceBytesRecord* record, DWORD language)
{
    HostLibrary* l = current();
    return l ? l->getServiceBytes(text(portName), record, language) : 0;
}

int WINAPI getDefaultDealer(DealerContactBlock* block, DWORD language)
{
    HostLibrary* l = current();
    return l ? l->getDefaultDealer(block, language) : 0;
}

int WINAPI setDelayedView(const wchar_t* portName, int milliseconds)
{
    HostLibrary* l = current();
    return l ? l->setDelayedView(text(portName), milliseconds) : milliseconds;
}

int WINAPI closeDialog(const wchar_t* portName)
{
    HostLibrary* l = current();
    return l ? l->closeDialog(text(portName)) : 0;
}

int WINAPI showDialogDirect(DWORD)
{
    return 0;
}

}  // extern "C"
