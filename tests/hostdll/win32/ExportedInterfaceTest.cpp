// A host program's view of the library: load it with LoadLibrary, find the
// exports by their plain names, call them, unload it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "config/ProductSettings.h"
#include "host/ServiceBytesRecord.h"
#include "support/win32/ProgramFolder.h"

using KvCom::DealerContactBlock;
using KvCom::ServiceBytesRecord;

namespace {

using PortAccess = int(WINAPI*)(const wchar_t*, int, DWORD);
using Initialize = int(WINAPI*)(const wchar_t*, PortAccess, DWORD);
using ProcessServiceBytes = int(WINAPI*)(const wchar_t*, ServiceBytesRecord*, DWORD);
using GetDefaultDealer = int(WINAPI*)(DealerContactBlock*, DWORD);
using SetDelayedView = int(WINAPI*)(const wchar_t*, int);
using CloseDialog = int(WINAPI*)(const wchar_t*);
using ShowDialogDirect = int(WINAPI*)(DWORD);

const char* const kExports[] = {"initialize", "processServiceBytes", "getServiceBytes", "getDefaultDealer",
                                "setDelayedView", "closeDialog", "showDialogDirect", "DllMain"};

const wchar_t kBoxTitle[] = L"Fake reminder";

std::atomic<int> acquires{0};
std::atomic<int> releases{0};

int WINAPI countPortAccess(const wchar_t*, int flag, DWORD)
{
    (flag == 1 ? acquires : releases)++;
    return 1;
}

struct Library {
    explicit Library(const std::wstring& path) : module(LoadLibraryW(path.c_str())), name(path.substr(path.find_last_of(L"\\/") + 1)) {}
    ~Library() { unload(); }
    template <class F>
    F get(const char* export_)
    {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, export_)));
    }
    void unload()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }
    bool stillMapped() const { return GetModuleHandleW(name.c_str()) != nullptr; }
    // A reminder thread that the pool had not started when the library was
    // unloaded (a new pool thread waits for the loader) keeps the module
    // until it has run and left; that takes moments, not seconds.
    bool unmappedWithin(int milliseconds) const
    {
        for (int waited = 0; waited < milliseconds && stillMapped(); waited += 10)
            Sleep(10);
        return !stillMapped();
    }

    HMODULE module;
    std::wstring name;
};

std::wstring productPath() { return KvTest::besideTestProgram(L"..\\ServiceBytes.dll"); }
std::wstring twinPath() { return KvTest::besideTestProgram(L"ServiceBytesFakeDisplay.dll"); }

// The twin's boxes appear on a desktop of this program's own (the twin opens
// it by name); this thread looks for them there.
void useOwnDesktop()
{
    static HDESK desktop = [] {
        wchar_t name[64];
        wsprintfW(name, L"kvhostdll-%lu", GetCurrentProcessId());
        return CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(SetThreadDesktop(desktop));
}

HWND findBox()
{
    return FindWindowW(L"#32770", kBoxTitle);
}

bool waitFor(bool wanted, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if ((findBox() != nullptr) == wanted)
            return true;
        Sleep(10);
    }
    return (findBox() != nullptr) == wanted;
}

// The names in the module's own export directory.
std::vector<std::string> exportedNames(HMODULE module)
{
    auto base = reinterpret_cast<const unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::vector<std::string> out;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        out.emplace_back(reinterpret_cast<const char*>(base + names[i]));
    return out;
}

TEST(ExportedInterface, ExportsAreTheEightPlainNames)
{
    Library dll(productPath());
    ASSERT_NE(dll.module, nullptr);
    std::vector<std::string> names = exportedNames(dll.module);
    std::vector<std::string> expected(std::begin(kExports), std::end(kExports));
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const char* name : kExports)
        EXPECT_NE(GetProcAddress(dll.module, name), nullptr) << name;
    for (const char* decorated : {"initialize@12", "_initialize@12", "DllMain@12", "_DllMain@12"})
        EXPECT_EQ(GetProcAddress(dll.module, decorated), nullptr) << decorated;

    // The exported entry point is the one the loader's start-up routine
    // calls; called as the host would, after the load, it only says yes.
    using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    auto entry = dll.get<EntryPoint>("DllMain");
    ASSERT_NE(entry, nullptr);
    auto base = reinterpret_cast<const unsigned char*>(dll.module);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    EXPECT_NE(reinterpret_cast<const void*>(base + nt->OptionalHeader.AddressOfEntryPoint),
        reinterpret_cast<const void*>(entry));
    EXPECT_EQ(entry(dll.module, DLL_THREAD_ATTACH, nullptr), TRUE);
    EXPECT_EQ(entry(dll.module, DLL_THREAD_DETACH, nullptr), TRUE);
}

