// What the library does while the loader holds its lock: loading it must not
// reach the registry, the user's name or the system's device lists. Every
// such function the library imports is hooked while it is loaded, by a jump
// at the function's start that counts the call and fails it, so that a call
// from its start-up code, from whatever module it comes, shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/win32/ProgramFolder.h"

namespace {

struct ImportedFunction {
    std::string module;
    std::string name;
};

// The functions the image imports, read from its file as mapped without
// running it.
std::vector<ImportedFunction> importsOf(const std::wstring& path)
{
    std::vector<ImportedFunction> out;
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image)
        return out;
    // An image resource mapping is tagged in its low bits.
    auto base = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(image) & ~ULONG_PTR(3));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
    for (; entry->Name != 0; ++entry) {
        const std::string module = reinterpret_cast<const char*>(base + entry->Name);
        auto thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
        for (; thunk->u1.AddressOfData != 0; ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal))
                continue;
            auto byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            out.push_back({module, reinterpret_cast<const char*>(byName->Name)});
        }
    }
    FreeLibrary(image);
    return out;
}

// What is watched: everything from the registry's and the device
// installer's libraries, and the system version. The stack bytes make the
// stand-in return as the real function would.
struct Watched {
    const char* name;
    unsigned argumentBytes;
    DWORD result;
};
const DWORD kFailed = 0;
const DWORD kDenied = ERROR_ACCESS_DENIED;
const DWORD kNoHandle = static_cast<DWORD>(-1);
const Watched kWatched[] = {
    {"GetUserNameW", 8, kFailed}, {"GetUserNameA", 8, kFailed}, {"GetVersionExW", 4, kFailed},
    {"GetVersionExA", 4, kFailed}, {"RegCloseKey", 4, kDenied}, {"RegCreateKeyExW", 36, kDenied},
    {"RegCreateKeyW", 12, kDenied}, {"RegOpenKeyExW", 20, kDenied}, {"RegOpenKeyW", 12, kDenied},
    {"RegEnumValueW", 32, kDenied}, {"RegEnumKeyExW", 32, kDenied}, {"RegQueryValueExW", 24, kDenied},
    {"RegSetValueExW", 24, kDenied}, {"RegDeleteValueW", 8, kDenied}, {"RegDeleteKeyW", 8, kDenied},
    {"RegQueryInfoKeyW", 48, kDenied}, {"RegGetValueW", 28, kDenied}, {"RegOpenCurrentUser", 8, kDenied},
    {"SetupDiGetClassDevsW", 16, kNoHandle}, {"SetupDiEnumDeviceInfo", 12, kFailed},
    {"SetupDiEnumDeviceInterfaces", 20, kFailed}, {"SetupDiGetDeviceInterfaceDetailW", 24, kFailed},
    {"SetupDiGetDeviceRegistryPropertyW", 28, kFailed}, {"SetupDiOpenDevRegKey", 24, kNoHandle},
    {"SetupDiDestroyDeviceInfoList", 4, kFailed},
};

const Watched* watched(const std::string& name)
{
    for (const Watched& w : kWatched)
        if (name == w.name)
            return &w;
    return nullptr;
}

bool watchedModule(const std::string& module)
{
    return lstrcmpiA(module.c_str(), "advapi32.dll") == 0 || lstrcmpiA(module.c_str(), "setupapi.dll") == 0;
}

