// Shows one reminder dialog of ServiceBytes.dll, in one language, with sample
// data, so that a picture of it can be taken:
//
//   kvscreens <dll> <language, hex> <105 | 107 | 107-1 | notice> <marker file>
//
// 107-1 is the age notice of a display one year old, whose sentence some
// languages word apart from every other age's.
//
// Once the window is up its position and size ("x y width height") go into
// the marker file; the window stays until the marker file is deleted.
//
//   kvscreens --press-ok <marker file>
//
// waits for the reminder dialog of another program, writes its place into
// the marker file as above and, once the marker is deleted, presses its OK
// button: the choice the dialog opens with.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>

#include "ui/ResourceLoader.h"
#include "ui/ServiceMessages.h"

namespace {

using namespace KvCom;

BOOL CALLBACK findDialog(HWND window, LPARAM param)
{
    wchar_t cls[16] = {0};
    GetClassNameW(window, cls, 16);
    if (lstrcmpiW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

Dealer sampleDealer()
{
    Dealer d;
    d.name = u"Braille Point Hilfsmittel GmbH";
    d.name2 = u"Service und Beratung";
    d.street = u"Ringstraße 4";
    d.city = u"1010 Wien";
    d.country = u"Austria";
    d.phone = u"+43 1 234 56 78";
    d.email = u"service@braillepoint.at";
    d.homepage = u"www.braillepoint.at";
    return d;
}

// Writes the window's place into the marker, then waits for the marker to go.
void reportAndHold(HWND window, const std::wstring& marker)
{
    Sleep(300);  // let it paint
    RECT r;
    GetWindowRect(window, &r);
    if (FILE* f = _wfopen(marker.c_str(), L"w")) {
        std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        std::fclose(f);
    }
    for (int i = 0; i < 1200 && GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
}

void watch(DWORD thread, const std::wstring& marker, ServiceMessages& messages)
{
    HWND window = nullptr;
    for (int i = 0; i < 3000 && !window; ++i) {
        EnumThreadWindows(thread, findDialog, reinterpret_cast<LPARAM>(&window));
        if (!window)
            Sleep(10);
    }
    if (window)
        reportAndHold(window, marker);
    messages.dismiss();
}

int pressOk(const std::wstring& marker)
{
    HWND dialog = nullptr;
    for (int i = 0; i < 1200 && !dialog; ++i) {
        dialog = FindWindowW(L"#32770", L"Morvane");
        if (!dialog || !IsWindowVisible(dialog)) {
            dialog = nullptr;
            Sleep(50);
        }
    }
    if (!dialog) {
        std::fwprintf(stderr, L"kvscreens: no reminder dialog came up\n");
        return 1;
    }
    reportAndHold(dialog, marker);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--press-ok")
        return pressOk(argv[2]);
    if (argc != 5) {
        std::fwprintf(stderr, L"usage: kvscreens <dll> <language> <105|107|107-1|notice> <marker>\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(argv[1]);
    if (!library) {
        std::fwprintf(stderr, L"kvscreens: cannot load %ls\n", argv[1]);
        return 1;
    }
    ResourceLoader::instance().setModule(library);
    const std::uint16_t language = static_cast<std::uint16_t>(std::wcstoul(argv[2], nullptr, 16));
    const std::wstring kind = argv[3];
    const std::wstring marker = argv[4];

    ServiceMessages messages(language);
    messages.setDealer(sampleDealer());
    std::thread watcher(watch, GetCurrentThreadId(), marker, std::ref(messages));
    if (kind == L"105") {
        // The longest names: the Corvel 80 and September.
        messages.setDeviceType(0x88);
        messages.showMaintenanceReminder(MonthYear(9, 2009));
    } else if (kind == L"107") {
        messages.setDeviceType(0x81);
        messages.showAgeNotice(MonthYear(3, 2003), true);
    } else if (kind == L"107-1") {
        // The notice date a year back, this month: an age of one.
        SYSTEMTIME now;
        GetLocalTime(&now);
        messages.setDeviceType(0x81);
        messages.showAgeNotice(MonthYear(now.wMonth, now.wYear - 1), true);
    } else {
        messages.showNoInformationNotice();
    }
    watcher.join();
    return 0;
}