TEST(ExportedInterface, PortWithoutADisplay)
{
    Library dll(productPath());
    ASSERT_NE(dll.module, nullptr);
    auto setDelayedView = dll.get<SetDelayedView>("setDelayedView");
    auto closeDialog = dll.get<CloseDialog>("closeDialog");
    auto processServiceBytes = dll.get<ProcessServiceBytes>("processServiceBytes");
    auto getServiceBytes = dll.get<ProcessServiceBytes>("getServiceBytes");
    auto getDefaultDealer = dll.get<GetDefaultDealer>("getDefaultDealer");
    auto initialize = dll.get<Initialize>("initialize");
    auto showDialogDirect = dll.get<ShowDialogDirect>("showDialogDirect");
    ASSERT_TRUE(setDelayedView && closeDialog && processServiceBytes && getServiceBytes && getDefaultDealer &&
                initialize && showDialogDirect);

    EXPECT_NE(initialize(L"C:\\no\\such\\dealers.csv", countPortAccess, 0), 0);
    EXPECT_EQ(setDelayedView(L"COM41", 5000), 5000);
    EXPECT_EQ(closeDialog(L"COM41"), 0);
    showDialogDirect(0);

    ServiceBytesRecord record;
    std::memset(&record, 0x5A, sizeof record);
    ServiceBytesRecord untouched = record;
    EXPECT_EQ(processServiceBytes(L"COM41", &record, 0x0409), 0);
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0);

    std::memset(&record, 0, sizeof record);
    record.hasNextMaintenance = 9;
    record.maintenanceOverdue = 9;
    getServiceBytes(L"COM41", &record, 0x0409);
    EXPECT_EQ(record.hasSerialNumber, 0);
    EXPECT_EQ(record.hasDealer, 1);
    EXPECT_EQ(record.hasNextMaintenance, 9);
    EXPECT_EQ(record.maintenanceOverdue, 9);
    auto field = [](const char16_t* f) { return std::wstring(reinterpret_cast<const wchar_t*>(f)); };
    auto wide = [](const char* s) { return std::wstring(s, s + std::strlen(s)); };
    EXPECT_EQ(field(record.dealer.dealerName), wide(KV_DEFAULT_DEALER_NAME));
    EXPECT_EQ(field(record.dealer.dealerStreet), wide(KV_DEFAULT_DEALER_STREET));
    EXPECT_EQ(field(record.dealer.dealerCity), wide(KV_DEFAULT_DEALER_CITY));
    EXPECT_FALSE(field(record.dealer.dealerCountry).empty());
    EXPECT_NE(field(record.dealer.dealerPhoneLine).find(wide(KV_DEFAULT_DEALER_PHONE)), std::wstring::npos);
    EXPECT_NE(field(record.dealer.dealerEmailLine).find(wide(KV_DEFAULT_DEALER_EMAIL)), std::wstring::npos);
    EXPECT_NE(field(record.dealer.dealerHomepageLine).find(wide(KV_DEFAULT_DEALER_HOMEPAGE)), std::wstring::npos);
    // Nothing of the default dealer belongs in the second name line.
    EXPECT_EQ(field(record.dealer.dealerName2), L"");

    DealerContactBlock block;
    std::memset(&block, 0, sizeof block);
    getDefaultDealer(&block, 0x0409);
    EXPECT_EQ(std::memcmp(&block, &record.dealer, sizeof block), 0);

    // No display was asked for, so the host was never asked for its port.
    dll.unload();
    EXPECT_TRUE(dll.unmappedWithin(5000));
}

class Twin : public ::testing::Test {
protected:
    void SetUp() override
    {
        useOwnDesktop();
        acquires = 0;
        releases = 0;
        ASSERT_FALSE(findBox());
    }
    void TearDown() override { EXPECT_TRUE(waitFor(false, 2000)); }
};

