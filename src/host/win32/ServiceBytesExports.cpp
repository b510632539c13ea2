// The DLL's entry point and its exported calls. Every export hands over to
// the one HostLibrary of the process; none lets an exception out.
#include <windows.h>

#include "host/HostLibrary.h"
#include "host/win32/HostServices.h"

using KvCom::DealerContactBlock;
using KvCom::HostLibrary;
using KvCom::PortAccessFunction;
using KvCom::ServiceBytesRecord;

namespace {

HostLibrary* library = nullptr;

// How long unloading waits for reminder threads to leave the library's code.
// Ending a dialog takes a few milliseconds; the margin is for a loaded machine.
constexpr std::uint32_t kUnloadWaitMs = 5000;

const char16_t* text(const wchar_t* s)
{
    return reinterpret_cast<const char16_t*>(s);
}

void attach(HMODULE module)
{
    try {
        library = new HostLibrary(KvCom::makeHostServices(module));
    } catch (...) {
        library = nullptr;
    }
}

void detach()
{
    HostLibrary* ending = library;
    library = nullptr;
    if (!ending)
        return;
    if (ending->shutdown(kUnloadWaitMs)) {
        delete ending;
        return;
    }
    // A reminder thread is still inside the library (it may be waiting for
    // the loader, which this thread holds). Unmapping the code under it
    // would crash the host, so the module stays loaded for the rest of the
    // process, and what the thread uses stays alive with it.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&detach), &self);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        attach(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Only on FreeLibrary: when the process ends, its other threads are
        // gone already and the system reclaims everything.
        detach();
    }
    return TRUE;
}

int WINAPI initialize(const wchar_t* dealerFile, PortAccessFunction function, DWORD userData)
{
    return library ? library->initialize(text(dealerFile), function, userData) : 0;
}

int WINAPI processServiceBytes(const wchar_t* portName, ServiceBytesRecord* record, DWORD language)
{
    return library ? library->processServiceBytes(text(portName), record, language) : 0;
}

int WINAPI getServiceBytes(const wchar_t* portName, ServiceBytesRecord* record, DWORD language)
{
    return library ? library->getServiceBytes(text(portName), record, language) : 0;
}

int WINAPI getDefaultDealer(DealerContactBlock* block, DWORD language)
{
    return library ? library->getDefaultDealer(block, language) : 0;
}

int WINAPI setDelayedView(const wchar_t* portName, int milliseconds)
{
    return library ? library->setDelayedView(text(portName), milliseconds) : milliseconds;
}

int WINAPI closeDialog(const wchar_t* portName)
{
    return library ? library->closeDialog(text(portName)) : 0;
}

int WINAPI showDialogDirect(DWORD)
{
    return 0;
}

}  // extern "C"