// Replaces the start of a function by a jump to a stand-in that counts the
// call and fails it; puts the function back when destroyed.
class Hook {
public:
    Hook(void* target, const Watched& what, LONG* counter) : function(static_cast<unsigned char*>(target))
    {
        stub = static_cast<unsigned char*>(VirtualAlloc(nullptr, 32, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
        if (!stub)
            return;
        unsigned char* p = stub;
        // lock inc dword [counter]; mov eax, result; ret argumentBytes
        *p++ = 0xF0;
        *p++ = 0xFF;
        *p++ = 0x05;
        std::memcpy(p, &counter, 4);
        p += 4;
        *p++ = 0xB8;
        std::memcpy(p, &what.result, 4);
        p += 4;
        *p++ = 0xC2;
        const WORD bytes = static_cast<WORD>(what.argumentBytes);
        std::memcpy(p, &bytes, 2);
        DWORD old = 0;
        if (!VirtualProtect(function, 5, PAGE_EXECUTE_READWRITE, &old))
            return;
        std::memcpy(saved, function, 5);
        const LONG jump = static_cast<LONG>(stub - (function + 5));
        function[0] = 0xE9;
        std::memcpy(function + 1, &jump, 4);
        VirtualProtect(function, 5, old, &old);
        FlushInstructionCache(GetCurrentProcess(), function, 5);
        installed = true;
    }
    ~Hook()
    {
        if (installed) {
            DWORD old = 0;
            VirtualProtect(function, 5, PAGE_EXECUTE_READWRITE, &old);
            std::memcpy(function, saved, 5);
            VirtualProtect(function, 5, old, &old);
            FlushInstructionCache(GetCurrentProcess(), function, 5);
        }
        if (stub)
            VirtualFree(stub, 0, MEM_RELEASE);
    }
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    bool installed = false;

private:
    unsigned char* function;
    unsigned char* stub = nullptr;
    unsigned char saved[5] = {};
};

TEST(LoadTime, AttachReachesNeitherTheRegistryNorTheUserName)
{
    const std::wstring path = KvTest::besideTestProgram(L"..\\ServiceBytes.dll");
    ASSERT_EQ(GetModuleHandleW(L"ServiceBytes.dll"), nullptr) << "loaded already: its attach cannot be watched";
    const std::vector<ImportedFunction> imports = importsOf(path);
    ASSERT_FALSE(imports.empty());

    // The modules it imports are loaded first, so that their own start-up
    // is not counted against the library.
    std::vector<HMODULE> held;
    std::vector<ImportedFunction> hooked;
    for (const ImportedFunction& f : imports) {
        HMODULE m = LoadLibraryA(f.module.c_str());
        ASSERT_NE(m, nullptr) << f.module;
        held.push_back(m);
        if (watchedModule(f.module) || f.name == "GetVersionExW" || f.name == "GetVersionExA") {
            ASSERT_NE(watched(f.name), nullptr) << f.module << "!" << f.name << " is imported but not watched";
            hooked.push_back(f);
        }
    }
    // The user's name and the registry are what the store uses; the test
    // only means something while the library imports them.
    auto imported = [&](const char* name) {
        for (const ImportedFunction& f : hooked)
            if (f.name == name)
                return true;
        return false;
    };
    ASSERT_TRUE(imported("GetUserNameW"));
    ASSERT_TRUE(imported("RegCreateKeyExW"));

    std::vector<LONG> calls(hooked.size(), 0);
    std::vector<void*> targets(hooked.size(), nullptr);
    HMODULE library = nullptr;
    {
        std::vector<std::unique_ptr<Hook>> hooks;
        for (std::size_t i = 0; i < hooked.size(); ++i) {
            targets[i] = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(hooked[i].module.c_str()),
                hooked[i].name.c_str()));
            ASSERT_NE(targets[i], nullptr) << hooked[i].name;
            bool again = false;
            for (std::size_t j = 0; j < i; ++j)
                again = again || targets[j] == targets[i];
            if (again)
                continue;  // one function under two names
            hooks.push_back(std::make_unique<Hook>(targets[i], *watched(hooked[i].name), &calls[i]));
            ASSERT_TRUE(hooks.back()->installed) << hooked[i].name;
        }
        // The hooks see a call through the address an import resolves to.
        using CloseKey = LONG(WINAPI*)(HKEY);
        for (std::size_t i = 0; i < hooked.size(); ++i) {
            if (hooked[i].name != "RegCloseKey")
                continue;
            EXPECT_EQ(reinterpret_cast<CloseKey>(targets[i])(HKEY_CURRENT_USER), LONG(ERROR_ACCESS_DENIED));
            EXPECT_EQ(calls[i], 1);
            calls[i] = 0;
        }

        library = LoadLibraryW(path.c_str());
        ASSERT_NE(library, nullptr);
    }
    for (std::size_t i = 0; i < hooked.size(); ++i)
        EXPECT_EQ(calls[i], 0) << hooked[i].module << "!" << hooked[i].name << " called while loading";

    // The library resolved its imports to the functions that were hooked.
    auto base = reinterpret_cast<const unsigned char*>(library);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<void*> resolved;
    for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); entry->Name; ++entry)
        for (auto slot = reinterpret_cast<void* const*>(base + entry->FirstThunk); *slot; ++slot)
            resolved.push_back(*slot);
    for (std::size_t i = 0; i < hooked.size(); ++i)
        EXPECT_NE(std::find(resolved.begin(), resolved.end(), targets[i]), resolved.end()) << hooked[i].name;

    // Unhooked, it works as before: a first call builds what it needs.
    using SetDelayedView = int(WINAPI*)(const wchar_t*, int);
    auto setDelayedView = reinterpret_cast<SetDelayedView>(reinterpret_cast<void*>(GetProcAddress(library, "setDelayedView")));
    ASSERT_NE(setDelayedView, nullptr);
    EXPECT_EQ(setDelayedView(L"COM43", 700), 700);
    FreeLibrary(library);
    for (HMODULE m : held)
        FreeLibrary(m);
}

}  // namespace
