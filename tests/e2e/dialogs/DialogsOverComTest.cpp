// The reminder dialogs as the resident driver's users meet them: the library
// reads a simulated display on a COM port, its reminder thread shows the
// dialog, and this program, in the place of the user, answers it through its
// window. What the display holds afterwards is read back with the library's
// own device classes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "HostInterface.h"
#include "device/MorvaneDevice.h"
#include "resources/ResourceIds.h"
#include "serviceinfo/MonthYear.h"
#include "serviceinfo/ServiceInfo.h"

namespace {

using namespace KvCom;

using namespace HostInterface;

volatile LONG releases = 0;

int WINAPI countPortAccess(const wchar_t*, int flag, int)
{
    if (flag == 0)
        InterlockedIncrement(&releases);
    return 1;
}

int simulatedPort()
{
    const char* value = std::getenv("KV_SIM_COM");
    return value ? std::atoi(value) : 0;
}

std::wstring dealerFile()
{
    const char* value = std::getenv("KV_E2E_DEALERS");
    std::string path = value ? value : "";
    return std::wstring(path.begin(), path.end());
}

BOOL CALLBACK findOwnDialog(HWND window, LPARAM param)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t cls[16] = {0};
    GetClassNameW(window, cls, 16);
    if (process == GetCurrentProcessId() && lstrcmpiW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

HWND ownDialog()
{
    HWND found = nullptr;
    EnumWindows(findOwnDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The reminder of the library's thread, once it is up (null after 20 s).
HWND waitForDialog()
{
    for (int i = 0; i < 400; ++i) {
        if (HWND w = ownDialog()) {
            Sleep(200);  // let its modal loop start
            return w;
        }
        Sleep(50);
    }
    return nullptr;
}

bool waitGone(HWND window)
{
    for (int i = 0; i < 200 && IsWindow(window) && IsWindowVisible(window); ++i)
        Sleep(50);
    return !IsWindow(window) || !IsWindowVisible(window);
}

std::u16string text(HWND window)
{
    wchar_t buffer[2000] = {0};
    SendMessageW(window, WM_GETTEXT, 2000, reinterpret_cast<LPARAM>(buffer));
    return std::u16string(reinterpret_cast<char16_t*>(buffer));
}

class Reminder : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = simulatedPort();
        ASSERT_GT(port, 0) << "KV_SIM_COM names no port; run under morvane-sim";
        name = L"COM" + std::to_wstring(port);
    }
    void TearDown() override { unload(); }

    // Loads the library as the driver does and asks for the port's record.
    int process()
    {
        module = LoadLibraryW(libraryBesideThisProgram().c_str());
        Exports library = exportsOf(module);
        if (!library.initialize || !library.processServiceBytes)
            return -1;
        library.initialize(dealerFile().c_str(), countPortAccess, 0);
        ServiceBytesRecord record{};
        return library.processServiceBytes(name.c_str(), &record, 0x0409);
    }

    int closeDialog() { return exportsOf(module).closeDialog(name.c_str()); }

    // Waits until the reminder thread has given the port back once more,
    // which it does after it has written a choice into the display.
    bool stored(LONG before, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            if (releases != before)
                return true;
            Sleep(50);
        }
        return false;
    }

    void unload()
    {
        if (module)
            FreeLibrary(module);
        module = nullptr;
    }

    // The reminder month the display holds, read with the library unloaded.
    MonthYear reminderOnDisplay()
    {
        unload();
        MorvaneDevice device(static_cast<unsigned>(port));
        ServiceInfo info;
        device.sendServiceInformation(info);
        EXPECT_TRUE(info.getHasReminderDate());
        return info.getMaintenanceReminderDate();
    }

    int port = 0;
    std::wstring name;
    HMODULE module = nullptr;
};

// The display's reminder month as morvane-sim was started with it.
const MonthYear kDue(6, 2012);

// These run in order on one simulated display: the answers that store
// nothing first, "Next month" last.
TEST_F(Reminder, AtNextStartStoresNothing)
{
    ASSERT_EQ(process(), 1);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(GetDlgItem(dialog, IDC_MAINTENANCE_TEXT)).substr(0, 57),
        u"The last maintenance of your Pellin 40 was at June\u00A02010. ");
    EXPECT_EQ(text(GetDlgItem(dialog, IDC_DEALER_TEXT)).substr(0, 19), u"Hilfsmittel Müller\r");
    HWND list = GetDlgItem(dialog, IDC_REMIND_AGAIN);
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 1);
    const LONG before = releases;
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitGone(dialog));
    EXPECT_FALSE(stored(before, 3000));
    EXPECT_EQ(reminderOnDisplay(), kDue);
}

TEST_F(Reminder, CloseBoxStoresNothingAndEscapeLeavesItOpen)
{
    ASSERT_EQ(process(), 1);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const LONG before = releases;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // what Escape sends
    Sleep(500);
    EXPECT_TRUE(IsWindowVisible(dialog));
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(waitGone(dialog));
    EXPECT_FALSE(stored(before, 3000));
    EXPECT_EQ(reminderOnDisplay(), kDue);
}

TEST_F(Reminder, CloseDialogRemovesItAndStoresNothing)
{
    ASSERT_EQ(process(), 1);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const LONG before = releases;
    SendMessageW(GetDlgItem(dialog, IDC_REMIND_AGAIN), CB_SETCURSEL, 2, 0);
    EXPECT_NE(closeDialog(), 0);
    EXPECT_TRUE(waitGone(dialog));
    EXPECT_FALSE(stored(before, 2000));
    EXPECT_EQ(closeDialog(), 0);
    EXPECT_EQ(reminderOnDisplay(), kDue);
}

TEST_F(Reminder, UnloadingWhileItIsOpenEndsItCleanly)
{
    ASSERT_EQ(process(), 1);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const LONG before = releases;
    unload();
    EXPECT_TRUE(waitGone(dialog));
    EXPECT_EQ(ownDialog(), nullptr);
    EXPECT_FALSE(stored(before, 1000));
    EXPECT_EQ(reminderOnDisplay(), kDue);
}

TEST_F(Reminder, OkWithNextMonthMovesTheReminderOnTheDisplay)
{
    ASSERT_EQ(process(), 1);
    HWND dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    const LONG before = releases;
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitGone(dialog));
    EXPECT_TRUE(stored(before, 10000));
    MonthYear expected;
    expected.setToNow();
    expected.addMonths(1);
    EXPECT_EQ(reminderOnDisplay(), expected);
    // Not due any more: the next start shows nothing.
    EXPECT_EQ(process(), 0);
}

// A display whose record is damaged: the library sets it up anew and tells
// the user that no maintenance information exists.
TEST_F(Reminder, DamagedRecordShowsTheNoInformationNotice)
{
    ASSERT_EQ(process(), 3);
    HWND box = waitForDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(text(box), u"Morvane");
    bool found = false;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (text(child).rfind(u"There is no information available when the last maintenance was done.", 0) == 0)
            found = true;
    }
    EXPECT_TRUE(found);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitGone(box));
}

}  // namespace