TEST_F(Twin, UnloadingWhileRemindersWaitEndsThemAndUnmapsTheLibrary)
{
    for (int round = 0; round < 8; ++round) {
        Library dll(twinPath());
        ASSERT_NE(dll.module, nullptr) << round;
        auto initialize = dll.get<Initialize>("initialize");
        auto setDelayedView = dll.get<SetDelayedView>("setDelayedView");
        auto processServiceBytes = dll.get<ProcessServiceBytes>("processServiceBytes");
        ASSERT_NE(initialize(nullptr, countPortAccess, 0), 0);
        ServiceBytesRecord record;
        std::memset(&record, 0, sizeof record);

        // Three reminders wait out a long delay, two of them on one port.
        setDelayedView(L"COM5", 600000);
        setDelayedView(L"COM6", 600000);
        EXPECT_EQ(processServiceBytes(L"COM5", &record, 0x0409), 1) << round;
        EXPECT_EQ(processServiceBytes(L"COM5", &record, 0x0409), 1) << round;
        EXPECT_EQ(processServiceBytes(L"COM6", &record, 0x0409), 1) << round;
        if (round % 2 == 0)
            Sleep(50);

        dll.unload();
        EXPECT_TRUE(dll.unmappedWithin(5000)) << round;
        EXPECT_FALSE(findBox()) << round;
    }
    // Only the reads were announced: no reminder showed or stored anything.
    EXPECT_EQ(acquires.load(), 16);
    EXPECT_EQ(releases.load(), 16);
}

TEST_F(Twin, CloseDialogEndsTheBoxWithoutStoringAndTheNextOneStillShows)
{
    Library dll(twinPath());
    ASSERT_NE(dll.module, nullptr);
    auto initialize = dll.get<Initialize>("initialize");
    auto processServiceBytes = dll.get<ProcessServiceBytes>("processServiceBytes");
    auto closeDialog = dll.get<CloseDialog>("closeDialog");
    ASSERT_NE(initialize(nullptr, countPortAccess, 0), 0);
    ServiceBytesRecord record;
    std::memset(&record, 0, sizeof record);

    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(processServiceBytes(L"COM7", &record, 0x0409), 1);
        ASSERT_TRUE(waitFor(true, 10000)) << round;
        EXPECT_NE(closeDialog(L"COM7"), 0) << round;
        EXPECT_TRUE(waitFor(false, 2000)) << round;
        EXPECT_EQ(closeDialog(L"COM7"), 0) << round;
    }
    EXPECT_EQ(acquires.load(), 1);

    // Answering the box does store the choice: the write-back is announced.
    EXPECT_EQ(processServiceBytes(L"COM7", &record, 0x0409), 1);
    ASSERT_TRUE(waitFor(true, 10000));
    PostMessageW(findBox(), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(waitFor(false, 2000));
    for (int waited = 0; waited < 5000 && releases.load() < 2; waited += 10)
        Sleep(10);
    EXPECT_EQ(acquires.load(), 2);
    EXPECT_EQ(releases.load(), 2);

    dll.unload();
    EXPECT_TRUE(dll.unmappedWithin(5000));
}

}  // namespace
// A dialog that is up when the library is unloaded may need the loader to
// close, and the unloading thread holds the loader: the library then stays
// mapped until the dialog's thread has left it.
TEST_F(Twin, UnloadingWithADialogUpClosesItStoresNothingAndKeepsTheHostAlive)
{
    ServiceBytesRecord record;
    std::memset(&record, 0, sizeof record);
    for (int round = 0; round < 3; ++round) {
        Library dll(twinPath());
        ASSERT_NE(dll.module, nullptr) << round;
        auto initialize = dll.get<Initialize>("initialize");
        auto processServiceBytes = dll.get<ProcessServiceBytes>("processServiceBytes");
        ASSERT_NE(initialize(nullptr, countPortAccess, 0), 0);
        EXPECT_EQ(processServiceBytes(L"COM8", &record, 0x0409), 1) << round;
        ASSERT_TRUE(waitFor(true, 10000)) << round;
        dll.unload();
        // The box goes as soon as the loader is free, and its answer is not
        // kept; once its thread has left, the library is unmapped after all.
        EXPECT_TRUE(waitFor(false, 5000)) << round;
        EXPECT_TRUE(dll.unmappedWithin(5000)) << round;
        EXPECT_EQ(acquires.load(), round + 1) << round;
        EXPECT_EQ(releases.load(), round + 1) << round;
    }

    // Loaded again, the library starts afresh and its reminders work.
    Library again(twinPath());
    ASSERT_NE(again.module, nullptr);
    auto initialize = again.get<Initialize>("initialize");
    auto processServiceBytes = again.get<ProcessServiceBytes>("processServiceBytes");
    auto closeDialog = again.get<CloseDialog>("closeDialog");
    ASSERT_NE(initialize(nullptr, countPortAccess, 0), 0);
    EXPECT_EQ(processServiceBytes(L"COM8", &record, 0x0409), 1);
    ASSERT_TRUE(waitFor(true, 10000));
    EXPECT_NE(closeDialog(L"COM8"), 0);
    EXPECT_TRUE(waitFor(false, 5000));
    EXPECT_EQ(acquires.load(), 4);
}
