// The library's interface as a host compiles against it: the two records and
// the exports, declared from their published layout rather than from the
// library's own headers, so that every program built on this file checks the
// layout from outside. The reference host and the end-to-end test programs
// use it.
#ifndef KV_REFHOST_HOSTINTERFACE_H
#define KV_REFHOST_HOSTINTERFACE_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace HostInterface {

// Eight texts of 128 UTF-16 units, 256 bytes each. The library writes into this memory directly,
// so order and widths must stay as they are.
struct DealerContactBlock {
    wchar_t dealerName[128];
    wchar_t dealerName2[128];
    wchar_t dealerStreet[128];
    wchar_t dealerCity[128];
    wchar_t dealerCountry[128];
    wchar_t dealerPhoneLine[128];
    wchar_t dealerEmailLine[128];
    wchar_t dealerHomepageLine[128];
};

// The flags are 32-bit integers, not bool, because each takes four bytes in the layout. A text of
// 30 units takes 60 bytes, a multiple of four, so no padding arises between the fields.
struct ServiceBytesRecord {
    std::int32_t hasSerialNumber;
    wchar_t serialNumber[30];
    std::int32_t hasNextMaintenance;
    wchar_t nextMaintenanceText[30];
    std::int32_t maintenanceOverdue;
    std::int32_t hasDealer;
    DealerContactBlock dealer;
};

static_assert(sizeof(wchar_t) == 2, "UTF-16 text");
static_assert(offsetof(ServiceBytesRecord, serialNumber) == 4, "record layout");
// 4 bytes of flag and 60 of text put the next flag at 64; the second pair ends at 128 in the same
// way.
static_assert(offsetof(ServiceBytesRecord, hasNextMaintenance) == 64, "record layout");
static_assert(offsetof(ServiceBytesRecord, nextMaintenanceText) == 68, "record layout");
static_assert(offsetof(ServiceBytesRecord, maintenanceOverdue) == 128, "record layout");
static_assert(offsetof(ServiceBytesRecord, hasDealer) == 132, "record layout");
static_assert(offsetof(ServiceBytesRecord, dealer) == 136, "record layout");
// Seven texts of 256 bytes come before the last one: 7 * 256 = 1792.
static_assert(offsetof(DealerContactBlock, dealerHomepageLine) == 1792, "record layout");
// The dealer block starts at 136 and takes 2048 bytes, which makes 2184.
static_assert(sizeof(ServiceBytesRecord) == 2184, "record layout");
static_assert(sizeof(DealerContactBlock) == 2048, "record layout");

using PortAccessFunction = int(WINAPI*)(const wchar_t* portName, int flag, int userData);
using InitializeFunction = int(WINAPI*)(const wchar_t* dealerFile, PortAccessFunction access, int userData);
using ServiceBytesFunction = int(WINAPI*)(const wchar_t* portName, ServiceBytesRecord* record, int language);
using DefaultDealerFunction = int(WINAPI*)(DealerContactBlock* block, int language);
using SetDelayedViewFunction = int(WINAPI*)(const wchar_t* portName, int delayMs);
using CloseDialogFunction = int(WINAPI*)(const wchar_t* portName);

// The exports a host calls, looked up by their plain names.
struct Exports {
    InitializeFunction initialize = nullptr;
    ServiceBytesFunction processServiceBytes = nullptr;
    ServiceBytesFunction getServiceBytes = nullptr;
    DefaultDealerFunction getDefaultDealer = nullptr;
    SetDelayedViewFunction setDelayedView = nullptr;
    CloseDialogFunction closeDialog = nullptr;

    // A host must see true here before it calls through the table, since an export that was not
    // found stays null.
    bool complete() const
    {
        return initialize && processServiceBytes && getServiceBytes && getDefaultDealer && setDelayedView &&
               closeDialog;
    }
};

template <typename Function>
Function exportOf(HMODULE module, const char* name)
{
    // GetProcAddress returns null for an unknown name, and the casts keep it null. Nothing checks
    // the signature: Function must match the export, calling convention included.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

inline Exports exportsOf(HMODULE module)
{
    Exports e;
    // Without a module the table stays all null, so complete() is false.
    if (!module)
        return e;
    e.initialize = exportOf<InitializeFunction>(module, "initialize");
    e.processServiceBytes = exportOf<ServiceBytesFunction>(module, "processServiceBytes");
    e.getServiceBytes = exportOf<ServiceBytesFunction>(module, "getServiceBytes");
    e.getDefaultDealer = exportOf<DefaultDealerFunction>(module, "getDefaultDealer");
    e.setDelayedView = exportOf<SetDelayedViewFunction>(module, "setDelayedView");
    e.closeDialog = exportOf<CloseDialogFunction>(module, "closeDialog");
    return e;
}

// ServiceBytes.dll in the folder of the running program.
inline std::wstring libraryBesideThisProgram()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path);
    // The separator is kept: for C:\Tools\refhost.exe it is found at 8, and the first 9 characters
    // are the folder. If there is none, npos + 1 wraps to 0 and the bare file name is left.
    return dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"ServiceBytes.dll";
}

}  // namespace HostInterface

#endif
